/*
 * Plays audio through the hosted plug-in and compares every output sample with a computed one. A
 * test builds a session from an orchestra, slot JSON and channel values, wraps it as a host would
 * store it, opens an instance from it and processes numbered blocks. The block number alone
 * determines the input, so the expected output can be recomputed without keeping the input.
 * Comparisons are exact, which works because the inputs, gains and offsets are chosen to have no
 * rounding error.
 */
#include "HostedVorlith.h"
#include "StateBlocks.h"

#include "../engine/TestOrchestras.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
// Must divide blockSize: 512 / 32 gives 16 whole k-cycles per block, which the bypass test relies
// on when it counts cycles.
constexpr int ksmps = 32;

// With a range of 0 to 2, slot position p means a gain of 2p; the initial 1.0 sits at position
// 0.5.
const juce::String gainSlotJson (R"([{"parameters":[{"channel":"gain","text":"Gain","range_initial":1.0,"range_min":0,"range_max":2}]}])");

/** Both channels times the control channel "gain", which slot 0 binds over 0 to 2. */
juce::MemoryBlock gainSlotSession()
{
    return StateBlocks::binaryXml (StateBlocks::sessionXml (TestOrchestras::channelGain (ksmps), gainSlotJson,
                                                            { { "gain", "1.0" } }));
}

/** Left plus, right minus the number of k-cycles performed so far: shows whether the engine ran. */
juce::String cycleCounter()
{
    // The count is raised before it is used, so the first cycle adds 1, not 0.
    return TestOrchestras::csd ("ksmps = " + juce::String (ksmps) + "\nnchnls = 2",
                                "kCycle init 0\nkCycle = kCycle + 1\naL, aR ins\nouts aL + kCycle, aR - kCycle");
}

/** Multiples of 1/64 that differ per channel and block, so gains and sums stay exact in floats. */
float inputSample (int block, int channel, int frame)
{
    // Values run from -0.5 to 31/64. Block 1, channel 1, frame 10 gives (5 + 70 + 3) % 64 = 14,
    // then 14 - 32 = -18, so -0.28125.
    return static_cast<float> (((block * 5 + frame * 7 + channel * 3) % 64) - 32) / 64.0f;
}

juce::AudioBuffer<float> inputBlock (int block)
{
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < blockSize; ++frame)
            buffer.setSample (channel, frame, inputSample (block, channel, frame));

    return buffer;
}

using ExpectedSample = std::function<float (int channel, int frame)>;

/** Every sample of one output block against the expected function; reports the first mismatch only. */
void expectBlock (const juce::AudioBuffer<float>& output, const ExpectedSample& expected)
{
    // Stopping at the first mismatch spares the log up to 1024 failures for one wrong block. The
    // failure does not end the test, and the callers' SCOPED_TRACE tells which block it was.
    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < blockSize; ++frame)
            if (output.getSample (channel, frame) != expected (channel, frame))
            {
                ADD_FAILURE() << "channel " << channel << ", frame " << frame << ": "
                              << output.getSample (channel, frame) << " instead of " << expected (channel, frame);
                return;
            }
}

class HostedSound : public ::testing::Test
{
protected:
    /** A new instance restored from a session and prepared, in the order a host reopens a project. */
    static std::unique_ptr<juce::AudioPluginInstance> openSession (const juce::MemoryBlock& hostedState,
                                                                   const juce::AudioChannelSet& input = juce::AudioChannelSet::stereo())
    {
        // On failure createInstance has already recorded the reason, so null is simply passed on
        // and the callers stop at their own assertion.
        auto instance = HostedVorlith::createInstance();

        if (instance != nullptr)
        {
            instance->setStateInformation (hostedState.getData(), static_cast<int> (hostedState.getSize()));
            // A new instance starts with a mono input, so the layout has to be set even for
            // stereo, and before prepareToPlay, because buses cannot be rearranged while an
            // instance is prepared.
            EXPECT_TRUE (instance->setBusesLayout (HostedVorlith::layoutWithInput (input)));
            instance->prepareToPlay (sampleRate, blockSize);
        }

        return instance;
    }

    // Adds the two outer layers around the plug-in's own block, component state and then host
    // wrapping, because a hosted instance restores only from the complete form.
    static juce::MemoryBlock hostedSession (const juce::MemoryBlock& pluginBlock)
    {
        return StateBlocks::hostedState (StateBlocks::componentState (pluginBlock));
    }

    static juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance, int block, bool bypassed = false)
    {
        // The buffer has two filled channels even when the plug-in's input is mono. The right one
        // then holds stale samples that the plug-in must overwrite or clear, which the mono cases
        // check.
        auto buffer = inputBlock (block);
        juce::MidiBuffer midi;

        // The host side switches the plug-in's bypass parameter according to which of the two
        // calls is used, so tests need not set it themselves.
        if (bypassed)
            instance.processBlockBypassed (buffer, midi);
        else
            instance.processBlock (buffer, midi);

        return buffer;
    }

    static juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }
};

struct InputLayoutCase
{
    const char* description;
    juce::AudioChannelSet input;
};

const InputLayoutCase inputLayouts[] {
    { "stereo input", juce::AudioChannelSet::stereo() },
    { "mono input", juce::AudioChannelSet::mono() },
};
} // namespace

TEST_F (HostedSound, WithoutSessionBlocksPassDry)
{
    for (const auto& layout : inputLayouts)
    {
        SCOPED_TRACE (layout.description);
        const bool mono = layout.input == juce::AudioChannelSet::mono();

        auto instance = HostedVorlith::createInstance();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->setBusesLayout (HostedVorlith::layoutWithInput (layout.input)));
        instance->prepareToPlay (sampleRate, blockSize);

        // The right output of a mono input holds whatever the host left there until the plug-in clears it.
        expectBlock (process (*instance, 0), [mono] (int channel, int frame)
        {
            return mono && channel == 1 ? 0.0f : inputSample (0, channel, frame);
        });
    }
}

TEST_F (HostedSound, RestoredOrchestraShapesEverySample)
{
    // No slots and no channel values: the orchestra alone determines the sound.
    const auto session = hostedSession (StateBlocks::binaryXml (
        StateBlocks::sessionXml (TestOrchestras::stereoGain (0.5, 0.25, ksmps), {}, {})));

    for (const auto& layout : inputLayouts)
    {
        SCOPED_TRACE (layout.description);
        const bool mono = layout.input == juce::AudioChannelSet::mono();

        auto instance = openSession (session, layout.input);
        ASSERT_NE (instance, nullptr);
        ASSERT_EQ (instance->getTotalNumInputChannels(), mono ? 1 : 2);

        for (int block = 0; block < 3; ++block)
        {
            SCOPED_TRACE ("block " + std::to_string (block));
            const auto output = process (*instance, block);

            expectBlock (output, [&] (int channel, int frame)
            {
                // With a mono input both outputs derive from the left channel. Block 0, frame 0 is
                // -0.5, giving -0.25 on the left and -0.125 on the right; using the stale right
                // channel would show at once.
                const float dry = inputSample (block, mono ? 0 : channel, frame);
                return dry * (channel == 0 ? 0.5f : 0.25f);
            });
        }
    }
}

TEST_F (HostedSound, BoundSlotFollowsHostAutomation)
{
    auto instance = openSession (hostedSession (gainSlotSession()));
    ASSERT_NE (instance, nullptr);
    auto* slot = instance->getParameters()[0];

    // The restored binding reaches the host as the slot's name, position and value text.
    EXPECT_TRUE (HostedVorlith::pumpMessagesUntil ([slot] { return slot->getName (128) == "Gain"; }))
        << slot->getName (128);
    // The session's gain of 1.0 lies halfway between 0 and 2. The text for 0.25 is likewise mapped
    // through the range and reads 0.50.
    EXPECT_EQ (slot->getValue(), 0.5f);
    EXPECT_EQ (slot->getText (0.25f, 128), "0.50");
    EXPECT_EQ (instance->getParameters()[1]->getName (128), "---");

    // At gain 1 the orchestra returns its input unchanged, which gives the starting point for the
    // moves below.
    expectBlock (process (*instance, 0), [] (int channel, int frame) { return inputSample (0, channel, frame); });

    // Pairs of slot position and resulting gain, the gain being twice the position.
    const std::pair<float, float> moves[] { { 0.25f, 0.5f }, { 0.75f, 1.5f }, { 0.0f, 0.0f } };
    int block = 1;

    for (const auto& [position, gain] : moves)
    {
        SCOPED_TRACE ("slot at " + std::to_string (position));
        // Set between blocks, and expected to hold from the very first sample of the next one,
        // without a ramp from the previous gain.
        slot->setValue (position);

        const auto output = process (*instance, block);
        // The init-capture is needed because C++17 does not allow a structured binding to be
        // captured by name alone.
        expectBlock (output, [block, gain = gain] (int channel, int frame) { return inputSample (block, channel, frame) * gain; });
        ++block;
    }
}

TEST_F (HostedSound, SessionMovesBetweenInstances)
{
    juce::MemoryBlock saved;

    {
        auto first = openSession (hostedSession (gainSlotSession()));
        ASSERT_NE (first, nullptr);
        process (*first, 0);
        first->getParameters()[0]->setValue (0.25f);
        // The move travels to the plug-in with the next block, so one more is processed before
        // saving; position 0.25 then stands in the state as gain 0.5.
        process (*first, 1);
        saved = saveState (*first);
    }

    // The automated value is what the session now remembers for the channel.
    const auto expected = StateBlocks::componentState (StateBlocks::binaryXml (
        StateBlocks::sessionXml (TestOrchestras::channelGain (ksmps), gainSlotJson, { { "gain", "0.5" } })));
    const auto component = StateBlocks::componentStateIn (saved);
    EXPECT_EQ (component, expected) << "  actual: " << StateBlocks::printable (component)
                                    << "\nexpected: " << StateBlocks::printable (expected);

    // The first instance is gone by now, so only the saved bytes can carry the gain over.
    auto second = openSession (saved);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getParameters()[0]->getValue(), 0.25f);

    for (int block = 2; block < 4; ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        expectBlock (process (*second, block), [block] (int channel, int frame) { return inputSample (block, channel, frame) * 0.5f; });
    }

    // Restoring and playing two blocks must not alter the session: saving again gives identical
    // bytes, host wrapping included.
    EXPECT_EQ (saveState (*second), saved);
}

TEST_F (HostedSound, BypassPassesDryAndHoldsTheEngine)
{
    auto instance = openSession (hostedSession (StateBlocks::binaryXml (StateBlocks::sessionXml (cycleCounter(), {}, {}))));
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (instance->getBypassParameter(), nullptr);

    constexpr int cyclesPerBlock = blockSize / ksmps;

    const auto expectCounted = [] (const juce::AudioBuffer<float>& output, int block, int cyclesBefore)
    {
        expectBlock (output, [block, cyclesBefore] (int channel, int frame)
        {
            // Frames 0 to 31 belong to the first cycle of the block and frames 480 to 511 to the
            // sixteenth. With 16 cycles before it, a block starts at 17 and ends at 32.
            const auto cycle = static_cast<float> (cyclesBefore + frame / ksmps + 1);
            return inputSample (block, channel, frame) + (channel == 0 ? cycle : -cycle);
        });
    };

    {
        SCOPED_TRACE ("before the bypass");
        expectCounted (process (*instance, 0), 0, 0);
    }

    {
        SCOPED_TRACE ("bypassed");
        expectBlock (process (*instance, 1, true), [] (int channel, int frame) { return inputSample (1, channel, frame); });
        EXPECT_EQ (instance->getBypassParameter()->getValue(), 1.0f);

        // The switch is saved by the wrapper behind the plug-in's own block, not inside it.
        const auto expected = StateBlocks::componentState (StateBlocks::binaryXml (StateBlocks::sessionXml (cycleCounter(), {}, {})),
                                                           true);
        const auto component = StateBlocks::componentStateIn (saveState (*instance));
        EXPECT_EQ (component, expected) << "  actual: " << StateBlocks::printable (component)
                                        << "\nexpected: " << StateBlocks::printable (expected);
    }

    {
        SCOPED_TRACE ("after the bypass the count goes on where it stopped");
        // Only block 0 counts as performed. Had the engine kept running during the bypassed block,
        // this one would start at 33 instead of 17.
        expectCounted (process (*instance, 2), 2, cyclesPerBlock);
        // Going back to the normal process call is enough to release the bypass.
        EXPECT_EQ (instance->getBypassParameter()->getValue(), 0.0f);
    }
}
