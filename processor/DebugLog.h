#pragma once

#include <juce_core/juce_core.h>

/** The per-user cache folder that holds the browser's data and the debug log. */
juce::File getCacheFolder();

/** Appends one time-stamped line to the start-up log in the cache folder; failures are silent. */
void debugLog (const juce::String& message);
