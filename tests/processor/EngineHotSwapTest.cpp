/*
 * Tests which engine handles the audio as engines are compiled, replaced, refused and released.
 * The tests drive the fixture's real processor and tell the running engine by the gain it puts on
 * a constant block: 2 or 3 for the stereoGain orchestras, 1 when the block passes dry. A compile
 * also posts a status that can be taken once, so tests about the status call compileCsd directly,
 * while the fixture's compile() takes it and insists on success. The last two tests add a second
 * thread to show that a block doesn't wait for a swap.
 */
#include "ProcessorTestSupport.h"

#include <atomic>

using namespace ProcessorTestSupport;

namespace
{
// The operand "aL *" has nothing to multiply by, so this orchestra fails to compile on its syntax.
const auto brokenCsd = TestOrchestras::csd ("ksmps = 32\nnchnls = 2", "aL, aR ins\nouts aL *, aR");

class EngineHotSwap : public ProcessorFixture
{
protected:
    /** The gain an engine applied to a block of 0.25 on the left and -0.5 on the right; 1 when dry. */
    float appliedGain()
    {
        // The two levels differ in size and sign, so swapped or copied channels show: a gain of 2
        // must give 0.5 on the left and -1 on the right. The gain is read from the first left
        // sample and then demanded of both whole channels, so a block that changed engine midway
        // fails here.
        const auto out = processConstant (0.25f, -0.5f);
        const float gain = out.getSample (0, 0) / 0.25f;
        EXPECT_TRUE (everySample (out, 0, 0.25f * gain));
        EXPECT_TRUE (everySample (out, 1, -0.5f * gain));
        return gain;
    }
};
} // namespace

TEST_F (EngineHotSwap, FirstCompileInstallsEngineAndPostsSuccessOnce)
{
    processor->compileCsd (TestOrchestras::stereoGain (2.0, 2.0));

    EXPECT_TRUE (processor->hasReadyEngine());
    EXPECT_EQ (processor->getEngineSampleRate(), 44100.0);

    juce::String log;
    // Starts as the opposite of the expected answer, so the check proves that the call wrote it.
    bool ok = false;
    ASSERT_TRUE (processor->takeCompileStatus (log, ok));
    EXPECT_TRUE (ok);
    EXPECT_TRUE (log.contains ("sr = 44100.0")) << log;

    // Marker text: a take that finds no status must leave both arguments as they were.
    juce::String second ("kept");
    bool secondOk = false;
    EXPECT_FALSE (processor->takeCompileStatus (second, secondOk));
    EXPECT_EQ (second, "kept");
    EXPECT_FALSE (secondOk);

    EXPECT_EQ (appliedGain(), 2.0f);
}

TEST_F (EngineHotSwap, FailingCompileKeepsOldEnginePlaying)
{
    compile (TestOrchestras::stereoGain (2.0, 2.0));

    // Called directly because compile() would assert success. The earlier compile() already took
    // its own status, so the one read below belongs to this failure.
    processor->compileCsd (brokenCsd);

    juce::String log;
    bool ok = true;
    ASSERT_TRUE (processor->takeCompileStatus (log, ok));
    EXPECT_FALSE (ok);
    EXPECT_TRUE (log.containsIgnoreCase ("error")) << log;
    EXPECT_EQ (appliedGain(), 2.0f);
}

TEST_F (EngineHotSwap, SuccessfulCompileReplacesTheEngine)
{
    compile (TestOrchestras::stereoGain (2.0, 2.0));
    EXPECT_EQ (appliedGain(), 2.0f);

    compile (TestOrchestras::stereoGain (3.0, 3.0));
    EXPECT_EQ (appliedGain(), 3.0f);
}

TEST_F (EngineHotSwap, LaterCompileOverwritesUntakenStatus)
{
    struct Case
    {
        bool firstGood, secondGood;
    };

    // The later result wins in both directions: failure then success reads true, success then
    // failure reads false. The second take in each pass shows that one status is kept, not a queue
    // of them.
    for (const auto c : { Case { false, true }, Case { true, false } })
    {
        processor->compileCsd (c.firstGood ? TestOrchestras::stereoGain (2.0, 2.0) : brokenCsd);
        processor->compileCsd (c.secondGood ? TestOrchestras::stereoGain (2.0, 2.0) : brokenCsd);

        juce::String log;
        bool ok = ! c.secondGood;
        ASSERT_TRUE (processor->takeCompileStatus (log, ok));
        EXPECT_EQ (ok, c.secondGood);
        EXPECT_FALSE (processor->takeCompileStatus (log, ok));
    }
}

TEST_F (EngineHotSwap, EngineTakesProcessorRateOr44100WithoutOne)
{
    // A rate of 0 stands for a processor that was given none, which falls back to 44100.
    for (const auto [rate, expected] : { std::pair { 0.0, 44100.0 }, std::pair { 48000.0, 48000.0 },
                                         std::pair { 96000.0, 96000.0 } })
    {
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        compile (TestOrchestras::stereoPassThrough());
        EXPECT_EQ (processor->getEngineSampleRate(), expected) << rate;
    }
}

TEST_F (EngineHotSwap, ActivationDropsEngineOnlyWhenRateMovesMoreThanOneHertz)
{
    struct Case
    {
        double rate;
        int blockSize;
        bool kept;
    };

    // A move of exactly 1 Hz up or down keeps the engine, and 1.5 Hz drops it. The first row
    // changes only the block size, which is no reason to drop it.
    const Case cases[] = { { 44100.0, 4096, true }, { 44100.5, blockSize, true }, { 44101.0, blockSize, true },
                           { 44099.0, blockSize, true }, { 44101.5, blockSize, false }, { 48000.0, blockSize, false },
                           { 22050.0, blockSize, false } };

    for (const auto& c : cases)
    {
        // A row may have dropped the engine, so each one starts with a new engine compiled at
        // 44100.
        processor->setRateAndBufferSizeDetails (44100.0, blockSize);
        compile (TestOrchestras::stereoGain (2.0, 2.0));

        processor->prepareToPlay (c.rate, c.blockSize);

        EXPECT_EQ (processor->hasEngine(), c.kept) << c.rate;
        EXPECT_EQ (appliedGain(), c.kept ? 2.0f : 1.0f) << c.rate;
    }

    // A drop posts nothing, and activation without an engine builds none.
    juce::String log;
    // The loop's compile() calls took their own statuses, so one found here could only come from
    // prepareToPlay.
    bool ok = false;
    EXPECT_FALSE (processor->takeCompileStatus (log, ok));
    processor->prepareToPlay (44100.0, blockSize);
    EXPECT_FALSE (processor->hasEngine());
}

TEST_F (EngineHotSwap, ReleaseDropsEngineAndKeepsSession)
{
    processor->setCsdCode (TestOrchestras::stereoGain (2.0, 2.0));
    compile (processor->getCsdCode());
    processor->setChannelValue ("gain", 0.5);

    processor->releaseEngine();
    // The second release finds no engine and must change nothing.
    processor->releaseEngine();

    EXPECT_FALSE (processor->hasEngine());
    EXPECT_EQ (processor->getCsdCode(), TestOrchestras::stereoGain (2.0, 2.0));
    EXPECT_EQ (processor->getChannelValues().at ("gain"), 0.5);
    EXPECT_EQ (appliedGain(), 1.0f);
}

TEST_F (EngineHotSwap, ChannelValuesSetWithoutEngineReachTheNextOne)
{
    // No engine exists yet, so the processor has to remember the value and hand it to the engine
    // that the compile installs.
    processor->setChannelValue ("gain", 0.5);
    compile (TestOrchestras::channelGain());
    EXPECT_EQ (appliedGain(), 0.5f);

    // Values set after a release are replayed too.
    processor->releaseEngine();
    processor->setChannelValue ("gain", 4.0);
    compile (TestOrchestras::channelGain());
    EXPECT_EQ (appliedGain(), 4.0f);
}

TEST_F (EngineHotSwap, CompileOnAnotherThreadSwapsWhileBlocksKeepComing)
{
    compile (TestOrchestras::stereoGain (2.0, 2.0));

    std::atomic<bool> compiled { false };
    std::thread compiler ([&]
    {
        processor->compileCsd (TestOrchestras::stereoGain (3.0, 3.0));
        compiled = true;
    });

    // Every block is the old engine's, dry while the swap holds the lock, or the new engine's,
    // in that order; a block that waited for the compile could not be told apart, but one that
    // mixed engines or went back to the old one could.
    std::vector<float> gains;

    while (! compiled)
        gains.push_back (appliedGain());

    // Joined before the first ASSERT: an early return with the thread still joinable would end the
    // whole process. The block after it guarantees one gain from the new engine, even if the loop
    // never ran.
    compiler.join();
    gains.push_back (appliedGain());

    int stage = 0;

    for (const auto gain : gains)
    {
        // The stage may only stay or rise: gains 2, 2, 1, 3 give 0, 0, 1, 2 and pass, while 2, 3,
        // 2 falls back to 0 and fails. An unexpected gain becomes -1, which is below every stage.
        const int blockStage = gain == 2.0f ? 0 : (gain == 1.0f ? 1 : (gain == 3.0f ? 2 : -1));
        ASSERT_GE (blockStage, stage) << "gain " << gain;
        stage = blockStage;
    }

    EXPECT_EQ (gains.back(), 3.0f);

    juce::String log;
    bool ok = false;
    ASSERT_TRUE (processor->takeCompileStatus (log, ok));
    EXPECT_TRUE (ok);
}

TEST_F (EngineHotSwap, BlocksPassDryWhileAnotherThreadHoldsTheProcessor)
{
    // The lock below is held on another thread because juce::CriticalSection is re-entrant: if the
    // test's own thread held it, processBlock could still enter.
    compile (TestOrchestras::stereoGain (2.0, 2.0));

    {
        // Returning at all shows the block did not wait for the lock.
        const LockHolder swapInProgress (processor->getProcessorLockForTesting());
        EXPECT_EQ (appliedGain(), 1.0f);
    }

    // The holder's destructor has joined its thread, so the lock is free and the same engine plays
    // again.
    EXPECT_EQ (appliedGain(), 2.0f);
}
