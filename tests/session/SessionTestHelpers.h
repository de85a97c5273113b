#pragma once

#include "processor/VorlithAudioProcessor.h"

#include "tests/common/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace SessionTestHelpers
{
/** A throw-away home folder, so the cache folder and the start-up log never touch the real user's. */
class FreshHome
{
public:
    FreshHome() = default;

    juce::File getCacheFolder() const { return folder.getChildFile (".config/Vorlith_Cache"); }
    juce::File getLogFile() const     { return getCacheFolder().getChildFile ("vorl_aax_debug.txt"); }

private:
    const TemporaryHome home;

public:
    const juce::File folder { juce::String::fromUTF8 (home.getPath().c_str()) };

    JUCE_DECLARE_NON_COPYABLE (FreshHome)
};

/** The state block as the framework frames it: magic, length, text, zero byte. */
inline juce::MemoryBlock makeBlock (const juce::String& xmlText, juce::uint32 magic = 0x21324356,
                                    std::optional<juce::uint32> lengthField = {})
{
    const auto bytes = xmlText.getNumBytesAsUTF8();
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) lengthField.value_or ((juce::uint32) bytes));
    out.write (xmlText.toRawUTF8(), bytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock saveState (VorlithAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreState (VorlithAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** The XML text of a state block, between the eight header bytes and the closing zero. */
inline juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

inline juce::String base64Of (const juce::String& text)
{
    return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::String base64OfBytes (std::initializer_list<juce::uint8> bytes)
{
    const std::vector<juce::uint8> data (bytes);
    return juce::Base64::toBase64 (data.data(), data.size());
}

/** A stereo block whose samples are distinct, exactly representable values. */
inline juce::AudioBuffer<float> rampBlock (int frames)
{
    juce::AudioBuffer<float> block (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        block.setSample (0, i, (float) (i + 1) / 128.0f);
        block.setSample (1, i, -(float) (i + 1) / 256.0f);
    }

    return block;
}
} // namespace SessionTestHelpers
