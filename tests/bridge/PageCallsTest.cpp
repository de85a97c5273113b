/*
 * Pins down, character for character, the JavaScript that the plug-in sends to its page. The
 * escaping and number helpers are tested alone first, then the complete calls built on them. Each
 * call is wrapped in a typeof check, so that a page without that function ignores it instead of
 * raising an error.
 */
#include "editor/PageCalls.h"

#include <gtest/gtest.h>

TEST (PageCallsEscaping, QuotedTextReachesThePageExactlyLessCarriageReturns)
{
    struct Case
    {
        const char* text;
        const char* escaped;
    };

    // Backslashes, single quotes and line feeds are escaped and carriage returns dropped. Double
    // quotes stay, as the calls put their text in single quotes. A backslash followed by a quote
    // becomes four characters, each escaped on its own.
    const Case cases[] = {
        { "plain", "plain" },
        { "line one\nline two", "line one\\nline two" },
        { "dos\r\nline", "dos\\nline" },
        { "it's", "it\\'s" },
        { "C:\\path\\n", "C:\\\\path\\\\n" },
        { "\\'", "\\\\\\'" },
        { "a\rb", "ab" },
        { "\"double\"", "\"double\"" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PageCalls::escapeQuoted (c.text), juce::String (c.escaped)) << c.text;
}

TEST (PageCallsNumbers, KnobValuesInGeneralNotationWithSixDigits)
{
    struct Case
    {
        float value;
        const char* text;
    };

    // Six significant digits, not decimals: 123456 is kept whole, while 1234567 is rounded and
    // turns to exponent form.
    const Case cases[] = {
        { 0.5f, "0.5" }, { -0.25f, "-0.25" }, { 1.0f / 3.0f, "0.333333" }, { 440.0f, "440" },
        { 1.0e6f, "1e+06" }, { 1.0e-5f, "1e-05" }, { 0.0f, "0" }, { 20000.0f, "20000" },
        { 123456.0f, "123456" }, { 1234567.0f, "1.23457e+06" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PageCalls::knobValueText (c.value), juce::String (c.text)) << c.text;
}

TEST (PageCallsNumbers, LevelsInFixedNotationWithThreeDecimals)
{
    struct Case
    {
        float level;
        const char* text;
    };

    // Rounded, not cut: 0.0004 gives 0.000 but 0.0006 gives 0.001. Trailing zeros stay.
    const Case cases[] = {
        { 0.0f, "0.000" }, { 0.0004f, "0.000" }, { 0.0006f, "0.001" }, { 0.25f, "0.250" },
        { 1.5f, "1.500" }, { 1.23456f, "1.235" }, { 12.0f, "12.000" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PageCalls::levelText (c.level), juce::String (c.text)) << c.text;
}

TEST (PageCallsScripts, ExactJavaScriptTexts)
{
    EXPECT_EQ (PageCalls::knobCall ("cut'off", 0.5f),
               "if(typeof updateKnobFromHost === 'function') { updateKnobFromHost('cut\\'off', 0.5); }");
    EXPECT_EQ (PageCalls::knobCall ({}, -0.25f),
               "if(typeof updateKnobFromHost === 'function') { updateKnobFromHost('', -0.25); }");
    // On success the log text is discarded for a fixed message; only a failure passes its text on,
    // escaped.
    EXPECT_EQ (PageCalls::statusCall (true, "log text\nwith 'quotes'"),
               "if(typeof handleBridgeStatus === 'function') { handleBridgeStatus(true, 'Compilation Success'); }");
    EXPECT_EQ (PageCalls::statusCall (false, "error: line 3\r\nit's \\bad\\\n"),
               "if(typeof handleBridgeStatus === 'function') { handleBridgeStatus(false, 'error: line 3\\nit\\'s \\\\bad\\\\\\n'); }");
    EXPECT_EQ (PageCalls::levelsCall (0.0006f, 1.5f),
               "if(typeof updateMeters === 'function') { updateMeters(0.001, 1.500); }");
}

// Base64 needs no escaping inside the quotes. The first text is four bytes in UTF-8, so it takes
// eight characters including two of padding.
TEST (PageCallsScripts, RestoreCallCarriesBase64OfUtf8)
{
    // "é" is two UTF-8 bytes, C3 A9.
    EXPECT_EQ (PageCalls::restoreCall (juce::String::fromUTF8 ("[\xc3\xa9]"), "{\"a\": 1}"),
               "if(typeof restoreSessionFromHost === 'function') { restoreSessionFromHost('W8OpXQ==', 'eyJhIjogMX0='); }");
    // An empty state gives an empty string argument, so the call still has two arguments.
    EXPECT_EQ (PageCalls::restoreCall ("[]", {}),
               "if(typeof restoreSessionFromHost === 'function') { restoreSessionFromHost('W10=', ''); }");
}
