// Arbitrary bytes through the LZ77 encoder and back: identical bytes, twice
// the same block; the stored form at the default level is the class's very
// block, one byte less of room is too small, and it decodes strictly back.
#include "FuzzSupport.h"

#include <orvane/compression/LZCompression.h>
#include <orvane/orvane.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<Orvane::Data::Compression::LZCompression>(input.data(), input.size());

    Orvane::Data::Compression::LZCompression codec;
    orvane_fuzz::require(codec.Compress(input.data(), static_cast<std::uint32_t>(size)));
    const std::size_t bound = orvane_compress_bound(ORVANE_CODEC_LZ77, size);
    std::vector<std::uint8_t> stored(bound);
    std::size_t written = 0;
    orvane_fuzz::require(orvane_compress(ORVANE_CODEC_LZ77, 0, input.data(), size, stored.data(), bound, &written) ==
                         ORVANE_OK);
    orvane_fuzz::require(written == codec.GetSize() && std::memcmp(stored.data(), codec.GetResult(), written) == 0);
    stored.resize(written);
    std::vector<std::uint8_t> room(written - 1);
    std::size_t ignored = 0;
    orvane_fuzz::require(orvane_compress(ORVANE_CODEC_LZ77, 0, input.data(), size, room.data(), room.size(),
                                         &ignored) == ORVANE_ERROR_DST_TOO_SMALL);

    std::vector<std::uint8_t> decoded(size);
    orvane_fuzz::require(orvane_decompress(ORVANE_CODEC_LZ77, stored.data(), stored.size(), decoded.data(), size,
                                           &written) == ORVANE_OK);
    orvane_fuzz::require(written == size && decoded == input);
    return 0;
}
