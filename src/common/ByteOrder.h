// Unaligned loads and stores in a fixed byte order: the stored formats' and
// the container's little-endian integers (16, 32 and 64 bits), the big-endian
// words of the MSB-first bit streams, and native words for the scanning
// loops. The one place the codecs and the container learn about the host's
// byte order.
#ifndef ORVANE_DATA_INTERNAL_BYTE_ORDER_H
#define ORVANE_DATA_INTERNAL_BYTE_ORDER_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace Orvane::Data::Compression::internal {

// The word-at-a-time scanners and bit streams read native words as
// little-endian ones (byte-swapped loads for the MSB-first streams, lowest
// set bit for the first differing byte). A big-endian port has to give them
// their own paths first; until then it must not build.
static_assert(std::endian::native == std::endian::little, "the codecs' word-at-a-time paths assume a little-endian host");

inline std::uint16_t loadLE16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline void storeLE16(std::uint8_t* p, std::uint16_t value) noexcept
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint32_t loadLE32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void storeLE32(std::uint8_t* p, std::uint32_t value) noexcept
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint64_t loadLE64(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint64_t>(loadLE32(p)) | static_cast<std::uint64_t>(loadLE32(p + 4)) << 32;
}

inline void storeLE64(std::uint8_t* p, std::uint64_t value) noexcept
{
    storeLE32(p, static_cast<std::uint32_t>(value));
    storeLE32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

// Native-order word load for scanning loops (the value's byte order does not matter there).
inline std::uint64_t loadWord64(const std::uint8_t* p) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Big-endian 64-bit words: an MSB-first bit stream's next 64 bits in a register.
inline std::uint64_t loadBE64(const std::uint8_t* p) noexcept
{
    return __builtin_bswap64(loadWord64(p));
}

inline void storeBE64(std::uint8_t* p, std::uint64_t word) noexcept
{
    word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof word);
}

// The index, in memory order, of the first byte of a loaded native word that
// is not zero (word != 0): where two XORed words first differ, or the first
// flagged byte of a byte mask.
inline std::uint32_t firstNonZeroByte(std::uint64_t diff) noexcept
{
    return static_cast<std::uint32_t>(std::countr_zero(diff) >> 3);
}

} // namespace Orvane::Data::Compression::internal

#endif
