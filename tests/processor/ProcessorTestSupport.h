#pragma once

#include "processor/VorlithAudioProcessor.h"

#include "../engine/TestOrchestras.h"

#include "tests/common/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace ProcessorTestSupport
{
constexpr int blockSize = 64;

/** Points HOME at a fresh folder for the whole test process, so the cache folder and the debug
    log never land in the real user's. */
class TemporaryHomeEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override    { home = std::make_unique<TemporaryHome>(); }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<TemporaryHome> home;
};

/** Records what the host would hear: value changes per slot and parameter-information changes. */
class HostObserver final : public juce::AudioProcessorListener,
                           public juce::AudioProcessorParameter::Listener
{
public:
    struct ValueChange
    {
        int index;
        float value;
    };

    explicit HostObserver (VorlithAudioProcessor& p) : processor (p)
    {
        processor.addListener (this);

        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~HostObserver() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);

        processor.removeListener (this);
    }

    void clear()
    {
        valueChanges.clear();
        parameterInfoChanges = 0;
        otherChanges = 0;
    }

    void parameterValueChanged (int index, float value) override { valueChanges.push_back ({ index, value }); }
    void parameterGestureChanged (int, bool) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.parameterInfoChanged && ! details.latencyChanged && ! details.programChanged
            && ! details.nonParameterStateChanged)
            ++parameterInfoChanges;
        else
            ++otherChanges;
    }

    std::vector<ValueChange> valueChanges;
    int parameterInfoChanges = 0;
    int otherChanges = 0;

private:
    VorlithAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostObserver)
};

/** Holds a lock on a thread of its own for as long as it lives, as a swap or a channel write would. */
class LockHolder final
{
public:
    explicit LockHolder (juce::CriticalSection& lockToHold)
        : lock (lockToHold),
          thread ([this]
          {
              const juce::ScopedLock hold (lock);
              taken.signal();
              release.wait();
          })
    {
        taken.wait();
    }

    ~LockHolder()
    {
        release.signal();
        thread.join();
    }

private:
    juce::CriticalSection& lock;
    juce::WaitableEvent taken, release;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockHolder)
};

/** A real processor as the host sets it up: 44100 Hz, blocks of 64, stereo output. */
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override { useInput (juce::AudioChannelSet::stereo()); }

    void useInput (const juce::AudioChannelSet& input)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->setRateAndBufferSizeDetails (44100.0, blockSize);
    }

    void compile (const juce::String& csd)
    {
        processor->compileCsd (csd);
        juce::String log;
        bool ok = false;
        ASSERT_TRUE (processor->takeCompileStatus (log, ok));
        ASSERT_TRUE (ok) << log;
    }

    /** Runs one block of constant samples; the right input is ignored by a mono layout, and the
        buffer's right channel starts with a value that no row expects, so a missed clear shows. */
    juce::AudioBuffer<float> processConstant (float left, float right, int frames = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            buffer.setSample (0, i, left);
            buffer.setSample (1, i, processor->getTotalNumInputChannels() == 1 ? 0.875f : right);
        }

        process (buffer);
        return buffer;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    DynamicParameter& slotParameter (int index) { return processor->getSlotParameter (index); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<VorlithAudioProcessor> processor = std::make_unique<VorlithAudioProcessor>();
};

/** A UI JSON text with one element whose items bind the given channels in order. */
inline juce::String uiJsonFor (const juce::StringArray& items)
{
    return "[{\"parameters\":[" + items.joinIntoString (",") + "]}]";
}

inline juce::String item (const juce::String& channel, double min, double max, double initial,
                          const juce::String& text = "Knob")
{
    return "{\"channel\":\"" + channel + "\",\"text\":\"" + text + "\",\"range_min\":" + juce::String (min)
         + ",\"range_max\":" + juce::String (max) + ",\"range_initial\":" + juce::String (initial) + "}";
}

inline ::testing::AssertionResult everySample (const juce::AudioBuffer<float>& buffer, int channel, float expected)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (channel, i) != expected)
            return ::testing::AssertionFailure() << "channel " << channel << " frame " << i << ": "
                                                 << buffer.getSample (channel, i) << " instead of " << expected;

    return ::testing::AssertionSuccess();
}

/** The channel value a bound parameter stands for at grid step k, in the single precision blocks use. */
inline float gridValue (float min, float max, int step)
{
    return (max - min) * (0.01f * static_cast<float> (step)) + min;
}

struct QueuedChange
{
    juce::String channel;
    float value;

    bool operator== (const QueuedChange& other) const { return channel == other.channel && value == other.value; }
};

inline std::ostream& operator<< (std::ostream& stream, const QueuedChange& change)
{
    return stream << "(" << change.channel << ", " << change.value << ")";
}

inline std::vector<QueuedChange> drainQueue (VorlithAudioProcessor& processor)
{
    std::vector<QueuedChange> changes;
    juce::String channel;
    float value = 0.0f;

    while (processor.popAutomationChange (channel, value))
        changes.push_back ({ channel, value });

    return changes;
}
} // namespace ProcessorTestSupport
