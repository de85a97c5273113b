#pragma once

#include <juce_core/juce_core.h>

/** The host process's environment and library loader, shared by every instance in the process. */
struct ProcessEnvironment
{
    /** Puts a folder in front of the executable search path, as one step under a process-wide lock. */
    static void prependToSearchPath (const juce::File& folder);

    /** Sets a variable for the whole process; the result is not reported. */
    static void setVariable (const juce::String& name, const juce::String& value);

    /** Loads a shared library by its full path and keeps it loaded for the life of the process. */
    static bool loadLibrary (const juce::File& file);

    static constexpr const char* searchPathSeparator = ":";
};
