/*
 * Opens a bundle's shared library, runs its entry function and takes its factory, then undoes
 * those steps in reverse. When the library, the entry call or the lookup of the factory function
 * fails, loadError says so and the factory stays null.
 */
#include "Vst3Module.h"

#include <dlfcn.h>

namespace
{
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();
} // namespace

// For "/tmp/Foo.vst3" this gives "/tmp/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string Vst3Module::getLibraryPath (const std::string& bundlePath)
{
    const auto slash = bundlePath.find_last_of ('/');
    auto name = bundlePath.substr (slash == std::string::npos ? 0 : slash + 1);
    name = name.substr (0, name.rfind (".vst3"));
    return bundlePath + "/Contents/x86_64-linux/" + name + ".so";
}

Vst3Module::Vst3Module (const std::string& bundlePath)
{
    handle = dlopen (getLibraryPath (bundlePath).c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        loadError = dlerror();
        return;
    }

    if (auto entry = reinterpret_cast<ModuleEntryFunction> (findSymbol ("ModuleEntry")))
    {
        moduleEntryFound = true;
        // Remembered so the destructor calls ModuleExit only after an entry that succeeded.
        entered = entry (handle);

        if (! entered)
        {
            loadError = "ModuleEntry failed";
            return;
        }
    }

    moduleExitFound = findSymbol ("ModuleExit") != nullptr;

    if (auto getFactory = reinterpret_cast<GetFactoryFunction> (findSymbol ("GetPluginFactory")))
        factory = Steinberg::owned (getFactory());
    else
        loadError = "GetPluginFactory is not exported";
}

Vst3Module::~Vst3Module()
{
    // The factory's code lives in the library, so its release has to come before ModuleExit and
    // dlclose.
    factory = nullptr;

    if (entered)
        if (auto exit = reinterpret_cast<ModuleExitFunction> (findSymbol ("ModuleExit")))
            exit();

    if (handle != nullptr)
        dlclose (handle);
}

void* Vst3Module::findSymbol (const char* name) const
{
    // With glibc a null handle is RTLD_DEFAULT, which would search the whole process instead of
    // the module.
    return handle != nullptr ? dlsym (handle, name) : nullptr;
}
