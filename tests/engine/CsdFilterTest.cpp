/*
 * Checks the two things prepared before Csound compiles: the CSD text and the command-line
 * options. The host decides the sample rate, so lines that set it are commented out in the text
 * and the rate is passed as an option instead. The text cases run as one parameterised test, each
 * with its own name.
 */
#include "CsoundEngine.h"

#include <gtest/gtest.h>

namespace
{
struct FilterCase
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    const char* input;
    const char* expected;
};

class SampleRateLineFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P (SampleRateLineFilter, CommentsOutSampleRateLinesOnly)
{
    const auto& c = GetParam();
    EXPECT_EQ (CsoundEngine::prepareCsdText (juce::String::fromUTF8 (c.input)),
               juce::String::fromUTF8 (c.expected));
}

// Every piece between line breaks is written back with its own line feed, even the empty one after
// a final break, which is why "ksmps = 32\n" ends in two. Only a line that begins, after white
// space, with a lower-case sr and has an equals sign is changed, so srate is caught as well.
INSTANTIATE_TEST_SUITE_P (Cases, SampleRateLineFilter, ::testing::Values (
    FilterCase { "EmptyText", "", "" },
    FilterCase { "NoBreakGainsOne", "ksmps = 32", "ksmps = 32\n" },
    FilterCase { "TrailingBreakGivesTwo", "ksmps = 32\n", "ksmps = 32\n\n" },
    FilterCase { "CrLfBecomesLf", "a\r\nb\r\n", "a\nb\n\n" },
    FilterCase { "LoneCrBecomesLf", "a\rb", "a\nb\n" },
    FilterCase { "LeadingWhiteSpaceKept", "  sr = 48000\nksmps = 32",
                 ";   sr = 48000 ; -> Removed by Host Logic\nksmps = 32\n" },
    FilterCase { "TabsKeptAndCommentTrails", "\tsr=44100 ; the rate",
                 "; \tsr=44100 ; the rate ; -> Removed by Host Logic\n" },
    FilterCase { "SrateIsASampleRateLine", "srate = 1", "; srate = 1 ; -> Removed by Host Logic\n" },
    FilterCase { "UpperCaseKept", "SR = 48000", "SR = 48000\n" },
    FilterCase { "NoEqualsKept", "sr 48000", "sr 48000\n" },
    FilterCase { "SrLaterInLineKept", "ksmps = 32 ; sr = 1", "ksmps = 32 ; sr = 1\n" },
    FilterCase { "AnywhereInTheCsd", "<CsInstruments>\r\nsr = 48000\r\n</CsInstruments>",
                 "<CsInstruments>\n; sr = 48000 ; -> Removed by Host Logic\n</CsInstruments>\n" },
    FilterCase { "NonAsciiUntouched", "; ünïcødé\nsr = 1 ; Grüße",
                 "; ünïcødé\n; sr = 1 ; Grüße ; -> Removed by Host Logic\n" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (CompileOptions, FixedOptionsInOrderWithTruncatedRate)
{
    EXPECT_EQ (CsoundEngine::getCompileOptions (44100.0),
               juce::StringArray ({ "-m0", "-d", "-n", "-+rtaudio=null", "-r44100" }));
    // The rate is cut, not rounded: 48000.9 gives 48000.
    EXPECT_EQ (CsoundEngine::getCompileOptions (48000.9)[4], "-r48000");
}
} // namespace
