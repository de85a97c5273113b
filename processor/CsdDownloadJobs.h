#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** The record of a processor's running CSD downloads, so that none outlives the processor.

    Each job registers before its thread starts and ends itself; stop() cancels every job, breaks off
    the transfers in progress and returns only once the last job has ended.
*/
class CsdDownloadJobs
{
public:
    using JobId = int;

    CsdDownloadJobs() = default;
    ~CsdDownloadJobs();

    /** A new job's id, or 0 once stop() has begun. */
    JobId registerJob();

    /** Called on the job's own thread, so stop() can wake the job where it waits for the message thread. */
    void attachThread (JobId id, juce::Thread* thread);

    /** Makes a transfer abandonable by stop(); false (and nothing attached) when the job is cancelled. */
    bool attachTransfer (JobId id, juce::WebInputStream* transfer);
    void detachTransfer (JobId id);

    bool isCancelled (JobId id) const;

    /** The job's last touch of this record. */
    void endJob (JobId id);

    /** Cancels all jobs, abandons their transfers and waits until none runs; later jobs never start. */
    void stop();

    int getNumRunning() const;

private:
    struct Entry
    {
        bool cancelled = false;
        juce::WebInputStream* transfer = nullptr;
        juce::Thread* thread = nullptr;
    };

    juce::CriticalSection lock;
    std::map<JobId, Entry> running;
    JobId lastId = 0;
    bool closing = false;
    juce::WaitableEvent allEnded { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CsdDownloadJobs)
};
