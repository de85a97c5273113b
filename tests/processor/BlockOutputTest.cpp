/*
 * Checks what a processed block contains and what the meters show in six engine and lock
 * situations, with stereo and mono input. Each row first brings the processor into its situation
 * after at least one louder block, then sends one block of 0.25 and -0.5 and compares output and
 * meters. A separate test feeds a varying signal to show that the meters are the RMS of the
 * outgoing block.
 */
#include "ProcessorTestSupport.h"

using namespace ProcessorTestSupport;

namespace
{
enum class Situation
{
    noEngine,
    processorLockBusy,
    engineLockBusy,
    engineRuns,
    engineEnded,
    underrun
};

// One expected result: the four numbers describe the block sent after the situation is set up,
// with the meters as positive levels.
struct Row
{
    const char* name;
    Situation situation;
    bool monoInput;
    float left, right;
    float meterLeft, meterRight;
};

void PrintTo (const Row& row, std::ostream* stream) { *stream << row.name; }

// Input 0.25 left and -0.5 right (mono: 0.25 only); the engine doubles the left and triples the right.
const Row rows[] = {
    { "StereoNoEngine",          Situation::noEngine,          false, 0.25f, -0.5f, 0.0f, 0.0f },
    { "StereoProcessorLockBusy", Situation::processorLockBusy, false, 0.25f, -0.5f, 0.25f, 0.5f },
    { "StereoEngineLockBusy",    Situation::engineLockBusy,    false, 0.25f, -0.5f, 0.25f, 0.5f },
    { "StereoEngineRuns",        Situation::engineRuns,        false, 0.5f, -1.5f, 0.5f, 1.5f },
    { "StereoEngineEnded",       Situation::engineEnded,       false, 0.25f, -0.5f, 0.0f, 0.0f },
    { "StereoUnderrun",          Situation::underrun,          false, 0.0f, 0.0f, 0.0f, 0.0f },
    { "MonoNoEngine",            Situation::noEngine,          true,  0.25f, 0.0f, 0.0f, 0.0f },
    { "MonoProcessorLockBusy",   Situation::processorLockBusy, true,  0.25f, 0.0f, 0.25f, 0.0f },
    { "MonoEngineLockBusy",      Situation::engineLockBusy,    true,  0.25f, 0.25f, 0.25f, 0.25f },
    { "MonoEngineRuns",          Situation::engineRuns,        true,  0.5f, 0.75f, 0.5f, 0.75f },
    { "MonoEngineEnded",         Situation::engineEnded,       true,  0.25f, 0.0f, 0.0f, 0.0f },
    { "MonoUnderrun",            Situation::underrun,          true,  0.0f, 0.0f, 0.0f, 0.0f },
};

// The default score keeps the instrument playing for 3600 seconds, so it ends early only where a
// shorter score is passed.
juce::String gainOrchestra (int ksmps, const juce::String& score = "i1 0 3600")
{
    return TestOrchestras::csd ("ksmps = " + juce::String (ksmps) + "\nnchnls = 2",
                                "aL, aR ins\nouts aL * 2, aR * 3", score);
}

class BlockOutput : public ProcessorFixture, public ::testing::WithParamInterface<Row>
{
protected:
    // Leaves the meters away from 0 with a block that the lock keeps dry.
    void primeMetersWithDryBlock()
    {
        const LockHolder busy (processor->getProcessorLockForTesting());
        processConstant (1.0f, 1.0f);
        ASSERT_EQ (processor->getMeterLeft(), 1.0f);
    }
};
} // namespace

TEST_P (BlockOutput, OutputAndMetersFollowTheEngineState)
{
    const auto& row = GetParam();
    // With mono input the running engine gets the one channel on both sides, hence 0.25 * 3 = 0.75
    // on the right.
    useInput (row.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());

    // Declared outside the switch so that the lock is still held during the measured block.
    std::unique_ptr<LockHolder> busy;

    switch (row.situation)
    {
        case Situation::noEngine:
            compile (gainOrchestra (32));
            processConstant (1.0f, 1.0f);
            processor->releaseEngine();
            break;

        case Situation::processorLockBusy:
        case Situation::engineLockBusy:
        case Situation::engineRuns:
            compile (gainOrchestra (32));
            processConstant (1.0f, 1.0f);
            // 1.0 tripled is 3.0, which proves the engine processed a block before any lock is
            // taken.
            ASSERT_EQ (processor->getMeterRight(), 3.0f);

            if (row.situation == Situation::processorLockBusy)
                busy = std::make_unique<LockHolder> (processor->getProcessorLockForTesting());
            else if (row.situation == Situation::engineLockBusy)
                busy = std::make_unique<LockHolder> (*processor->getEngineLockForTesting());
            break;

        case Situation::engineEnded:
            compile (gainOrchestra (32, "i1 0 0.01"));

            // The cap of 100 blocks turns an engine that never ends into a failed assertion rather
            // than a hang.
            for (int block = 0; block < 100 && processor->hasReadyEngine(); ++block)
                processConstant (1.0f, 1.0f);

            // An ended engine still exists but is no longer ready, which sets this case apart from
            // noEngine.
            ASSERT_TRUE (processor->hasEngine());
            ASSERT_FALSE (processor->hasReadyEngine());
            // The meters are set to 1.0 so the expected 0 has to come from the measured block.
            primeMetersWithDryBlock();
            break;

        case Situation::underrun:
            // One long block runs a whole k-cycle; the short one after it finds nothing queued.
            compile (gainOrchestra (256));
            processConstant (1.0f, 1.0f, 256);
            ASSERT_EQ (processor->getMeterLeft(), 2.0f);
            break;
    }

    const auto out = processConstant (0.25f, -0.5f);

    EXPECT_TRUE (everySample (out, 0, row.left));
    EXPECT_TRUE (everySample (out, 1, row.right));
    EXPECT_EQ (processor->getMeterLeft(), row.meterLeft);
    EXPECT_EQ (processor->getMeterRight(), row.meterRight);
}

// The row name becomes the last part of the test name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P (EveryState, BlockOutput, ::testing::ValuesIn (rows),
                          [] (const auto& info) { return std::string (info.param.name); });

class BlockMeters : public ProcessorFixture
{
};

TEST_F (BlockMeters, MetersAreTheRmsOfEachOutputChannel)
{
    compile (TestOrchestras::stereoGain (2.0, 3.0));

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        // The squares average (0.36 + 0.64) / 2 = 0.5 and (0.09 + 0.16) / 2 = 0.125, provided
        // blockSize is even; a peak or plain average would give other values.
        buffer.setSample (0, i, i % 2 == 0 ? 0.6f : -0.8f);
        buffer.setSample (1, i, i % 2 == 0 ? 0.3f : 0.4f);
    }

    // Works in place: afterwards the buffer holds the output, which the last checks read back.
    process (buffer);

    EXPECT_NEAR (processor->getMeterLeft(), 2.0 * std::sqrt (0.5), 1.0e-6);
    EXPECT_NEAR (processor->getMeterRight(), 3.0 * std::sqrt (0.125), 1.0e-6);

    // To the last bit what the framework's RMS gives for the block that went out.
    EXPECT_EQ (processor->getMeterLeft(), buffer.getRMSLevel (0, 0, blockSize));
    EXPECT_EQ (processor->getMeterRight(), buffer.getRMSLevel (1, 0, blockSize));
}
