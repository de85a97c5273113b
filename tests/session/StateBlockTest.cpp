/*
 * Pins down the byte format of the saved session and how tolerant the reader is. Saved blocks are
 * compared with exact text, and hand-built blocks are fed in through restoreState, after which the
 * code text, UI text, channel values and compile status are inspected. A block holds an eight-byte
 * header, XML and a zero byte; the XML carries two Base64 attributes and a PARAMS element with one
 * attribute per channel. Later tests cover number texts, the channel JSON and the names that can
 * be stored. Most cases use a new processor, because a restore leaves values in place that the
 * block does not mention.
 */
#include "SessionTestHelpers.h"
#include "tests/engine/TestOrchestras.h"

#include <clocale>
#include <cmath>
#include <cstring>

using namespace SessionTestHelpers;

namespace
{
// The space before the root element belongs to the exact text that is compared.
const juce::String xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Binds slot 0 to gain. The initial value of 0.5 differs from the values the tests store, which
// shows which of the two wins.
const juce::String gainUi = R"([{"parameters":[{"channel":"gain","text":"Gain","range_initial":0.5,"range_min":0,"range_max":1}]}])";

class StateTest : public ::testing::Test
{
protected:
    FreshHome home;
    juce::ScopedJuceInitialiser_GUI juce;
};

// The attributes are pasted straight behind the element name, so they have to begin with a space
// of their own. Nothing is escaped here; callers pass finished XML.
juce::String stateText (const juce::String& attributes, const juce::String& children = "<PARAMS/>")
{
    return xmlDeclaration + "<VORLITH_STATE" + attributes + ">" + children + "</VORLITH_STATE>";
}

// Drops the message text; the tests need only whether a compile result was waiting and whether it
// was a success.
bool hasPendingStatus (VorlithAudioProcessor& processor, bool& success)
{
    juce::String message;
    return processor.takeCompileStatus (message, success);
}

TEST_F (StateTest, FreshProcessorWritesTheExactEmptyBlock)
{
    VorlithAudioProcessor processor;
    const auto block = saveState (processor);

    const juce::String text = xmlDeclaration
                            + "<VORLITH_STATE csdCode64=\"\" uiJson64=\"\"><PARAMS/></VORLITH_STATE>";
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // The nine extra bytes are four for the magic, four for the length and one for the closing
    // zero.
    ASSERT_EQ (block.getSize(), (size_t) text.getNumBytesAsUTF8() + 9);
    // The magic 0x21324356 is stored with its lowest byte first, hence 0x56 at the front.
    EXPECT_EQ (std::vector<int> (bytes, bytes + 4), (std::vector<int> { 0x56, 0x43, 0x32, 0x21 }));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) text.getNumBytesAsUTF8());
    EXPECT_EQ (xmlTextOf (block), text);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // Also proves that makeBlock frames text just as the processor does, which the tests with
    // hand-built blocks depend on.
    EXPECT_EQ (block, makeBlock (text));
}

TEST_F (StateTest, SavedSessionComesBackCompiledBoundAndPlaying)
{
    const auto csd = TestOrchestras::channelGain (32);
    juce::MemoryBlock block;

    {
        VorlithAudioProcessor source;
        source.setCsdCode (csd);
        source.setUiJson (gainUi);
        source.setChannelValue ("gain", 0.25);
        source.setChannelValue ("offset", -12.5);
        source.setChannelValue ("big", 1.0e6);
        block = saveState (source);

        // Channels are written in name order, not in the order they were set, and a million takes
        // the exponent form.
        EXPECT_EQ (xmlTextOf (block),
                   stateText (" csdCode64=\"" + base64Of (csd) + "\" uiJson64=\"" + base64Of (gainUi) + "\"",
                              "<PARAMS big=\"1.0e6\" gain=\"0.25\" offset=\"-12.5\"/>"));
    }

    VorlithAudioProcessor target;
    restoreState (target, block);

    EXPECT_EQ (target.getCsdCode(), csd);
    EXPECT_EQ (target.getUiJson(), gainUi);
    EXPECT_EQ (target.getChannelValues(), (VorlithAudioProcessor::ChannelValues {
                   { "big", 1.0e6 }, { "gain", 0.25 }, { "offset", -12.5 } }));

    bool success = false;
    // No compile was asked for here, so the waiting result can come only from the restore.
    ASSERT_TRUE (hasPendingStatus (target, success));
    EXPECT_TRUE (success);
    ASSERT_TRUE (target.hasReadyEngine());

    const auto slot = target.getSlot (0);
    EXPECT_TRUE (slot.active);
    EXPECT_EQ (slot.channel, "gain");
    EXPECT_EQ (slot.text, "Gain");
    EXPECT_EQ (target.getSlotParameter (0).getName (100), "Gain");
    // The stored 0.25 has to win over the initial 0.5 in the UI text.
    EXPECT_FLOAT_EQ (target.getSlotParameter (0).get(), 0.25f);
    EXPECT_FALSE (target.getSlot (1).active);

    // The restored channel value must have reached the new engine: the orchestra multiplies by it.
    const auto input = rampBlock (64);
    // processBlock works in place, so the input is kept apart for the comparison.
    auto buffer = input;
    juce::MidiBuffer midi;
    target.processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i) * 0.25f) << channel << ":" << i;
}

// Saving, restoring and saving again must give the same bytes, so repeated saves do not alter a
// session.
TEST_F (StateTest, SessionBlockSurvivesTheSaveOfARestoredProcessor)
{
    VorlithAudioProcessor source;
    source.setUiJson ("[]");
    source.setChannelValue ("a", 0.5);
    const auto first = saveState (source);

    VorlithAudioProcessor target;
    restoreState (target, first);
    EXPECT_EQ (saveState (target), first);
}

// One broken block, with a name that tells in a failure message which case it was.
struct MalformedCase
{
    const char* name;
    juce::MemoryBlock block;
};

// Every case but the plain non-XML text starts from content that would visibly change a processor,
// so a reader that let one through would be noticed.
std::vector<MalformedCase> malformedBlocks()
{
    const auto valid = stateText (" csdCode64=\"" + base64Of ("changed") + "\" uiJson64=\"" + base64Of ("[1]") + "\"",
                                  "<PARAMS gain=\"0.1\" fresh=\"2.0\"/>");
    const auto length = (juce::uint32) valid.getNumBytesAsUTF8();
    auto eightBytes = makeBlock (valid);
    // Leaves the bare header, with a length that promises text but none behind it.
    eightBytes.setSize (8);

    // The top-bit length is negative when read as a signed number. Taking 20 off the length
    // removes the 16 characters of the closing root tag and the last four of PARAMS, so the XML
    // ends inside an attribute.
    return {
        { "eight bytes", eightBytes },
        { "length zero", makeBlock (valid, 0x21324356, 0u) },
        { "length with top bit set", makeBlock (valid, 0x21324356, 0x80000000u | length) },
        { "other magic", makeBlock (valid, 0x21324357) },
        { "not XML", makeBlock ("this is <not well formed") },
        { "XML cut short by the length field", makeBlock (valid, 0x21324356, length - 20) },
        { "other root", makeBlock (xmlDeclaration + "<OTHER_STATE csdCode64=\"" + base64Of ("changed")
                                   + "\"><PARAMS gain=\"0.1\"/></OTHER_STATE>") },
    };
}

TEST_F (StateTest, MalformedBlocksChangeNothing)
{
    // A new processor for each case keeps one accepted block from hiding the next.
    for (const auto& [name, block] : malformedBlocks())
    {
        VorlithAudioProcessor processor;
        processor.setCsdCode ("kept csd");
        processor.setUiJson (gainUi);
        processor.setChannelValue ("gain", 0.75);

        restoreState (processor, block);

        bool success = false;
        EXPECT_EQ (processor.getCsdCode(), "kept csd") << name;
        EXPECT_EQ (processor.getUiJson(), gainUi) << name;
        EXPECT_EQ (processor.getChannelValues(), (VorlithAudioProcessor::ChannelValues { { "gain", 0.75 } })) << name;
        EXPECT_TRUE (processor.getSlot (0).active) << name;
        // The absence of a compile result shows that a rejected block does not even recompile the
        // text already there.
        EXPECT_FALSE (hasPendingStatus (processor, success)) << name;
    }
}

// Element names are matched without regard to case; the attribute names keep their usual spelling
// here.
TEST_F (StateTest, LowerCaseRootAndParamsAreAccepted)
{
    const auto csd = TestOrchestras::constantOutput (0.5);
    VorlithAudioProcessor processor;
    restoreState (processor, makeBlock (xmlDeclaration + "<vorlith_state csdCode64=\"" + base64Of (csd)
                                        + "\"><params freq=\"440.0\"/></vorlith_state>"));

    bool success = false;
    EXPECT_EQ (processor.getCsdCode(), csd);
    ASSERT_TRUE (hasPendingStatus (processor, success));
    EXPECT_TRUE (success);
    EXPECT_EQ (processor.getChannelValues(), (VorlithAudioProcessor::ChannelValues { { "freq", 440.0 } }));
}

// Without the encoded attributes, the plain ones are read, and the code text is compiled just as
// an encoded one would be.
TEST_F (StateTest, PlainCsdAttributeIsTheFallbackAndIsCompiled)
{
    const auto csd = TestOrchestras::constantOutput (0.5);
    juce::XmlElement root ("VORLITH_STATE");
    root.setAttribute ("csdCode", csd);
    root.setAttribute ("uiJson", gainUi);
    juce::MemoryBlock block;
    // JUCE does the framing and escaping here, which the line breaks and quotes in the texts need.
    juce::AudioProcessor::copyXmlToBinary (root, block);

    VorlithAudioProcessor processor;
    restoreState (processor, block);

    bool success = false;
    EXPECT_EQ (processor.getCsdCode(), csd);
    EXPECT_EQ (processor.getUiJson(), gainUi);
    EXPECT_TRUE (processor.getSlot (0).active);
    ASSERT_TRUE (hasPendingStatus (processor, success));
    EXPECT_TRUE (success);

    auto buffer = rampBlock (32);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // The input at this place is 32/128, or 0.25, so 0.5 can come only from the orchestra.
    EXPECT_EQ (buffer.getSample (0, 31), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 0), 0.5f);
}

// Only the choice of text matters here; "coded" is no working orchestra and the compile result is
// not looked at.
TEST_F (StateTest, PlainAttributesAreIgnoredWhenTheEncodedTextsAreThere)
{
    VorlithAudioProcessor processor;
    restoreState (processor, makeBlock (stateText (" csdCode=\"plain\" uiJson=\"plain ui\" csdCode64=\""
                                                   + base64Of ("coded") + "\" uiJson64=\"" + base64Of ("[]") + "\"")));
    EXPECT_EQ (processor.getCsdCode(), "coded");
    EXPECT_EQ (processor.getUiJson(), "[]");
}

// An empty encoded text does not erase the current code. The restore compiles what is there, and
// channels the block does not list keep their values.
TEST_F (StateTest, StateWithoutCsdKeepsAndRecompilesTheCurrentOne)
{
    const auto csd = TestOrchestras::constantOutput (0.25);
    VorlithAudioProcessor empty;
    const auto block = saveState (empty);

    VorlithAudioProcessor processor;
    processor.setCsdCode (csd);
    processor.setChannelValue ("kept", 3.0);
    // Setting the code alone builds no engine, so the one found later must come from the restore.
    ASSERT_FALSE (processor.hasEngine());

    restoreState (processor, block);

    bool success = false;
    EXPECT_EQ (processor.getCsdCode(), csd);
    ASSERT_TRUE (hasPendingStatus (processor, success));
    EXPECT_TRUE (success);
    EXPECT_TRUE (processor.hasReadyEngine());
    EXPECT_EQ (processor.getChannelValues(), (VorlithAudioProcessor::ChannelValues { { "kept", 3.0 } }));
}

// A length 1000 bytes too large is cut to the data that is there, unlike a zero or negative one,
// which rejects the block.
TEST_F (StateTest, LengthFieldLargerThanTheDataReadsWhatIsThere)
{
    const auto text = stateText (" uiJson64=\"" + base64Of ("[]") + "\"", "<PARAMS a=\"1.5\"/>");
    VorlithAudioProcessor processor;
    restoreState (processor, makeBlock (text, 0x21324356, (juce::uint32) text.getNumBytesAsUTF8() + 1000));

    EXPECT_EQ (processor.getUiJson(), "[]");
    EXPECT_EQ (processor.getChannelValues(), (VorlithAudioProcessor::ChannelValues { { "a", 1.5 } }));
}

TEST_F (StateTest, Base64DecodingKeepsTheCompleteGroups)
{
    // Decoding goes by groups of four and stops at the first bad one. "QUJD REVG" ends at the
    // blank with "ABC", and "QUJDRA" loses its unfinished group. A padded group does not end the
    // text: "QQ==QUI=" gives "A" and then "AB".
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "QUJD REVG", "ABC" },
        { "QUJDREVG\tQUJD", "ABCDEF" },
        { "QUJDRA==", "ABCD" },
        { "QUJDREU=", "ABCDE" },
        { "QQ==QUI=", "AAB" },
        { "QUJDRA", "ABC" },
        { "QUJDR===", "ABC" },
        { "Q===", "" },
        { "=QUJ", "" },
        { "QUJD!REVG", "ABC" },
    };

    for (const auto& [encoded, expected] : cases)
    {
        VorlithAudioProcessor processor;
        // Shows that a result is really stored: even a text that decodes to nothing replaces the
        // previous one.
        processor.setUiJson ("previous");
        restoreState (processor, makeBlock (stateText (" uiJson64=\"" + encoded + "\"")));
        EXPECT_EQ (processor.getUiJson(), expected) << encoded;
    }
}

TEST_F (StateTest, DecodedBytesBecomeTextByTheirEncoding)
{
    // A byte order mark selects the encoding and is not part of the result. Without one the bytes
    // are read as UTF-8, and if they are not valid UTF-8, as Windows-1252: a lone 0xE9 becomes "é"
    // and 0x80 the euro sign. The units D83D and DE00 form one character, 0x10000 + 0x3D * 0x400 +
    // 0x200 = 0x1F600.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { base64OfBytes ({ 0xC3, 0xBC, 0x41 }), juce::String::fromUTF8 ("üA") },
        { base64OfBytes ({ 0xEF, 0xBB, 0xBF, 0x61, 0x62 }), "ab" },
        { base64OfBytes ({ 0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9 }), juce::String::fromUTF8 ("Aé") },
        { base64OfBytes ({ 0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00 }), juce::String::fromUTF8 ("Aé") },
        { base64OfBytes ({ 0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE }), juce::String::fromUTF8 ("\xf0\x9f\x98\x80") },
        { base64OfBytes ({ 0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x21 }), juce::String::fromUTF8 ("\xf0\x9f\x98\x80!") },
        { base64OfBytes ({ 0x63, 0x61, 0x66, 0xE9 }), juce::String::fromUTF8 ("café") },
        { base64OfBytes ({ 0x80, 0x78, 0x9C }), juce::String::fromUTF8 ("€xœ") },
        { base64OfBytes ({ 0x80 }), juce::String::fromUTF8 ("€") },
        { base64OfBytes ({ 0x41 }), "A" },
    };

    for (const auto& [encoded, expected] : cases)
    {
        VorlithAudioProcessor processor;
        restoreState (processor, makeBlock (stateText (" uiJson64=\"" + encoded + "\"")));
        EXPECT_EQ (processor.getUiJson(), expected) << encoded;
    }
}

// Leading blanks and trailing letters are tolerated, so " -2.5e1xyz" reads as -25, while a text
// without a number gives 0. Only the first parameter element counts: freq stays 440 and "second"
// does not appear.
TEST_F (StateTest, ChannelValueTextsAreReadAsNumbers)
{
    VorlithAudioProcessor processor;
    processor.setChannelValue ("untouched", 7.0);
    restoreState (processor, makeBlock (stateText ("", "<Params freq=\"440.0\" neg=\" -2.5e1xyz\" plus=\"+7\" "
                                                       "word=\"abc\" empty=\"\" dot=\".5\"/><PARAMS freq=\"1.0\" second=\"1.0\"/>")));

    EXPECT_EQ (processor.getChannelValues(), (VorlithAudioProcessor::ChannelValues {
                   { "dot", 0.5 }, { "empty", 0.0 }, { "freq", 440.0 }, { "neg", -25.0 },
                   { "plus", 7.0 }, { "untouched", 7.0 }, { "word", 0.0 } }));
}

// A value with its two text forms. The state needs enough digits to restore the exact double; the
// JSON stops at 15 decimals, so 100.1 shows as 100.099999999999994 there.
struct NumberCase
{
    double value;
    const char* xmlText;
    const char* jsonText;
};

TEST_F (StateTest, NumberTextsInTheBlockAndInTheChannelJson)
{
    // The neighbours mark where the notation changes: 0.00002 is written out but 0.00001 is not,
    // and a million already has an exponent. Whole numbers keep their ".0".
    const std::vector<NumberCase> cases {
        { 0.0, "0.0", "0.0" },
        { -0.0, "-0.0", "-0.0" },
        { 0.5, "0.5", "0.5" },
        { 1.0, "1.0", "1.0" },
        { 440.0, "440.0", "440.0" },
        { -12.5, "-12.5", "-12.5" },
        { 1.0 / 3.0, "0.3333333333333333", "0.333333333333333" },
        { 100.1, "100.1", "100.099999999999994" },
        { 0.00002, "0.00002", "0.00002" },
        { 0.00001, "1.0e-5", "1.0e-5" },
        { 1.0e-7, "1.0e-7", "1.0e-7" },
        { 1.0e6, "1.0e6", "1.0e6" },
        { 1234567.0, "1.234567e6", "1.234567e6" },
    };

    for (const auto& c : cases)
    {
        VorlithAudioProcessor source;
        source.setChannelValue ("v", c.value);
        const auto block = saveState (source);

        EXPECT_EQ (xmlTextOf (block), stateText (" csdCode64=\"\" uiJson64=\"\"", "<PARAMS v=\"" + juce::String (c.xmlText) + "\"/>"))
            << c.xmlText;
        EXPECT_EQ (source.channelValuesToJson(), "{\r\n  \"v\": " + juce::String (c.jsonText) + "\r\n}") << c.jsonText;

        VorlithAudioProcessor target;
        restoreState (target, block);
        const double restored = target.getChannelValues().at ("v");
        // Compares the bytes because == treats 0.0 and -0.0 as equal, and the sign has to survive
        // too.
        EXPECT_EQ (std::memcmp (&restored, &c.value, sizeof (double)), 0) << c.xmlText << " came back as " << restored;
    }
}

// JSON has no way to write these values, so all three become null there, while the state block
// must keep them apart.
TEST_F (StateTest, InfinitiesAndNotANumberComeBackAsTheSameKind)
{
    VorlithAudioProcessor source;
    source.setChannelValue ("nan", std::nan (""));
    source.setChannelValue ("ninf", -HUGE_VAL);
    source.setChannelValue ("pinf", HUGE_VAL);

    EXPECT_EQ (source.channelValuesToJson(), "{\r\n  \"nan\": null,\r\n  \"ninf\": null,\r\n  \"pinf\": null\r\n}");

    VorlithAudioProcessor target;
    restoreState (target, saveState (source));
    const auto values = target.getChannelValues();

    ASSERT_EQ (values.size(), 3u);
    // Tested by kind, since a not-a-number value is unequal even to itself.
    EXPECT_TRUE (std::isnan (values.at ("nan")));
    EXPECT_TRUE (std::isinf (values.at ("ninf")) && values.at ("ninf") < 0);
    EXPECT_TRUE (std::isinf (values.at ("pinf")) && values.at ("pinf") > 0);
}

TEST_F (StateTest, ChannelJsonLayoutAndEscaping)
{
    VorlithAudioProcessor processor;
    EXPECT_EQ (processor.channelValuesToJson(), "{\r\n}");

    // Set in an order unlike the expected one, so the output also proves the sorting by character
    // code.
    processor.setChannelValue ("q\"uote", 4.0);
    processor.setChannelValue ("back\\slash", 3.0);
    processor.setChannelValue ("\b\t\n\f\r", 2.0);
    processor.setChannelValue ("\x01\x1f", 1.0);
    processor.setChannelValue ("\x7f", 5.0);
    processor.setChannelValue (juce::String::fromUTF8 ("é日本"), 6.5);

    EXPECT_EQ (processor.channelValuesToJson(),
               juce::String::fromUTF8 ("{\r\n"
                                       "  \"\\u0001\\u001f\": 1.0,\r\n"
                                       "  \"\\b\\t\\n\\f\\r\": 2.0,\r\n"
                                       "  \"back\\\\slash\": 3.0,\r\n"
                                       "  \"q\\\"uote\": 4.0,\r\n"
                                       "  \"\x7f\": 5.0,\r\n"
                                       "  \"é日本\": 6.5\r\n"
                                       "}"));
}

// Channel names become XML attribute names, so a single bad one could make the whole block
// unreadable. Such channels are dropped on saving and the rest of the session stays intact.
TEST_F (StateTest, UnstorableChannelNamesAreLeftOutAndTheRestComesBack)
{
    VorlithAudioProcessor source;
    juce::StringArray unstorable { "", " ", "a b", "a<b", "q\"t", "amp&", "eq=1", "tab\t", "x/y" };
    unstorable.add (juce::String::charToString (0x80));

    for (const auto& name : unstorable)
        source.setChannelValue (name, 9.0);

    source.setChannelValue ("gain", 0.5);
    source.setChannelValue ("x.y-z:w_1", 2.0);
    // A leading digit is accepted on both sides, although the XML standard does not allow it in a
    // name.
    source.setChannelValue ("1st", 3.0);
    source.setUiJson ("[]");

    const auto block = saveState (source);
    EXPECT_EQ (xmlTextOf (block), stateText (" csdCode64=\"\" uiJson64=\"" + base64Of ("[]") + "\"",
                                             "<PARAMS 1st=\"3.0\" gain=\"0.5\" x.y-z:w_1=\"2.0\"/>"));

    VorlithAudioProcessor target;
    restoreState (target, block);
    EXPECT_EQ (target.getUiJson(), "[]");
    EXPECT_EQ (target.getChannelValues(), (VorlithAudioProcessor::ChannelValues {
                   { "1st", 3.0 }, { "gain", 0.5 }, { "x.y-z:w_1", 2.0 } }));
}
TEST_F (StateTest, NonAsciiChannelNamesAreLeftOutSoAnyLocaleReadsTheState)
{
    // The XML reader's answer for a non-ASCII letter depends on the reading process's locale.
    const auto name = juce::String::fromUTF8 ("pré");

    // The same outcome is required where "é" counts as a letter and where it does not, so the name
    // has to be left out on saving in both.
    for (const char* locale : { "C.UTF-8", "C" })
    {
        // The locale belongs to the whole process, so it is checked that the switch took place
        // before the result is trusted.
        ASSERT_NE (std::setlocale (LC_CTYPE, locale), nullptr) << locale;

        VorlithAudioProcessor source;
        source.setChannelValue (name, 1.5);
        source.setChannelValue ("gain", 0.5);

        VorlithAudioProcessor target;
        restoreState (target, saveState (source));
        EXPECT_EQ (target.getChannelValues(), (VorlithAudioProcessor::ChannelValues { { "gain", 0.5 } })) << locale;
    }

    // Returns to the locale a C++ program starts with, so that later tests are not affected.
    std::setlocale (LC_CTYPE, "C");
}
} // namespace
