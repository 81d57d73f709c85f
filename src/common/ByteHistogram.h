// Byte histograms and the "rarest byte" marker choice used by the byte coders.
#ifndef ORVANE_DATA_INTERNAL_BYTE_HISTOGRAM_H
#define ORVANE_DATA_INTERNAL_BYTE_HISTOGRAM_H

#include <array>
#include <cstdint>
#include <cstring>

namespace Orvane::Data::Compression::internal {

using ByteCounts = std::array<std::uint32_t, 256>;

namespace byte_histogram_detail {

// Inputs from this size on are counted two bytes at a time: half the
// counter updates, which bound the counting (each is a load and a store),
// for a table whose zeroing and summing cost about what 64 KiB of bytes do.
constexpr std::uint32_t kPairsFrom = 64u << 10;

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

// Each 2-byte pair at an even offset counted in a byte of a 64 KiB table (on
// the stack: nothing is allocated), its carries going straight to the two
// byte values' counts; then each value's count is the pairs it begins plus
// those it ends, a row sum and a column sum, whichever byte of a pair the
// host loads as the high one. 16 bytes of one repeated pair (the 0 pair of
// sparse data, a run) are one update of 8, not 8 updates each waiting on the
// store of the one before.
inline ByteCounts countPairs(const std::uint8_t* data, std::uint32_t length) noexcept
{
    std::uint8_t pairs[65536];
    std::memset(pairs, 0, sizeof pairs);
    ByteCounts counts{};
    const auto add = [&pairs, &counts](std::uint16_t pair, std::uint8_t n) {
        const auto sum = static_cast<std::uint8_t>(pairs[pair] + n);
        pairs[pair] = sum;
        if (sum < n) [[unlikely]] {
            counts[pair & 0xFF] += 256;
            counts[pair >> 8] += 256;
        }
    };
    std::uint32_t i = 0;
    for (; i + 16 <= length; i += 16) {
        std::uint64_t front, back;
        std::memcpy(&front, data + i, 8);
        std::memcpy(&back, data + i + 8, 8);
        if (front == back && front == (front << 16 | front >> 48)) {
            add(static_cast<std::uint16_t>(front), 8);
            continue;
        }
        std::uint16_t w[8];
        std::memcpy(w, data + i, 16);
        for (unsigned k = 0; k < 8; ++k)
            add(w[k], 1);
    }
    for (; i < length; ++i)
        ++counts[data[i]];
    std::uint32_t columns[256] = {};
    for (unsigned high = 0; high < 256; ++high) {
        const std::uint8_t* row = pairs + high * 256;
        std::uint32_t sum = 0;
        for (unsigned low = 0; low < 256; ++low) {
            sum += row[low];
            columns[low] += row[low];
        }
        counts[high] += sum;
    }
    for (unsigned v = 0; v < 256; ++v)
        counts[v] += columns[v];
    return counts;
}

} // namespace byte_histogram_detail

// The stack countBytes takes for `length` bytes: the four partial tables, or
// from kPairsFrom on the pair table, the column sums and the counts.
constexpr std::uint64_t countingStack(std::uint64_t length) noexcept
{
    return length >= byte_histogram_detail::kPairsFrom ? 65536 + 2 * 256 * sizeof(std::uint32_t)
                                                       : 5 * 256 * sizeof(std::uint32_t);
}

// Counts each byte value.
inline ByteCounts countBytes(const std::uint8_t* data, std::uint32_t length) noexcept
{
    using namespace byte_histogram_detail;
    return length >= kPairsFrom ? countPairs(data, length) : countSingles(data, length);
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
