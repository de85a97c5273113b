#pragma once

#include "processor/VorlithAudioProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The plug-in window: a web page fills it, and a 50 ms timer carries the page's traffic. */
class VorlithAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer
{
public:
    explicit VorlithAudioProcessorEditor (VorlithAudioProcessor& owner);
    ~VorlithAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** The page's address for a page host, an instance and a moment in milliseconds since the epoch. */
    static juce::String composePageAddress (const juce::String& pageHost, const juce::Uuid& instance,
                                            juce::int64 millisecondsSinceEpoch);

    /** The page host: the build's setting unless VORLITH_PAGE_HOST is set in the environment. */
    static juce::String getPageHost();

    static constexpr int editorWidth = 990;
    static constexpr int editorHeight = 550;
    static constexpr int timerIntervalMs = 50;
    static constexpr int maxKnobCallsPerTick = 50;

    juce::WebBrowserComponent* getWebView() const noexcept { return webView.get(); }

private:
    void timerCallback() override;
    void sendSession();
    void drainKnobChanges();
    void readClipboardMessage();
    void sendToPage (const juce::String& script);

    VorlithAudioProcessor& processor;
    std::unique_ptr<juce::WebBrowserComponent> webView;
    juce::String lastClipboardText;
    bool sessionSent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlithAudioProcessorEditor)
};
