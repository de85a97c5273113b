#pragma once

#include <juce_core/juce_core.h>

/** The system clipboard as the page uses it: only what was copied counts, never a mere text selection.

    The framework's own read falls back to the X11 PRIMARY selection when the CLIPBOARD one is empty,
    which would let any highlighted text act as a page message.
*/
class ClipboardText
{
public:
    /** The text on the CLIPBOARD selection; empty when nobody owns it or it holds no text. Message thread only. */
    static juce::String read();

    /** Empties the clipboard, leaving an empty text on it. */
    static void clear();
};
