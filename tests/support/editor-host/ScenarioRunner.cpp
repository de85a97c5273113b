#include "ScenarioRunner.h"

#include "PluginUnderTest.h"
#include "ProcessTree.h"
#include "XWindowTree.h"

#include <cstdio>
#include <iostream>

namespace
{
// Generous: a wait ends as soon as its condition holds; this only bounds a step that never will.
constexpr juce::uint32 waitDeadlineMs = 30000;
constexpr int pollIntervalMs = 20;
constexpr int blockSize = 512;

class EditorWindow final : public juce::DocumentWindow
{
public:
    EditorWindow()
        : juce::DocumentWindow ("Vorlith editor host", juce::Colours::darkgrey, 0, true)
    {
        setUsingNativeTitleBar (true);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindow)
};

juce::String runAndCapture (const juce::String& command)
{
    juce::String output;

    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char buffer[4096];
        size_t read = 0;

        while ((read = fread (buffer, 1, sizeof (buffer), pipe)) > 0)
            output += juce::String::fromUTF8 (buffer, (int) read);

        pclose (pipe);
    }

    return output;
}
} // namespace

ScenarioRunner::ScenarioRunner (juce::StringArray stepsToRun, ServerLog log, std::function<void (int)> whenFinished)
    : steps (std::move (stepsToRun)), serverLog (std::move (log)), onFinished (std::move (whenFinished))
{
}

ScenarioRunner::~ScenarioRunner()
{
    stopTimer();
    window.reset();
    editor.reset();
    plugin.reset();
}

void ScenarioRunner::start()
{
    stepStartedAt = juce::Time::getMillisecondCounter();
    startTimer (pollIntervalMs);
}

void ScenarioRunner::print (const juce::String& line)
{
    std::cout << line << std::endl;
}

void ScenarioRunner::timerCallback()
{
    if (finished)
        return;

    if (currentStep >= steps.size())
    {
        finish (0);
        return;
    }

    const auto& step = steps[currentStep];
    const auto name = step.upToFirstOccurrenceOf (":", false, false);
    const auto argument = step.fromFirstOccurrenceOf (":", false, false);
    const auto outcome = runStep (name, argument);

    if (outcome == Outcome::failed)
    {
        finish (1);
        return;
    }

    if (outcome == Outcome::done)
    {
        ++currentStep;
        stepStartedAt = juce::Time::getMillisecondCounter();
    }
}

void ScenarioRunner::finish (int exitCode)
{
    finished = true;
    stopTimer();

    // Editor first, as a host does: the view goes before the instance it shows.
    window.reset();
    editor.reset();
    plugin.reset();
    print ("exit " + juce::String (exitCode));
    onFinished (exitCode);
}

ScenarioRunner::Outcome ScenarioRunner::fail (const juce::String& message)
{
    print ("error " + message);
    return Outcome::failed;
}

ScenarioRunner::Outcome ScenarioRunner::waitFor (bool conditionHolds, const juce::String& what)
{
    if (conditionHolds)
    {
        print ("waited " + what);
        return Outcome::done;
    }

    if (juce::Time::getMillisecondCounter() - stepStartedAt > waitDeadlineMs)
        return fail ("timeout waiting for " + what);

    return Outcome::waiting;
}

ScenarioRunner::Outcome ScenarioRunner::runStep (const juce::String& name, const juce::String& argument)
{
    if (name != "create" && name != "children" && name != "clip" && name != "clip-read" && plugin == nullptr)
        if (createInstance() == Outcome::failed)
            return Outcome::failed;

    if (name == "create")          return createInstance();
    if (name == "release")
    {
        window.reset();
        editor.reset();
        plugin.reset();
        print ("instance-released");
        return Outcome::done;
    }
    if (name == "open")            return openEditor();
    if (name == "close")           return closeEditor();
    if (name == "size")
    {
        if (editor == nullptr)
            return fail ("size: no editor is open");

        print ("editor-size " + juce::String (editor->getWidth()) + " " + juce::String (editor->getHeight()));
        print ("editor-resizable " + juce::String (editor->isResizable() ? "true" : "false"));
        return Outcome::done;
    }
    if (name == "wait-request")
    {
        const auto path = argument.upToLastOccurrenceOf (":", false, false);
        const auto count = argument.fromLastOccurrenceOf (":", false, false).getIntValue();
        return waitFor (serverLog.countRequests (path) >= count, "request " + path + " x" + juce::String (count));
    }
    if (name == "wait-report")
    {
        const auto call = argument.upToFirstOccurrenceOf (":", false, false);
        const auto count = juce::jmax (1, argument.fromFirstOccurrenceOf (":", false, false).getIntValue());
        return waitFor (serverLog.countPageReports (call) >= count, "report " + call + " x" + juce::String (count));
    }
    if (name == "process")         return processBlocks (argument);
    if (name == "state-save")      return saveState();
    if (name == "state-restore")   return restoreState (argument);
    if (name == "clip")            return writeClipboard (argument);
    if (name == "clip-read")       return readClipboard();
    if (name == "inspect")         return inspect (argument);
    if (name == "window-tree")     return describeWindows();
    if (name == "children")        return waitForNoChildren();

    return fail ("unknown step " + name);
}

ScenarioRunner::Outcome ScenarioRunner::createInstance()
{
    juce::String error;
    plugin = PluginUnderTest::create (error);

    if (plugin == nullptr)
        return fail ("the plug-in did not load: " + error);

    plugin->enableAllBuses();
    plugin->prepareToPlay (44100.0, blockSize);
    print ("instance-created " + juce::String (plugin->getTotalNumInputChannels()) + " "
           + juce::String (plugin->getTotalNumOutputChannels()));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::openEditor()
{
    if (editor != nullptr)
        return fail ("open: an editor is already open");

    const auto before = juce::Time::currentTimeMillis();
    editor.reset (plugin->createEditorIfNeeded());
    const auto after = juce::Time::currentTimeMillis();

    if (editor == nullptr)
        return fail ("open: the plug-in gave no editor");

    window = std::make_unique<EditorWindow>();
    window->setContentNonOwned (editor.get(), true);
    window->setTopLeftPosition (20, 20);
    window->setVisible (true);
    print ("editor-open " + juce::String (before) + " " + juce::String (after));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::closeEditor()
{
    if (editor == nullptr)
        return fail ("close: no editor is open");

    window.reset();
    editor.reset();
    print ("editor-closed");
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::processBlocks (const juce::String& argument)
{
    // process:<blocks>:<input value>: every input sample holds the value.
    const auto blocks = juce::jmax (1, argument.upToFirstOccurrenceOf (":", false, false).getIntValue());
    const auto inputValue = (float) argument.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();

        for (int channel = 0; channel < plugin->getTotalNumInputChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), inputValue, blockSize);

        plugin->processBlock (buffer, midi);
    }

    juce::StringArray lastSamples;

    for (int channel = 0; channel < plugin->getTotalNumOutputChannels(); ++channel)
        lastSamples.add (juce::String (buffer.getSample (channel, blockSize - 1), 6));

    print ("processed " + juce::String (blocks) + " " + lastSamples.joinIntoString (" "));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::saveState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    print ("state " + state.toBase64Encoding());
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::restoreState (const juce::String& base64)
{
    juce::MemoryBlock state;

    if (! state.fromBase64Encoding (base64))
        return fail ("state-restore: not a state text");

    plugin->setStateInformation (state.getData(), (int) state.getSize());
    print ("state-restored " + juce::String ((int) state.getSize()));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::writeClipboard (const juce::String& text)
{
    // As the page does it; xclip keeps serving the text until another client takes the clipboard.
    auto* pipe = popen ("env -u VORLITH_TEST_RUN xclip -selection clipboard -i", "w");

    if (pipe == nullptr)
        return fail ("clip: xclip did not start");

    const auto utf8 = text.toStdString();
    fwrite (utf8.data(), 1, utf8.size(), pipe);

    if (pclose (pipe) != 0)
        return fail ("clip: xclip failed");

    print ("clipboard-written " + juce::JSON::toString (text, true));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::readClipboard()
{
    const auto text = runAndCapture ("xclip -selection clipboard -o 2>/dev/null");
    print ("clipboard " + juce::JSON::toString (text, true));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::inspect (const juce::String& what)
{
    if (editor == nullptr)
        return fail ("inspect: no editor is open");

    const auto lines = PluginUnderTest::inspect (what, *plugin, *editor);

    if (lines.isEmpty())
        return fail ("inspect: this host cannot see " + what);

    for (const auto& line : lines)
        print (line);

    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::describeWindows()
{
    if (window == nullptr || window->getPeer() == nullptr)
        return fail ("window-tree: no editor window");

    const auto handle = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();

    for (const auto& line : describeXWindowTree (handle))
        print (line);

    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::waitForNoChildren()
{
    const auto children = findChildProcesses();
    const auto timedOut = juce::Time::getMillisecondCounter() - stepStartedAt > waitDeadlineMs;

    if (! children.isEmpty() && ! timedOut)
        return Outcome::waiting;

    print ("child-processes " + juce::String (children.size())
           + (children.isEmpty() ? juce::String() : " " + children.joinIntoString (";")));
    return Outcome::done;
}
