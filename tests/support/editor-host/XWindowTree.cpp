/*
 * Walks the X window tree recursively into text lines, starting with the given window itself at
 * depth 0.
 */
#include "XWindowTree.h"

#include <X11/Xlib.h>

namespace
{
void describe (Display* display, Window window, int depth, juce::StringArray& lines)
{
    XWindowAttributes attributes {};

    // A zero status leaves out this window and its whole subtree.
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return;

    // IsViewable also requires every ancestor to be mapped, so a mapped child of an unmapped
    // parent is listed as "hidden".
    lines.add ("x-window " + juce::String (depth) + " " + juce::String (attributes.x) + " "
               + juce::String (attributes.y) + " " + juce::String (attributes.width) + " "
               + juce::String (attributes.height) + " "
               + (attributes.map_state == IsViewable ? "viewable" : "hidden"));

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return;

    // Xlib returns siblings in stacking order, bottommost first, so the lines follow that order
    // too.
    for (unsigned int i = 0; i < numChildren; ++i)
        describe (display, children[i], depth + 1, lines);

    if (children != nullptr)
        XFree (children);
}
} // namespace

juce::StringArray describeXWindowTree (unsigned long window)
{
    // A connection of its own, so the host's JUCE display state is left alone.
    juce::StringArray lines;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return { "error no X display" };

    XSync (display, False);
    describe (display, (Window) window, 0, lines);
    XCloseDisplay (display);
    return lines;
}
