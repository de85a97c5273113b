#include "ScenarioRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A GUI application, as a DAW is: JUCE installs its X error handlers only for applications, and
    without them a fresh X server ends the process while the editor's window is being made.

    Usage: <host> [--server-log FILE] STEP...   (the steps are listed in tests/support/README.md)
*/
class EditorHostApplication final : public juce::JUCEApplication
{
public:
    EditorHostApplication() = default;

    const juce::String getApplicationName() override    { return "Vorlith editor host"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        auto arguments = getCommandLineParameterArray();
        juce::File logFile;
        const auto logOption = arguments.indexOf ("--server-log");

        if (logOption >= 0)
        {
            logFile = juce::File (arguments[logOption + 1]);
            arguments.removeRange (logOption, 2);
        }

        runner = std::make_unique<ScenarioRunner> (arguments, ServerLog (logFile), [this] (int exitCode)
        {
            setApplicationReturnValue (exitCode);
            quit();
        });
        runner->start();
    }

    void shutdown() override
    {
        runner.reset();
    }

    void systemRequestedQuit() override
    {
        quit();
    }

private:
    std::unique_ptr<ScenarioRunner> runner;
};

START_JUCE_APPLICATION (EditorHostApplication)
