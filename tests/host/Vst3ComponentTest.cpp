/*
 * Loads the built VST3 bundle and talks to its component and controller the way a host does,
 * checking buses, speaker arrangements, sample sizes and parameters. The module is loaded once for
 * the whole suite, while each test gets a new component created from factory class 0, initialised,
 * and terminated again in TearDown. Only the parameter test also creates the controller, class 1,
 * and connects it to the component. Interface references have to be gone before the module is
 * unloaded, because their code lives in it.
 */
#include "TestHostApplication.h"
#include "Vst3Module.h"
#include "Vst3Text.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
/** A fresh, initialised but inactive component, as a host has it before it negotiates buses. */
class Vst3Component : public ::testing::Test
{
protected:
    static void SetUpTestSuite()     { module = std::make_unique<Vst3Module> (VORLITH_BUNDLE_PATH); }
    static void TearDownTestSuite()  { module.reset(); }

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // is why TearDown checks its pointers before using them.
        ASSERT_NE (module->getFactory(), nullptr) << module->getLoadError();
        component = createClass<IComponent> (0);
        ASSERT_TRUE (component);
        ASSERT_EQ (component->initialize (&host), kResultOk);
        // The processor is a second interface of the same object, obtained by queryInterface, so
        // it needs no initialize or terminate of its own.
        processor = FUnknownPtr<IAudioProcessor> (component.get());
        ASSERT_TRUE (processor);
    }

    void TearDown() override
    {
        // The controller goes first, and its connection is cut before terminate, so neither side
        // keeps a peer that is already shut down.
        if (controller)
        {
            disconnect();
            controller->terminate();
        }

        if (component)
            component->terminate();

        controller = nullptr;
        processor = nullptr;
        component = nullptr;
    }

    // Creates the factory class at the given index and asks it for Interface; an empty pointer
    // means the class information or the creation failed, which callers check.
    template <typename Interface>
    IPtr<Interface> createClass (int32 index) const
    {
        PClassInfo info;

        if (module->getFactory()->getClassInfo (index, &info) != kResultOk)
            return {};

        Interface* created = nullptr;

        if (module->getFactory()->createInstance (info.cid, Interface::iid, reinterpret_cast<void**> (&created)) != kResultOk)
            return {};

        // createInstance already hands over one reference, so owned adopts it; a plain IPtr would
        // add a second and the object would never be freed.
        return owned (created);
    }

    /** The controller as a host sets it up: initialised and connected to the component. */
    void createConnectedController()
    {
        controller = createClass<IEditController> (1);
        ASSERT_TRUE (controller);
        ASSERT_EQ (controller->initialize (&host), kResultOk);

        componentConnection = FUnknownPtr<IConnectionPoint> (component.get());
        controllerConnection = FUnknownPtr<IConnectionPoint> (controller.get());
        ASSERT_TRUE (componentConnection && controllerConnection);
        // Each side is told about the other, since a connection point only learns of the peer
        // passed to its own connect.
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    void disconnect()
    {
        if (componentConnection && controllerConnection)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }

        componentConnection = nullptr;
        controllerConnection = nullptr;
    }

    static inline std::unique_ptr<Vst3Module> module;
    // Passed to initialize by address, so it has to outlive the plug-in objects; members declared
    // after it are also destroyed before it.
    TestHostApplication host;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    IPtr<IConnectionPoint> componentConnection, controllerConnection;
};

struct ArrangementProposal
{
    const char* description;
    std::vector<SpeakerArrangement> inputs;
    std::vector<SpeakerArrangement> outputs;
    // True when setBusArrangements should return kResultTrue; any other result counts as a
    // refusal.
    bool accepted;
};

// The two-channel surround and side rows show that a matching channel count is not enough: the
// input has to be exactly kMono or kStereo, and the output kStereo.
const ArrangementProposal arrangementProposals[] {
    { "mono in, stereo out",                     { SpeakerArr::kMono },   { SpeakerArr::kStereo },    true },
    { "stereo in, stereo out",                   { SpeakerArr::kStereo }, { SpeakerArr::kStereo },    true },
    { "two surround inputs, stereo out",         { SpeakerArr::kStereoSurround }, { SpeakerArr::kStereo }, false },
    { "two side inputs, stereo out",             { SpeakerArr::kStereoSide }, { SpeakerArr::kStereo }, false },
    { "no input bus, stereo out",                {},                      { SpeakerArr::kStereo },    false },
    { "stereo in, mono out",                     { SpeakerArr::kStereo }, { SpeakerArr::kMono },      false },
    { "mono in, mono out",                       { SpeakerArr::kMono },   { SpeakerArr::kMono },      false },
    { "stereo in, six-channel out",              { SpeakerArr::kStereo }, { SpeakerArr::k51 },        false },
    { "stereo main input plus a side chain",     { SpeakerArr::kStereo, SpeakerArr::kMono }, { SpeakerArr::kStereo }, false },
};
} // namespace

TEST_F (Vst3Component, NamesTheControllerClass)
{
    TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    EXPECT_EQ (Vst3Text::toWords (controllerId), Vst3Text::controllerWords);
}

TEST_F (Vst3Component, OneMonoInputOneStereoOutputAndNoEventBuses)
{
    EXPECT_EQ (component->getBusCount (kAudio, kInput), 1);
    EXPECT_EQ (component->getBusCount (kAudio, kOutput), 1);
    EXPECT_EQ (component->getBusCount (kEvent, kInput), 0);
    EXPECT_EQ (component->getBusCount (kEvent, kOutput), 0);

    BusInfo input {}, output {};
    ASSERT_EQ (component->getBusInfo (kAudio, kInput, 0, input), kResultOk);
    ASSERT_EQ (component->getBusInfo (kAudio, kOutput, 0, output), kResultOk);

    EXPECT_EQ (input.mediaType, kAudio);
    EXPECT_EQ (input.direction, kInput);
    EXPECT_EQ (input.channelCount, 1);
    EXPECT_EQ (input.busType, kMain);
    EXPECT_EQ (input.flags, static_cast<uint32> (BusInfo::kDefaultActive));

    EXPECT_EQ (output.mediaType, kAudio);
    EXPECT_EQ (output.direction, kOutput);
    EXPECT_EQ (output.channelCount, 2);
    EXPECT_EQ (output.busType, kMain);
    EXPECT_EQ (output.flags, static_cast<uint32> (BusInfo::kDefaultActive));

    SpeakerArrangement inputArrangement = 0, outputArrangement = 0;
    ASSERT_EQ (processor->getBusArrangement (kInput, 0, inputArrangement), kResultOk);
    ASSERT_EQ (processor->getBusArrangement (kOutput, 0, outputArrangement), kResultOk);
    EXPECT_EQ (inputArrangement, SpeakerArr::kMono);
    EXPECT_EQ (outputArrangement, SpeakerArr::kStereo);
}

TEST_F (Vst3Component, BusArrangementProposals)
{
    // All proposals go to the same component, so each starts from the layout the previous one
    // left, and a refused proposal may find mono or stereo input in place.
    for (const auto& proposal : arrangementProposals)
    {
        SCOPED_TRACE (proposal.description);

        // setBusArrangements takes non-const pointers, so it gets copies and the shared table
        // stays unchanged.
        auto inputs = proposal.inputs;
        auto outputs = proposal.outputs;
        const auto result = processor->setBusArrangements (inputs.data(), static_cast<int32> (inputs.size()),
                                                           outputs.data(), static_cast<int32> (outputs.size()));
        EXPECT_EQ (result == kResultTrue, proposal.accepted);

        // Accepted or not, the component must be left with a layout it can run.
        SpeakerArrangement input = 0, output = 0;
        ASSERT_EQ (component->getBusCount (kAudio, kInput), 1);
        ASSERT_EQ (component->getBusCount (kAudio, kOutput), 1);
        ASSERT_EQ (processor->getBusArrangement (kInput, 0, input), kResultOk);
        ASSERT_EQ (processor->getBusArrangement (kOutput, 0, output), kResultOk);
        EXPECT_EQ (output, SpeakerArr::kStereo);
        EXPECT_TRUE (input == SpeakerArr::kMono || input == SpeakerArr::kStereo) << input;

        // Accepted rows have exactly one input, so front() is valid; the empty input list belongs
        // to a refused row.
        if (proposal.accepted)
            EXPECT_EQ (input, proposal.inputs.front());
    }
}

TEST_F (Vst3Component, ProcessesOnlyThirtyTwoBitSamples)
{
    EXPECT_EQ (processor->canProcessSampleSize (kSample32), kResultTrue);
    EXPECT_NE (processor->canProcessSampleSize (kSample64), kResultTrue);
}

TEST_F (Vst3Component, ControllerOffersThirtySlotsThenBypass)
{
    createConnectedController();
    ASSERT_EQ (controller->getParameterCount(), 31);

    for (int32 index = 0; index < 30; ++index)
    {
        SCOPED_TRACE ("slot " + std::to_string (index));

        ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (index, info), kResultOk);
        // For slot 0 the 31-hash of "slot_0" is 3395513903; clearing the top bit gives 1248030255,
        // and slot 1 gets the next number. Hosts store automation under these numbers, so renaming
        // an identifier would detach it in saved projects.
        EXPECT_EQ (info.id, Vst3Text::parameterNumberFor ("slot_" + std::to_string (index)));
        EXPECT_EQ (Vst3Text::fromUtf16 (info.title), "---");
        EXPECT_EQ (Vst3Text::fromUtf16 (info.shortTitle), "---");
        EXPECT_EQ (Vst3Text::fromUtf16 (info.units), "");
        // Continuous to the host: the 0.01 grid is the parameter's own, and it is not a discrete one.
        EXPECT_EQ (info.stepCount, 0);
        EXPECT_EQ (info.defaultNormalizedValue, 0.0);
        EXPECT_EQ (info.unitId, kRootUnitId);
        // An exact comparison: a slot that also carried the bypass, read-only or hidden flag would
        // fail.
        EXPECT_EQ (info.flags, static_cast<int32> (ParameterInfo::kCanAutomate));
        EXPECT_EQ (controller->getParamNormalized (info.id), 0.0);
    }

    ParameterInfo bypass {};
    ASSERT_EQ (controller->getParameterInfo (30, bypass), kResultOk);
    // The four characters are the bytes 0x62, 0x79, 0x70 and 0x73, packed with the first one
    // highest.
    EXPECT_EQ (bypass.id, 0x62797073u);
    EXPECT_EQ (bypass.id, Vst3Text::fourCharacters ("byps"));
    EXPECT_EQ (Vst3Text::fromUtf16 (bypass.title), "Bypass");
    EXPECT_EQ (bypass.stepCount, 1);
    EXPECT_EQ (bypass.defaultNormalizedValue, 0.0);
    EXPECT_EQ (bypass.unitId, kRootUnitId);
    EXPECT_NE (bypass.flags & ParameterInfo::kIsBypass, 0);
    EXPECT_NE (bypass.flags & ParameterInfo::kCanAutomate, 0);
    EXPECT_EQ (controller->getParamNormalized (bypass.id), 0.0);
}
