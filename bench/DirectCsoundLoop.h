#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>
#include <csound/csound.h>

#include <algorithm>
#include <cstdarg>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// The reference both benchmarks measure against: the least a host has to do to run a CSD, a plain
// Csound instance whose k-cycles read and write the host block directly, without queues or locks.
namespace DirectCsoundLoop
{
constexpr double sampleRate = 44100.0;

// Filters and feedback delays per channel, so the k-cycles cost what a real effect costs and the
// overhead is measured against realistic work rather than against nothing.
inline const char* const orchestra = R"(<CsoundSynthesizer>
<CsInstruments>
ksmps = 32
nchnls = 2
0dbfs = 1

instr 1
  aL, aR ins
  kSweep lfo 1500, 0.2
  aLowL butterlp aL, 2000 + kSweep
  aLowR butterlp aR, 2000 - kSweep
  aWobble oscili 0.002, 0.5
  aLineL delayr 1
  aEchoL deltapi 0.25 + aWobble
         delayw aLowL + aEchoL * 0.5
  aLineR delayr 1
  aEchoR deltapi 0.375 - aWobble
         delayw aLowR + aEchoR * 0.5
  outs aLowL + aEchoL * 0.5, aLowR + aEchoR * 0.5
endin
</CsInstruments>
<CsScore>
i1 0 z
</CsScore>
</CsoundSynthesizer>
)";

/** Stereo noise the block is refilled from before every call, so processing always sees fresh,
    non-silent input (in-place processing would otherwise feed its own output back in). */
class NoiseSource
{
public:
    NoiseSource()
    {
        std::minstd_rand generator (1234);
        std::uniform_real_distribution<float> distribution (-0.25f, 0.25f);

        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < length; ++frame)
                noise.setSample (channel, frame, distribution (generator));
    }

    void fill (juce::AudioBuffer<float>& block)
    {
        const int frames = block.getNumSamples();

        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, noise, channel, position, frames);

        // Every block size divides the length, so a block never straddles the end.
        position = (position + frames) % length;
    }

private:
    static constexpr int length = 4096 * 16;
    juce::AudioBuffer<float> noise { 2, length };
    int position = 0;
};

/** A bare instance with the plug-in's fixed options, compiled and started. */
class Instance
{
public:
    explicit Instance (const char* csd)
    {
        csoundSetMessageCallback (csound, ignoreMessage);

        const auto rateOption = "-r" + std::to_string (static_cast<int> (sampleRate));

        for (const auto* option : { "-m0", "-d", "-n", "-+rtaudio=null", rateOption.c_str() })
            csoundSetOption (csound, option);

        started = csoundCompileCsdText (csound, csd) == 0 && csoundStart (csound) == 0;
    }

    ~Instance()
    {
        if (started)
        {
            csoundStop (csound);
            csoundCleanup (csound);
        }

        csoundDestroy (csound);
    }

    bool hasStarted() const noexcept  { return started; }
    int getKsmps() const              { return static_cast<int> (csoundGetKsmps (csound)); }

    /** Runs the given number of k-cycles in place over a stereo block; false once the performance has ended. */
    bool run (juce::AudioBuffer<float>& block, int cycles)
    {
        const int ksmps = getKsmps();
        auto* spin = csoundGetSpin (csound);
        const auto* spout = csoundGetSpout (csound);
        auto* left = block.getWritePointer (0);
        auto* right = block.getWritePointer (1);

        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            const int offset = cycle * ksmps;

            for (int frame = 0; frame < ksmps; ++frame)
            {
                spin[2 * frame] = left[offset + frame];
                spin[2 * frame + 1] = right[offset + frame];
            }

            if (csoundPerformKsmps (csound) != 0)
                return false;

            for (int frame = 0; frame < ksmps; ++frame)
            {
                left[offset + frame] = static_cast<float> (spout[2 * frame]);
                right[offset + frame] = static_cast<float> (spout[2 * frame + 1]);
            }
        }

        return true;
    }

private:
    static void ignoreMessage (CSOUND*, int, const char*, va_list) {}

    CSOUND* const csound = csoundCreate (nullptr);
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (Instance)
};

/** The reference: a block of noise through a bare instance, as many whole k-cycles per block as
    fit, but no more than maxCycles. Returns the k-cycles run per block. */
inline int measureDirectLoop (benchmark::State& state, int frames, int maxCycles)
{
    Instance csound (orchestra);

    if (! csound.hasStarted())
    {
        state.SkipWithError ("the orchestra did not compile");
        return 0;
    }

    const int cyclesPerBlock = std::min (frames / csound.getKsmps(), maxCycles);

    NoiseSource source;
    juce::AudioBuffer<float> block (2, frames);
    bool running = true;

    for (auto _ : state)
    {
        source.fill (block);
        running = running && csound.run (block, cyclesPerBlock);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    if (! running)
        state.SkipWithError ("the performance ended");

    return cyclesPerBlock;
}

/** Prints as usual and keeps each benchmark's real time per iteration for the ratios. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // A custom display reporter does not get the library's choice of colours, so make it here.
    RatioReporter() : ConsoleReporter (isatty (STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        // The "min" statistic arrives after the repetitions and replaces them; without
        // repetitions the single run stands.
        for (const auto& run : runs)
            if (! run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "min"))
                realTimes[run.run_name.str()] = run.GetAdjustedRealTime();
    }

    const double* findRealTime (const std::string& name) const
    {
        const auto entry = realTimes.find (name);
        return entry != realTimes.end() ? &entry->second : nullptr;
    }

private:
    std::map<std::string, double> realTimes;
};

/** Other load only ever slows a repetition down, so the fastest of several is the best estimate of
    the undisturbed time. */
inline double fastest (const std::vector<double>& times)
{
    return *std::min_element (times.begin(), times.end());
}

/** Repetitions in shuffled order keep a busy spell from landing on one side only; flags given on
    the command line come after these defaults and win. Returns false on an unknown flag. */
inline bool initialiseWithDefaults (int argc, char** argv)
{
    std::vector<char*> arguments { argv[0] };
    static char repetitions[] = "--benchmark_repetitions=10";
    static char minTime[] = "--benchmark_min_time=0.2";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    arguments.insert (arguments.end(), { repetitions, minTime, interleaving, aggregatesOnly });
    arguments.insert (arguments.end(), argv + 1, argv + argc);
    int argumentCount = static_cast<int> (arguments.size());

    benchmark::Initialize (&argumentCount, arguments.data());
    return ! benchmark::ReportUnrecognizedArguments (argumentCount, arguments.data());
}
} // namespace DirectCsoundLoop
