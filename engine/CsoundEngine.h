#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <csound/csound.h>

#include <atomic>
#include <cstdarg>
#include <string>

/** One Csound instance with the queues that carry host blocks into and out of its k-cycles.

    An engine is compiled once; a new CSD always gets a new engine. After hand-over every call into
    the instance goes through engineLock, so Csound's messages never arrive on two threads at once.
*/
class CsoundEngine
{
public:
    explicit CsoundEngine (double hostSampleRate);
    ~CsoundEngine();

    /** Compiles the CSD with the fixed options and starts the performance; true when both succeeded. */
    bool compile (const juce::String& csdText);

    /** Comments out every line that sets the orchestra's sample rate, so the host's rate rules. */
    static juce::String prepareCsdText (const juce::String& csdText);

    static void messageCallback (CSOUND* instance, int attributes, const char* format, va_list args);

    juce::String getMessageLog() const;

    void writeInput (const juce::AudioBuffer<float>& block);
    void perform();
    void readOutput (juce::AudioBuffer<float>& block);

    /** writeInput, perform and readOutput on one block; the caller holds engineLock. */
    void exchange (juce::AudioBuffer<float>& block);

    /** The three steps above under a try-lock; false when there is nothing to run. */
    bool process (juce::AudioBuffer<float>& block);

    void setChannel (const juce::String& name, double value);

    int getKsmps() const noexcept                      { return ksmps; }
    int getNumOutputChannels() const noexcept          { return nchnls; }
    int getWorkBufferFrames() const noexcept           { return workBuffer.getNumSamples(); }
    int getWorkBufferChannels() const noexcept         { return workBuffer.getNumChannels(); }
    int getQueuedInputFrames() const noexcept          { return inputFifo.getNumReady(); }
    int getQueuedOutputFrames() const noexcept         { return outputFifo.getNumReady(); }
    bool hasInstance() const noexcept                  { return csound != nullptr; }

    /** How many times engines of this process have initialised the Csound library. */
    static int getLibraryInitialisationCount() noexcept;

    /** The options compile passes to Csound, in order, for a given host rate. */
    static juce::StringArray getCompileOptions (double hostSampleRate);

    static constexpr int queueSize = 16384;
    static constexpr int maxKCyclesPerCall = 64;
    static constexpr int messageBufferBytes = 1024;

    /** Room for messages after the compile: the audio thread appends only within this reserve. */
    static constexpr size_t messageReserveAfterCompile = 16384;

private:
    static void initialiseLibraryOnce();
    bool runKCycle (const float* inLeft, const float* inRight, float* outLeft, float* outRight);
    void appendMessage (const char* bytes, size_t length);
    static void copyFromQueue (juce::AbstractFifo& fifo, const juce::AudioBuffer<float>& source,
                               juce::AudioBuffer<float>& destination, int numFrames);
    static void copyToQueue (juce::AbstractFifo& fifo, const juce::AudioBuffer<float>& source,
                             juce::AudioBuffer<float>& destination, int numFrames);

    CSOUND* csound = nullptr;

public:
    bool ready = false;

private:
    int ksmps = 64;
    int nchnls = 2;

public:
    const double sampleRate;
    juce::CriticalSection engineLock;

private:
    juce::AbstractFifo inputFifo { queueSize };
    juce::AudioBuffer<float> inputBuffer;
    juce::AbstractFifo outputFifo { queueSize };
    juce::AudioBuffer<float> outputBuffer;
    juce::AudioBuffer<float> workBuffer;
    std::string messageLog;

    // While compiling, the log may grow; afterwards it only fills the capacity reserved then,
    // because the audio thread must not allocate and the performance may print forever.
    bool messageLogMayGrow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CsoundEngine)
};
