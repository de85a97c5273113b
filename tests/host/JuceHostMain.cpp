#include "tests/common/TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // Before any instance exists: the plug-in's processors create their cache folder under HOME.
    const TemporaryHome home;

    // One message thread for the whole run, as in a host; this thread is it.
    const juce::ScopedJuceInitialiser_GUI juce;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
