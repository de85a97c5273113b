#pragma once

#include <juce_core/juce_core.h>

/** The X windows below a window, depth first, each as "x-window <depth> <x> <y> <width> <height>
    <viewable>" with its position relative to its parent. */
juce::StringArray describeXWindowTree (unsigned long window);
