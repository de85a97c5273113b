#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>

#include <string>

/** The built bundle's module opened the way a Linux VST3 host opens it: dlopen, ModuleEntry, then
    GetPluginFactory; ModuleExit and dlclose when it goes away.
*/
class Vst3Module
{
public:
    explicit Vst3Module (const std::string& bundlePath);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    Steinberg::IPluginFactory* getFactory() const noexcept    { return factory.get(); }
    bool exportsModuleEntry() const noexcept                  { return moduleEntryFound; }
    bool exportsModuleExit() const noexcept                   { return moduleExitFound; }
    const std::string& getLoadError() const noexcept          { return loadError; }

    /** Resolves an exported symbol of the module, or nullptr. */
    void* findSymbol (const char* name) const;

    static std::string getLibraryPath (const std::string& bundlePath);

private:
    void* handle = nullptr;
    bool moduleEntryFound = false;
    bool moduleExitFound = false;
    bool entered = false;
    std::string loadError;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
};
