#pragma once

#include <juce_core/juce_core.h>

/** The host (and optional :port) that serves the plug-in's page and, by default, its CSD texts. */
struct PageHost
{
    /** The build's setting, unless VORLITH_PAGE_HOST is set in the environment. */
    static juce::String get();
};
