/*
 * Tracks running downloads in a map from job id to cancel flag, thread and transfer, all guarded
 * by one lock. A job registers, attaches what can be interrupted and finally ends itself, while
 * stop() marks and interrupts the same entries and then waits. The stored pointers are borrowed,
 * so a transfer has to be detached before its stream is destroyed.
 */
#include "CsdDownloadJobs.h"

CsdDownloadJobs::~CsdDownloadJobs()
{
    stop();
}

CsdDownloadJobs::JobId CsdDownloadJobs::registerJob()
{
    const juce::ScopedLock hold (lock);

    if (closing)
        return 0;

    const auto id = ++lastId;
    running[id] = Entry {};
    return id;
}

void CsdDownloadJobs::attachThread (JobId id, juce::Thread* thread)
{
    const juce::ScopedLock hold (lock);
    const auto entry = running.find (id);

    if (entry == running.end())
        return;

    entry->second.thread = thread;

    // If stop() ran before this thread was attached, it had nothing to signal, so the exit request
    // is delivered here.
    if (entry->second.cancelled && thread != nullptr)
        thread->signalThreadShouldExit();
}

bool CsdDownloadJobs::attachTransfer (JobId id, juce::WebInputStream* transfer)
{
    const juce::ScopedLock hold (lock);
    const auto entry = running.find (id);

    if (entry == running.end() || entry->second.cancelled)
        return false;

    entry->second.transfer = transfer;
    return true;
}

void CsdDownloadJobs::detachTransfer (JobId id)
{
    const juce::ScopedLock hold (lock);
    const auto entry = running.find (id);

    if (entry != running.end())
        entry->second.transfer = nullptr;
}

bool CsdDownloadJobs::isCancelled (JobId id) const
{
    const juce::ScopedLock hold (lock);
    const auto entry = running.find (id);
    return entry == running.end() || entry->second.cancelled;
}

void CsdDownloadJobs::endJob (JobId id)
{
    bool lastWhileClosing = false;

    {
        const juce::ScopedLock hold (lock);
        running.erase (id);
        lastWhileClosing = closing && running.empty();
    }

    // Raised outside the lock: the waiter may destroy this record as soon as it wakes.
    if (lastWhileClosing)
        allEnded.signal();
}

void CsdDownloadJobs::stop()
{
    {
        const juce::ScopedLock hold (lock);

        if (closing && running.empty())
            return;

        closing = true;

        for (auto& [id, entry] : running)
        {
            entry.cancelled = true;

            // Holding the lock makes detachTransfer() wait, so a job cannot detach and destroy its
            // stream during cancel().
            if (entry.transfer != nullptr)
                entry.transfer->cancel();

            if (entry.thread != nullptr)
                entry.thread->signalThreadShouldExit();
        }

        // With no job left, endJob() would never raise the event and the wait below would not
        // return.
        if (running.empty())
            return;
    }

    allEnded.wait();
}

int CsdDownloadJobs::getNumRunning() const
{
    const juce::ScopedLock hold (lock);
    return static_cast<int> (running.size());
}
