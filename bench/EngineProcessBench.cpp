#include "CsoundEngine.h"
#include "DirectCsoundLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

// Compares CsoundEngine::process with the direct Csound loop on the same CSD.
namespace
{
using namespace DirectCsoundLoop;

constexpr int blockSizes[] = { 64, 512, 4096 };

// A label rather than SetItemsProcessed: a rate counter would go through the "min" statistic too
// and then show the slowest repetition's rate beside the fastest repetition's time.
std::string describeCall (int kCycles)
{
    return std::to_string (kCycles) + " k-cycles per call";
}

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

    // The engine runs at most maxKCyclesPerCall k-cycles per call (2048 frames at ksmps 32), so a
    // 4096-frame block gets only that many here too: both sides then do the same Csound work and
    // the difference is the engine's queueing, not a different amount of audio.
    state.SetLabel (describeCall (measureDirectLoop (state, frames, CsoundEngine::maxKCyclesPerCall)));
}

std::string benchmarkName (const char* function, int frames)
{
    return std::string (function) + "/" + std::to_string (frames);
}
} // namespace

int main (int argc, char** argv)
{
    // As the engine does, and before the direct loop's csoundCreate could do it with handlers.
    csoundInitialize (CSOUNDINIT_NO_SIGNAL_HANDLER | CSOUNDINIT_NO_ATEXIT);

    for (const int frames : blockSizes)
        for (const auto& [name, function] : { std::pair { "engineProcess", engineProcess },
                                              std::pair { "directLoop", directLoop } })
            benchmark::RegisterBenchmark (name, function)->Arg (frames)->Unit (benchmark::kMicrosecond)
                                                         ->ComputeStatistics ("min", fastest);

    if (! initialiseWithDefaults (argc, argv))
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
