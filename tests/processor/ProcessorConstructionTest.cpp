/*
 * Checks that a processor built without the shared fixture starts with 30 parameters and no
 * engine.
 */
#include "processor/VorlithAudioProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorConstruction, FreshProcessorHasThirtyUnboundSlots)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorlithAudioProcessor processor;
    EXPECT_EQ (processor.getParameters().size(), 30);
    EXPECT_FALSE (processor.hasEngine());
}
