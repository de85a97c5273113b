/*
 * Decides by exact text comparison whether an address may be fetched. The allowed hosts and the
 * host cut from an address both pass through normaliseHost(), so letter case and the default port
 * make no difference. resolveRedirect() only builds the next address and judges nothing; its
 * result still has to go through isAllowed().
 */
#include "DownloadAddressPolicy.h"

#include "PageHost.h"

#ifndef VORLITH_DOWNLOAD_HOSTS
 #define VORLITH_DOWNLOAD_HOSTS ""
#endif

DownloadAddressPolicy::DownloadAddressPolicy (const juce::String& pageHost, const juce::String& extraHosts)
{
    juce::StringArray candidates;
    candidates.add (pageHost);
    candidates.addTokens (extraHosts, ", \t", {});

    for (const auto& candidate : candidates)
    {
        // An entry written as a full address holds slashes, fails the character test and is left
        // out.
        const auto host = normaliseHost (candidate.trim());

        if (host.isNotEmpty())
            allowedHosts.addIfNotAlreadyThere (host);
    }
}

DownloadAddressPolicy DownloadAddressPolicy::forThisBuild()
{
    return DownloadAddressPolicy (PageHost::get(), VORLITH_DOWNLOAD_HOSTS);
}

bool DownloadAddressPolicy::isHttps (const juce::String& address)
{
    const int colon = address.indexOfChar (':');
    return colon >= 0 && address.substring (0, colon).equalsIgnoreCase ("https");
}

juce::String DownloadAddressPolicy::normaliseHost (const juce::String& hostAndPort)
{
    if (hostAndPort.isEmpty()
        || ! hostAndPort.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]"))
        return {};

    auto host = hostAndPort.toLowerCase();

    // Other ports stay part of the name: with "host" listed, "host:443" matches but "host:8443"
    // does not.
    if (host.endsWith (":443"))
        host = host.dropLastCharacters (4);

    return host;
}

juce::String DownloadAddressPolicy::getHostAndPort (const juce::String& address)
{
    if (! isHttps (address))
        return {};

    const auto afterScheme = address.fromFirstOccurrenceOf (":", false, false);

    if (! afterScheme.startsWith ("//"))
        return {};

    const auto rest = afterScheme.substring (2);
    const int end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);

    // A user part ("name@host") is how addresses disguise their real host; none is accepted.
    return normaliseHost (authority);
}

bool DownloadAddressPolicy::isAllowed (const juce::String& address) const
{
    const auto host = getHostAndPort (address);
    return host.isNotEmpty() && allowedHosts.contains (host);
}

juce::String DownloadAddressPolicy::resolveRedirect (const juce::String& from, const juce::String& location)
{
    const auto target = location.trim();
    const int colon = target.indexOfChar (':');

    // Only a colon preceded purely by scheme characters marks an absolute address; in "a/b:c" the
    // slash shows that the target is relative.
    if (colon > 0 && target.substring (0, colon).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
        return target;

    const auto scheme = from.upToFirstOccurrenceOf (":", false, false);

    if (target.startsWith ("//"))
        return scheme + ":" + target;

    const auto afterScheme = from.fromFirstOccurrenceOf ("://", false, false);
    const int pathStart = afterScheme.indexOfAnyOf ("/?#");
    const auto origin = scheme + "://" + (pathStart < 0 ? afterScheme : afterScheme.substring (0, pathStart));

    if (target.startsWith ("/"))
        return origin + target;

    // Query and fragment are cut first, so a slash inside them is not mistaken for a folder
    // boundary.
    auto path = pathStart < 0 ? juce::String() : afterScheme.substring (pathStart).upToFirstOccurrenceOf ("?", false, false)
                                                                           .upToFirstOccurrenceOf ("#", false, false);

    if (path.isEmpty())
        path = "/";

    if (target.startsWith ("?"))
        return origin + path + target;

    // The last path segment gives way to the target: "/a/b.csd?x=1" with "c.csd" becomes
    // "/a/c.csd" on the same origin.
    return origin + path.upToLastOccurrenceOf ("/", true, false) + target;
}
