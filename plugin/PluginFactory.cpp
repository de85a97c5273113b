// The framework's factory is compiled under another name (see plugin/CMakeLists.txt); this file
// exports the module's real entry point around it.
#undef GetPluginFactory

#include <pluginterfaces/base/ipluginbase.h>

#include <algorithm>
#include <atomic>

extern "C" Steinberg::IPluginFactory* PLUGIN_API frameworkGetPluginFactory();

namespace
{
using namespace Steinberg;

/** The framework's factory, listing only the audio component and its controller.

    JUCE 8 appends a VST2-compatibility class that this plug-in has no use for; hosts that list or
    cache a module's classes should see exactly the two that make up the effect.
*/
class PluginFactory final : public IPluginFactory3
{
public:
    static constexpr int32 listedClasses = 2;

    tresult PLUGIN_API queryInterface (const TUID queriedIid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid)
            || FUnknownPrivate::iidEqual (queriedIid, IPluginFactory::iid)
            || FUnknownPrivate::iidEqual (queriedIid, IPluginFactory2::iid)
            || FUnknownPrivate::iidEqual (queriedIid, IPluginFactory3::iid))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // One static object for the module's life, like the framework's own factory.
    uint32 PLUGIN_API addRef() override   { return ++refCount; }
    uint32 PLUGIN_API release() override  { return --refCount; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override  { return inner()->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override  { return std::min (listedClasses, inner()->countClasses()); }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        return isListed (index) ? inner()->getClassInfo (index, info) : kInvalidArgument;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iidText, void** obj) override
    {
        return inner()->createInstance (cid, iidText, obj);
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return isListed (index) ? inner3()->getClassInfo2 (index, info) : kInvalidArgument;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return isListed (index) ? inner3()->getClassInfoUnicode (index, info) : kInvalidArgument;
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return inner3()->setHostContext (context);
    }

private:
    static IPluginFactory3* inner3()
    {
        // The framework's factory is an IPluginFactory3 and keeps itself alive for the module's life.
        return static_cast<IPluginFactory3*> (inner());
    }

    static IPluginFactory* inner()
    {
        static IPluginFactory* const factory = frameworkGetPluginFactory();
        return factory;
    }

    bool isListed (int32 index) { return index >= 0 && index < countClasses(); }

    std::atomic<uint32> refCount { 1 };
};
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    static PluginFactory factory;
    factory.addRef();
    return &factory;
}
