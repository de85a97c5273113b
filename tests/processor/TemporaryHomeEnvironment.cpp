#include "ProcessorTestSupport.h"

namespace
{
// Registered before main runs, so every test of this executable, construction included, sees it.
[[maybe_unused]] auto* const temporaryHome =
    ::testing::AddGlobalTestEnvironment (std::make_unique<ProcessorTestSupport::TemporaryHomeEnvironment>().release());
} // namespace
