#pragma once

#include <juce_core/juce_core.h>

/** The JavaScript texts the editor hands to the page, and the number texts inside them.

    Every call tests that its page function exists, so a page that lacks one ignores it.
*/
class PageCalls
{
public:
    /** The text made safe to stand between apostrophes in a JavaScript string literal. */
    static juce::String escapeQuoted (const juce::String& text);

    /** A knob value as printf's %.6g writes it, whatever the process's locale. */
    static juce::String knobValueText (float value);

    /** A level as printf's %.3f writes it, whatever the process's locale. */
    static juce::String levelText (float level);

    static juce::String restoreCall (const juce::String& uiJson, const juce::String& channelValuesJson);
    static juce::String knobCall (const juce::String& channel, float value);
    static juce::String statusCall (bool success, const juce::String& message);
    static juce::String levelsCall (float left, float right);

private:
    static juce::String base64OfUtf8 (const juce::String& text);
};
