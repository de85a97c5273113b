#include "DirectCsoundLoop.h"
#include "processor/VorlithAudioProcessor.h"
#include "tests/common/TemporaryHome.h"
#include "tests/common/StereoHostSetUp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// What a host pays per block for the plug-in, next to what the same CSD costs run bare: the
// processor's slot scan, locks, queues and meters are the difference.
namespace
{
using namespace DirectCsoundLoop;

constexpr int blockSize = 512;

// A page that binds a few knobs, so every block scans bound slots as a real session does.
const char* const uiJson = R"([{"parameters":[
  {"channel":"cutoff","text":"Cutoff","range_initial":2000,"range_min":20,"range_max":20000},
  {"channel":"feedback","text":"Feedback","range_initial":0.5,"range_min":0,"range_max":1},
  {"channel":"mix","text":"Mix","range_initial":0.25,"range_min":0,"range_max":1},
  {"channel":"time","text":"Time","range_initial":0.3,"range_min":0.01,"range_max":1}]}])";

/** The session a host would load: saved by one instance, restored into the one measured. */
juce::MemoryBlock savedSession()
{
    VorlithAudioProcessor source;
    source.setCsdCode (orchestra);
    source.setUiJson (uiJson);

    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

void processBlock (benchmark::State& state)
{
    VorlithAudioProcessor processor;
    setUpAsStereoHost (processor, sampleRate, blockSize);

    const auto session = savedSession();
    processor.setStateInformation (session.getData(), static_cast<int> (session.getSize()));

    juce::String log;
    bool ok = false;

    if (! processor.takeCompileStatus (log, ok) || ! ok)
    {
        state.SkipWithError (log.toRawUTF8());
        return;
    }

    NoiseSource source;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        source.fill (block);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    if (! processor.hasReadyEngine())
        state.SkipWithError ("the performance ended");
}

void directLoop (benchmark::State& state)
{
    measureDirectLoop (state, blockSize, CsoundEngine::maxKCyclesPerCall);
}

} // namespace

int main (int argc, char** argv)
{
    const TemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;

    // As the engine does, and before the direct loop's csoundCreate could do it with handlers.
    csoundInitialize (CSOUNDINIT_NO_SIGNAL_HANDLER | CSOUNDINIT_NO_ATEXIT);

    for (const auto& [name, function] : { std::pair { "processBlock", processBlock },
                                          std::pair { "directLoop", directLoop } })
        benchmark::RegisterBenchmark (name, function)->Unit (benchmark::kMicrosecond)
                                                     ->ComputeStatistics ("min", fastest);

    if (! initialiseWithDefaults (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto* processTime = reporter.findRealTime ("processBlock");
    const auto* directTime = reporter.findRealTime ("directLoop");

    if (processTime != nullptr && directTime != nullptr && *directTime > 0.0)
        std::printf ("ratio processBlock/direct at %d frames: %.3f\n", blockSize, *processTime / *directTime);
    else
        std::printf ("ratio processBlock/direct at %d frames: not measured\n", blockSize);

    return 0;
}
