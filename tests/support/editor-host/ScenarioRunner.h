#pragma once

#include "ServerLog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** Runs the steps given on the command line one after another on the message thread and prints
    what it finds as lines on stdout. A step that waits is polled by a timer until its condition
    holds, so the plug-in's own timers, the browser and the network keep running meanwhile.
*/
class ScenarioRunner final : private juce::Timer
{
public:
    ScenarioRunner (juce::StringArray steps, ServerLog serverLog, std::function<void (int)> onFinished);
    ~ScenarioRunner() override;

    void start();

private:
    enum class Outcome { done, waiting, failed };

    void timerCallback() override;
    Outcome runStep (const juce::String& name, const juce::String& argument);
    Outcome fail (const juce::String& message);
    void finish (int exitCode);

    Outcome createInstance();
    Outcome openEditor();
    Outcome closeEditor();
    Outcome waitFor (bool conditionHolds, const juce::String& what);
    Outcome processBlocks (const juce::String& argument);
    Outcome saveState();
    Outcome restoreState (const juce::String& base64);
    Outcome writeClipboard (const juce::String& text);
    Outcome serveClipboard (const juce::String& argument);
    Outcome readClipboard();
    Outcome automate (const juce::String& argument);
    Outcome processUntil (const juce::String& argument);
    Outcome waitForTicks (int ticks);
    Outcome waitForParameterName (const juce::String& argument);
    Outcome describeParameterNames();
    void processOneBlock (juce::AudioBuffer<float>& buffer, float inputValue);
    juce::String describeLastSamples (const juce::AudioBuffer<float>& buffer) const;
    Outcome inspect (const juce::String& what);
    Outcome describeWindows();
    Outcome waitForNoChildren();

    static void print (const juce::String& line);

    juce::StringArray steps;
    ServerLog serverLog;
    std::function<void (int)> onFinished;
    int currentStep = 0;
    juce::uint32 stepStartedAt = 0;
    bool finished = false;
    int reportsAtStepStart = -1;
    int blocksThisStep = 0;
    bool clipboardWritten = false;
    std::unique_ptr<juce::ChildProcess> clipboardTool;
    juce::TemporaryFile servedText;

    std::unique_ptr<juce::AudioProcessor> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScenarioRunner)
};
