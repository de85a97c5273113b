/*
 * Checks what engines share or leave behind in the process: the one-time initialisation of the
 * Csound library, the host's signal handling, and destruction from different stages of an engine's
 * life.
 */
#include "EngineTestHelpers.h"
#include "TestOrchestras.h"

#include <csignal>
#include <thread>
#include <vector>

namespace
{
// Each test runs in a process of its own (ctest), so the library starts uninitialised here.
TEST (EngineLibrary, EnginesBuiltAtOnceInitialiseCsoundExactlyOnceAndLeaveSignalsToTheHost)
{
    struct sigaction before {};
    sigaction (SIGINT, nullptr, &before);

    // Sized before the threads start, because they keep references to its elements; growing it
    // later would invalidate them. Each thread writes only its own element.
    std::vector<std::unique_ptr<CsoundEngine>> engines (2);
    std::vector<std::thread> threads;

    for (auto& engine : engines)
        threads.emplace_back ([&engine] { engine = std::make_unique<CsoundEngine> (44100.0); });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (CsoundEngine::getLibraryInitialisationCount(), 1);
    EXPECT_TRUE (engines[0]->hasInstance());
    EXPECT_TRUE (engines[1]->hasInstance());

    struct sigaction after {};
    sigaction (SIGINT, nullptr, &after);
    EXPECT_EQ (after.sa_handler, before.sa_handler);

    // Csound would now refuse to initialise again with other flags.
    EXPECT_EQ (csoundInitialize (0), 1);
}

// Each scope destroys its engine at the closing brace, so a crash in the destructor ends the
// process before SUCCEED is reached.
TEST (EngineLibrary, EnginesInEveryStateTearDownCleanly)
{
    {
        CsoundEngine neverCompiled (44100.0);
    }
    {
        CsoundEngine failed (44100.0);
        EXPECT_FALSE (failed.compile ("<CsoundSynthesizer>garbage"));
    }
    {
        auto performing = EngineTestHelpers::compiledEngine (TestOrchestras::stereoPassThrough());
        auto block = EngineTestHelpers::rampBlock (256);
        performing->process (block);
    }
    SUCCEED();
}
} // namespace
