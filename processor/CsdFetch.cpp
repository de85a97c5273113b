/*
 * Fetches a text with one request per loop pass. Each pass checks the address, opens a stream,
 * attaches it to the job record and connects; a redirect merely replaces the address and starts
 * the next pass, so its target meets the same check. Refusals and failed connections end in an
 * empty string.
 */
#include "CsdFetch.h"

namespace
{
/** Keeps a transfer reachable for cancelling exactly as long as the stream exists. */
class AttachedTransfer
{
public:
    AttachedTransfer (CsdDownloadJobs& jobsToUse, CsdDownloadJobs::JobId jobToUse, juce::WebInputStream& stream)
        : jobs (jobsToUse), job (jobToUse), attached (jobs.attachTransfer (job, &stream))
    {
    }

    ~AttachedTransfer()
    {
        if (attached)
            jobs.detachTransfer (job);
    }

    bool isAttached() const noexcept { return attached; }

private:
    CsdDownloadJobs& jobs;
    const CsdDownloadJobs::JobId job;
    const bool attached;

    JUCE_DECLARE_NON_COPYABLE (AttachedTransfer)
};
} // namespace

bool CsdFetch::isFollowedRedirect (int statusCode)
{
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307;
}

juce::String CsdFetch::fetch (const juce::String& address, const DownloadAddressPolicy& policy,
                              CsdDownloadJobs& jobs, CsdDownloadJobs::JobId job)
{
    auto current = address;

    for (int redirectsFollowed = 0;; ++redirectsFollowed)
    {
        if (! policy.isAllowed (current))
            return {};

        juce::WebInputStream stream (juce::URL (current), false);
        // Following is switched off in the stream, which could otherwise go on to another host
        // without asking the policy.
        stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        // Declared after the stream, so it is destroyed first and detaches the pointer while the
        // stream still exists.
        const AttachedTransfer attachment (jobs, job, stream);

        if (! attachment.isAttached() || ! stream.connect (nullptr))
            return {};

        if (isFollowedRedirect (stream.getStatusCode()))
        {
            const auto location = stream.getResponseHeaders().getValue ("Location", {}).trim();

            if (location.isNotEmpty())
            {
                // The counter is 5 after five followed hops, so a sixth redirect stops here.
                if (redirectsFollowed == maxRedirects)
                    return {};

                current = DownloadAddressPolicy::resolveRedirect (current, location);
                continue;
            }
        }

        return stream.readEntireStreamAsString();
    }
}
