#pragma once

#include <juce_core/juce_core.h>

/** One clipboard text read as a page message: what the editor has to do about it. */
class PageMessage
{
public:
    enum class Action
    {
        ignore,
        stopEngine,
        resendState,
        downloadCsd,
        saveUi,
        openUrl,
        setChannel
    };

    /** The forms are tried in a fixed order, exactly and case-sensitively; nothing is trimmed. */
    static PageMessage parse (const juce::String& text);

    /** True for http, https and mailto addresses, and for a bare mail address (an at sign, no colon). */
    static bool isWebOrMailAddress (const juce::String& address);

    Action action = Action::ignore;

    /** The address of downloadCsd and openUrl, or the UI JSON of saveUi. */
    juce::String argument;

    /** The channel and its value for setChannel. */
    juce::String channel;
    double value = 0.0;
};
