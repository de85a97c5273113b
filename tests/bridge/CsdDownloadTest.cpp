// Download jobs against a real HTTPS server on loopback; run through with_test_https.sh.
#include "processor/VorlithAudioProcessor.h"
#include "tests/engine/TestOrchestras.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The plug-in's code is built without modal loops, so the tests pump the message queue themselves.
namespace juce::detail
{
// Redeclares a JUCE internal, so the namespace and the parameter type must match the library's or
// the tests won't link.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Drains the queue, then sleeps for 5 ms so that the loops polling through it don't keep a core
// busy.
void pumpMessages()
{
    // Passing true makes the call return false on an empty queue instead of blocking for the next
    // message, which is what ends the loop.
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }

    juce::Thread::sleep (5);
}

juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

juce::File docRoot()
{
    return juce::File (env ("VORLITH_TEST_DOCROOT"));
}

juce::String serverAddress (const juce::String& path)
{
    return env ("VORLITH_TEST_SERVER") + path;
}

// The fprints runs only when Csound compiles and starts this CSD, so the absence of the marker
// file shows that the text was never compiled.
juce::String markerCsd (const juce::File& marker)
{
    return TestOrchestras::csd ("ksmps = 32\nnchnls = 2\nfprints \"" + marker.getFullPathName() + "\", \"compiled\"",
                                "aL, aR ins\nouts aL, aR");
}

class CsdDownload : public ::testing::Test
{
protected:
    // Gives each test its own HOME, an empty request log and a prepared processor. HOME has to
    // change before the processor is constructed, so that anything it looks up there while being
    // built lands in the fresh folder.
    void SetUp() override
    {
        // A skip leaves SetUp at once and the test body doesn't run, so the null processor is
        // never touched.
        if (env ("VORLITH_TEST_SERVER").isEmpty())
            GTEST_SKIP() << "needs the test HTTPS server (with_test_https.sh)";

        const auto home = juce::File (env ("VORLITH_TEST_HOME")).getChildFile (juce::Uuid().toString());
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // The log is shared by all tests in the document root; lines from an earlier one would
        // break the exact comparisons of requestedPaths().
        docRoot().getChildFile ("requests.log").deleteFile();

        processor = std::make_unique<VorlithAudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
    }

    // The two false flags keep out UTF-16 and a byte order mark, and the null line ending leaves
    // line breaks as they are, so getCsdCode() can be compared with exactly the same text.
    void serve (const juce::String& name, const juce::String& text)
    {
        docRoot().getChildFile (name).replaceWithText (text, false, false, nullptr);
    }

    // Lists the server's log in order of arrival. A log that doesn't exist yet reads as an empty
    // list, which is how the tests see that no request was made.
    juce::StringArray requestedPaths() const
    {
        juce::StringArray lines;
        docRoot().getChildFile ("requests.log").readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }

    /** Runs the message loop until every download job has ended (the jobs need it to clear the clipboard). */
    void waitForDownloads()
    {
        // The limit of 60 s turns a job that hangs into a failed check below rather than an
        // endless loop.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while (processor->getNumRunningDownloads() > 0 && juce::Time::getMillisecondCounter() < deadline)
            pumpMessages();

        ASSERT_EQ (processor->getNumRunningDownloads(), 0);
    }

    /** The last block's left samples after a few blocks of a constant input. */
    std::vector<float> playBlocks (float input)
    {
        // Eight blocks of 256 frames pass through one buffer. The input is written to channel 0
        // only, and the samples returned are channel 1 of the last block.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int block = 0; block < 8; ++block)
        {
            // processBlock works in place, so without this the previous block's output would come
            // back as input on channel 1.
            buffer.clear();

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (0, i, input);

            processor->processBlock (buffer, midi);
        }

        return { buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples() };
    }

    // Declared before the processor and therefore destroyed after it: the processor's destructor
    // still finds JUCE's message system running.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VorlithAudioProcessor> processor;
};
} // namespace

TEST_F (CsdDownload, ServedCsdIsStoredCompiledAndPlayed)
{
    const auto csd = TestOrchestras::constantOutput (0.25);
    serve ("constant.csd", csd);

    // The query string must survive to the server, as the log check below expects it in the
    // requested path.
    processor->launchCsdDownload (serverAddress ("/files/constant.csd?v=1"));
    waitForDownloads();

    juce::String message;
    bool success = false;
    // True means that a compile status was waiting, which tells a compile that failed from one
    // that never took place.
    ASSERT_TRUE (processor->takeCompileStatus (message, success));
    EXPECT_TRUE (success) << message;
    EXPECT_EQ (processor->getCsdCode(), csd);
    EXPECT_EQ (requestedPaths(), juce::StringArray ("/files/constant.csd?v=1"));

    // The input is 0.5 and the orchestra puts out a constant 0.25, so the samples can't be the
    // input passed through.
    for (float sample : playBlocks (0.5f))
        ASSERT_FLOAT_EQ (sample, 0.25f);
}

// The number in the path counts down with each hop: five redirects and the final file make six
// requests, the most that a download may need.
TEST_F (CsdDownload, FiveRedirectsAreFollowedOneByOne)
{
    const auto csd = TestOrchestras::constantOutput (0.5);
    serve ("five.csd", csd);

    processor->launchCsdDownload (serverAddress ("/redirect/5/five.csd"));
    waitForDownloads();

    EXPECT_EQ (processor->getCsdCode(), csd);
    EXPECT_EQ (requestedPaths(), juce::StringArray ({ "/redirect/5/five.csd", "/redirect/4/five.csd", "/redirect/3/five.csd",
                                                      "/redirect/2/five.csd", "/redirect/1/five.csd", "/files/five.csd" }));
}

TEST_F (CsdDownload, RelativeRedirectResolvesAgainstTheAnsweringAddress)
{
    serve ("relative.csd", TestOrchestras::constantOutput (0.5));

    processor->launchCsdDownload (serverAddress ("/redirect-301-relative/relative.csd"));
    waitForDownloads();

    EXPECT_EQ (processor->getCsdCode(), TestOrchestras::constantOutput (0.5));
}

// Runs every case on the same processor. Since none may leave a trace, no CSD, status or engine
// can carry over from one case to the next.
TEST_F (CsdDownload, AddressesThatMustNotBeFetchedChangeNothing)
{
    serve ("a.csd", TestOrchestras::constantOutput (0.5));
    const auto port = env ("VORLITH_PAGE_HOST").fromLastOccurrenceOf (":", false, false);

    struct Case
    {
        juce::String address;
        // The exact log expected; an empty list means that the address is refused before any
        // request goes out.
        juce::StringArray fetched;
    };

    // The first five fail on scheme or host and are never requested. The rest reach the server
    // once, and it is the answer that is turned down: an empty body, or a redirect to a place that
    // isn't allowed. With /redirect/6 six requests are logged, but the sixth redirect is not
    // followed, so /files/a.csd never appears.
    const Case cases[] = {
        { "http://127.0.0.1:" + port + "/files/a.csd", {} },
        { "ftp://127.0.0.1:" + port + "/files/a.csd", {} },
        { "127.0.0.1:" + port + "/files/a.csd", {} },
        { "https://localhost:" + port + "/files/a.csd", {} },
        { "https://127.0.0.1:" + port + "@localhost:" + port + "/files/a.csd", {} },
        { serverAddress ("/empty"), { "/empty" } },
        { serverAddress ("/to-http/a.csd"), { "/to-http/a.csd" } },
        { serverAddress ("/to-other-host/a.csd"), { "/to-other-host/a.csd" } },
        { serverAddress ("/redirect/6/a.csd"), { "/redirect/6/a.csd", "/redirect/5/a.csd", "/redirect/4/a.csd",
                                                  "/redirect/3/a.csd", "/redirect/2/a.csd", "/redirect/1/a.csd" } },
    };

    for (const auto& c : cases)
    {
        docRoot().getChildFile ("requests.log").deleteFile();
        processor->launchCsdDownload (c.address);
        waitForDownloads();

        juce::String message;
        bool success = false;
        // No status at all, not even a failed one: nothing was handed to the compiler.
        EXPECT_FALSE (processor->takeCompileStatus (message, success)) << c.address;
        EXPECT_EQ (processor->getCsdCode(), juce::String()) << c.address;
        EXPECT_FALSE (processor->hasEngine()) << c.address;
        EXPECT_EQ (requestedPaths(), c.fetched) << c.address;
    }
}

TEST_F (CsdDownload, ErrorPageIsStoredAndFailsWithTheOldEngineStillPlaying)
{
    processor->compileCsd (TestOrchestras::constantOutput (0.125));
    juce::String message;
    bool success = false;
    // Taking this status also clears the way for the next one, so the check after the download
    // reads the result of the error page.
    ASSERT_TRUE (processor->takeCompileStatus (message, success));
    ASSERT_TRUE (success);

    processor->launchCsdDownload (serverAddress ("/missing"));
    waitForDownloads();

    ASSERT_TRUE (processor->takeCompileStatus (message, success));
    EXPECT_FALSE (success);
    // The body of the 404 answer replaces the stored CSD even though it can't compile.
    EXPECT_TRUE (processor->getCsdCode().startsWith ("<html><head><title>404 Not Found</title>"));

    // 0.125 comes from the engine compiled first; the failed compile must not have replaced or
    // stopped it.
    for (float sample : playBlocks (0.5f))
        ASSERT_FLOAT_EQ (sample, 0.125f);
}

// White space counts as content: it is stored and compiled, unlike the zero-length body of /empty,
// which changes nothing.
TEST_F (CsdDownload, BlankBodyIsStoredAndCompiled)
{
    serve ("blank.csd", "   \n ");

    processor->launchCsdDownload (serverAddress ("/files/blank.csd"));
    waitForDownloads();

    juce::String message;
    // Starts as true so that the check below passes only if takeCompileStatus() really writes
    // false.
    bool success = true;
    ASSERT_TRUE (processor->takeCompileStatus (message, success));
    EXPECT_FALSE (success);
    EXPECT_EQ (processor->getCsdCode(), "   \n ");
}

TEST_F (CsdDownload, TwoDownloadsRunSideBySide)
{
    // Removed first, as a marker left by an earlier run would fail the last check.
    const auto marker = docRoot().getChildFile ("side-by-side-marker.txt");
    marker.deleteFile();
    serve ("stalled.csd", markerCsd (marker));
    serve ("quick.csd", TestOrchestras::constantOutput (0.5));

    // The first never finishes on its own; the second must not wait for it.
    processor->launchCsdDownload (serverAddress ("/stall/stalled.csd"));
    processor->launchCsdDownload (serverAddress ("/files/quick.csd"));

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    // Waits for both conditions, because the quick CSD may be stored slightly before its job is
    // counted as ended.
    while ((processor->getCsdCode().isEmpty() || processor->getNumRunningDownloads() != 1)
           && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages();

    EXPECT_EQ (processor->getCsdCode(), TestOrchestras::constantOutput (0.5));
    // The one left is the stalled job, which the fixture then destroys along with the processor.
    EXPECT_EQ (processor->getNumRunningDownloads(), 1);
    EXPECT_FALSE (marker.existsAsFile());
}

TEST_F (CsdDownload, DestroyingTheProcessorMidDownloadEndsTheJobFirst)
{
    const auto marker = docRoot().getChildFile ("destroyed-marker.txt");
    marker.deleteFile();
    serve ("stalled.csd", markerCsd (marker));

    processor->launchCsdDownload (serverAddress ("/stall/stalled.csd"));

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    // Waits until the server has logged the request, so that the processor is destroyed during the
    // transfer and not before it starts. The log is a file, so no messages need pumping.
    while (! requestedPaths().contains ("/stall/stalled.csd") && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);

    ASSERT_EQ (processor->getNumRunningDownloads(), 1);

    // The whole CSD has arrived and the server holds the rest back: unless the transfer is abandoned
    // the job never ends, and unless it is cancelled it compiles the CSD and writes the marker.
    processor.reset();

    EXPECT_FALSE (marker.existsAsFile());

    // With the processor gone, only the server's log can show that the connection was closed. The
    // deadline is the one set above, so both waits share 60 s.
    while (! requestedPaths().contains ("closed:/stall/stalled.csd") && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);

    EXPECT_TRUE (requestedPaths().contains ("closed:/stall/stalled.csd"));
    EXPECT_FALSE (marker.existsAsFile());
}
