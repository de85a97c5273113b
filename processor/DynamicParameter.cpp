/*
 * Presents one processor slot as a host parameter: names and texts are asked of the owner on each
 * call, while the value itself stays in the JUCE base class.
 */
#include "DynamicParameter.h"

#include "VorlithAudioProcessor.h"

DynamicParameter::DynamicParameter (VorlithAudioProcessor& ownerProcessor, int index)
    : juce::AudioParameterFloat (juce::ParameterID { "slot_" + juce::String (index), 0 },
                                 "---",
                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f, false),
                                 0.0f),
      owner (ownerProcessor),
      slotIndex (index)
{
}

// Hosts truncate titles themselves; the page's full text is what the musician chose.
juce::String DynamicParameter::getName (int) const
{
    return owner.getSlotName (slotIndex);
}

juce::String DynamicParameter::getText (float normalisedValue, int) const
{
    return owner.getSlotValueText (slotIndex, normalisedValue);
}

float DynamicParameter::getStoredValue() const
{
    // AudioParameterFloat keeps getValue() and setValue() private, so both accessors go through
    // the base class, where they are public; the virtual call still reaches the float version.
    return static_cast<const juce::AudioProcessorParameter&> (*this).getValue();
}

void DynamicParameter::setStoredValue (float normalised)
{
    static_cast<juce::AudioProcessorParameter&> (*this).setValue (normalised);
}
