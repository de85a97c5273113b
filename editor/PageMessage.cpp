/*
 * Sorts a clipboard text into one action for the editor, by comparing it with two whole words and
 * then with a few prefixes. What follows the prefix becomes the argument, or a channel and its
 * value, and a text that matches nothing becomes the ignore action.
 */
#include "PageMessage.h"

namespace
{
PageMessage makeMessage (PageMessage::Action action, const juce::String& argument = {})
{
    PageMessage message;
    message.action = action;
    message.argument = argument;
    return message;
}

// The caller must have matched the prefix first. Prefixes are plain ASCII, so their byte length
// equals the character count that substring() expects.
juce::String afterPrefix (const juce::String& text, const char* prefix)
{
    return text.substring (static_cast<int> (std::strlen (prefix)));
}
} // namespace

PageMessage PageMessage::parse (const juce::String& text)
{
    if (text == "VORL_STOP")
        return makeMessage (Action::stopEngine);

    if (text == "RESEND_STATE")
        return makeMessage (Action::resendState);

    if (text.startsWith ("VORL_DL|"))
    {
        const auto address = afterPrefix (text, "VORL_DL|");
        return address.isEmpty() ? makeMessage (Action::ignore) : makeMessage (Action::downloadCsd, address);
    }

    // Unlike the two address forms, an empty text is passed on here as an empty argument.
    if (text.startsWith ("SAVE_UI|"))
        return makeMessage (Action::saveUi, afterPrefix (text, "SAVE_UI|"));

    if (text.startsWith ("OPEN_URL|"))
    {
        const auto address = afterPrefix (text, "OPEN_URL|");
        return address.isEmpty() ? makeMessage (Action::ignore) : makeMessage (Action::openUrl, address);
    }

    if (text.startsWith ("PARAM|"))
    {
        const auto rest = afterPrefix (text, "PARAM|");
        // The first bar ends the channel name: PARAM|cutoff|0.5 gives channel cutoff and value
        // 0.5. Without a second bar the message is ignored.
        const int bar = rest.indexOfChar ('|');

        if (bar < 0)
            return makeMessage (Action::ignore);

        auto message = makeMessage (Action::setChannel);
        message.channel = rest.substring (0, bar);
        message.value = rest.substring (bar + 1).getDoubleValue();
        return message;
    }

    return makeMessage (Action::ignore);
}

// Everything before the first colon is taken as the scheme and compared without regard to case, so
// HTTPS passes and file does not.
bool PageMessage::isWebOrMailAddress (const juce::String& address)
{
    const int colon = address.indexOfChar (':');

    if (colon < 0)
        return address.containsChar ('@');

    const auto scheme = address.substring (0, colon);
    return scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https") || scheme.equalsIgnoreCase ("mailto");
}
