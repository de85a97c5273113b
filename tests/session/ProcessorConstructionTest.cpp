/*
 * Checks what a processor built directly in the test program looks like before a host has done
 * anything with it: its parameter slots, its empty session data, its start-up log and its
 * identifier. The fixture puts a throw-away home in place first, so the log and cache folder each
 * test reads come from its own processors. One test goes further and runs audio blocks with a
 * changing parameter to find the limit of the automation queue. The log is read back as bare
 * messages, so that the time texts do not matter.
 */
#include "SessionTestHelpers.h"
#include "tests/engine/TestOrchestras.h"

using namespace SessionTestHelpers;

namespace
{
/** The messages of the log, each line checked for its CR LF end and stripped of its time text. */
juce::StringArray logMessages (const juce::File& log)
{
    // A missing or empty log gives an empty list. Reading raw bytes keeps the CR LF pairs that the
    // loop below relies on.
    juce::MemoryBlock data;
    log.loadFileAsData (data);
    auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    juce::StringArray messages;

    while (text.isNotEmpty())
    {
        const int end = text.indexOf ("\r\n");

        if (end < 0)
        {
            // A remainder without its line end is kept as a marked message, so the comparison
            // fails and prints the text instead of losing it.
            messages.add ("<line without CR LF: " + text + ">");
            break;
        }

        // Cuts at the first colon and space only, so a message such as "Diretório Base: ..." keeps
        // its own. A line without that pair becomes an empty message, which matches no expected
        // line.
        messages.add (text.substring (0, end).fromFirstOccurrenceOf (": ", false, false));
        text = text.substring (end + 2);
    }

    return messages;
}

class ProcessorConstruction : public ::testing::Test
{
protected:
    // Declared before the JUCE initialiser so that the temporary home is there when JUCE starts
    // and is removed after JUCE has shut down.
    FreshHome home;
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (ProcessorConstruction, FreshProcessorHasThirtyUnboundSlotsAndNothingElse)
{
    VorlithAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), VorlithAudioProcessor::numSlots);
    ASSERT_EQ (VorlithAudioProcessor::numSlots, 30);

    for (int i = 0; i < 30; ++i)
    {
        auto& parameter = processor.getSlotParameter (i);
        // The values are read through the base class, which is the view a host has of a parameter.
        const juce::AudioProcessorParameter& hostView = parameter;
        // Compares addresses: the host's list and the slot accessor have to lead to the same
        // object, in slot order.
        EXPECT_EQ (parameters[i], &parameter) << i;
        EXPECT_EQ (parameter.getParameterID(), "slot_" + juce::String (i));
        EXPECT_EQ (parameter.getVersionHint(), 0);
        EXPECT_EQ (parameter.getParameterIndex(), i);
        EXPECT_EQ (parameter.slotIndex, i);
        EXPECT_EQ (&parameter.owner, &processor);
        EXPECT_EQ (parameter.getName (100), "---");
        EXPECT_EQ (hostView.getValue(), 0.0f);
        EXPECT_EQ (hostView.getDefaultValue(), 0.0f);
        EXPECT_EQ (parameter.range.start, 0.0f);
        EXPECT_EQ (parameter.range.end, 1.0f);
        EXPECT_EQ (parameter.range.interval, 0.01f);
        EXPECT_EQ (parameter.range.skew, 1.0f);
        EXPECT_FALSE (parameter.range.symmetricSkew);
        EXPECT_TRUE (parameter.isAutomatable());
        EXPECT_FALSE (parameter.isMetaParameter());
        EXPECT_EQ (parameter.getLabel(), "");

        const auto slot = processor.getSlot (i);
        EXPECT_FALSE (slot.active) << i;
        EXPECT_EQ (slot.channel, "");
        EXPECT_EQ (slot.text, "");
        EXPECT_EQ (slot.min, 0.0f);
        EXPECT_EQ (slot.max, 1.0f);
    }

    // Starts as true and without text; only the return value says whether a compile result was
    // waiting.
    juce::String message;
    bool success = true;
    EXPECT_FALSE (processor.hasEngine());
    EXPECT_TRUE (processor.getCsdCode().isEmpty());
    EXPECT_TRUE (processor.getUiJson().isEmpty());
    EXPECT_TRUE (processor.getChannelValues().empty());
    EXPECT_EQ (processor.getQueuedAutomationChanges(), 0);
    EXPECT_EQ (processor.getMeterLeft(), 0.0f);
    EXPECT_EQ (processor.getMeterRight(), 0.0f);
    EXPECT_FALSE (processor.takeCompileStatus (message, success));
    EXPECT_FALSE (processor.getInstanceId().isNull());
}

// Sends 1100 changes without reading any, so 77 find no room. The first 1023 must survive and the
// later ones be dropped.
TEST_F (ProcessorConstruction, AutomationQueueHoldsAtMost1023Changes)
{
    VorlithAudioProcessor processor;
    processor.compileCsd (TestOrchestras::channelGain (32));
    // Binds slot 0 to the gain channel with a range of 0 to 1, so the host's normalised value and
    // the channel value are the same number.
    processor.setUiJson (R"([{"parameters":[{"channel":"gain","text":"Gain","range_initial":0,"range_min":0,"range_max":1}]}])");
    ASSERT_TRUE (processor.hasReadyEngine());

    juce::AudioProcessorParameter& parameter = processor.getSlotParameter (0);
    juce::MidiBuffer midi;

    for (int block = 0; block < 1100; ++block)
    {
        // Alternates between both ends so that each block brings a real change: block 0 sends 1,
        // block 1 sends 0.
        parameter.setValue (block % 2 == 0 ? 1.0f : 0.0f);
        auto buffer = rampBlock (32);
        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (processor.getQueuedAutomationChanges(), 1023);

    juce::String channel;
    float value = -1.0f;
    int popped = 0;

    while (processor.popAutomationChange (channel, value))
    {
        EXPECT_EQ (channel, "gain");
        // The parity shows which end was dropped. Had the oldest 77 gone, the first value read
        // would be that of block 77, which is 0, not 1.
        EXPECT_EQ (value, popped % 2 == 0 ? 1.0f : 0.0f) << popped;
        ++popped;
    }

    EXPECT_EQ (popped, 1023);
}

TEST_F (ProcessorConstruction, StartUpLogLinesAndWebViewFolder)
{
    // The folder must be absent here, or its existence later would say nothing about the
    // constructor.
    ASSERT_FALSE (home.getCacheFolder().exists());
    unsetenv ("WEBVIEW2_USER_DATA_FOLDER");
    // Copied into a string before construction, since the environment may change under the
    // pointer; an unset variable counts as empty text.
    const juce::String pathBefore = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";

    VorlithAudioProcessor processor;

    // No separate module is loaded here, so the base folder is that of the test program itself.
    const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto cache = home.getCacheFolder().getFullPathName();
    EXPECT_EQ (processor.getBaseDirectory(), executableFolder);
    EXPECT_TRUE (home.getCacheFolder().isDirectory());
    EXPECT_STREQ (std::getenv ("WEBVIEW2_USER_DATA_FOLDER"), cache.toRawUTF8());
    EXPECT_EQ (juce::String (std::getenv ("PATH")), pathBefore);

    // The list has no library line, which goes with the unchanged PATH checked above.
    const juce::StringArray expected {
        "--- PLUGIN INICIADO (Static Linking Mode) ---",
        juce::String::fromUTF8 ("Diretório Base: ") + executableFolder.getFullPathName(),
        "Ambiente WebView2 configurado: WEBVIEW2_USER_DATA_FOLDER=" + cache,
    };

    EXPECT_EQ (logMessages (home.getLogFile()), expected);

    // A second instance appends its own three lines to the same file.
    VorlithAudioProcessor second;
    auto twice = expected;
    // Three lines from each instance make six, in order, so the second start must not overwrite
    // the first.
    twice.addArray (expected);
    EXPECT_EQ (logMessages (home.getLogFile()), twice);
}

TEST_F (ProcessorConstruction, InstancesHaveTheirOwnLastingIdentifier)
{
    VorlithAudioProcessor first;
    VorlithAudioProcessor second;
    const auto firstId = first.getInstanceId();
    EXPECT_NE (firstId, second.getInstanceId());
    EXPECT_FALSE (saveState (first).toString().contains (firstId.toString()));

    // Loading another instance's state must not bring that instance's identifier along.
    restoreState (first, saveState (second));
    EXPECT_EQ (first.getInstanceId(), firstId);
}
} // namespace
