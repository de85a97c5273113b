/*
 * Checks the address that the editor loads its page from. It is composed from a host, the time in
 * milliseconds, the instance's Uuid and a version, always in that order. The host and clock are
 * passed in, so the result can be compared as exact text. Where the host comes from is tested
 * apart, through the environment.
 */
#include "editor/VorlithAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Bytes 0 to 15 give the uid 000102...0f, in which a swapped or missing byte would show.
juce::Uuid uuidFromCountingBytes()
{
    juce::uint8 bytes[16];

    for (int i = 0; i < 16; ++i)
        bytes[i] = (juce::uint8) i;

    return juce::Uuid (bytes);
}
} // namespace

TEST (PageAddress, CarriesTimeInstanceAndVersionInOrder)
{
    struct Case { const char* host; juce::int64 ms; const char* expected; };
    const Case cases[] = {
        // 12 s and 5 ms: the millisecond part is padded into the count, not appended.
        { "127.0.0.1:8443", 12 * 1000 + 5,
          "https://127.0.0.1:8443/host-ui/?t=12005&uid=000102030405060708090a0b0c0d0e0f&v=1.0.1" },
        { "www.example.org", 0,
          "https://www.example.org/host-ui/?t=0&uid=000102030405060708090a0b0c0d0e0f&v=1.0.1" },
        // A present-day clock needs more than 32 bits.
        { "www.example.org", 1766733991005,
          "https://www.example.org/host-ui/?t=1766733991005&uid=000102030405060708090a0b0c0d0e0f&v=1.0.1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VorlithAudioProcessorEditor::composePageAddress (c.host, uuidFromCountingBytes(), c.ms),
                   juce::String (c.expected));
}

TEST (PageAddress, UidIsThirtyTwoLowercaseHexDigitsOfTheInstance)
{
    // The braces and dashes are dropped and the letters turned to lower case.
    const juce::Uuid instance ("{A1B2C3D4-E5F6-4718-9ABC-DEF012345678}");
    const auto address = VorlithAudioProcessorEditor::composePageAddress ("h", instance, 1);

    EXPECT_EQ (address, juce::String ("https://h/host-ui/?t=1&uid=a1b2c3d4e5f647189abcdef012345678&v=1.0.1"));
}

TEST (PageAddress, HostComesFromEnvironmentElseBuildSetting)
{
    ::setenv ("VORLITH_PAGE_HOST", "127.0.0.1:4431", 1);
    EXPECT_EQ (VorlithAudioProcessorEditor::getPageHost(), juce::String ("127.0.0.1:4431"));

    ::unsetenv ("VORLITH_PAGE_HOST");
    // The second call sees the variable gone, so the host must be looked up each time and not kept
    // from the first call.
    EXPECT_EQ (VorlithAudioProcessorEditor::getPageHost(), juce::String (VORLITH_DEFAULT_PAGE_HOST));
}
