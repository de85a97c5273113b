#pragma once

#include "CsdDownloadJobs.h"
#include "DownloadAddressPolicy.h"

/** Reads the text at an address for a download job, following redirects one at a time so that each
    hop is checked against the address policy before anything is sent to it. */
class CsdFetch
{
public:
    static constexpr int maxRedirects = 5;
    static constexpr int timeoutMs = 30000;

    /** The body of the final response, whatever its status; empty when the address or a redirect is
        not allowed, after a sixth redirect, when nothing can be reached, or when the job is cancelled
        before its transfer starts. A transfer broken off midway yields what had arrived. */
    static juce::String fetch (const juce::String& address, const DownloadAddressPolicy& policy,
                               CsdDownloadJobs& jobs, CsdDownloadJobs::JobId job);

    static bool isFollowedRedirect (int statusCode);
};
