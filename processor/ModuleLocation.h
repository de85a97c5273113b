#pragma once

#include <juce_core/juce_core.h>

/** Where the loaded module that contains a given code address lives on disk. */
struct ModuleLocation
{
    /** The module file, or an empty File when the system cannot say. */
    static juce::File findModuleContaining (const void* address);
};
