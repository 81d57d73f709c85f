// Byte histograms and the "rarest byte" marker choice used by the byte coders.
#ifndef ORVANE_DATA_INTERNAL_BYTE_HISTOGRAM_H
#define ORVANE_DATA_INTERNAL_BYTE_HISTOGRAM_H

#include <array>
#include <cstdint>

namespace Orvane::Data::Compression::internal {

using ByteCounts = std::array<std::uint32_t, 256>;

// Counts each byte value. Four interleaved tables break the store-to-load
// dependency a single table has on runs of one value.
inline ByteCounts countBytes(const std::uint8_t* data, std::uint32_t length) noexcept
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
