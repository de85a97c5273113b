#include "VorlithAudioProcessorEditor.h"

#include "processor/DebugLog.h"

#ifndef VORLITH_DEFAULT_PAGE_HOST
 #define VORLITH_DEFAULT_PAGE_HOST "www.quellmark.com"
#endif

VorlithAudioProcessorEditor::VorlithAudioProcessorEditor (VorlithAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner)
{
    setSize (editorWidth, editorHeight);
    setWantsKeyboardFocus (true);

    const auto userDataFolder = getCacheFolder();
    const auto loaderLocation = processor.getBaseDirectory().getChildFile ("WebView2Loader.dll");

    const auto options = juce::WebBrowserComponent::Options()
                             .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                             .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2()
                                                          .withDLLLocation (loaderLocation)
                                                          .withUserDataFolder (userDataFolder));

    webView = std::make_unique<juce::WebBrowserComponent> (options);
    addAndMakeVisible (*webView);
    webView->setBounds (0, 0, editorWidth, editorHeight);

    webView->goToURL (composePageAddress (getPageHost(), processor.getInstanceId(),
                                          juce::Time::currentTimeMillis()));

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

juce::String VorlithAudioProcessorEditor::composePageAddress (const juce::String& pageHost, const juce::Uuid& instance,
                                                              juce::int64 millisecondsSinceEpoch)
{
    return "https://" + pageHost + "/host-ui/?t=" + juce::String (millisecondsSinceEpoch)
         + "&uid=" + instance.toString() + "&v=" + JucePlugin_VersionString;
}

juce::String VorlithAudioProcessorEditor::getPageHost()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("VORLITH_PAGE_HOST", {});
    return overridden.isNotEmpty() ? overridden : juce::String (VORLITH_DEFAULT_PAGE_HOST);
}

void VorlithAudioProcessorEditor::timerCallback()
{
}
