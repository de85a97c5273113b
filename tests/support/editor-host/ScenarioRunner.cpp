/*
 * Plays a list of text steps against the plug-in from a timer on the message thread and prints
 * what happened as lines on standard output. A poll runs the current step once; a step that
 * reports waiting is run again from its start at the next poll, so what it must remember lives in
 * members. Waiting this way leaves the message loop free for the editor to work. The first
 * failure, or the end of the list, closes everything in order and passes an exit code to the
 * callback.
 */
#include "ScenarioRunner.h"

#include "PluginUnderTest.h"
#include "ProcessTree.h"
#include "XWindowTree.h"

#include <cmath>
#include <cstdio>
#include <iostream>

namespace
{
// Generous: a wait ends as soon as its condition holds; this only bounds a step that never will.
constexpr juce::uint32 waitDeadlineMs = 30000;
constexpr int pollIntervalMs = 20;
// Used for prepareToPlay and for each audio buffer, so the plug-in is not handed a block longer
// than it was prepared for.
constexpr int blockSize = 512;
constexpr float sampleTolerance = 1.0e-6f;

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
} // namespace

ScenarioRunner::ScenarioRunner (juce::StringArray stepsToRun, ServerLog log, std::function<void (int)> whenFinished)
    : steps (std::move (stepsToRun)), serverLog (std::move (log)), onFinished (std::move (whenFinished))
{
}

// The window holds a plain pointer to the editor and the editor refers to the processor, so they
// go in that order. The timer stops first so that no step can run on half-destroyed members.
ScenarioRunner::~ScenarioRunner()
{
    stopTimer();
    window.reset();
    editor.reset();
    plugin.reset();
}

// Returns at once: the first step runs at the first timer tick. The clock is set here because
// waitFor measures its deadline from it.
void ScenarioRunner::start()
{
    stepStartedAt = juce::Time::getMillisecondCounter();
    startTimer (pollIntervalMs);
}

void ScenarioRunner::print (const juce::String& line)
{
    // std::endl flushes, so a reader on the other end of a pipe sees the line while the run is
    // still going.
    std::cout << line << std::endl;
}

void ScenarioRunner::timerCallback()
{
    if (finished)
        return;

    // An empty list also ends here, with exit code 0 at the first tick.
    if (currentStep >= steps.size())
    {
        finish (0);
        return;
    }

    const auto& step = steps[currentStep];
    // Splits at the first colon only, so "wait-request:/page:2" gives the name "wait-request" and
    // the argument "/page:2". A step without a colon is all name and has an empty argument.
    const auto name = step.upToFirstOccurrenceOf (":", false, false);
    const auto argument = step.fromFirstOccurrenceOf (":", false, false);
    const auto outcome = runStep (name, argument);

    if (outcome == Outcome::failed)
    {
        finish (1);
        return;
    }

    // Only a finished step moves the list on. The deadline and the per-step counters restart with
    // it; -1 means that no report count has been taken yet, since 0 is a valid count.
    if (outcome == Outcome::done)
    {
        ++currentStep;
        stepStartedAt = juce::Time::getMillisecondCounter();
        reportsAtStepStart = -1;
        blocksThisStep = 0;
    }
}

// Common end of good and failed runs. The "exit" line is printed after the plug-in is gone, so
// output from its teardown comes before it.
void ScenarioRunner::finish (int exitCode)
{
    finished = true;
    stopTimer();

    if (clipboardTool != nullptr)
        clipboardTool->kill();

    // Taking the clipboard ends the xclip that serves this run's last text, so that text neither
    // outlives the run nor reaches the next one.
    if (clipboardWritten)
        juce::SystemClipboard::copyTextToClipboard ({});

    // Editor first, as a host does: the view goes before the instance it shows.
    window.reset();
    editor.reset();
    plugin.reset();
    print ("exit " + juce::String (exitCode));
    // Comes last because the callback may start shutting the application down; no member is used
    // after it.
    onFinished (exitCode);
}

ScenarioRunner::Outcome ScenarioRunner::fail (const juce::String& message)
{
    print ("error " + message);
    return Outcome::failed;
}

// Does not block: it reports waiting and relies on the next poll to test the condition again. The
// condition is looked at before the deadline, so one that comes true late still counts as done.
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
    // Steps make the instance on demand, so a scenario need not begin with "create", and the next
    // such step after "release" gets a fresh one. "children" and the clipboard steps are left out
    // because they work without a plug-in, so a check for leftover processes does not start a new
    // instance.
    if (name != "create" && name != "children" && ! name.startsWith ("clip") && plugin == nullptr)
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
        // Splits at the last colon, so a path may hold colons itself: "/a:b:2" means path "/a:b"
        // and count 2.
        const auto path = argument.upToLastOccurrenceOf (":", false, false);
        const auto count = argument.fromLastOccurrenceOf (":", false, false).getIntValue();
        return waitFor (serverLog.countRequests (path) >= count, "request " + path + " x" + juce::String (count));
    }
    if (name == "wait-report")
    {
        const auto call = argument.upToFirstOccurrenceOf (":", false, false);
        // A missing count reads as 0 and is raised to 1, so "wait-report:ready" waits for one
        // report and "wait-report:ready:3" for three.
        const auto count = juce::jmax (1, argument.fromFirstOccurrenceOf (":", false, false).getIntValue());
        return waitFor (serverLog.countPageReports (call) >= count, "report " + call + " x" + juce::String (count));
    }
    if (name == "wait-ticks")      return waitForTicks (argument.getIntValue());
    if (name == "automate")        return automate (argument);
    if (name == "process-until")   return processUntil (argument);
    if (name == "wait-parameter-name") return waitForParameterName (argument);
    if (name == "parameter-names") return describeParameterNames();
    if (name == "clip-served")     return serveClipboard (argument);
    if (name == "server-release")
    {
        if (! serverLog.releaseHold (argument))
            return fail ("server-release: cannot write the release marker");

        print ("server-released " + argument);
        return Outcome::done;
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

    // The bus layout has to be settled before prepareToPlay, and the channel counts printed below
    // are those with all buses enabled.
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

    // Wall-clock times on both sides of the editor's construction, so the output can be compared
    // with times logged by another process.
    const auto before = juce::Time::currentTimeMillis();
    // The caller owns the editor that createEditorIfNeeded returns, hence the reset into an owning
    // pointer.
    editor.reset (plugin->createEditorIfNeeded());
    const auto after = juce::Time::currentTimeMillis();

    if (editor == nullptr)
        return fail ("open: the plug-in gave no editor");

    window = std::make_unique<EditorWindow>();
    // The window only borrows the editor, which stays owned by this class and must outlive it; the
    // true makes the window take the editor's size.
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

    // The window still points at the editor, so it has to go first.
    window.reset();
    editor.reset();
    print ("editor-closed");
    return Outcome::done;
}

void ScenarioRunner::processOneBlock (juce::AudioBuffer<float>& buffer, float inputValue)
{
    // Every input sample holds the value.
    juce::MidiBuffer midi;
    // The plug-in works in place, so a reused buffer still holds the previous output. Clearing it
    // leaves channels beyond the inputs silent.
    buffer.clear();

    for (int channel = 0; channel < plugin->getTotalNumInputChannels(); ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), inputValue, blockSize);

    plugin->processBlock (buffer, midi);
}

// Gives one number per output channel with six decimals, taken from the end of the block, where a
// change made during the block has had the most time to take effect.
juce::String ScenarioRunner::describeLastSamples (const juce::AudioBuffer<float>& buffer) const
{
    juce::StringArray lastSamples;

    for (int channel = 0; channel < plugin->getTotalNumOutputChannels(); ++channel)
        lastSamples.add (juce::String (buffer.getSample (channel, blockSize - 1), 6));

    return lastSamples.joinIntoString (" ");
}

ScenarioRunner::Outcome ScenarioRunner::processBlocks (const juce::String& argument)
{
    // process:<blocks>:<input value>
    const auto blocks = juce::jmax (1, argument.upToFirstOccurrenceOf (":", false, false).getIntValue());
    // "process:3:0.5" runs three blocks of 0.5. With nothing after the name it is one block of
    // silence, as the count is raised to 1 and a missing value reads as 0.
    const auto inputValue = (float) argument.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    // One buffer carries both input and output, so it needs the larger count: 1 in and 2 out take
    // two channels.
    const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (int block = 0; block < blocks; ++block)
        processOneBlock (buffer, inputValue);

    print ("processed " + juce::String (blocks) + " " + describeLastSamples (buffer));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::processUntil (const juce::String& argument)
{
    // process-until:<input value>:<output 1>,<output 2>,...: one block a poll, so a message the
    // editor is about to act on gets its tick; done once each output's last sample is the expected one.
    const auto inputValue = (float) argument.upToFirstOccurrenceOf (":", false, false).getDoubleValue();
    const auto expectedText = argument.fromFirstOccurrenceOf (":", false, false);
    const auto expected = juce::StringArray::fromTokens (expectedText, ",", {});
    const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    processOneBlock (buffer, inputValue);
    // Counts across polls, because each poll enters this method anew with a fresh buffer.
    ++blocksThisStep;

    // A list whose length differs from the number of outputs cannot match, so such a step runs
    // until the deadline. For "process-until:1:0.5,-0.5" the plug-in must have exactly two
    // outputs.
    bool reached = expected.size() == plugin->getTotalNumOutputChannels();

    for (int channel = 0; reached && channel < expected.size(); ++channel)
        reached = std::abs (buffer.getSample (channel, blockSize - 1) - (float) expected[channel].getDoubleValue()) < sampleTolerance;

    if (reached)
        print ("processed-until " + juce::String (blocksThisStep) + " " + describeLastSamples (buffer));

    return waitFor (reached, "output " + expectedText);
}

ScenarioRunner::Outcome ScenarioRunner::automate (const juce::String& argument)
{
    // automate:<parameter index>:<v1>,<v2>,...: the host moves the parameter to each normalised
    // value in turn and runs one block after each move, as a host plays back automation.
    const auto index = argument.upToFirstOccurrenceOf (":", false, false).getIntValue();
    const auto values = juce::StringArray::fromTokens (argument.fromFirstOccurrenceOf (":", false, false), ",", {});
    // The JUCE array gives nullptr for an index out of range, which the check below turns into a
    // failed step.
    auto* parameter = plugin->getParameters()[index];

    if (parameter == nullptr)
        return fail ("automate: no parameter " + juce::String (index));

    const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (const auto& value : values)
    {
        // setValue changes the parameter without notifying listeners, as a host does for its own
        // moves.
        parameter->setValue ((float) value.getDoubleValue());
        // The buffer is reused, so the line printed after the loop shows the outcome of the last
        // value only.
        processOneBlock (buffer, 1.0f);
    }

    print ("automated " + juce::String (values.size()) + " " + describeLastSamples (buffer));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::waitForTicks (int ticks)
{
    // Every editor tick ends with one levels call, so arriving level reports count ticks.
    const auto reports = serverLog.countPageReports ("updateMeters");

    // The first poll records the starting count and later polls compare with it: from 12 reports,
    // 3 ticks are reached at 15. Reports from earlier steps therefore do not count.
    if (reportsAtStepStart < 0)
        reportsAtStepStart = reports;

    return waitFor (reports >= reportsAtStepStart + ticks, juce::String (ticks) + " ticks");
}

ScenarioRunner::Outcome ScenarioRunner::waitForParameterName (const juce::String& argument)
{
    // wait-parameter-name:<index>:<name>: the host learns of new names asynchronously.
    const auto index = argument.upToFirstOccurrenceOf (":", false, false).getIntValue();
    // Everything after the first colon is the name, so it may contain colons.
    const auto expected = argument.fromFirstOccurrenceOf (":", false, false);
    auto* parameter = plugin->getParameters()[index];

    if (parameter == nullptr)
        return fail ("wait-parameter-name: no parameter " + juce::String (index));

    // The limit of 1024 characters keeps a name from being cut short before it is compared.
    return waitFor (parameter->getName (1024) == expected, "parameter " + juce::String (index) + " named " + expected);
}

ScenarioRunner::Outcome ScenarioRunner::describeParameterNames()
{
    juce::Array<juce::var> names;

    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (1024));

    // JSON on one line keeps names with blanks, quotes or line breaks apart and readable by a
    // parser.
    print ("parameter-names " + juce::JSON::toString (juce::var (names), true));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::saveState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    // This is JUCE's own text form, with the byte count in front, and restoreState reads the same
    // form; ordinary Base64 from another tool does not fit it.
    print ("state " + state.toBase64Encoding());
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::restoreState (const juce::String& base64)
{
    juce::MemoryBlock state;

    // A text that cannot be decoded ends the step before the plug-in's state is touched.
    if (! state.fromBase64Encoding (base64))
        return fail ("state-restore: not a state text");

    plugin->setStateInformation (state.getData(), (int) state.getSize());
    print ("state-restored " + juce::String ((int) state.getSize()));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::writeClipboard (const juce::String& text)
{
    // As the page does it; xclip keeps serving the text until another client takes the clipboard.
    // It must not hold this process's output open, or the test would wait for it to end.
    auto* pipe = popen ("env -u VORLITH_TEST_RUN xclip -selection clipboard -i >/dev/null 2>&1", "w");

    if (pipe == nullptr)
        return fail ("clip: xclip did not start");

    const auto utf8 = text.toStdString();
    fwrite (utf8.data(), 1, utf8.size(), pipe);

    // pclose closes the pipe, which ends xclip's input, and then waits for the command, so a
    // non-zero status is known before success is reported.
    if (pclose (pipe) != 0)
        return fail ("clip: xclip failed");

    // Tells finish that the clipboard has to be taken back at the end of the run.
    clipboardWritten = true;
    print ("clipboard-written " + juce::JSON::toString (text, true));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::serveClipboard (const juce::String& argument)
{
    // clip-served:<reads>:<text>: xclip serves the text to exactly that many requests and then
    // leaves the clipboard without owner; each editor tick reads it once, so when xclip has ended
    // that many ticks have seen the text (and acted on it: they run on this thread). With 0 reads
    // xclip serves until another client takes the clipboard, as the plug-in does when it clears it.
    if (clipboardTool == nullptr)
    {
        // The first colon ends the count, so "2:a:b" serves the text "a:b" twice. This part runs
        // only on the step's first poll; later polls find the tool already there.
        const auto reads = argument.upToFirstOccurrenceOf (":", false, false);
        // No byte-order mark and no changed line endings, so xclip serves the very bytes of the
        // step's text.
        servedText.getFile().replaceWithText (argument.fromFirstOccurrenceOf (":", false, false), false, false, nullptr);
        clipboardTool = std::make_unique<juce::ChildProcess>();

        // With -quiet xclip stays in the foreground, so the child process lives until the reads
        // have been served. Without it xclip would go to the background and isRunning would turn
        // false too early.
        if (! clipboardTool->start (juce::StringArray { "xclip", "-selection", "clipboard", "-i", "-quiet",
                                                        "-loops", reads, servedText.getFile().getFullPathName() },
                                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            clipboardTool.reset();
            return fail ("clip-served: xclip did not start");
        }

        clipboardWritten = true;
    }

    if (clipboardTool->isRunning())
    {
        // The false makes this a pure deadline check: the outcome is waiting or failed, but not
        // done.
        const auto outcome = waitFor (false, "clipboard reads");

        if (outcome == Outcome::failed)
        {
            // After a timeout xclip would otherwise go on running and holding the clipboard.
            clipboardTool->kill();
            clipboardTool.reset();
        }

        return outcome;
    }

    // The clipboard steps share this member and take an empty one as the sign to start a new
    // process, so it has to be cleared on success too.
    clipboardTool.reset();
    print ("clipboard-served " + juce::JSON::toString (argument.fromFirstOccurrenceOf (":", false, false), true));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::readClipboard()
{
    // Once the plug-in has cleared the clipboard it owns it, and only this thread answers for it:
    // xclip runs on its own while the message loop goes on.
    if (clipboardTool == nullptr)
    {
        clipboardTool = std::make_unique<juce::ChildProcess>();

        if (! clipboardTool->start (juce::StringArray { "xclip", "-selection", "clipboard", "-o" },
                                    juce::ChildProcess::wantStdOut))
        {
            clipboardTool.reset();
            return fail ("clip-read: xclip did not start");
        }
    }

    if (clipboardTool->isRunning())
    {
        const auto outcome = waitFor (false, "clipboard text");

        if (outcome == Outcome::failed)
        {
            clipboardTool->kill();
            clipboardTool.reset();
        }

        return outcome;
    }

    // Read only once xclip has ended, so the call does not hold up the message thread waiting for
    // more output.
    const auto text = clipboardTool->readAllProcessOutput();
    clipboardTool.reset();
    print ("clipboard " + juce::JSON::toString (text, true));
    return Outcome::done;
}

ScenarioRunner::Outcome ScenarioRunner::inspect (const juce::String& what)
{
    if (editor == nullptr)
        return fail ("inspect: no editor is open");

    // The namespace is needed because this method has the same name and would hide the free
    // function.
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

    // Under X11 the native handle is a window ID carried in a pointer, so it is turned back into a
    // number for the tree walk.
    const auto handle = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();

    for (const auto& line : describeXWindowTree (handle))
        print (line);

    return Outcome::done;
}

// Does not use waitFor because a timeout here is a result and not a failure: whatever is left
// after the deadline is printed and the run goes on. Two leftovers read "child-processes 2 10 a;11
// b", and none gives "child-processes 0".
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
