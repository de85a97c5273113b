/*
 * Builds the JavaScript snippets through which the editor talks to its page, each a guarded call
 * of one page function. Free text goes in either escaped between apostrophes or as Base64, and
 * numbers are written with the classic locale, so a host that uses decimal commas cannot break the
 * script.
 */
#include "PageCalls.h"

#include <iomanip>
#include <locale>
#include <sstream>

// Carriage returns are dropped, so a Windows line end becomes a single escaped newline.
juce::String PageCalls::escapeQuoted (const juce::String& text)
{
    // The order matters: the backslashes added later must not be doubled again.
    return text.replace ("\\", "\\\\")
               .replace ("\n", "\\n")
               .replace ("\r", "")
               .replace ("'", "\\'");
}

// Six significant digits hide the float's rounding tail: 0.1f prints as 0.1. Large values switch
// to an exponent, 1234567 becoming 1.23457e+06, which JavaScript also reads as a number.
juce::String PageCalls::knobValueText (float value)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::setprecision (6) << static_cast<double> (value);
    return out.str();
}

juce::String PageCalls::levelText (float level)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::fixed << std::setprecision (3) << static_cast<double> (level);
    return out.str();
}

juce::String PageCalls::base64OfUtf8 (const juce::String& text)
{
    return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Base64 contains neither apostrophes nor backslashes, so both JSON texts fit into the literal
// without escaping. Missing channel values are passed as an empty string.
juce::String PageCalls::restoreCall (const juce::String& uiJson, const juce::String& channelValuesJson)
{
    const auto values64 = channelValuesJson.isEmpty() ? juce::String() : base64OfUtf8 (channelValuesJson);

    return "if(typeof restoreSessionFromHost === 'function') { restoreSessionFromHost('"
         + base64OfUtf8 (uiJson) + "', '" + values64 + "'); }";
}

juce::String PageCalls::knobCall (const juce::String& channel, float value)
{
    return "if(typeof updateKnobFromHost === 'function') { updateKnobFromHost('"
         + escapeQuoted (channel) + "', " + knobValueText (value) + "); }";
}

juce::String PageCalls::statusCall (bool success, const juce::String& message)
{
    if (success)
        return "if(typeof handleBridgeStatus === 'function') { handleBridgeStatus(true, 'Compilation Success'); }";

    return "if(typeof handleBridgeStatus === 'function') { handleBridgeStatus(false, '"
         + escapeQuoted (message) + "'); }";
}

juce::String PageCalls::levelsCall (float left, float right)
{
    return "if(typeof updateMeters === 'function') { updateMeters(" + levelText (left) + ", "
         + levelText (right) + "); }";
}
