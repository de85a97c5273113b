/*
 * Checks what the module's plug-in factory tells a host before any object is created: the entry
 * points, the maker, the number of classes and the details of each. One module is loaded for the
 * suite, and SetUp stops a test early when it has no factory. Class details are read through three
 * generations of the factory interface, and the same table of expected categories and identifiers
 * is applied to each.
 */
#include "Vst3Module.h"
#include "Vst3Text.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Steinberg;

namespace
{
class Vst3Factory : public ::testing::Test
{
protected:
    static void SetUpTestSuite()     { module = std::make_unique<Vst3Module> (VORLITH_BUNDLE_PATH); }
    static void TearDownTestSuite()  { module.reset(); }

    void SetUp() override
    {
        // factory() dereferences this pointer, and a fatal failure in SetUp keeps the test body
        // from running with null.
        ASSERT_NE (module->getFactory(), nullptr) << module->getLoadError();
    }

    static IPluginFactory& factory()   { return *module->getFactory(); }

    static inline std::unique_ptr<Vst3Module> module;
};

struct ExpectedClass
{
    const char* category;
    std::array<uint32_t, 4> words;
};

// Ordered by factory class index: 0 is the component, 1 the controller.
const ExpectedClass expectedClasses[] {
    { "Audio Module Class",         Vst3Text::componentWords },
    { "Component Controller Class", Vst3Text::controllerWords },
};
} // namespace

TEST_F (Vst3Factory, ModuleOffersTheLinuxEntryPoints)
{
    EXPECT_EQ (module->getLoadError(), "");
    EXPECT_TRUE (module->exportsModuleEntry());
    EXPECT_TRUE (module->exportsModuleExit());
    EXPECT_NE (module->getFactory(), nullptr);
}

TEST_F (Vst3Factory, FactoryNamesTheMakerWithUnicodeFlag)
{
    PFactoryInfo info;
    ASSERT_EQ (factory().getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Quellmark");
    EXPECT_STREQ (info.url, VORLITH_EXPECTED_FACTORY_URL);
    EXPECT_STREQ (info.email, "");
    // 16 is the single bit 1 << 4, kUnicode in the SDK; equality means no other factory flag may
    // be set.
    EXPECT_EQ (info.flags, 16);
}

TEST_F (Vst3Factory, ListsExactlyComponentAndController)
{
    const auto count = factory().countClasses();
    // Not fatal, so the loop below still runs: a count of 3 would report the class at index 2 by
    // name.
    EXPECT_EQ (count, 2);

    // A host lists every class the factory counts; name the extra ones.
    for (int32 index = 2; index < count; ++index)
    {
        PClassInfo info;
        factory().getClassInfo (index, &info);
        ADD_FAILURE() << "class " << index << " is a \"" << info.category << "\" named \"" << info.name << "\"";
    }
}

TEST_F (Vst3Factory, ClassInformationAtEveryLevel)
{
    const FUnknownPtr<IPluginFactory2> factory2 (&factory());
    const FUnknownPtr<IPluginFactory3> factory3 (&factory());
    ASSERT_TRUE (factory2 && factory3);

    for (int32 index = 0; index < 2; ++index)
    {
        SCOPED_TRACE ("class " + std::to_string (index));
        const auto& expected = expectedClasses[index];

        PClassInfo basic;
        ASSERT_EQ (factory().getClassInfo (index, &basic), kResultOk);
        EXPECT_STREQ (basic.category, expected.category);
        EXPECT_STREQ (basic.name, "Vorlith");
        // This is the SDK's kManyInstances, meaning a host may create as many instances as it
        // likes.
        EXPECT_EQ (basic.cardinality, 0x7FFFFFFF);
        // Identifiers are compared as words: the first four bytes AB CD EF 01 read as 0xABCDEF01.
        EXPECT_EQ (Vst3Text::toWords (basic.cid), expected.words);

        PClassInfo2 extended;
        ASSERT_EQ (factory2->getClassInfo2 (index, &extended), kResultOk);
        EXPECT_STREQ (extended.category, expected.category);
        EXPECT_STREQ (extended.name, "Vorlith");
        EXPECT_STREQ (extended.vendor, "Quellmark");
        EXPECT_STREQ (extended.version, "1.0.1");
        EXPECT_STREQ (extended.sdkVersion, "VST 3.8.0");
        EXPECT_STREQ (extended.subCategories, "Fx");
        EXPECT_EQ (extended.classFlags, 0u);
        EXPECT_EQ (extended.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (Vst3Text::toWords (extended.cid), expected.words);

        // Here name, vendor and the versions are UTF-16 and need converting, while category and
        // subCategories remain 8-bit and compare directly.
        PClassInfoW wide;
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &wide), kResultOk);
        EXPECT_STREQ (wide.category, expected.category);
        EXPECT_EQ (Vst3Text::fromUtf16 (wide.name), "Vorlith");
        EXPECT_EQ (Vst3Text::fromUtf16 (wide.vendor), "Quellmark");
        EXPECT_EQ (Vst3Text::fromUtf16 (wide.version), "1.0.1");
        EXPECT_EQ (Vst3Text::fromUtf16 (wide.sdkVersion), "VST 3.8.0");
        EXPECT_STREQ (wide.subCategories, "Fx");
        EXPECT_EQ (wide.classFlags, 0u);
        EXPECT_EQ (wide.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (Vst3Text::toWords (wide.cid), expected.words);
    }
}
