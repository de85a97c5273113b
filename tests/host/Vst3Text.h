#pragma once

#include <pluginterfaces/base/funknown.h>

#include <array>
#include <cstdint>
#include <string>

/** Readings of the SDK's fixed-size fields that tests compare with plain values. */
namespace Vst3Text
{
/** A UTF-16 field of ASCII text as a narrow string; a character outside ASCII shows as '?'. */
template <size_t size>
std::string fromUtf16 (const Steinberg::char16 (&text)[size])
{
    std::string result;

    for (size_t i = 0; i < size && text[i] != 0; ++i)
        result += text[i] < 128 ? static_cast<char> (text[i]) : '?';

    return result;
}

/** The four 32-bit words of an identifier; on Linux the SDK stores each word big-endian. */
inline std::array<uint32_t, 4> toWords (const Steinberg::TUID id)
{
    std::array<uint32_t, 4> words {};

    for (size_t word = 0; word < 4; ++word)
        for (size_t byte = 0; byte < 4; ++byte)
            words[word] = (words[word] << 8) | static_cast<uint8_t> (id[word * 4 + byte]);

    return words;
}

/** The parameter number the wrapper derives from a parameter identifier: 31-hash, top bit cleared. */
inline uint32_t parameterNumberFor (const std::string& identifier)
{
    uint32_t hash = 0;

    for (const auto c : identifier)
        hash = hash * 31u + static_cast<uint8_t> (c);

    return hash & 0x7fffffffu;
}

constexpr uint32_t fourCharacters (const char (&code)[5])
{
    return (static_cast<uint32_t> (static_cast<uint8_t> (code[0])) << 24)
         | (static_cast<uint32_t> (static_cast<uint8_t> (code[1])) << 16)
         | (static_cast<uint32_t> (static_cast<uint8_t> (code[2])) << 8)
         | static_cast<uint32_t> (static_cast<uint8_t> (code[3]));
}

constexpr std::array<uint32_t, 4> componentWords  { 0xABCDEF01u, 0x9182FAEBu, fourCharacters ("Manu"), fourCharacters ("Usnf") };
constexpr std::array<uint32_t, 4> controllerWords { 0xABCDEF01u, 0x1234ABCDu, fourCharacters ("Manu"), fourCharacters ("Usnf") };
} // namespace Vst3Text
