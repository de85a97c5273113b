/*
 * Checks how the download job registry behaves around a stop. Where a job is still running, stop
 * and endJob are called on different threads, because stop returns only after the running jobs
 * have ended.
 */
#include "processor/CsdDownloadJobs.h"

#include <gtest/gtest.h>

#include <atomic>

TEST (CsdDownloadJobs, StopWaitsUntilEveryRunningJobHasEnded)
{
    CsdDownloadJobs jobs;
    std::atomic<int> finishedWork { 0 };
    std::atomic<int> started { 0 };
    juce::WaitableEvent allStarted;

    constexpr int numJobs = 3;
    std::vector<std::unique_ptr<juce::Thread>> threads;

    for (int i = 0; i < numJobs; ++i)
    {
        const auto id = jobs.registerJob();
        ASSERT_NE (id, 0);

        ASSERT_TRUE (juce::Thread::launch ([&, id]
        {
            if (++started == numJobs)
                allStarted.signal();

            // The job leaves this loop only on its cancel mark, so stop must set the mark before
            // it waits, or the test would hang.
            while (! jobs.isCancelled (id))
                juce::Thread::yield();

            // Work a job still does after its cancel mark, before it ends.
            juce::Thread::sleep (100);
            // Counted before endJob, so a stop that returned too early could show fewer than
            // three.
            ++finishedWork;
            jobs.endJob (id);
        }));
    }

    allStarted.wait();
    jobs.stop();

    EXPECT_EQ (finishedWork.load(), numJobs);
    EXPECT_EQ (jobs.getNumRunning(), 0);
}

TEST (CsdDownloadJobs, NothingRegistersOnceStopped)
{
    CsdDownloadJobs jobs;
    const auto early = jobs.registerJob();
    EXPECT_NE (early, 0);
    jobs.endJob (early);

    jobs.stop();
    EXPECT_EQ (jobs.registerJob(), 0);
    EXPECT_EQ (jobs.getNumRunning(), 0);
}

TEST (CsdDownloadJobs, CancelledJobCannotAttachATransfer)
{
    CsdDownloadJobs jobs;
    const auto id = jobs.registerJob();
    juce::WebInputStream stream (juce::URL ("https://127.0.0.1:1/none"), false);

    EXPECT_FALSE (jobs.isCancelled (id));
    EXPECT_TRUE (jobs.attachTransfer (id, &stream));
    jobs.detachTransfer (id);

    juce::WaitableEvent stopped;
    // A second thread calls stop, since this one still has to try the refused attach and then end
    // the job.
    juce::Thread::launch ([&jobs, &stopped] { jobs.stop(); stopped.signal(); });

    while (! jobs.isCancelled (id))
        juce::Thread::yield();

    EXPECT_FALSE (jobs.attachTransfer (id, &stream));
    jobs.endJob (id);
    stopped.wait();
}
