/*
 * Each count parses the whole log again, so entries written since the last call are included and a
 * log that can't be read counts as zero.
 */
#include "ServerLog.h"

juce::Array<juce::var> ServerLog::readEntries() const
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    juce::Array<juce::var> entries;

    for (const auto& line : lines)
        if (line.isNotEmpty())
            entries.add (juce::JSON::parse (line));

    return entries;
}

int ServerLog::countRequests (const juce::String& path) const
{
    int count = 0;

    for (const auto& entry : readEntries())
        if (entry["path"].toString() == path)
            ++count;

    return count;
}

int ServerLog::countPageReports (const juce::String& call) const
{
    int count = 0;

    // The body is a string that itself holds JSON, hence the second parse before "call" can be
    // compared.
    for (const auto& entry : readEntries())
        if (entry["path"].toString() == "/report"
            && juce::JSON::parse (entry["body"].toString())["call"].toString() == call)
            ++count;

    return count;
}
