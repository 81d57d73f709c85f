// The words of the Rice coder and the k that codes them: the six word
// formats (width, signedness, the zigzag map to an unsigned x and back),
// bit lengths, and the ring of the last 16 bit lengths that picks k for
// words 16 and on.
//
// The class's bit-at-a-time steps, the encoder, the decoder and the stored
// form all take words and k from here, so that they agree on every bit; the
// helpers are inline, as each coder's loop needs them inlined into it.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_RICE_WORDS_H
#define ORVANE_DATA_INTERNAL_RICE_WORDS_H

#include <bit>
#include <cstdint>

#include "common/ByteOrder.h"

namespace Orvane::Data::Compression::internal::rice {

constexpr std::uint32_t zigzag(std::int32_t v) noexcept
{
    return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}

constexpr std::uint32_t unzigzag(std::uint32_t x) noexcept
{
    return (x >> 1) ^ (0u - (x & 1u));
}

constexpr std::int32_t bitLength(std::uint32_t x) noexcept
{
    return static_cast<std::int32_t>(std::bit_width(x));
}

// One word format: its width in bytes and how a word maps to x and back.
template <std::int32_t Format>
struct WordFormat {
    static constexpr bool isSigned = Format == 1 || Format == 3 || Format == 7;
    static constexpr std::uint32_t width = Format <= 2 ? 1 : Format <= 4 ? 2 : 4;

    static std::uint32_t load(const std::uint8_t* in, std::uint32_t i) noexcept
    {
        if constexpr (width == 1) {
            const std::uint8_t b = in[i];
            return isSigned ? zigzag(static_cast<std::int8_t>(b)) : b;
        } else if constexpr (width == 2) {
            const auto w = static_cast<std::uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
            return isSigned ? zigzag(static_cast<std::int16_t>(w)) : w;
        } else {
            const std::uint32_t w = internal::loadLE32(in + 4 * static_cast<std::size_t>(i));
            return isSigned ? zigzag(static_cast<std::int32_t>(w)) : w;
        }
    }

    static void store(std::uint8_t* out, std::uint32_t i, std::uint32_t x) noexcept
    {
        const std::uint32_t v = isSigned ? unzigzag(x) : x;
        if constexpr (width == 1) {
            out[i] = static_cast<std::uint8_t>(v);
        } else if constexpr (width == 2) {
            out[2 * i] = static_cast<std::uint8_t>(v);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        } else {
            internal::storeLE32(out + 4 * static_cast<std::size_t>(i), v);
        }
    }
};

// Calls f(WordFormat<F>{}) for the format's traits; false for a value that
// names no format.
template <typename F>
bool withFormat(std::int32_t format, F&& f)
{
    switch (format) {
    case 1: f(WordFormat<1>{}); return true;
    case 2: f(WordFormat<2>{}); return true;
    case 3: f(WordFormat<3>{}); return true;
    case 4: f(WordFormat<4>{}); return true;
    case 7: f(WordFormat<7>{}); return true;
    case 8: f(WordFormat<8>{}); return true;
    default: return false;
    }
}

// The k of words 16 and on: the rounded mean of the ring's bit lengths.
// The entries stay in memory; their running sum is a plain local of the
// caller, so that it stays in a register on the path from one word's bit
// length to the next word's k.
struct BitLengthRing {
    std::uint8_t entries[16] = {};

    static std::int32_t k(std::uint32_t sum) noexcept { return static_cast<std::int32_t>((sum + 8) >> 4); }
    void put(std::uint32_t i, std::int32_t length, std::uint32_t& sum) noexcept
    {
        // The old entry is dropped first: it is known long before the new one.
        sum = (sum - entries[i & 15]) + static_cast<std::uint32_t>(length);
        entries[i & 15] = static_cast<std::uint8_t>(length);
    }
};

template <typename Fmt>
std::int32_t firstK(const std::uint8_t* in, std::uint32_t n) noexcept
{
    const std::uint32_t j = n < 16 ? n : 16;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < j; ++i)
        sum += static_cast<std::uint32_t>(bitLength(Fmt::load(in, i)));
    const std::uint32_t k0 = (j / 2 + sum) / j;
    return k0 == 0 ? 1 : static_cast<std::int32_t>(k0);
}

// The words of a block (and of the stored form): RiceSigned32.
using BlockWords = WordFormat<7>;

} // namespace Orvane::Data::Compression::internal::rice

#endif
