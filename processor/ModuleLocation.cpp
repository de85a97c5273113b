#include "ModuleLocation.h"

#include <dlfcn.h>

juce::File ModuleLocation::findModuleContaining (const void* address)
{
    Dl_info info {};

    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == 0)
        return {};

    // A module opened by a relative path reports it relative to the working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (info.dli_fname));
}
