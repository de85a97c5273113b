#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

/** The byte layouts a host meets when it saves and restores the plug-in, written out by hand so
    the tests compare against the formats themselves, not against the code that writes them.
*/
namespace StateBlocks
{
inline void appendLittleEndian32 (juce::MemoryBlock& block, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        const auto byte = static_cast<char> ((value >> (8 * i)) & 0xff);
        block.append (&byte, 1);
    }
}

inline void appendLittleEndian64 (juce::MemoryBlock& block, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
    {
        const auto byte = static_cast<char> ((value >> (8 * i)) & 0xff);
        block.append (&byte, 1);
    }
}

inline void appendBytes (juce::MemoryBlock& block, std::initializer_list<uint8_t> bytes)
{
    for (const auto b : bytes)
    {
        const auto byte = static_cast<char> (b);
        block.append (&byte, 1);
    }
}

inline void appendText (juce::MemoryBlock& block, const char* text, bool withTerminator)
{
    block.append (text, std::strlen (text) + (withTerminator ? 1 : 0));
}

/** The plug-in's own block: "VC2!", the text's length little-endian, the text, a zero byte. */
inline juce::MemoryBlock binaryXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    appendText (block, "VC2!", false);
    appendLittleEndian32 (block, static_cast<uint32_t> (xmlText.getNumBytesAsUTF8()));
    block.append (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    appendBytes (block, { 0 });
    return block;
}

/** The session text: both texts as standard Base64, then one attribute per channel, in order. */
inline juce::String sessionXml (const juce::String& csd, const juce::String& uiJson,
                                std::initializer_list<std::pair<const char*, const char*>> channels)
{
    const auto base64 = [] (const juce::String& text)
    {
        return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    juce::String params;

    for (const auto& [name, value] : channels)
        params << " " << name << "=\"" << value << "\"";

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VORLITH_STATE csdCode64=\"" + base64 (csd)
         + "\" uiJson64=\"" + base64 (uiJson) + "\"><PARAMS" + params + "/></VORLITH_STATE>";
}

/** What the framework's VST3 wrapper appends to the plug-in's block: eight zero bytes, its private
    value tree holding the bypass switch, that tree's length as 64 bits and "JUCEPrivateData". */
inline juce::MemoryBlock wrapperTrailer (bool bypassed)
{
    juce::MemoryBlock tree;
    appendText (tree, "JUCEPrivateData", true);
    appendBytes (tree, { 1, 1 });                          // one property
    appendText (tree, "Bypass", true);
    appendBytes (tree, { 1, 1, bypassed ? uint8_t (2) : uint8_t (3) }); // a bool
    appendBytes (tree, { 0 });                             // no children

    juce::MemoryBlock trailer;
    appendLittleEndian64 (trailer, 0);
    trailer.append (tree.getData(), tree.getSize());
    appendLittleEndian64 (trailer, tree.getSize());
    appendText (trailer, "JUCEPrivateData", false);
    return trailer;
}

/** What the component hands the host for a given plug-in block: the block, then the trailer. */
inline juce::MemoryBlock componentState (const juce::MemoryBlock& pluginBlock, bool bypassed = false)
{
    auto state = pluginBlock;
    const auto trailer = wrapperTrailer (bypassed);
    state.append (trailer.getData(), trailer.getSize());
    return state;
}

/** JUCE's hosting keeps a VST3 plug-in's component state inside its own binary XML. */
inline juce::MemoryBlock hostedState (const juce::MemoryBlock& component)
{
    juce::XmlElement root ("VST3PluginState");
    root.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

/** The component state inside a block saved by JUCE's hosting; empty when there is none. */
inline juce::MemoryBlock componentStateIn (const juce::MemoryBlock& hosted)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), static_cast<int> (hosted.getSize())))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

/** Bytes as text with escapes, so a failed comparison shows where the blocks part. */
inline std::string printable (const juce::MemoryBlock& block)
{
    std::string text;

    for (size_t i = 0; i < block.getSize(); ++i)
    {
        const auto c = static_cast<uint8_t> (block[i]);

        if (c >= 32 && c < 127 && c != '\\')
            text += static_cast<char> (c);
        else
            text += juce::String::formatted ("\\x%02x", c).toStdString();
    }

    return text;
}
} // namespace StateBlocks
