#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** What a scenario drives: the plug-in loaded from its bundle by a host, or built in-process.
    Each variant of the editor host links exactly one implementation of these.
*/
namespace PluginUnderTest
{
/** A new instance, or nullptr with the reason in error. */
std::unique_ptr<juce::AudioProcessor> create (juce::String& error);

/** Lines that describe what only the plug-in itself can see of its editor ("keys", "paint",
    "webview-bounds", "uid"); an empty array when this variant cannot see it.
*/
juce::StringArray inspect (const juce::String& what, juce::AudioProcessor& processor,
                           juce::AudioProcessorEditor& editor);
} // namespace PluginUnderTest
