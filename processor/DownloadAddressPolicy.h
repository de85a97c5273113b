#pragma once

#include <juce_core/juce_core.h>

/** Which addresses a CSD download may fetch, and where a redirect leads.

    A downloaded CSD runs unchecked (Csound opcodes can start programs) and any program can write
    the clipboard, so only HTTPS addresses on hosts this build trusts are ever fetched.
*/
class DownloadAddressPolicy
{
public:
    /** The page host plus the build's download hosts (a comma- or blank-separated list). */
    DownloadAddressPolicy (const juce::String& pageHost, const juce::String& extraHosts);

    /** The policy of this build: the run-time page host and the build's download hosts. */
    static DownloadAddressPolicy forThisBuild();

    /** True when the letters before the first colon spell https in any letter case. */
    static bool isHttps (const juce::String& address);

    /** The host and port of an https address in lower case, ":443" dropped; empty when it has none
        or when it names a user or holds characters a host cannot hold. */
    static juce::String getHostAndPort (const juce::String& address);

    /** The absolute address a Location header leads to from the address that answered with it. */
    static juce::String resolveRedirect (const juce::String& from, const juce::String& location);

    /** An https address on one of the allowed hosts. */
    bool isAllowed (const juce::String& address) const;

    const juce::StringArray& getAllowedHosts() const noexcept { return allowedHosts; }

private:
    static juce::String normaliseHost (const juce::String& hostAndPort);

    juce::StringArray allowedHosts;
};
