#pragma once

#include <juce_core/juce_core.h>

/** What one host parameter means right now: the page binds it to a Csound channel and a range. */
struct ParameterSlot
{
    juce::String channel;
    juce::String text;
    bool active = false;
    float min = 0.0f;
    float max = 1.0f;
};

/** A host automation move of a bound slot, on its way from the audio thread to the page. */
struct AutomationChange
{
    int slotIndex = 0;
    float value = 0.0f;
};
