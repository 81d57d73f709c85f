// Byte histograms and the "rarest byte" marker choice used by the byte coders.
#ifndef ORVANE_DATA_INTERNAL_BYTE_HISTOGRAM_H
#define ORVANE_DATA_INTERNAL_BYTE_HISTOGRAM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace Orvane::Data::Compression::internal {

using ByteCounts = std::array<std::uint32_t, 256>;

namespace byte_histogram_detail {

// Inputs from this size on are counted two bytes at a time: half the
// counter updates, which bound the counting (each is a load and a store),
// for tables whose zeroing and summing cost about what 256 KiB of bytes do.
constexpr std::uint32_t kPairsFrom = 256u << 10;
constexpr std::size_t kPairCounters = 2 * 65536;

// Four interleaved tables break the store-to-load dependency a single table
// has on runs of one value.
inline ByteCounts countSingles(const std::uint8_t* data, std::uint32_t length) noexcept
{
    std::uint32_t partial[4][256] = {};
    std::uint32_t i = 0;
    for (; i + 4 <= length; i += 4) {
        ++partial[0][data[i]];
        ++partial[1][data[i + 1]];
        ++partial[2][data[i + 2]];
        ++partial[3][data[i + 3]];
    }
    for (; i < length; ++i)
        ++partial[0][data[i]];
    ByteCounts counts{};
    for (unsigned v = 0; v < 256; ++v)
        counts[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
    return counts;
}

// Counts each 2-byte pair at an even offset in `pairs` (kPairCounters, all
// 0: two tables, taking alternate pairs, so that a pair repeated over and
// over, as the 0 pair of sparse data is, waits on the store of its last
// count half as often), then each byte value as the pairs it begins plus
// those it ends: a row sum and a column sum, whichever byte of a pair the
// host loads as the high one.
inline ByteCounts countPairs(const std::uint8_t* data, std::uint32_t length, std::uint32_t* pairs) noexcept
{
    std::uint32_t* const even = pairs;
    std::uint32_t* const odd = pairs + 65536;
    std::uint32_t i = 0;
    for (; i + 16 <= length; i += 16) {
        std::uint16_t w[8];
        std::memcpy(w, data + i, 16);
        for (unsigned k = 0; k < 8; k += 2) {
            ++even[w[k]];
            ++odd[w[k + 1]];
        }
    }
    ByteCounts counts{};
    for (; i < length; ++i)
        ++counts[data[i]];
    std::uint32_t columns[256] = {};
    for (unsigned high = 0; high < 256; ++high) {
        const std::uint32_t* rowEven = even + high * 256;
        const std::uint32_t* rowOdd = odd + high * 256;
        std::uint32_t sum = 0;
        for (unsigned low = 0; low < 256; ++low) {
            const std::uint32_t both = rowEven[low] + rowOdd[low];
            sum += both;
            columns[low] += both;
        }
        counts[high] += sum;
    }
    for (unsigned v = 0; v < 256; ++v)
        counts[v] += columns[v];
    return counts;
}

} // namespace byte_histogram_detail

// Counts each byte value.
inline ByteCounts countBytes(const std::uint8_t* data, std::uint32_t length) noexcept
{
    using namespace byte_histogram_detail;
    if (length >= kPairsFrom) {
        // 512 KiB of counters: too many for a stack. Without them the bytes
        // are counted one at a time.
        const std::unique_ptr<std::uint32_t[]> pairs(new (std::nothrow) std::uint32_t[kPairCounters]());
        if (pairs)
            return countPairs(data, length, pairs.get());
    }
    return countSingles(data, length);
}

// The least frequent byte value, the lowest among equals: the lowest absent
// value whenever one is absent.
inline std::uint8_t rarestByte(const ByteCounts& counts) noexcept
{
    unsigned best = 0;
    for (unsigned v = 1; v < 256; ++v)
        if (counts[v] < counts[best])
            best = v;
    return static_cast<std::uint8_t>(best);
}

} // namespace Orvane::Data::Compression::internal

#endif
