/*
 * Tests the exact bytes that debugLog appends to its file: a local time text, ": ", the message
 * and CR LF. Each test has its own home, which supplies the cache folder and the log path. The log
 * is read back in binary, because line ends and a byte order mark are part of what is checked, and
 * most checks first strip the time text. The clock test controls the hour by moving the process's
 * time zone, not the clock.
 */
#include "SessionTestHelpers.h"
#include "processor/DebugLog.h"

#include <ctime>
#include <regex>

using namespace SessionTestHelpers;

namespace
{
// Anchored at the start, with the time text in group 1. Neither the day nor the hour has a leading
// zero, and hours run from 1 to 12, as in "1:05:09pm".
const std::regex linePattern ("^([1-9][0-9]? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                              "(1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9][ap]m): ");

juce::String readBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString();
}

// The size is passed along, so a zero byte would not cut the string short and no line end is
// converted.
std::string rawBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

/** The bytes after the time text and its ": ", which must open the file. */
std::string bodyAfterTimeText (const std::string& bytes)
{
    std::smatch match;

    // Returns a text that can't equal an expected body, so the caller's comparison fails and
    // prints the bytes it got.
    if (! std::regex_search (bytes, match, linePattern))
        return "<no time text at the start: " + bytes + ">";

    return match.suffix().str();
}

class DebugLogTest : public ::testing::Test
{
protected:
    FreshHome home;
};

TEST_F (DebugLogTest, FirstCallCreatesTheFolderAndLaterCallsAppend)
{
    ASSERT_FALSE (home.folder.getChildFile (".config").exists());
    EXPECT_EQ (getCacheFolder(), home.getCacheFolder());

    debugLog ("first");
    EXPECT_TRUE (home.getCacheFolder().isDirectory());
    debugLog ("second");

    const auto bytes = rawBytes (home.getLogFile());
    // Splits after the first CR LF; the + 2 leaves it with the first line. The rest must open with
    // a time text of its own, which proves that the second call appended.
    const auto firstEnd = bytes.find ("\r\n");
    ASSERT_NE (firstEnd, std::string::npos);
    EXPECT_EQ (bodyAfterTimeText (bytes.substr (0, firstEnd + 2)), "first\r\n");
    EXPECT_EQ (bodyAfterTimeText (bytes.substr (firstEnd + 2)), "second\r\n");
}

TEST_F (DebugLogTest, MessageBytesAndLineEnds)
{
    // A lone LF becomes CR LF, an existing CR LF isn't doubled and a CR in mid-text stays alone.
    // Two LFs give three line ends, the last being the line's own.
    const std::vector<std::pair<juce::String, std::string>> cases {
        { "", "\r\n" },
        { "plain", "plain\r\n" },
        { "a\nb", "a\r\nb\r\n" },
        { "a\r\nb", "a\r\nb\r\n" },
        { "a\rb", "a\rb\r\n" },
        { "\n\n", "\r\n\r\n\r\n" },
        // The message's own CR and the line's LF meet as one CR LF.
        { "end\r", "end\r\n" },
        { juce::String::fromUTF8 ("Diretório 日本"), "Diret\xc3\xb3rio \xe6\x97\xa5\xe6\x9c\xac\r\n" },
    };

    for (const auto& [message, expected] : cases)
    {
        // Each message needs a new file, since the body is taken as everything after the first
        // time text.
        home.getLogFile().deleteFile();
        debugLog (message);

        const auto bytes = rawBytes (home.getLogFile());
        EXPECT_EQ (bodyAfterTimeText (bytes), expected) << message;
        ASSERT_FALSE (bytes.empty());
        EXPECT_NE ((unsigned char) bytes[0], 0xEF) << "no byte order mark";
    }
}

TEST_F (DebugLogTest, TimeTextIsTheFrameworksTextOfTheCurrentSecond)
{
    // The call may cross into another second, so the text of each second from before to after is
    // allowed.
    const auto before = juce::Time::getCurrentTime().toMilliseconds() / 1000;
    debugLog ("now");
    const auto after = juce::Time::getCurrentTime().toMilliseconds() / 1000;

    const auto line = readBytes (home.getLogFile());
    // The colons inside the time have no space after them, so the first ": " is where the text
    // ends.
    const auto timeText = line.upToFirstOccurrenceOf (": ", false, false);
    juce::StringArray allowed;

    for (auto second = before; second <= after; ++second)
        allowed.add (juce::Time (second * 1000).toString (true, true, true, false));

    EXPECT_TRUE (allowed.contains (timeText)) << timeText << " not in " << allowed.joinIntoString (" | ");
}

struct ClockCase
{
    int localMinuteOfDay;
    const char* hourAndMinute;
    const char* halfOfDay;
};

/** Moves the process's time zone so that the local clock now reads the wanted minute of the day. */
void setLocalClockTo (int minuteOfDay)
{
    const auto now = std::time (nullptr);
    std::tm utc {};
    gmtime_r (&now, &utc);

    const int utcMinute = utc.tm_hour * 60 + utc.tm_min;
    // POSIX counts the offset as UTC minus local time. With UTC at 10:00 and 0:30 wanted, 600 - 30
    // = 570 gives VRL9:30. With UTC at 0:10 and 12:30 wanted, 10 - 750 = -740; adding 1440 before
    // the second remainder turns it into 700, or VRL11:40.
    const int offset = ((utcMinute - minuteOfDay) % 1440 + 1440) % 1440;
    const auto zone = juce::String::formatted ("VRL%d:%02d", offset / 60, offset % 60);

    // The zone applies to the whole process until TZ is set again, and tzset() makes the C library
    // read the new value.
    setenv ("TZ", zone.toRawUTF8(), 1);
    tzset();
}

TEST_F (DebugLogTest, TwelveHourClockAroundMidnightAndNoon)
{
    // Midnight's hour 0 and noon's hour 12 both print as 12 and differ only in am and pm.
    const std::vector<ClockCase> cases {
        { 30, "12:30", "am" },
        { 12 * 60 + 30, "12:30", "pm" },
        { 65, "1:05", "am" },
        { 11 * 60 + 30, "11:30", "am" },
        { 13 * 60 + 5, "1:05", "pm" },
        { 23 * 60 + 30, "11:30", "pm" },
    };

    for (const auto& c : cases)
    {
        setLocalClockTo (c.localMinuteOfDay);
        home.getLogFile().deleteFile();
        debugLog ("clock");

        const auto bytes = rawBytes (home.getLogFile());
        // The space before the hour keeps "1:05" from matching the end of "11:05".
        const std::regex clock (std::string (" ") + c.hourAndMinute + ":[0-5][0-9]" + c.halfOfDay + ": clock\r\n$");
        EXPECT_TRUE (std::regex_search (bytes, linePattern)) << bytes;
        EXPECT_TRUE (std::regex_search (bytes, clock)) << bytes << " expected " << c.hourAndMinute << c.halfOfDay;
    }
}

TEST_F (DebugLogTest, PlainFileInPlaceOfTheFolderDropsTheLine)
{
    const auto blocker = home.getCacheFolder();
    // The parent has to exist before a plain file can take the folder's place. debugLog then can't
    // create the folder, and has to return without touching that file.
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory());
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    debugLog ("dropped");

    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}
} // namespace
