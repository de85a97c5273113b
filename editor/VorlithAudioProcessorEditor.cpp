/*
 * Shows the web page and relays between it and the processor, all from one timer. The page speaks
 * to the plug-in by putting texts on the clipboard, which each tick reads and turns into processor
 * calls. The other way, the tick composes scripts for the session, knob changes, compile status
 * and levels and has the web view run them. The sessionSent flag links the two directions: a
 * request from the page clears it, and the next tick sends the session again.
 */
#include "VorlithAudioProcessorEditor.h"

#include "processor/DebugLog.h"
#include "processor/PageHost.h"

#include "ClipboardText.h"
#include "PageCalls.h"
#include "PageMessage.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

VorlithAudioProcessorEditor::VorlithAudioProcessorEditor (VorlithAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner)
{
    // This calls resized() before the web view exists, which is why resized() tests for null.
    setSize (editorWidth, editorHeight);
    setWantsKeyboardFocus (true);

    const auto userDataFolder = getCacheFolder();
    const auto loaderLocation = processor.getBaseDirectory().getChildFile ("WebView2Loader.dll");

    // WebView2 is the Windows browser engine; its loader library is looked up in the processor's
    // base directory.
    const auto options = juce::WebBrowserComponent::Options()
                             .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                             .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2()
                                                          .withDLLLocation (loaderLocation)
                                                          .withUserDataFolder (userDataFolder));

    webView = std::make_unique<juce::WebBrowserComponent> (options);
    addAndMakeVisible (*webView);

   #if JUCE_LINUX
    // JUCE loads WebKitGTK into the host to probe it and unloads it when the module goes, while
    // WebKit's own threads still run there; pinning it keeps the host from crashing on unload.
    dlopen ("libwebkit2gtk-4.1.so", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
   #endif
    webView->setBounds (0, 0, editorWidth, editorHeight);

    webView->goToURL (composePageAddress (getPageHost(), processor.getInstanceId(),
                                          juce::Time::currentTimeMillis()));

    // The timer starts last, once the web view it serves exists.
    sessionSent = false;
    startTimer (timerIntervalMs);
}

VorlithAudioProcessorEditor::~VorlithAudioProcessorEditor()
{
    // No tick may run against a released web view.
    stopTimer();
    webView.reset();
}

void VorlithAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

bool VorlithAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Keep the host from turning the page's space and return into transport commands.
    const int code = key.getKeyCode();
    return code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey;
}

void VorlithAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (0, 0, getWidth(), getHeight());
}

// The time makes the address differ from one opening to the next, while the uid stays tied to the
// processor instance.
juce::String VorlithAudioProcessorEditor::composePageAddress (const juce::String& pageHost, const juce::Uuid& instance,
                                                              juce::int64 millisecondsSinceEpoch)
{
    return "https://" + pageHost + "/host-ui/?t=" + juce::String (millisecondsSinceEpoch)
         + "&uid=" + instance.toString() + "&v=" + JucePlugin_VersionString;
}

juce::String VorlithAudioProcessorEditor::getPageHost()
{
    return PageHost::get();
}

// The session goes out before the knob changes, so a change sent in the same tick reaches the page
// after the restore. The clipboard is read after both, so a resend request is answered one tick
// later, about 50 ms.
void VorlithAudioProcessorEditor::timerCallback()
{
    if (! sessionSent && webView != nullptr)
        sendSession();

    if (webView != nullptr)
        drainKnobChanges();

    readClipboardMessage();

    if (webView != nullptr)
    {
        juce::String message;
        bool success = false;

        if (processor.takeCompileStatus (message, success))
            sendToPage (PageCalls::statusCall (success, message));

        const float left = processor.getMeterLeft();
        const float right = processor.getMeterRight();
        // Levels are sent on every tick, whereas a status is sent only when the processor hands
        // one over.
        sendToPage (PageCalls::levelsCall (left, right));
    }
}

// The flag is set whether or not anything was sent, so the processor is not asked for the session
// on every tick.
void VorlithAudioProcessorEditor::sendSession()
{
    juce::String uiJson, channelValues;
    processor.getPageSession (uiJson, channelValues);

    // With nothing stored there is nothing to restore, and no retry until the page asks again.
    if (uiJson.isNotEmpty())
        sendToPage (PageCalls::restoreCall (uiJson, channelValues));

    sessionSent = true;
}

// The limit keeps a burst of automation from flooding one tick: 50 calls every 50 ms allow about
// 1000 a second. Changes beyond it are left for the next tick.
void VorlithAudioProcessorEditor::drainKnobChanges()
{
    for (int sent = 0; sent < maxKnobCallsPerTick; ++sent)
    {
        juce::String channel;
        float value = 0.0f;

        if (! processor.popAutomationChange (channel, value))
            return;

        sendToPage (PageCalls::knobCall (channel, value));
    }
}

// A text is acted on only when it differs from the one seen on the previous tick, so a message
// left on the clipboard takes effect once.
void VorlithAudioProcessorEditor::readClipboardMessage()
{
    const auto text = ClipboardText::read();

    if (text == lastClipboardText)
        return;

    lastClipboardText = text;
    const auto message = PageMessage::parse (text);

    switch (message.action)
    {
        case PageMessage::Action::stopEngine:
            processor.releaseEngine();
            // Clearing makes the next tick see an empty text and remember that, so the same
            // command can be recognised when the page sends it again.
            ClipboardText::clear();
            break;

        case PageMessage::Action::resendState:
            sessionSent = false;
            ClipboardText::clear();
            break;

        case PageMessage::Action::downloadCsd:
            processor.launchCsdDownload (message.argument);
            break;

        case PageMessage::Action::saveUi:
            processor.setUiJson (message.argument);
            break;

        case PageMessage::Action::openUrl:
            // Other schemes are not opened, but the message still counts as handled and is
            // cleared.
            if (PageMessage::isWebOrMailAddress (message.argument))
                juce::URL (message.argument).launchInDefaultBrowser();

            ClipboardText::clear();
            break;

        case PageMessage::Action::setChannel:
            processor.setChannelValue (message.channel, message.value);
            break;

        case PageMessage::Action::ignore:
            break;
    }
}

// Callers must have checked that the web view exists; timerCallback() does so before each path
// that leads here.
void VorlithAudioProcessorEditor::sendToPage (const juce::String& script)
{
    webView->evaluateJavascript (script);
}
