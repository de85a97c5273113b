/*
 * Checks how audio passes between host blocks of any length and Csound, which works in k-cycles of
 * ksmps frames. process() queues the input, runs whole k-cycles and hands back a block only if
 * enough output is ready; otherwise the block is silent and the output waits for the next call.
 * Some tests take these steps one at a time through writeInput, perform and readOutput, holding
 * engineLock themselves. The ramp input differs from block to block, so late, lost or repeated
 * frames show up.
 */
#include "EngineTestHelpers.h"
#include "TestOrchestras.h"

#include <thread>

using namespace EngineTestHelpers;

namespace
{
TEST (EngineAudioExchange, WholeMultipleOfKsmpsComesBackInTheSameCall)
{
    // 512 frames are exactly 16 k-cycles of 32, so nothing is left in either queue and there is no
    // delay.
    auto engine = compiledEngine (TestOrchestras::stereoPassThrough (32));

    for (int call = 0; call < 3; ++call)
    {
        const auto input = rampBlock (512, call * 512);
        auto block = input;
        ASSERT_TRUE (engine->process (block));
        EXPECT_TRUE (sameSamples (block, input)) << "call " << call;
        EXPECT_EQ (engine->getQueuedInputFrames(), 0);
        EXPECT_EQ (engine->getQueuedOutputFrames(), 0);
    }
}

TEST (EngineAudioExchange, GainIsComputedInDoubleAndRoundedToFloat)
{
    auto engine = compiledEngine (TestOrchestras::stereoGain (0.1, 3.0));
    const auto input = rampBlock (64);
    auto block = input;
    ASSERT_TRUE (engine->process (block));

    for (int i = 0; i < 64; ++i)
    {
        // Compared for exact equality: a multiplication done in float could differ in the last
        // bit.
        EXPECT_EQ (block.getSample (0, i), static_cast<float> (static_cast<double> (input.getSample (0, i)) * 0.1));
        EXPECT_EQ (block.getSample (1, i), static_cast<float> (static_cast<double> (input.getSample (1, i)) * 3.0));
    }
}

struct LatencyCase
{
    int ksmps;
    int blockFrames;
    // Number of calls that return silence before the first input block comes out; the delay stays
    // at that many blocks.
    int silentBlocks;
};

class BlockLengthLatency : public ::testing::TestWithParam<LatencyCase> {};

// With ksmps 64 and blocks of 16, the first k-cycle can run only in the fourth call, when 4 x 16 =
// 64 frames have arrived. Three silent blocks go before it, and from then on each call returns the
// block sent three calls earlier.
TEST_P (BlockLengthLatency, SilentBlocksThenCompleteBlocksLateByAFixedCount)
{
    const auto [ksmps, frames, silentBlocks] = GetParam();
    auto engine = compiledEngine (TestOrchestras::stereoPassThrough (ksmps));

    for (int call = 0; call < silentBlocks + 6; ++call)
    {
        auto block = rampBlock (frames, call * frames);
        ASSERT_TRUE (engine->process (block));

        if (call < silentBlocks)
            EXPECT_TRUE (isSilent (block)) << "call " << call;
        else
            EXPECT_TRUE (sameSamples (block, rampBlock (frames, (call - silentBlocks) * frames))) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, BlockLengthLatency, ::testing::Values (
    LatencyCase { 32, 512, 0 },
    LatencyCase { 32, 500, 1 },  // 15 k-cycles first, then one block late
    LatencyCase { 32, 31, 1 },
    LatencyCase { 64, 16, 3 },
    LatencyCase { 10, 635, 1 }),
    [] (const auto& info) { return "ksmps" + std::to_string (info.param.ksmps) + "block" + std::to_string (info.param.blockFrames); });

TEST (EngineAudioExchange, FirstShortBlockRunsFifteenKCycles)
{
    auto engine = compiledEngine (TestOrchestras::stereoPassThrough (32));
    auto block = rampBlock (500);
    engine->process (block);
    // 15 x 32 = 480 frames are ready, 20 short of the block. They stay queued rather than being
    // handed out in part, and the other 20 input frames wait for the next call.
    EXPECT_EQ (engine->getQueuedOutputFrames(), 480);
    EXPECT_EQ (engine->getQueuedInputFrames(), 20);
}

// One call runs at most 64 k-cycles, here 2048 frames, so a block of 4096 needs the output of two
// calls. The input queue meanwhile grows by 2048 frames a call until it is full.
TEST (EngineAudioExchange, BlocksLongerThanSixtyFourKCyclesUnderrunEveryOtherCall)
{
    auto engine = compiledEngine (TestOrchestras::stereoPassThrough (32));
    int lastInputQueue = 0;

    for (int call = 0; call < 12; ++call)
    {
        auto block = rampBlock (4096, call * 4096);
        engine->process (block);

        EXPECT_EQ (isSilent (block), call % 2 == 0) << "call " << call;
        EXPECT_GE (engine->getQueuedInputFrames(), lastInputQueue);
        lastInputQueue = engine->getQueuedInputFrames();
    }

    // Once full, each call starts from 16383 frames and uses 2048, which leaves 14335, the value
    // of this sum.
    EXPECT_EQ (lastInputQueue, 16383 - 4096 + 2048) << "the queue fills, then loses the end of every block";
}

TEST (EngineAudioExchange, InputQueueDropsTheEndOfABlockThatDoesNotFit)
{
    auto engine = compiledEngine (TestOrchestras::stereoPassThrough (32));
    // The steps are called directly here, without process(), so the test takes the lock itself.
    const juce::ScopedLock hold (engine->engineLock);

    engine->writeInput (rampBlock (16000));
    engine->writeInput (rampBlock (1000, 16000));
    // Only 383 of the second block's 1000 frames fit beside the first 16000; the other 617 are
    // dropped.
    EXPECT_EQ (engine->getQueuedInputFrames(), 16383);

    // The first 383 frames of the second block made it; the output keeps their order.
    for (int i = 0; i < 8; ++i)
        engine->perform();

    // Eight calls of up to 64 k-cycles are enough for all 511 whole ones, which give 16352 frames;
    // the last 31 input frames don't fill a k-cycle.
    juce::AudioBuffer<float> out (2, 16383 - 16383 % 32);
    engine->readOutput (out);
    EXPECT_EQ (out.getSample (0, 16000), rampBlock (1, 16000).getSample (0, 0));
}

TEST (EngineAudioExchange, BlockTooLongForTheOutputQueueIsAlwaysSilent)
{
    auto engine = compiledEngine (TestOrchestras::stereoPassThrough (32));

    for (int call = 0; call < 6; ++call)
    {
        // Output grows in steps of 32: 511 k-cycles make 16352 frames, one too few for this block,
        // and a 512th would need room for 16384.
        auto block = rampBlock (16353);
        engine->process (block);
        EXPECT_TRUE (isSilent (block)) << "call " << call;
    }
}

TEST (EngineAudioExchange, OneOutputChannelSoundsOnTheLeftOnly)
{
    auto engine = compiledEngine (TestOrchestras::stereoInMonoOut());
    const auto input = rampBlock (64);
    auto block = input;
    ASSERT_TRUE (engine->process (block));

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (block.getSample (0, i), static_cast<float> (static_cast<double> (input.getSample (0, i))
                                                               + static_cast<double> (input.getSample (1, i))));
        // The right side is set to zero and doesn't keep the input that was in the block.
        EXPECT_EQ (block.getSample (1, i), 0.0f);
    }
}

TEST (EngineAudioExchange, OneInputChannelReceivesTheLeftOnly)
{
    auto engine = compiledEngine (TestOrchestras::monoInStereoOut());
    const auto input = rampBlock (64);
    auto block = input;
    ASSERT_TRUE (engine->process (block));

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (block.getSample (0, i), input.getSample (0, i));
        EXPECT_EQ (block.getSample (1, i), input.getSample (0, i));
    }
}

TEST (EngineAudioExchange, InputChannelsFromTheThirdOnStaySilent)
{
    // The third input is multiplied by 1000 and added to both outputs, so even a slight leak into
    // it would break the comparison.
    const auto threeInputs = TestOrchestras::csd ("ksmps = 32\nnchnls = 2\nnchnls_i = 3",
                                                  "a1, a2, a3 inch 1, 2, 3\nouts a1 + a3 * 1000, a2 + a3 * 1000");

    // Blocks of whole k-cycles and blocks that need the queues feed Csound alike.
    for (const auto [frames, silentBlocks] : { std::pair { 64, 0 }, std::pair { 48, 1 } })
    {
        // A new engine for each block length, as frames left in the queues would shift the second
        // run.
        auto engine = compiledEngine (threeInputs);

        for (int call = 0; call < 4; ++call)
        {
            auto block = rampBlock (frames, call * frames);
            engine->process (block);

            if (call >= silentBlocks)
                EXPECT_TRUE (sameSamples (block, rampBlock (frames, (call - silentBlocks) * frames)))
                    << frames << " frames, call " << call;
        }
    }
}

TEST (EngineAudioExchange, ChannelsBeyondTheSecondAreLeftAloneExceptByAnUnderrun)
{
    auto engine = compiledEngine (TestOrchestras::stereoPassThrough (32));

    // A block of 48 runs one k-cycle and has only 32 frames ready, so all three channels are
    // cleared.
    auto underrun = rampBlock (48, 0, 3);
    engine->process (underrun);
    EXPECT_TRUE (isSilent (underrun));

    auto complete = rampBlock (48, 48, 3);
    engine->process (complete);
    // The first two channels are one block late, while the third still holds this call's own
    // input, frames 48 to 95.
    EXPECT_TRUE (sameSamples (complete, rampBlock (48, 0, 3)));
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ (complete.getSample (2, i), rampBlock (48, 48, 3).getSample (2, i));
}

TEST (EngineAudioExchange, BusyEngineLockLeavesTheBlockUntouched)
{
    auto engine = compiledEngine (TestOrchestras::stereoGain (0.5, 0.5));
    const auto input = rampBlock (64);
    auto block = input;
    bool result = false;

    {
        const juce::ScopedLock hold (engine->engineLock);
        // Another thread is needed because JUCE's lock can be taken again by the thread that
        // already holds it, so process() called here would get through.
        std::thread audio ([&] { result = engine->process (block); });
        audio.join();
    }

    // True, because a busy lock is no end of performance. The input of that call is not queued for
    // later either.
    EXPECT_TRUE (result);
    EXPECT_TRUE (sameSamples (block, input));
    EXPECT_EQ (engine->getQueuedInputFrames(), 0);
}

TEST (EngineAudioExchange, ControlChannelReachesTheOrchestra)
{
    auto engine = compiledEngine (TestOrchestras::channelGain());
    const auto input = rampBlock (64);

    auto before = input;
    engine->process (before);
    EXPECT_TRUE (isSilent (before)) << "the channel starts at 0";

    engine->setChannel ("gain", 0.25);
    auto after = input;
    engine->process (after);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (after.getSample (1, i), static_cast<float> (static_cast<double> (input.getSample (1, i)) * 0.25));
}

TEST (EngineAudioExchange, SetChannelBeforeCompileGoesNowhere)
{
    CsoundEngine engine (44100.0);
    // There is no compiled orchestra yet to hold the channel, so the value is lost and the gain is
    // still 0 after the compile.
    engine.setChannel ("gain", 0.5);

    // The value set before the compile is not remembered by the engine itself.
    ASSERT_TRUE (engine.compile (TestOrchestras::channelGain()));
    auto block = rampBlock (64);
    engine.process (block);
    EXPECT_TRUE (isSilent (block));
}

// The 40 frames would fill four k-cycles of 10. The first two sound, the third takes its input but
// reports the end, and the fourth never runs.
TEST (EngineAudioExchange, EndOfPerformanceInsideACallLosesThatKCycle)
{
    // At 1000 Hz with ksmps 10 the note lasts exactly two k-cycles; Csound reports the end in the third.
    auto engine = compiledEngine (TestOrchestras::constantOutput (0.5, 10, "i1 0 0.02"), 1000.0);

    juce::AudioBuffer<float> block (2, 40);
    block.clear();
    const juce::ScopedLock hold (engine->engineLock);
    engine->writeInput (block);
    engine->perform();

    EXPECT_FALSE (engine->ready);
    EXPECT_EQ (engine->getQueuedOutputFrames(), 20);
    // Three k-cycles took 30 of the 40 input frames, although only two left output behind.
    EXPECT_EQ (engine->getQueuedInputFrames(), 10);

    juce::AudioBuffer<float> out (2, 20);
    engine->readOutput (out);
    EXPECT_EQ (out.getSample (0, 0), 0.5f);
    EXPECT_EQ (out.getSample (1, 19), 0.5f);
}

TEST (EngineAudioExchange, EndedEngineLeavesBlocksUntouchedAndIgnoresChannels)
{
    auto engine = compiledEngine (TestOrchestras::constantOutput (0.5, 10, "i1 0 0.02"), 1000.0);
    auto first = rampBlock (40);
    EXPECT_TRUE (engine->process (first));
    ASSERT_FALSE (engine->ready);
    // Only 20 of the 40 frames were made, so the shortage is handled like any other underrun.
    EXPECT_TRUE (isSilent (first)) << "a block cut short by the end gets no partial output";

    const auto input = rampBlock (40, 40);
    auto later = input;
    // False tells the caller that the engine has ended; the block keeps its input from now on.
    EXPECT_FALSE (engine->process (later));
    EXPECT_TRUE (sameSamples (later, input));
    // No check follows, as the call only has to return without touching the ended performance.
    engine->setChannel ("gain", 1.0);
}
} // namespace
