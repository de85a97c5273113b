#pragma once

#include <juce_core/juce_core.h>

// Orchestras whose output is a known function of their input, so tests can assert samples.
namespace TestOrchestras
{
inline juce::String csd (const juce::String& header, const juce::String& instrument,
                         const juce::String& score = "i1 0 3600")
{
    return "<CsoundSynthesizer>\n<CsInstruments>\n" + header + "\n0dbfs = 1\n\ninstr 1\n"
         + instrument + "\nendin\n</CsInstruments>\n<CsScore>\n" + score
         + "\n</CsScore>\n</CsoundSynthesizer>\n";
}

inline juce::String stereoPassThrough (int ksmps = 32)
{
    return csd ("sr = 96000\nksmps = " + juce::String (ksmps) + "\nnchnls = 2",
                "aL, aR ins\nouts aL, aR");
}

inline juce::String stereoGain (double gainLeft, double gainRight, int ksmps = 32)
{
    return csd ("ksmps = " + juce::String (ksmps) + "\nnchnls = 2",
                "aL, aR ins\nouts aL * " + juce::String (gainLeft) + ", aR * " + juce::String (gainRight));
}

/** Multiplies both channels by the control channel "gain" (0 until it is set). */
inline juce::String channelGain (int ksmps = 32)
{
    return csd ("ksmps = " + juce::String (ksmps) + "\nnchnls = 2",
                "kGain chnget \"gain\"\naL, aR ins\nouts aL * kGain, aR * kGain");
}

/** One input channel, two outputs: the input appears on both sides. */
inline juce::String monoInStereoOut (int ksmps = 32)
{
    return csd ("ksmps = " + juce::String (ksmps) + "\nnchnls = 2\nnchnls_i = 1",
                "a1 in\nouts a1, a1");
}

/** Two inputs, one output: the sum of left and right. */
inline juce::String stereoInMonoOut (int ksmps = 32)
{
    return csd ("ksmps = " + juce::String (ksmps) + "\nnchnls = 1\nnchnls_i = 2",
                "aL, aR ins\nout aL + aR");
}

/** A constant on both outputs, whatever the input (a(k) would ramp in Csound 6, init does not). */
inline juce::String constantOutput (double value, int ksmps = 32, const juce::String& score = "i1 0 3600")
{
    return csd ("ksmps = " + juce::String (ksmps) + "\nnchnls = 2",
                "aOut init " + juce::String (value) + "\nouts aOut, aOut", score);
}
} // namespace TestOrchestras
