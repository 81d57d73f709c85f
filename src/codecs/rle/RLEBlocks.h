// The blocks both RLE directions scan by: 16 bytes with SSE2, an 8-byte word
// elsewhere, each with its tests for equal bytes and markers. Both sizes give
// the same positions, so the streams do not depend on which one a build
// takes. Here because the encoder (RLEEncoder.cpp) and the decoder
// (RLEDecoder.cpp) both move whole blocks rather than single bytes; inline,
// so that each loop sees them as when they lay beside it.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_RLE_BLOCKS_H
#define ORVANE_DATA_INTERNAL_RLE_BLOCKS_H

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ByteOrder.h"

namespace Orvane::Data::Compression::internal::rle {

#if defined(__SSE2__)

// One block is 16 bytes; a block's hits are a bit mask, bit j for byte j.
constexpr std::uint32_t kBlock = 16;
using Hits = std::uint32_t;

inline __m128i loadBlock(const std::uint8_t* p) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void storeBlock(std::uint8_t* p, __m128i block) noexcept
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), block);
}

inline std::uint32_t firstHit(Hits hits) noexcept
{
    return static_cast<std::uint32_t>(std::countr_zero(hits));
}

// The bytes of one block: a copy, its marker bytes, its four-equal starts.
struct Block {
    __m128i bytes;

    // From a general register: a run's value often sits in a byte just
    // stored to the stack, and a 4-byte vector load of it cannot be
    // forwarded from that store (it waits until the store has completed).
    static __m128i splat(std::uint8_t value) noexcept { return _mm_set1_epi32(static_cast<int>(value * 0x01010101u)); }

    explicit Block(const std::uint8_t* p) noexcept : bytes(loadBlock(p)) {}
    void copyTo(std::uint8_t* p) const noexcept { storeBlock(p, bytes); }
    Hits equalTo(__m128i value) const noexcept
    {
        return static_cast<Hits>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)));
    }
    // Bytes j that begin four equal bytes, or equal the marker; p is the
    // block's address, and bytes p[16..18] are read as well.
    Hits tokenStarts(const std::uint8_t* p, __m128i markers) const noexcept
    {
        const __m128i run = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(bytes, loadBlock(p + 1)),
                                                        _mm_cmpeq_epi8(bytes, loadBlock(p + 2))),
                                          _mm_cmpeq_epi8(bytes, loadBlock(p + 3)));
        return static_cast<Hits>(_mm_movemask_epi8(_mm_or_si128(run, _mm_cmpeq_epi8(bytes, markers))));
    }
    // Whether all 16 bytes equal `value`; otherwise *first is the first that does not.
    static bool allEqual(const std::uint8_t* p, __m128i value, std::uint32_t* first) noexcept
    {
        const Hits same = Block(p).equalTo(value);
        *first = firstHit(~same);
        return same == 0xFFFF;
    }
};

#else

// One block is an 8-byte word; a block's hits flag bytes in their top bit.
// Only the lowest flag is exact (borrows reach only upwards), and only the
// lowest is ever looked at.
constexpr std::uint32_t kBlock = 8;
using Hits = std::uint64_t;

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

constexpr Hits zeroBytes(std::uint64_t word) noexcept
{
    return (word - kOnes) & ~word & kHighBits;
}

inline std::uint32_t firstHit(Hits hits) noexcept
{
    return internal::firstNonZeroByte(hits);
}

struct Block {
    std::uint64_t bytes;

    static std::uint64_t splat(std::uint8_t value) noexcept { return kOnes * value; }

    explicit Block(const std::uint8_t* p) noexcept : bytes(internal::loadWord64(p)) {}
    void copyTo(std::uint8_t* p) const noexcept { std::memcpy(p, &bytes, sizeof bytes); }
    Hits equalTo(std::uint64_t value) const noexcept { return zeroBytes(bytes ^ value); }
    Hits tokenStarts(const std::uint8_t* p, std::uint64_t markers) const noexcept
    {
        const std::uint64_t apart = (bytes ^ internal::loadWord64(p + 1)) | (bytes ^ internal::loadWord64(p + 2)) |
                                    (bytes ^ internal::loadWord64(p + 3));
        return zeroBytes(apart) | zeroBytes(bytes ^ markers);
    }
    static bool allEqual(const std::uint8_t* p, std::uint64_t value, std::uint32_t* first) noexcept
    {
        const std::uint64_t diff = internal::loadWord64(p) ^ value;
        if (diff == 0)
            return true;
        *first = internal::firstNonZeroByte(diff);
        return false;
    }
};

#endif

// A byte value in every byte of a block.
using Splat = decltype(Block::splat(0));

} // namespace Orvane::Data::Compression::internal::rle

#endif
