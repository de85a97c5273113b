/*
 * Loads the plug-in through the host side and pins down what a host sees before it changes
 * anything: name, buses, parameter list and saved state. Hosts store sessions and automation
 * against these values, so a changed parameter ID or state layout would break existing projects.
 * Nothing is prepared or processed here.
 */
#include "HostedVorlith.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
// Computes the number a host sees for a textual parameter ID: multiply by 31, add the character,
// wrap at 32 bits, then clear the top bit so the result is never negative. "ab" gives 97 * 31 + 98
// = 3105.
int parameterNumberFor (const juce::String& identifier)
{
    uint32_t hash = 0;

    for (auto p = identifier.getCharPointer(); ! p.isEmpty();)
        hash = hash * 31u + static_cast<uint32_t> (p.getAndAdvance());

    return static_cast<int> (hash & 0x7fffffffu);
}
} // namespace

TEST (HostedIdentity, NewInstanceStartsMonoInStereoOut)
{
    // Deliberately different from createInstance's defaults, which equal the 44100 and 1024
    // expected below; otherwise the test could not tell whether the request had been ignored.
    auto instance = HostedVorlith::createInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Vorlith");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::mono());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

    // Until the host prepares it, JUCE's hosting sets the plug-in up at these, whatever it was asked.
    EXPECT_EQ (instance->getSampleRate(), 44100.0);
    EXPECT_EQ (instance->getBlockSize(), 1024);

    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (instance->supportsDoublePrecisionProcessing());
    EXPECT_EQ (instance->getNumPrograms(), 0);

    // No hasEditor() here: JUCE's hosting answers it by creating an editor, which needs a display.
}

TEST (HostedIdentity, HostSeesThirtyUnboundSlotsAndTheBypass)
{
    auto instance = HostedVorlith::createInstance();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    // Thirty slots at indices 0 to 29, then the bypass at 30. The assertion guards the indexing
    // that follows.
    ASSERT_EQ (parameters.size(), 31);

    for (int i = 0; i < 30; ++i)
    {
        SCOPED_TRACE ("slot " + std::to_string (i));
        // The ID is only reachable through the hosted parameter type. It is text on this side, so
        // the expected number is compared in decimal form.
        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getName (128), "---");
        EXPECT_EQ (parameter->getName (8), "---");
        EXPECT_EQ (parameter->getParameterID(), juce::String (parameterNumberFor ("slot_" + juce::String (i))));
        EXPECT_EQ (parameter->getValue(), 0.0f);
        EXPECT_EQ (parameter->getDefaultValue(), 0.0f);
        EXPECT_TRUE (parameter->isAutomatable());
        // The text is made for the value passed in, not the current one, which stays 0.
        EXPECT_EQ (parameter->getText (0.5f, 128), "0.50");
        EXPECT_EQ (parameter->getText (0.0f, 128), "0.00");
    }

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, parameters[30]);
    EXPECT_EQ (bypass->getName (128), "Bypass");
    EXPECT_EQ (bypass->getValue(), 0.0f);
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (bypass)->getParameterID(),
               juce::String (0x62797073));
}

TEST (HostedIdentity, FreshInstanceSavesAnEmptySession)
{
    auto instance = HostedVorlith::createInstance();
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock hosted;
    instance->getStateInformation (hosted);

    const juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
                            "<VORLITH_STATE csdCode64=\"\" uiJson64=\"\"><PARAMS/></VORLITH_STATE>");
    const auto pluginBlock = StateBlocks::binaryXml (xml);
    // Checks the expectation itself first: the XML is 104 bytes, and JUCE's binary XML form adds 4
    // bytes of magic number, 4 of length and a closing zero.
    ASSERT_EQ (pluginBlock.getSize(), 9u + 104u);

    const auto expected = StateBlocks::componentState (pluginBlock);
    // Compared separately from the whole, so that a failure shows whether the plug-in's part or
    // the host's wrapping differs.
    const auto component = StateBlocks::componentStateIn (hosted);
    EXPECT_EQ (component, expected) << "  actual: " << StateBlocks::printable (component)
                                    << "\nexpected: " << StateBlocks::printable (expected);

    // The host's own wrapping holds the component state and nothing from the controller.
    EXPECT_EQ (hosted, StateBlocks::hostedState (expected)) << StateBlocks::printable (hosted);
}
