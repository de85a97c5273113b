/*
 * Tests how parameter positions reach Csound while blocks are processed, and how the changes come
 * back out of the automation queue. With an engine ready, a block compares each bound slot's value
 * with its channel, writes those that differ noticeably and queues them for popAutomationChange.
 * The channel values, the queue and the audible gain are therefore three views of one step. The
 * fixture compiles before a test binds its slots, so the first block after the binding already
 * forwards.
 */
#include "ProcessorTestSupport.h"

using namespace ProcessorTestSupport;

namespace
{
// The channelGain orchestra multiplies the input by the channel "gain": the output shows what Csound got.
constexpr float input = 0.25f;

class SlotForwarding : public ProcessorFixture
{
protected:
    // GoogleTest calls only the most derived SetUp, so the base version is called by hand. It goes
    // first, as it sets the layout and the rate that the engine is compiled for.
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        compile (TestOrchestras::channelGain());
    }

    // Returns the output sample itself, to be compared with heard() and not with a bare gain. Both
    // inputs are equal, so the right channel has to repeat the first left sample all the way
    // through.
    float gainHeardByCsound()
    {
        const auto out = processConstant (input, input);
        EXPECT_TRUE (everySample (out, 1, out.getSample (0, 0)));
        return out.getSample (0, 0);
    }

    // Multiplies in double and narrows once, since the results are compared exactly: heard (33.0)
    // is 8.25.
    static float heard (double gain) { return static_cast<float> (static_cast<double> (input) * gain); }
};
} // namespace

TEST_F (SlotForwarding, AutomationReachesCsoundOnlyWhenItMovesMoreThanAThousandth)
{
    struct Case
    {
        double stored;
        bool changed;
    };

    // The slot stands at 5. Distances of 0.0004 and 0.001 leave the channel as it is; 0.1 and
    // 0.002 bring it back to 5.
    const Case cases[] = { { 5.0004, false }, { 4.9, true }, { 5.001, false }, { 4.998, true }, { 5.0, false } };

    processor->parseUiJson (uiJsonFor ({ item ("gain", 0.0, 10.0, 5.0) }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        processor->setChannelValue ("gain", c.stored);
        // setChannelValue has also moved the parameter, for 4.9 to 0.49. Putting it back to 0.5
        // leaves the channel and the slot apart by just the distance under test.
        slotParameter (0).setValueNotifyingHost (0.5f);

        const double expected = c.changed ? 5.0 : c.stored;
        EXPECT_EQ (gainHeardByCsound(), heard (expected));
        EXPECT_EQ (processor->getChannelValues().at ("gain"), expected);

        const auto expectedQueue = c.changed ? std::vector<QueuedChange> { { "gain", 5.0f } } : std::vector<QueuedChange> {};
        EXPECT_EQ (drainQueue (*processor), expectedQueue);
    }
}

TEST_F (SlotForwarding, PageValueOffTheGridComesBackAsTheGridValue)
{
    struct Case
    {
        double min, max, fromPage, onGrid;
    };

    // 33.333 on 0..100 is stored as position 0.33, so the next block finds 33 against 33.333 and
    // writes 33. Values outside the range return as its nearest end, 12 as 10 and -3 as 0.
    const Case cases[] = { { 0.0, 100.0, 33.333, 33.0 }, { 0.0, 100.0, 12.34, 12.0 }, { 0.0, 10.0, 12.0, 10.0 },
                           { 0.0, 10.0, -3.0, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fromPage);
        processor->parseUiJson (uiJsonFor ({ item ("gain", c.min, c.max, c.min) }));
        processor->setChannelValue ("free", 1.2345);
        processor->setChannelValue ("gain", c.fromPage);

        EXPECT_EQ (gainHeardByCsound(), heard (c.onGrid));
        EXPECT_EQ (processor->getChannelValues().at ("gain"), c.onGrid);
        EXPECT_EQ (drainQueue (*processor), (std::vector<QueuedChange> { { "gain", static_cast<float> (c.onGrid) } }));

        // Settled: the next block has nothing to send, and an unbound channel keeps its exact value.
        EXPECT_EQ (gainHeardByCsound(), heard (c.onGrid));
        EXPECT_TRUE (drainQueue (*processor).empty());
        EXPECT_EQ (processor->getChannelValues().at ("free"), 1.2345);
    }
}

TEST_F (SlotForwarding, ScanCreatesMissingChannelsAndTreatsEmptyNameLikeAnyOther)
{
    processor->parseUiJson ("[{\"parameters\":[" + item ("fresh", 0.0, 10.0, 0.0) + ","
                            "{\"text\":\"nameless\",\"range_min\":0,\"range_max\":10,\"range_initial\":4}]}]");

    processConstant (input, input);

    const float four = gridValue (0.0f, 10.0f, 40);
    // "fresh" stands at 0, so its channel is created with 0 and counts as no change. Only the
    // nameless slot is queued, under its empty name.
    const VorlithAudioProcessor::ChannelValues expected { { "", four }, { "fresh", 0.0 } };
    EXPECT_EQ (processor->getChannelValues(), expected);
    EXPECT_EQ (drainQueue (*processor), (std::vector<QueuedChange> { { "", four } }));
}

TEST_F (SlotForwarding, TwoSlotsOnOneChannelAreBothWrittenInSlotOrder)
{
    processor->parseUiJson (uiJsonFor ({ item ("gain", 0.0, 10.0, 2.0), item ("gain", 0.0, 10.0, 3.0) }));

    const float two = gridValue (0.0f, 10.0f, 20), three = gridValue (0.0f, 10.0f, 30);

    // The slots never settle: in each block slot 0 finds 3 and writes 2, then slot 1 finds 2 and
    // writes 3. The later slot decides what is heard, and two blocks queue four changes.
    for (int block = 0; block < 2; ++block)
    {
        EXPECT_EQ (gainHeardByCsound(), heard (three)) << block;
        EXPECT_EQ (processor->getChannelValues().at ("gain"), three);
    }

    EXPECT_EQ (drainQueue (*processor),
               (std::vector<QueuedChange> { { "gain", two }, { "gain", three }, { "gain", two }, { "gain", three } }));
}

TEST_F (SlotForwarding, NothingIsForwardedUntilAnEngineIsReady)
{
    processor->releaseEngine();
    processor->parseUiJson (uiJsonFor ({ item ("gain", 0.0, 10.0, 0.0), item ("pan", -1.0, 1.0, 0.5),
                                         item ("level", -60.0, 6.0, -60.0) }));
    slotParameter (0).setValueNotifyingHost (0.7f);
    slotParameter (2).setValueNotifyingHost (0.13f);

    processConstant (input, input);

    // Without an engine the scan must not even create channels. Otherwise the first ready block
    // would find them equal to the slots and send nothing.
    EXPECT_TRUE (processor->getChannelValues().empty());
    EXPECT_EQ (processor->getQueuedAutomationChanges(), 0);

    // The first ready block sends every slot that differs, at once.
    compile (TestOrchestras::channelGain());
    EXPECT_EQ (gainHeardByCsound(), heard (7.0));

    // -51.42 as single-precision steps give it; wider arithmetic would land on a neighbour.
    const float level = gridValue (-60.0f, 6.0f, 13);
    ASSERT_EQ (level, -51.4199982f);

    const VorlithAudioProcessor::ChannelValues expected { { "gain", 7.0 }, { "level", level }, { "pan", 0.5 } };
    EXPECT_EQ (processor->getChannelValues(), expected);
    // The queue follows slot order, gain, pan, level, while the map above sorts by name.
    EXPECT_EQ (drainQueue (*processor),
               (std::vector<QueuedChange> { { "gain", 7.0f }, { "pan", 0.5f }, { "level", level } }));
}

TEST_F (SlotForwarding, PopAnswersTheSlotsBindingAtPopTime)
{
    // The two blocks queue 6 and 2, both computed from the range 0..10.
    processor->parseUiJson (uiJsonFor ({ item ("gain", 0.0, 10.0, 6.0) }));
    processConstant (input, input);
    slotParameter (0).setValueNotifyingHost (0.2f);
    processConstant (input, input);
    ASSERT_EQ (processor->getQueuedAutomationChanges(), 2);

    processor->parseUiJson (uiJsonFor ({ item ("cutoff", 0.0, 1000.0, 500.0) }));

    juce::String channel;
    float value = 0.0f;
    ASSERT_TRUE (processor->popAutomationChange (channel, value));
    EXPECT_EQ (channel, "cutoff");
    // The queue holds the value but not the name. The rebound slot answers "cutoff", yet the value
    // stays 6 and isn't rescaled to 600 on the new range.
    EXPECT_EQ (value, gridValue (0.0f, 10.0f, 60));

    // An unbound slot has no channel any more, but the change still comes out.
    processor->parseUiJson ("[]");
    ASSERT_TRUE (processor->popAutomationChange (channel, value));
    EXPECT_EQ (channel, juce::String());
    EXPECT_EQ (value, gridValue (0.0f, 10.0f, 20));

    EXPECT_FALSE (processor->popAutomationChange (channel, value));
    EXPECT_EQ (value, gridValue (0.0f, 10.0f, 20));
}

TEST_F (SlotForwarding, FullQueueDropsChangesButCsoundStillGetsThem)
{
    processor->parseUiJson (uiJsonFor ({ item ("gain", 0.0, 1.0, 0.0) }));

    constexpr int blocks = 1100;

    for (int block = 0; block < blocks; ++block)
    {
        // Switching between 1 and 0 makes every block a change, so 1100 blocks offer 1100 entries;
        // 1023 fit and the last 77 are dropped.
        slotParameter (0).setValueNotifyingHost (block % 2 == 0 ? 1.0f : 0.0f);
        processConstant (input, input, 32);
    }

    EXPECT_EQ (processor->getQueuedAutomationChanges(), 1023);

    // The last block moved the gain to 0, after the queue had long been full.
    EXPECT_EQ (processor->getChannelValues().at ("gain"), 0.0);
    // This change meets a full queue as well, which must not keep it from Csound.
    slotParameter (0).setValueNotifyingHost (1.0f);
    EXPECT_EQ (gainHeardByCsound(), heard (1.0));

    const auto queued = drainQueue (*processor);
    ASSERT_EQ (queued.size(), 1023u);

    // The oldest entries survive, so the list starts with the first block's 1 and alternates
    // without a gap.
    for (size_t i = 0; i < queued.size(); ++i)
        ASSERT_EQ (queued[i], (QueuedChange { "gain", i % 2 == 0 ? 1.0f : 0.0f })) << i;
}
