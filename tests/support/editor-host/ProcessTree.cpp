/*
 * Finds this process's live children by reading the parent ID in each numeric directory under
 * /proc; the result is a snapshot that may soon be out of date.
 */
#include "ProcessTree.h"

#include <unistd.h>

juce::StringArray findChildProcesses()
{
    const auto self = (int) getpid();
    juce::StringArray children;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*",
                                                             juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        if (! name.containsOnly ("0123456789"))
            continue;

        // /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold blanks, so read past its ')'.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", "");

        // For "42 (a b) S 7 ..." the fields start with "S" and "7". The size check drops a process
        // that ended before its stat was read; Z marks a zombie, which has already exited.
        if (fields.size() > 1 && fields[1].getIntValue() == self && fields[0] != "Z")
            children.add (name + " " + stat.fromFirstOccurrenceOf ("(", false, false)
                                            .upToLastOccurrenceOf (")", false, false));
    }

    return children;
}
