/*
 * Supplies the engine tests with a compiled engine, recognisable input and exact comparisons. A
 * typical test compiles an orchestra, runs a ramp through process and compares the result with a
 * copy or a computed block.
 */
#pragma once

#include "CsoundEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace EngineTestHelpers
{
/** A block whose every sample is distinct, so a misplaced or delayed frame shows. */
inline juce::AudioBuffer<float> rampBlock (int frames, int firstFrame = 0, int channels = 2)
{
    juce::AudioBuffer<float> block (channels, frames);

    // Starting at 1 keeps zero out of the ramp, so a dropped frame differs from a real one.
    // rampBlock (32, 32) begins at 33/65536 and continues rampBlock (32). Dividing by a power of
    // two keeps the values exact.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            block.setSample (c, i, (c == 0 ? 1.0f : -1.0f) * static_cast<float> (firstFrame + i + 1) / 65536.0f);

    return block;
}

inline bool isSilent (const juce::AudioBuffer<float>& block)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (block.getSample (c, i) != 0.0f)
                return false;

    return true;
}

// The frame count comes from expected, so actual must be at least as long, and both need the given
// number of channels.
inline ::testing::AssertionResult sameSamples (const juce::AudioBuffer<float>& actual,
                                               const juce::AudioBuffer<float>& expected, int channels = 2)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (actual.getSample (c, i) != expected.getSample (c, i))
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": "
                                                     << actual.getSample (c, i) << " instead of "
                                                     << expected.getSample (c, i);

    return ::testing::AssertionSuccess();
}

inline std::unique_ptr<CsoundEngine> compiledEngine (const juce::String& csd, double rate = 44100.0)
{
    auto engine = std::make_unique<CsoundEngine> (rate);
    // A failed compile is recorded but does not stop the test; the caller still gets a non-null
    // engine.
    EXPECT_TRUE (engine->compile (csd)) << engine->getMessageLog();
    return engine;
}
} // namespace EngineTestHelpers
