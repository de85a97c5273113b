/*
 * Makes the plug-in from the factory linked into this program and answers questions about its
 * editor that need the concrete classes. A request name picks one probe, which drives or reads the
 * editor directly and returns text lines that open with a keyword. An unknown name, or an object
 * of another class, gives an empty array, which the scenario runner reports as a failed step.
 */
#include "PluginUnderTest.h"

#include "editor/VorlithAudioProcessorEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace PluginUnderTest
{
namespace
{
// Calls keyPressed directly, so neither keyboard focus nor a window event takes part. The 8 keys
// under 5 modifier sets give 40 entries such as "space/none=0", where 1 means the editor said it
// consumed the key.
juce::String describeKeys (VorlithAudioProcessorEditor& editor)
{
    struct NamedKey { const char* name; int code; };
    const NamedKey keys[] = { { "space", juce::KeyPress::spaceKey },   { "return", juce::KeyPress::returnKey },
                              { "escape", juce::KeyPress::escapeKey }, { "tab", juce::KeyPress::tabKey },
                              { "a", 'a' },                            { "A", 'A' },
                              { "z", 'z' },                            { "0", '0' } };

    struct NamedModifier { const char* name; int flags; };
    const NamedModifier modifiers[] = { { "none", 0 },
                                        { "shift", juce::ModifierKeys::shiftModifier },
                                        { "ctrl", juce::ModifierKeys::ctrlModifier },
                                        { "alt", juce::ModifierKeys::altModifier },
                                        { "ctrl+shift+alt", juce::ModifierKeys::shiftModifier
                                                             | juce::ModifierKeys::ctrlModifier
                                                             | juce::ModifierKeys::altModifier } };

    juce::StringArray results;

    for (const auto& key : keys)
        for (const auto& modifier : modifiers)
        {
            const juce::KeyPress press (key.code, juce::ModifierKeys (modifier.flags), 0);
            results.add (juce::String (key.name) + "/" + modifier.name + "="
                         + (editor.keyPressed (press) ? "1" : "0"));
        }

    return "keys " + results.joinIntoString (" ");
}

juce::String describePaint (VorlithAudioProcessorEditor& editor)
{
    // The editor's own painting, without the browser child that covers it on screen; the image
    // starts transparent, so anything left unpainted shows up as 00000000.
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        // The inner scope destroys the Graphics before the pixels are read, so the drawing is
        // complete by then.
        juce::Graphics g (image);
        editor.paint (g);
    }
    // Keeps each colour once and in ascending order, so the result does not depend on where a
    // colour was met.
    juce::SortedSet<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.add (image.getPixelAt (x, y).getARGB());

    juce::StringArray texts;

    // Widening to 64 bits keeps a colour with high alpha positive, and the padding turns a plain
    // "0" into "00000000".
    for (const auto colour : colours)
        texts.add (juce::String::toHexString ((juce::int64) colour).paddedLeft ('0', 8));

    return "paint " + juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()) + " "
         + texts.joinIntoString (",");
}
} // namespace

std::unique_ptr<juce::AudioProcessor> create (juce::String&)
{
    // The factory hands over a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

juce::StringArray inspect (const juce::String& what, juce::AudioProcessor& processor,
                           juce::AudioProcessorEditor& editor)
{
    auto* vorlithEditor = dynamic_cast<VorlithAudioProcessorEditor*> (&editor);
    auto* vorlith = dynamic_cast<VorlithAudioProcessor*> (&processor);

    if (vorlithEditor == nullptr || vorlith == nullptr)
        return {};

    if (what == "keys")
        return { describeKeys (*vorlithEditor) };

    if (what == "paint")
        return { describePaint (*vorlithEditor) };

    if (what == "webview-bounds")
    {
        auto* webView = vorlithEditor->getWebView();

        if (webView == nullptr)
            return { "webview-bounds none" };

        const auto bounds = webView->getBounds();
        // Child 0 is the rearmost in JUCE's z-order, so the second line also tells whether the
        // browser lies beneath any other children.
        return { "webview-bounds " + juce::String (bounds.getX()) + " " + juce::String (bounds.getY()) + " "
                     + juce::String (bounds.getWidth()) + " " + juce::String (bounds.getHeight()),
                 "webview-children " + juce::String (vorlithEditor->getNumChildComponents()) + " "
                     + (vorlithEditor->getChildComponent (0) == webView ? "webview" : "other") };
    }

    if (what == "uid")
        return { "uid " + vorlith->getInstanceId().toString() };

    return {};
}
} // namespace PluginUnderTest
