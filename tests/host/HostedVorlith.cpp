/*
 * Gives the host tests their plug-in instances, bus layouts and a way to wait for asynchronous
 * changes. Problems with loading are reported as test failures here, so callers only need to check
 * for null.
 */
#include "HostedVorlith.h"

#include <gtest/gtest.h>

namespace HostedVorlith
{
std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VORLITH_BUNDLE_PATH);

    // More than one type would make the choice below ambiguous, and none would leave nothing to
    // create.
    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in type in " << VORLITH_BUNDLE_PATH << ", found " << types.size();
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "the bundle did not load: " << error;

    return instance;
}

juce::AudioProcessor::BusesLayout layoutWithInput (const juce::AudioChannelSet& input)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return layout;
}

bool pumpMessagesUntil (const std::function<bool()>& condition)
{
    // At about 10 ms a round this waits some 5 seconds at most. The condition is tested before
    // each wait, so one that already holds returns at once.
    for (int round = 0; round < 500; ++round)
    {
        if (condition())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // One last look, since the final round may have delivered the change.
    return condition();
}
} // namespace HostedVorlith
