/*
 * Checks, without any network, the rules that decide which addresses a CSD may be downloaded from.
 * An address has to pass the scheme test and match a host in the policy's list, port included. A
 * redirect is first judged by its status, and its Location is then resolved to a full address that
 * can be put to the same policy.
 */
#include "processor/CsdFetch.h"
#include "processor/DownloadAddressPolicy.h"

#include <gtest/gtest.h>

TEST (DownloadAddressPolicy, OnlyHttpsSchemesInAnyCase)
{
    // Only the scheme and its colon count here, so even "HtTpS:x" passes; whether there is a
    // usable host is left to isAllowed().
    for (const auto* address : { "https://a.example/x", "HTTPS://a.example/x", "HtTpS:x" })
        EXPECT_TRUE (DownloadAddressPolicy::isHttps (address)) << address;

    for (const auto* address : { "http://a.example/x", "ftp://a.example/x", "file:///x.csd", "a.example/x", "", " https://a.example/x", "httpsx://a" })
        EXPECT_FALSE (DownloadAddressPolicy::isHttps (address)) << address;
}

TEST (DownloadAddressPolicy, PageHostAloneByDefault)
{
    // With an empty second argument the page host is the only one allowed.
    const DownloadAddressPolicy policy ("www.quellmark.com", "");

    struct Case
    {
        const char* address;
        bool allowed;
    };

    // An explicit 443 equals no port, while 8443 is another server. User information before an @
    // is refused on either side, even when the real host is the page host.
    const Case cases[] = {
        { "https://www.quellmark.com/sounds/a.csd", true },
        { "https://WWW.Quellmark.COM/a.csd?x=1", true },
        { "https://www.quellmark.com:443/a.csd", true },
        { "https://www.quellmark.com", true },
        { "https://www.quellmark.com:8443/a.csd", false },
        { "http://www.quellmark.com/a.csd", false },
        { "https://evil.example/a.csd", false },
        { "https://www.quellmark.com.evil.example/a.csd", false },
        { "https://www.quellmark.com@evil.example/a.csd", false },
        { "https://evil.example@www.quellmark.com/a.csd", false },
        { "https://www.quellmark.com\\@evil.example/a.csd", false },
        { "https:www.quellmark.com/a.csd", false },
        { "https:///a.csd", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (policy.isAllowed (c.address), c.allowed) << c.address;
}

TEST (DownloadAddressPolicy, BuildListAddsHostsWithTheirPorts)
{
    const DownloadAddressPolicy policy ("127.0.0.1:8443", "cdn.example, Sounds.Example:444 [::1]:9000");

    // The page host comes first, then the list split at commas and spaces, in lower case and in
    // its original order.
    EXPECT_EQ (policy.getAllowedHosts(), juce::StringArray ({ "127.0.0.1:8443", "cdn.example", "sounds.example:444", "[::1]:9000" }));
    EXPECT_TRUE (policy.isAllowed ("https://127.0.0.1:8443/x.csd"));
    // The port is part of the entry: a host listed with 8443 doesn't match on the default port.
    EXPECT_FALSE (policy.isAllowed ("https://127.0.0.1/x.csd"));
    EXPECT_TRUE (policy.isAllowed ("https://cdn.example/x.csd"));
    EXPECT_TRUE (policy.isAllowed ("https://sounds.example:444/x.csd"));
    EXPECT_FALSE (policy.isAllowed ("https://sounds.example/x.csd"));
    EXPECT_TRUE (policy.isAllowed ("https://[::1]:9000/x"));
}

TEST (DownloadAddressPolicy, RedirectTargetsResolveAgainstTheAnsweringAddress)
{
    struct Case
    {
        const char* from;
        const char* location;
        const char* target;
    };

    // "y.csd" replaces the last path segment and drops the old query, so /dir/x.csd?q=1 gives
    // /dir/y.csd. The http target comes back unchanged, since resolving doesn't judge.
    const Case cases[] = {
        { "https://a.example/dir/x.csd", "https://b.example/y.csd", "https://b.example/y.csd" },
        { "https://a.example/dir/x.csd", "http://a.example/y.csd", "http://a.example/y.csd" },
        { "https://a.example:8443/dir/x.csd", "/y.csd?v=2", "https://a.example:8443/y.csd?v=2" },
        { "https://a.example/dir/x.csd?q=1", "y.csd", "https://a.example/dir/y.csd" },
        { "https://a.example", "y.csd", "https://a.example/y.csd" },
        { "https://a.example/dir/x.csd", "//c.example/z", "https://c.example/z" },
        { "https://a.example/dir/x.csd", "?page=2", "https://a.example/dir/x.csd?page=2" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DownloadAddressPolicy::resolveRedirect (c.from, c.location), juce::String (c.target)) << c.location;
}

TEST (DownloadAddressPolicy, FollowedRedirectStatuses)
{
    for (int status : { 301, 302, 303, 307 })
        EXPECT_TRUE (CsdFetch::isFollowedRedirect (status)) << status;

    // 308 is refused although HTTP defines it as a redirect, and so are the other 3xx codes
    // listed.
    for (int status : { 200, 300, 304, 305, 308, 404 })
        EXPECT_FALSE (CsdFetch::isFollowedRedirect (status)) << status;
}
