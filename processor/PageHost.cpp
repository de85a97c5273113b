#include "PageHost.h"

#ifndef VORLITH_DEFAULT_PAGE_HOST
 #define VORLITH_DEFAULT_PAGE_HOST "www.quellmark.com"
#endif

juce::String PageHost::get()
{
    // Tests and local development point the editor at a page server of their own.
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("VORLITH_PAGE_HOST", {});
    return overridden.isNotEmpty() ? overridden : juce::String (VORLITH_DEFAULT_PAGE_HOST);
}
