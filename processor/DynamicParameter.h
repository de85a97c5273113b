#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VorlithAudioProcessor;

/** A host parameter whose name and value text come from the slot the page bound it to. */
class DynamicParameter final : public juce::AudioParameterFloat
{
public:
    DynamicParameter (VorlithAudioProcessor& ownerProcessor, int index);
    ~DynamicParameter() override = default;

    juce::String getName (int maximumStringLength) const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;

    /** The normalised value as stored, on the parameter's 0.01 grid; no host notification. */
    float getStoredValue() const;
    void setStoredValue (float normalised);

    VorlithAudioProcessor& owner;
    const int slotIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicParameter)
};
