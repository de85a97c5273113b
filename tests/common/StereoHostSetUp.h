#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Brings a processor to where a host leaves it before the first block: stereo in and out, the
    rate and block size known, prepared. */
inline void setUpAsStereoHost (juce::AudioProcessor& processor, double sampleRate, int blockSize)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}
