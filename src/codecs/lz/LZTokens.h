// The tokens of an LZ77 payload, for every encoder and decoder of type 4: the
// marker choice, literals with the M 00 escape, references and their
// variable-size integers (the one writer and the one reader), what each token
// costs in bytes, and the match length every finder measures with.
//
// A payload (bytes 4 onward of a length-prefixed block) is the marker M (the
// input's rarest byte value, lowest among equals), then tokens with no
// terminator; an empty input has an empty payload.
//
//   B (B != M)                  one byte B
//   M 00                        one byte M
//   M <length> <distance>       copy length bytes from distance bytes back
//
// Integers are big-endian base-128, 1 to 5 bytes, bit 7 set on every byte
// but the last, written in the fewest bytes. A length is at least 4, so its
// first byte is never 00.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_TOKENS_H
#define ORVANE_DATA_INTERNAL_LZ_TOKENS_H

#include <cstdint>
#include <cstring>

#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"

namespace Orvane::Data::Compression::internal {

// Shortest reference length the format allows.
inline constexpr std::uint32_t kLZMinLength = 4;

// The marker of an input: its rarest byte value, the lowest among equals. It
// occurs at most floor(n / 256) times, which bounds what the escapes cost.
inline std::uint8_t lzChooseMarker(const std::uint8_t* input, std::uint32_t n) noexcept
{
    return rarestByte(countBytes(input, n));
}

// Bytes the variable-size integer of value takes: 1 below 2^7, 2 below 2^14,
// 3 below 2^21, 4 below 2^28, 5 otherwise.
constexpr std::uint32_t lzVarSizeBytes(std::uint32_t value) noexcept
{
    return value < (1u << 7) ? 1 : value < (1u << 14) ? 2 : value < (1u << 21) ? 3 : value < (1u << 28) ? 4 : 5;
}

inline std::uint32_t lzWriteVarSize(std::uint32_t value, std::uint8_t* out) noexcept
{
    const std::uint32_t bytes = lzVarSizeBytes(value);
    for (std::uint32_t g = bytes; g-- > 1;)
        *out++ = static_cast<std::uint8_t>(0x80u | ((value >> (7 * g)) & 0x7Fu));
    *out = static_cast<std::uint8_t>(value & 0x7Fu);
    return bytes;
}

// One variable-size integer from at most `available` bytes: the bytes used,
// or 0 when it is cut short or runs past 5 bytes. With 5 bytes or more at
// hand (the decoder's fast path, where a whole token is known to be there)
// no byte is tested against the end.
inline std::uint32_t lzReadVarSize(std::uint32_t* value, const std::uint8_t* input, std::uint32_t available) noexcept
{
    if (available >= 5) {
        std::uint32_t v = input[0];
        if (v < 0x80) {
            *value = v;
            return 1;
        }
        v &= 0x7F;
        for (std::uint32_t i = 1; i < 5; ++i) {
            v = (v << 7) + (input[i] & 0x7Fu);
            if ((input[i] & 0x80) == 0) {
                *value = v;
                return i + 1;
            }
        }
        return 0;
    }
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < available; ++i) {
        v = (v << 7) + (input[i] & 0x7Fu);
        if ((input[i] & 0x80) == 0) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

// Payload bytes of a reference.
constexpr std::uint32_t lzReferenceCost(std::uint32_t length, std::uint32_t distance) noexcept
{
    return 1 + lzVarSizeBytes(length) + lzVarSizeBytes(distance);
}

// True when the reference is shorter than the bytes it stands for written as
// literals without a marker among them. Every encoder takes only such
// references, so no payload outgrows its input plus the escapes: the bound
// n + floor(n / 256) + 1 holds for all of them.
constexpr bool lzReferencePays(std::uint32_t length, std::uint32_t distance) noexcept
{
    return length >= kLZMinLength && lzReferenceCost(length, distance) < length;
}

inline std::uint32_t lzWriteReference(std::uint8_t marker, std::uint32_t length, std::uint32_t distance,
                                      std::uint8_t* out) noexcept
{
    out[0] = marker;
    std::uint32_t o = 1;
    o += lzWriteVarSize(length, out + o);
    o += lzWriteVarSize(distance, out + o);
    return o;
}

inline std::uint32_t lzWriteLiteral(std::uint8_t marker, std::uint8_t byte, std::uint8_t* out) noexcept
{
    out[0] = byte;
    if (byte != marker)
        return 1;
    out[1] = 0;
    return 2;
}

// Writes count bytes as literals; returns the bytes written (count plus one
// per marker). Eight bytes at a time are tested for the marker with one word
// operation and copied whole when it is absent; stores never pass the last
// byte written, so out needs room for the result only.
inline std::uint32_t lzWriteLiterals(std::uint8_t marker, const std::uint8_t* in, std::uint32_t count,
                                     std::uint8_t* out) noexcept
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const std::uint64_t broadcast = kOnes * marker;
    std::uint32_t i = 0;
    std::uint32_t o = 0;
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t word = loadWord64(in + i);
        const std::uint64_t x = word ^ broadcast;
        // Nonzero exactly when some byte of x is 0, that is, equals the marker.
        if (((x - kOnes) & ~x & kHighs) == 0) {
            std::memcpy(out + o, &word, 8);
            o += 8;
        } else {
            for (std::uint32_t k = 0; k < 8; ++k)
                o += lzWriteLiteral(marker, in[i + k], out + o);
        }
    }
    for (; i < count; ++i)
        o += lzWriteLiteral(marker, in[i], out + o);
    return o;
}

// The length of the common prefix of a and b, at most limit bytes. Both may
// overlap (b ahead of a in one buffer): only reads happen.
inline std::uint32_t lzMatchLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) noexcept
{
    std::uint32_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        const std::uint64_t diff = loadWord64(a + i) ^ loadWord64(b + i);
        if (diff != 0)
            return i + firstNonZeroByte(diff);
    }
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

// The first index i from start on where i reaches the limit or a[i] differs
// from b[i] (LZCompression::_LZ_StringCompare), eight bytes at a time: the
// legacy search's measure, whose bytes below start are known to agree. Kept
// apart from lzMatchLength, whose loop the levels are tuned with.
inline std::uint32_t lzCommonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t start,
                                    std::uint32_t limit) noexcept
{
    std::uint32_t i = start;
    if (i >= limit)
        return i;
    while (limit - i >= 8) {
        const std::uint64_t diff = loadWord64(a + i) ^ loadWord64(b + i);
        if (diff != 0)
            return i + firstNonZeroByte(diff);
        i += 8;
    }
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

} // namespace Orvane::Data::Compression::internal

#endif
