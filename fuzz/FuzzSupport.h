// Helpers shared by the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compression/Compression.h"

namespace orvane_fuzz {

// Aborts (a fuzz finding) when the condition does not hold.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A copy of the fuzz input in a buffer of exactly its size, so that reading one
// byte past it is caught by AddressSanitizer.
inline std::vector<std::uint8_t> exactCopy(const std::uint8_t* data, std::size_t size)
{
    return std::vector<std::uint8_t>(data, data + size);
}

// Compresses, checks that a second compression on a fresh object gives the
// same bytes, decompresses on a third object and checks the round trip.
template <typename Codec>
void checkRoundTrip(const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<std::uint32_t>(size);
    Codec encoder, again, decoder;
    if (!encoder.Compress(data, length))
        return; // codecs that refuse some inputs (an empty one) are tested for that elsewhere
    require(again.Compress(data, length));
    require(encoder.GetSize() == again.GetSize() &&
            std::memcmp(encoder.GetResult(), again.GetResult(), encoder.GetSize()) == 0);
    std::vector<std::uint8_t> stored(encoder.GetResult(), encoder.GetResult() + encoder.GetSize());
    const bool decoded = decoder.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()));
    require(decoded || size == 0);
    require(!decoded || (decoder.GetSize() == size && std::memcmp(decoder.GetResult(), data, size) == 0));
}

} // namespace orvane_fuzz
