/*
 * Feeds text messages, as the page would send them, to PageMessage::parse and checks the action
 * and data that come out. A message is a keyword, alone or followed by a bar and an argument, and
 * anything that doesn't match exactly becomes Action::ignore. PARAM messages carry a channel and a
 * number instead of one argument. The addresses that may be opened are checked separately, because
 * parse accepts any non-empty OPEN_URL argument listed here.
 */
#include "editor/PageMessage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Action = PageMessage::Action;

struct FormCase
{
    const char* text;
    Action action;
    const char* argument;
};

// Arguments are kept as they are, spaces included. An empty one makes VORL_DL and OPEN_URL
// ignored, but it is valid for SAVE_UI, where it stands for an empty text. The words without an
// argument must match as a whole, so a trailing space, line feed or bar is enough to have them
// ignored.
const FormCase formCases[] = {
    { "VORL_STOP", Action::stopEngine, "" },
    { "vorl_stop", Action::ignore, "" },
    { "VORL_STOP ", Action::ignore, "" },
    { "VORL_STOP\n", Action::ignore, "" },
    { " VORL_STOP", Action::ignore, "" },
    { "RESEND_STATE", Action::resendState, "" },
    { "RESEND_STATE|", Action::ignore, "" },
    { "VORL_DL|https://a.example/x.csd", Action::downloadCsd, "https://a.example/x.csd" },
    { "VORL_DL| https://a.example/x.csd ", Action::downloadCsd, " https://a.example/x.csd " },
    { "VORL_DL|", Action::ignore, "" },
    { "vorl_dl|https://a.example/x.csd", Action::ignore, "" },
    { "SAVE_UI|[{\"parameters\":[]}]", Action::saveUi, "[{\"parameters\":[]}]" },
    { "SAVE_UI|", Action::saveUi, "" },
    { "OPEN_URL|https://a.example/", Action::openUrl, "https://a.example/" },
    { "OPEN_URL|", Action::ignore, "" },
    { "PARAM|cutoff", Action::ignore, "" },
    { "", Action::ignore, "" },
    { "hello", Action::ignore, "" },
    // The prefixes are tried in order, and an argument may itself look like a message.
    { "SAVE_UI|VORL_STOP", Action::saveUi, "VORL_STOP" },
    { "VORL_DL|SAVE_UI|x", Action::downloadCsd, "SAVE_UI|x" },
};
} // namespace

TEST (PageMessageForms, ExactCaseSensitiveFormsInOrder)
{
    for (const auto& c : formCases)
    {
        const auto message = PageMessage::parse (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (message.action, c.action) << c.text;
        EXPECT_EQ (message.argument, juce::String::fromUTF8 (c.argument)) << c.text;
    }
}

TEST (PageMessageForms, ArgumentsCountCodePointsNotBytes)
{
    // Two- and three-byte characters in the argument would expose a cut made at a byte offset in
    // one place and a character offset in another.
    const auto message = PageMessage::parse (juce::String::fromUTF8 ("OPEN_URL|https://\xc3\xa9t\xc3\xa9.example/\xe2\x82\xac"));
    EXPECT_EQ (message.action, Action::openUrl);
    EXPECT_EQ (message.argument, juce::String::fromUTF8 ("https://\xc3\xa9t\xc3\xa9.example/\xe2\x82\xac"));
}

TEST (PageMessageParam, ChannelAndNumberReadings)
{
    struct Case
    {
        const char* text;
        const char* channel;
        double value;
    };

    // The channel ends at the second bar and may be empty. The number is read as far as it makes
    // sense: "1|2" gives 1, "0,5" stops at the comma and gives 0, and text without a number gives
    // 0 rather than an ignored message.
    const Case cases[] = {
        { "PARAM|cutoff|0.5", "cutoff", 0.5 },
        { "PARAM|cutoff|abc", "cutoff", 0.0 },
        { "PARAM|cutoff|0,5", "cutoff", 0.0 },
        { "PARAM|cutoff| 2.5e1", "cutoff", 25.0 },
        { "PARAM|cutoff|1|2", "cutoff", 1.0 },
        { "PARAM|cutoff|-3.25E-2xyz", "cutoff", -0.0325 },
        { "PARAM|cutoff|+7", "cutoff", 7.0 },
        { "PARAM|cutoff|", "cutoff", 0.0 },
        { "PARAM||1", "", 1.0 },
        { "PARAM|a b|2", "a b", 2.0 },
    };

    for (const auto& c : cases)
    {
        const auto message = PageMessage::parse (c.text);
        ASSERT_EQ (message.action, Action::setChannel) << c.text;
        EXPECT_EQ (message.channel, juce::String (c.channel)) << c.text;
        EXPECT_DOUBLE_EQ (message.value, c.value) << c.text;
    }
}

// The words are read in any case and yield real infinities and NaN, so whoever uses the value has
// to expect numbers that aren't finite.
TEST (PageMessageParam, InfinityAndNotANumberWords)
{
    EXPECT_TRUE (std::isinf (PageMessage::parse ("PARAM|x|inf").value));
    EXPECT_LT (PageMessage::parse ("PARAM|x|-INF").value, 0.0);
    EXPECT_TRUE (std::isnan (PageMessage::parse ("PARAM|x|NaN").value));
}

TEST (PageMessageOpenUrl, OnlyWebAndMailAddressesOpen)
{
    struct Case
    {
        const char* address;
        bool opens;
    };

    // The scheme is matched in any case. A bare mail address passes without one, but a bare web
    // host doesn't, and a port after the host keeps "user@host:22" from counting as mail.
    const Case cases[] = {
        { "https://www.example.com/a?b=c", true },
        { "HTTP://www.example.com", true },
        { "MailTo:someone@example.com", true },
        { "someone@example.com", true },
        { "file:///etc/passwd", false },
        { "/etc/passwd", false },
        { "C:\\Windows\\notepad.exe", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com", false },
        { "www.example.com", false },
        { "user@host:22", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PageMessage::isWebOrMailAddress (c.address), c.opens) << c.address;
}
