#pragma once

#include <pluginterfaces/vst/ivsthostapplication.h>

#include <atomic>

/** The host context a VST3 host hands to initialize(): a name and nothing to create. */
class TestHostApplication final : public Steinberg::Vst::IHostApplication
{
public:
    TestHostApplication() = default;
    virtual ~TestHostApplication() = default;

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override
    {
        const char* text = "Vorlith test host";
        int i = 0;

        for (; text[i] != 0; ++i)
            name[i] = static_cast<Steinberg::char16> (text[i]);

        name[i] = 0;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Vst::IHostApplication::iid))
        {
            addRef();
            *obj = static_cast<Steinberg::Vst::IHostApplication*> (this);
            return Steinberg::kResultOk;
        }

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override    { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override   { return --references; }

private:
    // Lives on the stack of the test that hands it out, so the count never deletes it.
    std::atomic<Steinberg::uint32> references { 1 };
};
