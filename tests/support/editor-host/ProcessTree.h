#pragma once

#include <juce_core/juce_core.h>

/** Processes whose parent is this process, as "pid name" texts (from /proc). */
juce::StringArray findChildProcesses();
