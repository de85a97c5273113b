#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** The built bundle loaded through JUCE's VST3 hosting, exactly as a JUCE-based DAW loads it. */
namespace HostedVorlith
{
/** A new instance of the bundle's effect; fails the calling test when the bundle does not load. */
std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 44100.0, int blockSize = 1024);

/** The layout with the given main input and a stereo main output. */
juce::AudioProcessor::BusesLayout layoutWithInput (const juce::AudioChannelSet& input);

/** Lets the host's message loop run until the condition holds or a generous number of rounds pass;
    the plug-in announces some changes asynchronously from its own message thread. */
bool pumpMessagesUntil (const std::function<bool()>& condition);
} // namespace HostedVorlith
