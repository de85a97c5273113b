#include "PluginUnderTest.h"

namespace PluginUnderTest
{
std::unique_ptr<juce::AudioProcessor> create (juce::String& error)
{
    // The same road a JUCE-based DAW takes: scan the bundle, then instantiate its one effect.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VORLITH_BUNDLE_PATH);

    if (types.size() != 1)
    {
        error = "expected one plug-in type in " + juce::String (VORLITH_BUNDLE_PATH) + ", found "
              + juce::String (types.size());
        return {};
    }

    return format.createInstanceFromDescription (*types.getFirst(), 44100.0, 512, error);
}

juce::StringArray inspect (const juce::String&, juce::AudioProcessor&, juce::AudioProcessorEditor&)
{
    return {};
}
} // namespace PluginUnderTest
