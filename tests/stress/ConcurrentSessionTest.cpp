#include "processor/VorlithAudioProcessor.h"
#include "tests/engine/TestOrchestras.h"

#include "tests/common/TemporaryHome.h"
#include "tests/common/StereoHostSetUp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <vector>

// Four threads drive one processor the way a host, the page and a download do at once: blocks,
// engine swaps, slot bindings with channel writes, and state saves with restores. Whatever the
// interleaving, the last values and texts set must be what the session holds in the end.
namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;
constexpr int minimumRounds = 5;

/** How long the threads overlap; VORLITH_STRESS_SECONDS lengthens a run by hand. */
std::chrono::milliseconds overlapDuration()
{
    const auto* seconds = std::getenv ("VORLITH_STRESS_SECONDS");
    const double value = seconds != nullptr ? std::atof (seconds) : 3.0;
    return std::chrono::milliseconds (static_cast<long> ((value > 0.0 ? value : 3.0) * 1000.0));
}

/** Left gets the input times "gain" times the factor, right the same negated: powers of two keep
    every product exact, and a different factor per CSD shows which engine played. */
juce::String scaledGainCsd (double factor)
{
    return TestOrchestras::csd ("ksmps = 32\nnchnls = 2",
                                "kGain chnget \"gain\"\naL, aR ins\nouts aL * kGain * " + juce::String (factor)
                                    + ", aR * kGain * " + juce::String (-factor));
}

const std::vector<double> csdFactors { 0.5, 1.0, 2.0, 4.0, 0.25, 8.0 };
// Played by no earlier engine, so only the last swap can make this factor heard.
constexpr double finalFactor = 16.0;
const juce::String finalCsd = scaledGainCsd (finalFactor);
const juce::String brokenCsd = TestOrchestras::csd ("ksmps = 32\nnchnls = 2", "aL, aR noSuchOpcode\nouts aL, aR");

juce::String uiItem (const juce::String& channel, double initial)
{
    return "{\"channel\":\"" + channel + "\",\"text\":\"" + channel + "\",\"range_min\":0,\"range_max\":1,"
         + "\"range_initial\":" + juce::String (initial) + "}";
}

juce::String uiJson (const juce::StringArray& items)
{
    return "[{\"parameters\":[" + items.joinIntoString (",") + "]}]";
}

// Different slot orders and initial positions, so every binding moves parameters the blocks then forward.
const juce::StringArray bindings {
    uiJson ({ uiItem ("gain", 0.2), uiItem ("k1", 0.7), uiItem ("k2", 0.1) }),
    uiJson ({ uiItem ("k2", 0.4), uiItem ("k3", 0.8), uiItem ("gain", 0.9) }),
    uiJson ({ uiItem ("k1", 0.35), uiItem ("k3", 0.05) }),
};
const juce::String finalBinding = uiJson ({ uiItem ("k3", 0.6), uiItem ("gain", 0.3), uiItem ("k1", 0.0), uiItem ("k2", 1.0) });

const juce::StringArray channelNames { "free_a", "free_b", "free_c", "gain", "k1", "k2", "k3" };

// Bound channels end on their parameter's grid, so the blocks that follow leave them alone;
// unbound ones keep values a grid would never give.
const VorlithAudioProcessor::ChannelValues finalValues {
    { "free_a", 1.0 / 3.0 }, { "free_b", -12345.6789 }, { "free_c", 1.0e-7 },
    { "gain", 0.5 }, { "k1", 0.25 }, { "k2", 0.75 }, { "k3", 0.06 },
};

struct DecodedState
{
    bool valid = false;
    juce::String csd, ui;
    std::map<juce::String, juce::String> params;
};

juce::String decodeBase64 (const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    juce::Base64::convertFromBase64 (bytes, text);
    return bytes.toUTF8();
}

/** Reads a state block without the processor's help: header, XML, Base64 texts, channel attributes. */
DecodedState decodeState (const juce::MemoryBlock& block)
{
    DecodedState state;
    const auto* bytes = static_cast<const char*> (block.getData());

    if (block.getSize() < 9 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return state;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length + 9 != block.getSize())
        return state;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length));

    if (xml == nullptr || xml->getTagName() != "VORLITH_STATE" || xml->getNumChildElements() != 1)
        return state;

    const auto* params = xml->getChildByName ("PARAMS");

    if (params == nullptr)
        return state;

    state.csd = decodeBase64 (xml->getStringAttribute ("csdCode64"));
    state.ui = decodeBase64 (xml->getStringAttribute ("uiJson64"));

    for (int i = 0; i < params->getNumAttributes(); ++i)
        state.params[params->getAttributeName (i)] = params->getAttributeValue (i);

    state.valid = true;
    return state;
}

juce::MemoryBlock saveState (VorlithAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Distinct small multiples of 1/1024, exact through every power-of-two gain. */
void fillRamp (juce::AudioBuffer<float>& block)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        block.setSample (0, i, (float) ((i % 200) - 100) / 1024.0f);
        block.setSample (1, i, (float) ((i % 97) + 1) / 1024.0f);
    }
}

::testing::AssertionResult playsScaledRamp (VorlithAudioProcessor& processor, double gainTimesFactor)
{
    juce::AudioBuffer<float> block (2, blockSize);
    fillRamp (block);
    const juce::AudioBuffer<float> input (block);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    for (int i = 0; i < blockSize; ++i)
    {
        const auto left = (float) (input.getSample (0, i) * gainTimesFactor);
        const auto right = (float) (input.getSample (1, i) * -gainTimesFactor);

        if (block.getSample (0, i) != left || block.getSample (1, i) != right)
            return ::testing::AssertionFailure() << "frame " << i << ": " << block.getSample (0, i) << ", "
                                                 << block.getSample (1, i) << " instead of " << left << ", " << right;
    }

    return ::testing::AssertionSuccess();
}

class ConcurrentSession : public ::testing::Test
{
protected:
    const TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

TEST_F (ConcurrentSession, LastValuesAndTextsSurviveOverlappingBlocksSwapsBindingsAndStateCalls)
{
    VorlithAudioProcessor processor;
    setUpAsStereoHost (processor, sampleRate, blockSize);

    std::set<juce::String> knownCsds { {} }, knownUis { {} };

    for (const auto factor : csdFactors)
        knownCsds.insert (scaledGainCsd (factor));

    for (const auto& binding : bindings)
        knownUis.insert (binding);

    knownUis.insert (finalBinding);

    std::atomic<bool> stopAudio { false }, stopCompiles { false }, stopBindings { false }, stopState { false };
    std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 }, compiles { 0 }, bindingRounds { 0 }, stateRounds { 0 };
    int tornStates = 0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        while (! stopAudio)
        {
            fillRamp (block);
            processor.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                if (! std::isfinite (block.getMagnitude (channel, 0, blockSize)))
                    ++nonFiniteBlocks;

            ++blocks;
        }
    });

    std::thread compiler ([&]
    {
        // Stores then compiles, as a download does; a broken text now and then must keep the engine.
        for (int i = 0; ! stopCompiles; ++i)
        {
            if (i % 7 == 6)
            {
                processor.compileCsd (brokenCsd);
                continue;
            }

            const auto csd = scaledGainCsd (csdFactors[(size_t) i % csdFactors.size()]);
            processor.setCsdCode (csd);
            processor.compileCsd (csd);
            ++compiles;
        }

        // After the restores and the last values, so it decides the text and must replay those values.
        processor.setCsdCode (finalCsd);
        processor.compileCsd (finalCsd);
    });

    std::thread binder ([&]
    {
        for (int i = 0; ! stopBindings; ++i)
        {
            processor.setUiJson (bindings[i % bindings.size()]);

            for (int c = 0; c < channelNames.size(); ++c)
                processor.setChannelValue (channelNames[c], (double) ((i * 7 + c * 13) % 101) / 100.0);

            ++bindingRounds;
        }

        processor.setUiJson (finalBinding);

        for (const auto& [name, value] : finalValues)
            processor.setChannelValue (name, value);
    });

    std::thread stateCalls ([&]
    {
        while (! stopState)
        {
            const auto block = saveState (processor);
            const auto decoded = decodeState (block);

            // A save that mixes halves of two texts, or that cannot be read, is torn.
            if (! decoded.valid || knownCsds.count (decoded.csd) == 0 || knownUis.count (decoded.ui) == 0)
                ++tornStates;

            processor.setStateInformation (block.getData(), (int) block.getSize());
            ++stateRounds;
        }
    });

    // At least the set time, and long enough for every thread to have come round a few times even
    // on a slow or instrumented build; the cap only ends a run that hangs.
    const auto start = std::chrono::steady_clock::now();
    const auto wanted = overlapDuration();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    const auto everyThreadCameRound = [&]
    {
        return blocks >= minimumRounds && compiles >= minimumRounds && bindingRounds >= minimumRounds
            && stateRounds >= minimumRounds;
    };

    while (elapsed() < wanted || (! everyThreadCameRound() && elapsed() < wanted * 20))
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    // Restores replay older saves, so they end first. The last binding and values go in while
    // engines are still being swapped, and the last compile must pick them all up.
    stopState = true;
    stateCalls.join();
    stopBindings = true;
    binder.join();
    stopCompiles = true;
    compiler.join();

    for (const int seen = blocks.load(); blocks.load() < seen + 8;)
        std::this_thread::yield();

    stopAudio = true;
    audio.join();

    // The threads really overlapped.
    EXPECT_TRUE (everyThreadCameRound());
    EXPECT_EQ (tornStates, 0);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);

    const auto saved = decodeState (saveState (processor));
    ASSERT_TRUE (saved.valid);
    EXPECT_EQ (saved.csd, finalCsd);
    EXPECT_EQ (saved.ui, finalBinding);

    std::map<juce::String, double> savedValues;

    for (const auto& [name, text] : saved.params)
        savedValues[name] = text.getDoubleValue();

    EXPECT_EQ (savedValues, (std::map<juce::String, double> (finalValues.begin(), finalValues.end())));
    EXPECT_EQ (processor.getChannelValues(), finalValues);

    // The live engine is the last one compiled, with the last gain in it.
    EXPECT_TRUE (playsScaledRamp (processor, 0.5 * finalFactor));

    // A fresh instance restored from that save plays the same.
    VorlithAudioProcessor restored;
    setUpAsStereoHost (restored, sampleRate, blockSize);
    const auto block = saveState (processor);
    restored.setStateInformation (block.getData(), (int) block.getSize());

    juce::String log;
    bool ok = false;
    ASSERT_TRUE (restored.takeCompileStatus (log, ok));
    ASSERT_TRUE (ok) << log;
    EXPECT_EQ (restored.getChannelValues(), finalValues);
    EXPECT_EQ (restored.getSlot (1).channel, "gain");
    EXPECT_TRUE (playsScaledRamp (restored, 0.5 * finalFactor));
}
} // namespace
