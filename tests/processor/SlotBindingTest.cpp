/*
 * Tests how UI JSON binds items to the parameter slots and how channel values then move the bound
 * parameters. parseUiJson hands out slots in document order and sets their names, ranges and start
 * positions; setChannelValue later maps a value into the range of the slot that carries the
 * channel. Results are read from two sides: the slots and their parameters give the stored state,
 * a HostObserver gives what the host was told. Where a test counts notifications after some setup,
 * host.clear() has to come between the two.
 */
#include "ProcessorTestSupport.h"

using namespace ProcessorTestSupport;

namespace
{
class SlotBinding : public ProcessorFixture
{
protected:
    // An unbound slot shows fixed defaults, not remains of its last binding. All slots are
    // checked, so one that was missed while clearing is named in the failure.
    void expectAllUnbound()
    {
        for (int i = 0; i < VorlithAudioProcessor::numSlots; ++i)
        {
            const auto slot = processor->getSlot (i);
            EXPECT_FALSE (slot.active) << "slot " << i;
            EXPECT_EQ (slot.channel, juce::String()) << "slot " << i;
            EXPECT_EQ (slot.min, 0.0f) << "slot " << i;
            EXPECT_EQ (slot.max, 1.0f) << "slot " << i;
            EXPECT_EQ (slotParameter (i).getName (128), "---") << "slot " << i;
        }
    }

    // A member of the derived class is built after the base's processor and destroyed before it,
    // so the observer can register with, and leave, a living processor.
    HostObserver host { *processor };
};

// Gives one element, not an array, so the caller adds the brackets and can put other elements in
// between. Names are the channel in upper case, "a3" and "A3", which shows up any mix-up of the
// two.
juce::String numberedItems (const juce::String& prefix, int count)
{
    juce::StringArray items;

    for (int i = 0; i < count; ++i)
        items.add (item (prefix + juce::String (i), 0.0, 1.0, 0.0, prefix.toUpperCase() + juce::String (i)));

    return "{\"parameters\":[" + items.joinIntoString (",") + "]}";
}
} // namespace

TEST_F (SlotBinding, TextsThatAreNotAnArrayUnbindEverySlot)
{
    struct Case
    {
        const char* text;
        int parameterInfoChanges;
    };

    // Only a real array counts as a new binding worth telling the host about.
    const Case cases[] = { { "[]", 1 }, { "{}", 0 }, { "not json at all", 0 }, { "", 0 },
                           { "\"[{}]\"", 0 }, { "42", 0 }, { "{\"parameters\":[{\"channel\":\"a\"}]}", 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Two slots are bound before each text, so finding them unbound afterwards is the work of
        // that text and not the starting state.
        processor->parseUiJson (uiJsonFor ({ item ("cutoff", 0.0, 1.0, 0.0), item ("res", 0.0, 1.0, 0.0) }));
        ASSERT_TRUE (processor->getSlot (1).active);
        host.clear();

        processor->parseUiJson (c.text);

        expectAllUnbound();
        EXPECT_EQ (host.parameterInfoChanges, c.parameterInfoChanges);
        EXPECT_EQ (host.otherChanges, 0);
        // Unbinding reports no moved value, not even for the empty array that does announce new
        // parameter information.
        EXPECT_TRUE (host.valueChanges.empty());
    }
}

TEST_F (SlotBinding, ItemsTakeSlotsInDocumentOrderAcrossElementsUpToThirty)
{
    // The three odd elements, one without parameters, one number and one whose parameters are no
    // array, take no slot, so b0 lands directly in slot 20. Of the 40 items, b10 to b19 find no
    // slot left and are dropped.
    processor->parseUiJson ("[" + numberedItems ("a", 20) + ", {\"title\":\"no parameters\"}, 7,"
                            " {\"parameters\":{\"channel\":\"x\"}}, " + numberedItems ("b", 20) + "]");

    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (processor->getSlot (i).channel, "a" + juce::String (i));
        EXPECT_EQ (slotParameter (i).getName (128), "A" + juce::String (i));
    }

    for (int i = 20; i < 30; ++i)
    {
        EXPECT_EQ (processor->getSlot (i).channel, "b" + juce::String (i - 20));
        EXPECT_TRUE (processor->getSlot (i).active);
    }

    // One notice covers the whole parse, not one per slot.
    EXPECT_EQ (host.parameterInfoChanges, 1);
}

TEST_F (SlotBinding, InitialValueMovesParameterIntoRange)
{
    struct Case
    {
        double min, max, initial;
        float parameter;
        const char* textAtParameter;
    };

    // The position is (initial - min) / (max - min), clamped to 0..1 and snapped to steps of 0.01.
    // The reversed row gives (2 - 10) / (0 - 10) = 0.8; the off-grid row gives 0.33333, stored as
    // 0.33 and therefore read back as 33.00.
    const Case cases[] = {
        { 5.0, 5.0, 5.0, 0.0f, "5.00" },          // zero width
        { 0.0, 100.0, 150.0, 1.0f, "100.00" },    // beyond the top
        { 0.0, 100.0, -20.0, 0.0f, "0.00" },      // below the bottom
        { 10.0, 0.0, 2.0, 0.8f, "2.00" },         // reversed range
        { 0.0, 100.0, 33.333, 0.33f, "33.00" },   // off the grid
        { 20.0, 20000.0, 20.0, 0.0f, "20.00" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.min) + ".." + juce::String (c.max) + " from " + juce::String (c.initial));
        // No row ends at 0.5, so parking the parameter there makes each row move it and report
        // exactly one change.
        slotParameter (0).setValueNotifyingHost (0.5f);
        host.clear();

        processor->parseUiJson (uiJsonFor ({ item ("x", c.min, c.max, c.initial) }));

        const auto& parameter = slotParameter (0);
        // The expected number goes through the same snapping, because the comparison is exact and
        // a literal such as 0.33f may differ in its last bit.
        EXPECT_EQ (parameter.getStoredValue(), juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f).snapToLegalValue (c.parameter));
        EXPECT_EQ (parameter.getText (parameter.getStoredValue(), 4), c.textAtParameter);
        ASSERT_EQ (host.valueChanges.size(), 1u);
        EXPECT_EQ (host.valueChanges[0].index, 0);
        EXPECT_EQ (host.valueChanges[0].value, parameter.getStoredValue());
        EXPECT_EQ (host.parameterInfoChanges, 1);
    }
}

TEST_F (SlotBinding, ZeroWidthRangeReadsItsValueAtEveryPosition)
{
    processor->parseUiJson (uiJsonFor ({ item ("x", 5.0, 5.0, 5.0) }));

    for (const float position : { 0.0f, 0.37f, 1.0f })
        EXPECT_EQ (slotParameter (0).getText (position, 8), "5.00") << position;
}

TEST_F (SlotBinding, ParameterAlreadyInPlaceIsNotAnnounced)
{
    // On 0..10 an initial value of 5 is position 0.5, where slot 0 already stands, so it stays
    // silent. Slot 1 has to go from 0.5 to 0.2 and is reported.
    slotParameter (0).setValueNotifyingHost (0.5f);
    slotParameter (1).setValueNotifyingHost (0.5f);
    host.clear();

    processor->parseUiJson (uiJsonFor ({ item ("a", 0.0, 10.0, 5.0), item ("b", 0.0, 10.0, 2.0) }));

    ASSERT_EQ (host.valueChanges.size(), 1u);
    EXPECT_EQ (host.valueChanges[0].index, 1);
    EXPECT_EQ (slotParameter (0).getStoredValue(), 0.5f);
    EXPECT_EQ (host.parameterInfoChanges, 1);
}

TEST_F (SlotBinding, MissingPropertiesStillBindWithEmptyTextAndZeroes)
{
    slotParameter (0).setValueNotifyingHost (0.3f);
    // Even the bare number 12 takes a slot, which puts "only" in slot 2.
    processor->parseUiJson ("[{\"parameters\":[{}, 12, {\"channel\":\"only\"}]}]");

    for (int i = 0; i < 3; ++i)
    {
        const auto slot = processor->getSlot (i);
        EXPECT_TRUE (slot.active) << i;
        EXPECT_EQ (slot.text, juce::String()) << i;
        EXPECT_EQ (slot.min, 0.0f) << i;
        // A missing range_max reads as 0, unlike the 1 of an unbound slot. The range then has no
        // width, and its position becomes 0, which also moves slot 0 away from 0.3.
        EXPECT_EQ (slot.max, 0.0f) << i;
        EXPECT_EQ (slotParameter (i).getName (128), juce::String()) << i;
        EXPECT_EQ (slotParameter (i).getStoredValue(), 0.0f) << i;
    }

    EXPECT_EQ (processor->getSlot (2).channel, "only");
    EXPECT_FALSE (processor->getSlot (3).active);
}

TEST_F (SlotBinding, NameAndValueTextIgnoreTheHostsLengthLimit)
{
    processor->parseUiJson ("[{\"parameters\":["
                            "{\"channel\":\"f\",\"text\":\"Cutoff Freq\",\"range_min\":20,\"range_max\":20000},"
                            "{\"channel\":\"t\",\"text\":\"Tune\",\"range_min\":-3.14159,\"range_max\":-3.14159},"
                            "{\"channel\":\"h\",\"text\":\"Huge\",\"range_min\":0,\"range_max\":1e30}]}]");

    EXPECT_EQ (slotParameter (0).getName (8), "Cutoff Freq");
    EXPECT_EQ (slotParameter (5).getName (2), "---");

    // Each text is the value at the position: for slot 0, 20 + 19980 * 0.5 = 10010. Slot 5 is
    // unbound and reads 0..1; 0.125 and 0.375 are exact in binary, and such ties go to the even
    // digit, 0.12 and 0.38. The huge row prints the float nearest to 1e30 in full.
    struct Case
    {
        int slot;
        float position;
        const char* text;
    };

    // Fixed notation, two decimals, exact halves of the binary value rounded as printf does.
    const Case cases[] = {
        { 0, 0.5f, "10010.00" }, { 0, 0.0f, "20.00" }, { 0, 1.0f, "20000.00" },
        { 1, 0.5f, "-3.14" },
        { 2, 1.0f, "1000000015047466219876688855040.00" },
        { 5, 0.5f, "0.50" }, { 5, 0.0f, "0.00" }, { 5, 0.125f, "0.12" }, { 5, 0.375f, "0.38" },
        { 5, 1.0f, "1.00" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (slotParameter (c.slot).getText (c.position, 3), c.text) << "slot " << c.slot << " at " << c.position;
        EXPECT_EQ (processor->getSlotValueText (c.slot, c.position), c.text);
    }

    // An index outside the slots is answered like an unbound slot: the bare position with two
    // decimals, and "---" as the name.
    EXPECT_EQ (processor->getSlotValueText (-1, 0.25f), "0.25");
    EXPECT_EQ (processor->getSlotValueText (30, 0.25f), "0.25");
    EXPECT_EQ (processor->getSlotName (30), "---");
}

TEST_F (SlotBinding, ChannelValueMovesOnlyTheFirstSlotWithThatExactName)
{
    juce::StringArray items;

    // Slots 3 and 7 share "gain", and slot 5 differs from it only by a capital letter.
    for (int i = 0; i < 8; ++i)
        items.add (item (i == 3 || i == 7 ? "gain" : (i == 5 ? "Gain" : "other" + juce::String (i)), 0.0, 10.0, 0.0));

    processor->parseUiJson (uiJsonFor (items));
    host.clear();

    // 2.5 on 0..10 moves slot 3 to 0.25 and leaves slot 7 alone. "GAIN" matches no slot, so it
    // moves nothing, yet it is stored as a channel value of its own.
    processor->setChannelValue ("gain", 2.5);
    processor->setChannelValue ("GAIN", 7.0);

    ASSERT_EQ (host.valueChanges.size(), 1u);
    EXPECT_EQ (host.valueChanges[0].index, 3);
    EXPECT_EQ (host.valueChanges[0].value, 0.25f);
    EXPECT_EQ (slotParameter (3).getStoredValue(), 0.25f);
    EXPECT_EQ (slotParameter (5).getStoredValue(), 0.0f);
    EXPECT_EQ (slotParameter (7).getStoredValue(), 0.0f);

    const VorlithAudioProcessor::ChannelValues expected { { "GAIN", 7.0 }, { "gain", 2.5 } };
    EXPECT_EQ (processor->getChannelValues(), expected);
}

TEST_F (SlotBinding, ChannelValueTellsHostTheUnsnappedClampedPosition)
{
    processor->parseUiJson (uiJsonFor ({ item ("gain", 0.0, 10.0, 0.0), item ("rev", 10.0, 0.0, 10.0) }));

    struct Case
    {
        const char* channel;
        double value;
        float told;
        float stored;
    };

    // The host hears the clamped position before snapping: 3.333 on 0..10 is told as 0.3333 but
    // stored as 0.33. On the reversed range, 2 gives (2 - 10) / (0 - 10) = 0.8.
    const Case cases[] = {
        { "gain", 3.333, static_cast<float> (3.333) / 10.0f, 0.33f },
        { "gain", 12.0, 1.0f, 1.0f },
        { "gain", -4.0, 0.0f, 0.0f },
        { "rev", 2.0, 0.8f, 0.8f },
        // Told even when the stored value stays where it was.
        { "rev", 2.0, 0.8f, 0.8f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channel) + " " + juce::String (c.value));
        host.clear();
        processor->setChannelValue (c.channel, c.value);

        const int index = juce::String (c.channel) == "gain" ? 0 : 1;
        ASSERT_EQ (host.valueChanges.size(), 1u);
        EXPECT_EQ (host.valueChanges[0].index, index);
        EXPECT_EQ (host.valueChanges[0].value, c.told);
        EXPECT_EQ (slotParameter (index).getStoredValue(),
                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f).snapToLegalValue (c.stored));
        // The channel keeps the value as it was given, 12 and -4 included; only the parameter is
        // clamped.
        EXPECT_EQ (processor->getChannelValues().at (c.channel), c.value);
    }
}

TEST_F (SlotBinding, PopOnEmptyQueueLeavesOutputsAlone)
{
    juce::String channel ("untouched");
    float value = 7.5f;

    EXPECT_FALSE (processor->popAutomationChange (channel, value));
    EXPECT_EQ (channel, "untouched");
    EXPECT_EQ (value, 7.5f);
}
