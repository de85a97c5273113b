/*
 * Compiles small orchestras and compares what the engine then reports (ready flag, sizes, channel
 * counts, message log) with what the orchestra text asked for. The first group drives a
 * CsoundEngine directly. The MessageCallback group compiles one and then feeds its callback from a
 * second Csound instance, comparing the log with a snapshot taken before the first message.
 */
#include "EngineTestHelpers.h"
#include "TestOrchestras.h"

#include <csound/csound.h>

using namespace EngineTestHelpers;

namespace
{
TEST (EngineCompile, NewEngineStartsWithDefaults)
{
    CsoundEngine engine (44100.0);
    EXPECT_TRUE (engine.hasInstance());
    EXPECT_FALSE (engine.ready);
    EXPECT_EQ (engine.getKsmps(), 64);
    EXPECT_EQ (engine.getNumOutputChannels(), 2);
    EXPECT_EQ (engine.getWorkBufferChannels(), 2);
    EXPECT_EQ (engine.getWorkBufferFrames(), 64);
    EXPECT_EQ (engine.getQueuedInputFrames(), 0);
    EXPECT_EQ (engine.getQueuedOutputFrames(), 0);
    EXPECT_TRUE (engine.getMessageLog().isEmpty());
}

// The sizes of 10 can only come from the orchestra, since a new engine reports 64.
TEST (EngineCompile, OrchestraKsmpsSizesTheWorkBuffer)
{
    auto engine = compiledEngine (TestOrchestras::stereoPassThrough (10));
    EXPECT_TRUE (engine->ready);
    EXPECT_EQ (engine->getKsmps(), 10);
    EXPECT_EQ (engine->getWorkBufferChannels(), 2);
    EXPECT_EQ (engine->getWorkBufferFrames(), 10);
}

// With nchnls = 1 and nchnls_i = 2 the two directions differ, so reporting the input count, or
// keeping the default of 2, would fail here.
TEST (EngineCompile, OneChannelOrchestraReportsItsOutputCount)
{
    auto engine = compiledEngine (TestOrchestras::stereoInMonoOut());
    EXPECT_EQ (engine->getNumOutputChannels(), 1);
}

TEST (EngineCompile, BrokenCsdFailsWithCsoundsErrorText)
{
    CsoundEngine engine (44100.0);
    const auto broken = TestOrchestras::csd ("ksmps = 32\nnchnls = 2", "aL, aR ins\nouts aL, aUndefined");

    EXPECT_FALSE (engine.compile (broken));
    EXPECT_FALSE (engine.ready);
    EXPECT_TRUE (engine.getMessageLog().contains ("aUndefined")) << engine.getMessageLog();
    EXPECT_TRUE (engine.getMessageLog().containsIgnoreCase ("error")) << engine.getMessageLog();

    // Never started, so nothing runs and nothing is written.
    auto block = rampBlock (64);
    // process works in place, so a copy is needed to show that the refused call left the block
    // alone.
    const auto original = block;
    EXPECT_FALSE (engine.process (block));
    EXPECT_TRUE (sameSamples (block, original));
}

TEST (EngineCompile, HostRateReachesCsoundTruncated)
{
    // The orchestra's own "sr = 96000" line is commented out, so Csound runs at the host's rate.
    const auto reportsRate = TestOrchestras::csd ("sr = 96000\nksmps = 32\nnchnls = 2",
                                                  "aSr init sr / 100000\naKr init kr / 10000\nouts aSr, aKr");
    // 48000.9 must arrive as 48000: the left output is then 0.48 and, with kr = 48000 / 32 = 1500,
    // the right is 0.15. Rounding up to 48001, or obeying the orchestra's 96000, would change
    // both.
    auto engine = compiledEngine (reportsRate, 48000.9);

    auto block = rampBlock (32);
    ASSERT_TRUE (engine->process (block));
    EXPECT_EQ (block.getSample (0, 0), static_cast<float> (48000.0 / 100000));
    EXPECT_EQ (block.getSample (1, 31), static_cast<float> (48000.0 / 32 / 10000));
}

TEST (EngineCompile, LogHoldsOnlyTheLastCompilesMessages)
{
    CsoundEngine engine (44100.0);
    const auto printing = TestOrchestras::csd ("ksmps = 32\nnchnls = 2\nprints \"marker-at-compile\\n\"", "outs a(0), a(0)");

    ASSERT_TRUE (engine.compile (printing)) << engine.getMessageLog();
    // Equal first and last positions rule out a duplicate, but both are -1 when the text is
    // missing, so the contains check below is needed as well.
    EXPECT_EQ (engine.getMessageLog().indexOf ("marker-at-compile"),
               engine.getMessageLog().lastIndexOf ("marker-at-compile"));
    EXPECT_TRUE (engine.getMessageLog().contains ("marker-at-compile")) << engine.getMessageLog();
}

// The sender holds a raw pointer to the engine as its host data, so the engine is created first
// and outlives it: TearDown destroys the sender before the fixture's members go.
class MessageCallback : public ::testing::Test
{
protected:
    // A second Csound instance whose host data is the engine lets a test send messages of any length
    // through Csound's own formatting into the engine's callback.
    void SetUp() override
    {
        engine = compiledEngine (TestOrchestras::constantOutput (0.0));
        sender = csoundCreate (engine.get());
        csoundSetMessageCallback (sender, &CsoundEngine::messageCallback);
        // Taken last, so that whatever compiling logged belongs to the baseline and the tests
        // compare only what they add.
        logBefore = engine->getMessageLog();
    }

    void TearDown() override { csoundDestroy (sender); }

    std::unique_ptr<CsoundEngine> engine;
    CSOUND* sender = nullptr;
    juce::String logBefore;
};

// Of the 2000 bytes, the last 977 are dropped. The second message starts right behind byte 1023,
// without a separator or a leftover of the first.
TEST_F (MessageCallback, LongMessageKeepsFirst1023BytesAndNextFollowsDirectly)
{
    const std::string longText (2000, 'x');
    csoundMessage (sender, "%s", longText.c_str());
    csoundMessage (sender, "after %d\n", 42);

    EXPECT_EQ (engine->getMessageLog(), logBefore + juce::String (std::string (1023, 'x')) + "after 42\n");
}

// The attributes passed with a message leave no trace in the log; only the text counts, in call
// order.
TEST_F (MessageCallback, ErrorsWarningsAndOutputShareTheLog)
{
    csoundMessageS (sender, CSOUNDMSG_ERROR, "%s", "E;");
    csoundMessageS (sender, CSOUNDMSG_WARNING, "%s", "W;");
    csoundMessageS (sender, CSOUNDMSG_ORCH | CSOUNDMSG_FG_RED, "%s", "O;");

    EXPECT_EQ (engine->getMessageLog(), logBefore + "E;W;O;");
}

// The 7 characters take 11 bytes in UTF-8, so decoding the message byte by byte would give a
// longer, different string.
TEST_F (MessageCallback, UnicodeTextSurvivesAsUtf8)
{
    csoundMessage (sender, "%s", juce::String::fromUTF8 ("Grüße ♪").toRawUTF8());
    EXPECT_EQ (engine->getMessageLog(), logBefore + juce::String::fromUTF8 ("Grüße ♪"));
}

TEST_F (MessageCallback, LogStaysBoundedWhilePerforming)
{
    // Below the 1023-byte limit, so no chunk is shortened. The loop sends 1,000,000 bytes, and the
    // upper bound has force as long as the reserve is smaller than that.
    const std::string chunk (1000, 'y');

    for (int i = 0; i < 1000; ++i)
        csoundMessage (sender, "%s", chunk.c_str());

    const auto bytes = static_cast<size_t> (engine->getMessageLog().getNumBytesAsUTF8());
    EXPECT_LE (bytes, static_cast<size_t> (logBefore.getNumBytesAsUTF8()) + CsoundEngine::messageReserveAfterCompile);
    EXPECT_GT (bytes, static_cast<size_t> (logBefore.getNumBytesAsUTF8()));
}

} // namespace
