// The selection reader needs the framework's X11 window system, which it only declares on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ClipboardText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
extern ::Window juce_messageWindowHandle;
}

namespace
{
// Turns the selection owner's reply into text, going by the type the owner really delivered. Only
// 8-bit data marked as UTF-8 or as a plain X string counts; a failed read and every other type
// give an empty string.
juce::String readProperty (::Display* display, ::Window window, Atom property, Atom utf8String)
{
    // The length counts 32-bit units, so one read returns at most 400,000 bytes. Passing true asks
    // the server to delete the property after the read.
    juce::XWindowSystemUtilities::GetXProperty prop (display, window, property, 0L, 100000, true, AnyPropertyType);

    if (! prop.success || prop.actualFormat != 8)
        return {};

    if (prop.actualType == utf8String)
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (prop.data), static_cast<int> (prop.numItems));

    if (prop.actualType == XA_STRING)
        return juce::String (reinterpret_cast<const char*> (prop.data), prop.numItems);

    return {};
}

// Asks the owner to convert the selection into a property on the message window, then polls for
// its answer. True means the owner answered, even if the text read is empty; false means a refusal
// or a timeout.
bool requestSelection (::Display* display, Atom selection, Atom format, Atom utf8String, juce::String& result)
{
    auto* x11 = juce::X11Symbols::getInstance();
    const auto property = x11->xInternAtom (display, "VORLITH_SEL", false);
    const auto requestor = juce::juce_messageWindowHandle;

    x11->xConvertSelection (display, selection, format, property, requestor, CurrentTime);
    x11->xFlush (display);

    // Owners answer within a few milliseconds; a hung owner must not freeze the editor for long.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        XEvent event;

        if (x11->xCheckTypedWindowEvent (display, requestor, SelectionNotify, &event))
        {
            // An owner that cannot supply the format answers with no property, which ends the wait
            // at once.
            if (event.xselection.property != property)
                return false;

            result = readProperty (display, requestor, property, utf8String);
            return true;
        }

        // Fifty waits of 4 ms limit one request to about 200 ms.
        juce::Thread::sleep (4);
    }

    return false;
}
} // namespace

juce::String ClipboardText::read()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || ! windowSystem->isX11Available() || windowSystem->getDisplay() == nullptr)
        return {};

    auto* display = windowSystem->getDisplay();
    const auto& atoms = windowSystem->getAtoms();
    const auto owner = juce::X11Symbols::getInstance()->xGetSelectionOwner (display, atoms.clipboard);

    if (owner == None)
        return {};

    // A request to our own window would have to be answered by the thread that is waiting here, so
    // the local copy is read directly.
    if (owner == juce::juce_messageWindowHandle)
        return windowSystem->getLocalClipboardContent();

    juce::String text;

    // The plain string format is tried only after UTF-8 was refused or timed out, so a silent
    // owner costs both waits, about 400 ms.
    if (! requestSelection (display, atoms.clipboard, atoms.utf8String, atoms.utf8String, text))
        requestSelection (display, atoms.clipboard, XA_STRING, atoms.utf8String, text);

    return text;
}
#else
juce::String ClipboardText::read()
{
    return juce::SystemClipboard::getTextFromClipboard();
}
#endif

void ClipboardText::clear()
{
    juce::SystemClipboard::copyTextToClipboard ({});
}
