#pragma once

#include <juce_core/juce_core.h>

/** The test server's request log (one JSON object a line), read afresh on every question. */
class ServerLog
{
public:
    explicit ServerLog (juce::File logFile) : file (std::move (logFile)) {}

    /** Requests whose path is exactly the given one. */
    int countRequests (const juce::String& path) const;

    /** Calls that the fixture page reported with the given name ("loaded", "updateMeters", ...). */
    int countPageReports (const juce::String& call) const;

    bool isAvailable() const   { return file.existsAsFile(); }

    /** Lets the server answer the requests it holds under /hold/<name>/ (it looks beside its log). */
    bool releaseHold (const juce::String& name) const
    {
        return file.getSiblingFile ("release-" + name).create().wasOk();
    }

private:
    juce::Array<juce::var> readEntries() const;

    juce::File file;
};
