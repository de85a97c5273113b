/*
 * Runs one Csound instance on the host's audio blocks, whose size need not match Csound's own
 * k-cycle. After compile() has succeeded, process() either runs whole k-cycles directly in the
 * host block or passes the audio through an input and an output queue, with a work buffer of one
 * k-cycle between them. The ready flag opens this path and drops again when the performance ends.
 * A lock shared by process() and setChannel() keeps channel writes out of a running k-cycle.
 */
#include "CsoundEngine.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace
{
std::once_flag libraryInitialisation;
std::atomic<int> libraryInitialisationCount { 0 };

// No signal handlers (1) and no exit handler (2): the host owns the process.
constexpr int csoundInitialiseFlags = 3;
} // namespace

// The flag is shared by the whole process, so however many engines are created the library is
// initialised once and the count stays at 0 or 1.
void CsoundEngine::initialiseLibraryOnce()
{
    std::call_once (libraryInitialisation, []
    {
        csoundInitialize (csoundInitialiseFlags);
        ++libraryInitialisationCount;
    });
}

int CsoundEngine::getLibraryInitialisationCount() noexcept
{
    return libraryInitialisationCount.load();
}

CsoundEngine::CsoundEngine (double hostSampleRate)
    : sampleRate (hostSampleRate)
{
    initialiseLibraryOnce();

    // The engine passes itself as host data, which messageCallback() reads back to find the right
    // log. If creation fails, the engine still exists, but compile() and process() return false.
    csound = csoundCreate (this);

    if (csound != nullptr)
        csoundSetMessageCallback (csound, &CsoundEngine::messageCallback);

    try
    {
        inputBuffer.setSize (2, queueSize);
        inputBuffer.clear();
        outputBuffer.setSize (2, queueSize);
        outputBuffer.clear();
        // A provisional size; compile() sets it to the CSD's ksmps.
        workBuffer.setSize (2, 64);
    }
    catch (...)
    {
        // The destructor does not run for a half-built engine, so the instance goes here.
        if (csound != nullptr)
            csoundDestroy (csound);

        throw;
    }
}

CsoundEngine::~CsoundEngine()
{
    if (csound != nullptr)
    {
        csoundStop (csound);
        csoundCleanup (csound);
        csoundDestroy (csound);
        csound = nullptr;
    }
}

// Turns the CSD's own sample rate line into a comment, so the rate given with the -r option
// stands: "sr = 48000" becomes "; sr = 48000" plus a note. The line is kept rather than deleted,
// so line numbers in Csound's messages still match the user's text.
juce::String CsoundEngine::prepareCsdText (const juce::String& csdText)
{
    juce::String result;
    result.preallocateBytes (csdText.getNumBytesAsUTF8() + 64);

    for (const auto& line : juce::StringArray::fromLines (csdText))
    {
        const auto test = line.trimStart();

        if (test.startsWith ("sr") && test.containsChar ('='))
            result << "; " << line << " ; -> Removed by Host Logic\n";
        else
            result << line << "\n";
    }

    return result;
}

// The rate is cut to a whole number, so 44100.0 gives -r44100.
juce::StringArray CsoundEngine::getCompileOptions (double hostSampleRate)
{
    return { "-m0", "-d", "-n", "-+rtaudio=null",
             "-r" + juce::String (static_cast<juce::int64> (hostSampleRate)) };
}

// Empties queues and log, sets the options, compiles and starts. The options must come before the
// compilation, and the work buffer must have its size before the first k-cycle. On failure the log
// keeps Csound's messages for the caller.
bool CsoundEngine::compile (const juce::String& csdText)
{
    if (csound == nullptr)
        return false;

    inputFifo.reset();
    outputFifo.reset();
    inputBuffer.clear();
    outputBuffer.clear();
    messageLog.clear();
    // While compiling, the log may allocate as it needs; both ways out of the compile step turn
    // this off again.
    messageLogMayGrow = true;

    const auto prepared = prepareCsdText (csdText);

    for (const auto& option : getCompileOptions (sampleRate))
        csoundSetOption (csound, option.toRawUTF8());

    bool result = false;

    if (csoundCompileCsdText (csound, prepared.toRawUTF8()) == 0)
    {
        // The CSD decides these two values, so they can be read only after it has compiled.
        nchnls = static_cast<int> (csoundGetNchnls (csound));
        ksmps = static_cast<int> (csoundGetKsmps (csound));

        try
        {
            workBuffer.setSize (2, ksmps);
        }
        catch (...)
        {
            messageLogMayGrow = false;
            throw;
        }

        result = (csoundStart (csound) == 0);
    }

    messageLogMayGrow = false;
    // Reserves room in advance, so messages during the performance can be stored without
    // allocating on the audio thread.
    messageLog.reserve (messageLog.size() + messageReserveAfterCompile);

    ready = result;
    return result;
}

void CsoundEngine::messageCallback (CSOUND* instance, int, const char* format, va_list args)
{
    auto* engine = static_cast<CsoundEngine*> (csoundGetHostData (instance));

    if (engine == nullptr || format == nullptr)
        return;

    char buffer[messageBufferBytes];
    const int formatted = std::vsnprintf (buffer, sizeof (buffer), format, args);

    if (formatted <= 0)
        return;

    // vsnprintf returns the length the full text would have had, so a longer message is limited to
    // what the buffer holds without its terminator.
    engine->appendMessage (buffer, std::min (static_cast<size_t> (formatted), sizeof (buffer) - 1));
}

// Once growth is off, a message that does not fit the reserved room is dropped whole.
void CsoundEngine::appendMessage (const char* bytes, size_t length)
{
    if (! messageLogMayGrow && messageLog.size() + length > messageLog.capacity())
        return;

    messageLog.append (bytes, length);
}

juce::String CsoundEngine::getMessageLog() const
{
    return juce::String::fromUTF8 (messageLog.data(), static_cast<int> (messageLog.size()));
}

// The free space may wrap round the end of the ring, so it comes in two parts: 100 frames written
// 40 before the end are copied as 40 and then 60. The scope object advances the write position
// when it goes out of scope, after the samples are in place.
void CsoundEngine::copyToQueue (juce::AbstractFifo& fifo, const juce::AudioBuffer<float>& source,
                                juce::AudioBuffer<float>& destination, int numFrames)
{
    const auto scope = fifo.write (numFrames);
    int sourceFrame = 0;

    for (const auto& [start, size] : { std::pair { scope.startIndex1, scope.blockSize1 },
                                       std::pair { scope.startIndex2, scope.blockSize2 } })
    {
        if (size > 0)
            for (int channel = 0; channel < 2; ++channel)
                destination.copyFrom (channel, start, source, channel, sourceFrame, size);

        sourceFrame += size;
    }
}

// The mirror of copyToQueue(). If fewer frames are ready than asked for, the rest of the
// destination stays untouched, so callers check the fill level first.
void CsoundEngine::copyFromQueue (juce::AbstractFifo& fifo, const juce::AudioBuffer<float>& source,
                                  juce::AudioBuffer<float>& destination, int numFrames)
{
    const auto scope = fifo.read (numFrames);
    int destinationFrame = 0;

    for (const auto& [start, size] : { std::pair { scope.startIndex1, scope.blockSize1 },
                                       std::pair { scope.startIndex2, scope.blockSize2 } })
    {
        if (size > 0)
            for (int channel = 0; channel < 2; ++channel)
                destination.copyFrom (channel, destinationFrame, source, channel, start, size);

        destinationFrame += size;
    }
}

void CsoundEngine::writeInput (const juce::AudioBuffer<float>& block)
{
    // Frames that find no room in the queue are dropped.
    const int frames = std::min (block.getNumSamples(), inputFifo.getFreeSpace());

    if (frames > 0)
        copyToQueue (inputFifo, block, inputBuffer, frames);
}

// Runs one k-cycle over ksmps frames. Input and output may be the same memory, because the input
// is fully copied into Csound's array before any output is written. Returns false once the
// performance has ended.
bool CsoundEngine::runKCycle (const float* inLeft, const float* inRight, float* outLeft, float* outRight)
{
    auto* spin = csoundGetSpin (csound);
    const auto* spout = csoundGetSpout (csound);
    const size_t frames = static_cast<size_t> (ksmps);

    if (spin != nullptr)
    {
        const size_t inputChannels = csoundGetNchnlsInput (csound);

        if (inputChannels == 2)
        {
            for (size_t i = 0; i < frames; ++i)
            {
                spin[2 * i] = static_cast<double> (inLeft[i]);
                spin[2 * i + 1] = static_cast<double> (inRight[i]);
            }
        }
        else
        {
            // With any other channel count the array is zeroed first, so inputs beyond the second
            // hear silence. Samples are interleaved: with 4 channels, frame 3 has left at index 12
            // and right at 13.
            std::fill (spin, spin + frames * inputChannels, 0.0);

            if (inputChannels > 0)
                for (size_t i = 0; i < frames; ++i)
                    spin[i * inputChannels] = static_cast<double> (inLeft[i]);

            if (inputChannels >= 2)
                for (size_t i = 0; i < frames; ++i)
                    spin[i * inputChannels + 1] = static_cast<double> (inRight[i]);
        }
    }

    if (csoundPerformKsmps (csound) != 0)
    {
        // From the next call on, process() returns false without touching Csound.
        ready = false;
        return false;
    }

    const size_t outputChannels = static_cast<size_t> (nchnls);

    if (spout == nullptr)
    {
        // Without an output array the k-cycle's input passes on unchanged.
        if (outLeft != inLeft)
            std::copy (inLeft, inLeft + frames, outLeft);

        if (outRight != inRight)
            std::copy (inRight, inRight + frames, outRight);
    }
    else if (outputChannels == 2)
    {
        for (size_t i = 0; i < frames; ++i)
        {
            outLeft[i] = static_cast<float> (spout[2 * i]);
            outRight[i] = static_cast<float> (spout[2 * i + 1]);
        }
    }
    else
    {
        for (size_t i = 0; i < frames; ++i)
            outLeft[i] = static_cast<float> (spout[i * outputChannels]);

        // A mono orchestra plays on the left only; the right is silent.
        for (size_t i = 0; i < frames; ++i)
            outRight[i] = outputChannels >= 2 ? static_cast<float> (spout[i * outputChannels + 1]) : 0.0f;
    }

    return true;
}

// Moves whole k-cycles from the input queue to the output queue until either runs short or the
// limit per call is reached. Output room is checked before input is taken, so no k-cycle is
// computed that could not be stored.
void CsoundEngine::perform()
{
    for (int cycle = 0; cycle < maxKCyclesPerCall; ++cycle)
    {
        if (inputFifo.getNumReady() < ksmps || outputFifo.getFreeSpace() < ksmps)
            return;

        copyFromQueue (inputFifo, inputBuffer, workBuffer, ksmps);

        auto* left = workBuffer.getWritePointer (0);
        auto* right = workBuffer.getWritePointer (1);

        if (! runKCycle (left, right, left, right))
            return;

        copyToQueue (outputFifo, workBuffer, outputBuffer, ksmps);
    }
}

// With ksmps 32, a block of 512 frames is 16 whole k-cycles and can run in place. A block of 100
// frames holds only 3, or 96 frames, so it takes the queues: the first call comes back silent, and
// the 96 frames wait for the second.
void CsoundEngine::exchange (juce::AudioBuffer<float>& block)
{
    const int frames = block.getNumSamples();
    const int cycles = frames / ksmps;

    // With both queues empty, a block of whole k-cycles would come straight back out of them
    // in the same call, so it runs in place; anything else needs the queues.
    if (frames == 0 || cycles * ksmps != frames || cycles > maxKCyclesPerCall || frames >= queueSize
        || inputFifo.getNumReady() != 0 || outputFifo.getNumReady() != 0)
    {
        // Writing before performing and reading last lets this block's own input contribute to its
        // output.
        writeInput (block);
        perform();
        readOutput (block);
        return;
    }

    auto* left = block.getWritePointer (0);
    auto* right = block.getWritePointer (1);

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const int offset = cycle * ksmps;

        // The end of the performance leaves the block short of output: it is silent, as an underrun.
        if (! runKCycle (left + offset, right + offset, left + offset, right + offset))
        {
            block.clear();
            return;
        }
    }
}

// A block is filled completely or silenced. On an underrun the frames already queued stay there
// for the next call.
void CsoundEngine::readOutput (juce::AudioBuffer<float>& block)
{
    const int frames = block.getNumSamples();

    if (outputFifo.getNumReady() < frames)
    {
        block.clear();
        return;
    }

    copyFromQueue (outputFifo, outputBuffer, block, frames);
}

// Never waits for the lock: if another thread holds it, the block keeps its input and the call
// still returns true. False means there is no running performance.
bool CsoundEngine::process (juce::AudioBuffer<float>& block)
{
    if (! ready || csound == nullptr)
        return false;

    const juce::ScopedTryLock lock (engineLock);

    if (lock.isLocked())
        exchange (block);

    return true;
}

// Waits until a running process() call is done. A value that arrives while the engine is not ready
// is dropped.
void CsoundEngine::setChannel (const juce::String& name, double value)
{
    const juce::ScopedLock lock (engineLock);

    if (ready && csound != nullptr)
        csoundSetControlChannel (csound, name.toRawUTF8(), value);
}
