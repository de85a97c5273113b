#include "CsoundEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Compares CsoundEngine::process with the least a host has to do to run the same CSD: a plain
// instance whose k-cycles read and write the host block directly, without queues or locks.
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSizes[] = { 64, 512, 4096 };

// Filters and feedback delays per channel, so the k-cycles cost what a real effect costs and the
// engine's own overhead is measured against realistic work rather than against nothing.
const char* const orchestra = R"(<CsoundSynthesizer>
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

/** Stereo noise the block is refilled from before every call, so process always sees fresh,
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

// A label rather than SetItemsProcessed: a rate counter would go through the "min" statistic too
// and then show the slowest repetition's rate beside the fastest repetition's time.
std::string describeCall (int kCycles)
{
    return std::to_string (kCycles) + " k-cycles per call";
}

void ignoreMessage (CSOUND*, int, const char*, va_list) {}

void engineProcess (benchmark::State& state)
{
    const int frames = static_cast<int> (state.range (0));
    CsoundEngine engine (sampleRate);

    if (! engine.compile (orchestra))
    {
        state.SkipWithError (engine.getMessageLog().toRawUTF8());
        return;
    }

    NoiseSource source;
    juce::AudioBuffer<float> block (2, frames);

    for (auto _ : state)
    {
        source.fill (block);
        engine.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    if (! engine.ready)
        state.SkipWithError ("the performance ended");

    state.SetLabel (describeCall (std::min (frames / engine.getKsmps(), CsoundEngine::maxKCyclesPerCall)));
}

void directLoop (benchmark::State& state)
{
    const int frames = static_cast<int> (state.range (0));

    CSOUND* csound = csoundCreate (nullptr);
    csoundSetMessageCallback (csound, ignoreMessage);

    for (const auto* option : { "-m0", "-d", "-n", "-+rtaudio=null", "-r44100" })
        csoundSetOption (csound, option);

    if (csoundCompileCsdText (csound, orchestra) != 0 || csoundStart (csound) != 0)
    {
        state.SkipWithError ("the orchestra did not compile");
        csoundDestroy (csound);
        return;
    }

    const int ksmps = static_cast<int> (csoundGetKsmps (csound));

    // The engine runs at most maxKCyclesPerCall k-cycles per call (2048 frames at ksmps 32), so a
    // 4096-frame block gets only that many here too: both sides then do the same Csound work and
    // the difference is the engine's queueing, not a different amount of audio.
    const int cycles = std::min (frames / ksmps, CsoundEngine::maxKCyclesPerCall);

    NoiseSource source;
    juce::AudioBuffer<float> block (2, frames);
    bool running = true;

    for (auto _ : state)
    {
        source.fill (block);

        auto* spin = csoundGetSpin (csound);
        const auto* spout = csoundGetSpout (csound);
        auto* left = block.getWritePointer (0);
        auto* right = block.getWritePointer (1);

        for (int cycle = 0; cycle < cycles && running; ++cycle)
        {
            const int offset = cycle * ksmps;

            for (int frame = 0; frame < ksmps; ++frame)
            {
                spin[2 * frame] = left[offset + frame];
                spin[2 * frame + 1] = right[offset + frame];
            }

            running = (csoundPerformKsmps (csound) == 0);

            for (int frame = 0; frame < ksmps; ++frame)
            {
                left[offset + frame] = static_cast<float> (spout[2 * frame]);
                right[offset + frame] = static_cast<float> (spout[2 * frame + 1]);
            }
        }

        benchmark::DoNotOptimize (left);
        benchmark::ClobberMemory();
    }

    if (! running)
        state.SkipWithError ("the performance ended");

    state.SetLabel (describeCall (cycles));

    csoundStop (csound);
    csoundCleanup (csound);
    csoundDestroy (csound);
}

std::string benchmarkName (const char* function, int frames)
{
    return std::string (function) + "/" + std::to_string (frames);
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
} // namespace

int main (int argc, char** argv)
{
    // As the engine does, and before the direct loop's csoundCreate could do it with handlers.
    csoundInitialize (CSOUNDINIT_NO_SIGNAL_HANDLER | CSOUNDINIT_NO_ATEXIT);

    // Other load only ever slows a repetition down, so the fastest of several is the best estimate
    // of the undisturbed time; the shuffled order keeps a busy spell from landing on one side only.
    const auto fastest = [] (const std::vector<double>& times) { return *std::min_element (times.begin(), times.end()); };

    for (const int frames : blockSizes)
        for (const auto& [name, function] : { std::pair { "engineProcess", engineProcess },
                                              std::pair { "directLoop", directLoop } })
            benchmark::RegisterBenchmark (name, function)->Arg (frames)->Unit (benchmark::kMicrosecond)
                                                         ->ComputeStatistics ("min", fastest);

    // Flags given on the command line come after these defaults and win.
    std::vector<char*> arguments { argv[0] };
    char repetitions[] = "--benchmark_repetitions=10";
    char minTime[] = "--benchmark_min_time=0.2";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    arguments.insert (arguments.end(), { repetitions, minTime, interleaving, aggregatesOnly });
    arguments.insert (arguments.end(), argv + 1, argv + argc);
    int argumentCount = static_cast<int> (arguments.size());

    benchmark::Initialize (&argumentCount, arguments.data());

    if (benchmark::ReportUnrecognizedArguments (argumentCount, arguments.data()))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    for (const int frames : blockSizes)
    {
        const auto* engineTime = reporter.findRealTime (benchmarkName ("engineProcess", frames));
        const auto* directTime = reporter.findRealTime (benchmarkName ("directLoop", frames));

        if (engineTime != nullptr && directTime != nullptr && *directTime > 0.0)
            std::printf ("ratio engine/direct at %d frames: %.3f\n", frames, *engineTime / *directTime);
        else
            std::printf ("ratio engine/direct at %d frames: not measured\n", frames);
    }

    return 0;
}
