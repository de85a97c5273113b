#include "ProcessEnvironment.h"

#include <cstdlib>
#include <dlfcn.h>

namespace
{
juce::CriticalSection& searchPathLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

void ProcessEnvironment::prependToSearchPath (const juce::File& folder)
{
    const juce::ScopedLock lock (searchPathLock());

    // A copy of the old value, never a pointer into the environment that setenv may free.
    const char* current = std::getenv ("PATH");
    const juce::String previous = current != nullptr ? juce::String::fromUTF8 (current) : juce::String();

    setVariable ("PATH", folder.getFullPathName() + searchPathSeparator + previous);
}

void ProcessEnvironment::setVariable (const juce::String& name, const juce::String& value)
{
    setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
}

bool ProcessEnvironment::loadLibrary (const juce::File& file)
{
    return dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
}
