// Arbitrary bytes through the RLE encoder and back: identical bytes, twice the
// same stream, that stream exactly the run-by-run reference's, and
// orvane_compress writing the very same bytes, both into a buffer of the
// bound and into one of exactly the stream's size (one byte less is too
// small), each buffer exactly as long as its capacity.
#include "FuzzSupport.h"

#include <orvane/orvane.h>
#include "support/RLEReference.h"

using Orvane::Data::Compression::RLECompression;
using Peer = Orvane::Data::Compression::RLECompressionTestPeer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<RLECompression>(input.data(), input.size());
    std::size_t written = 0;
    if (size == 0) {
        std::uint8_t none[1];
        orvane_fuzz::require(orvane_compress(ORVANE_CODEC_RLE, 0, input.data(), 0, none, 1, &written) ==
                             ORVANE_ERROR_INVALID_ARGUMENT);
        return 0;
    }
    RLECompression codec;
    orvane_fuzz::require(codec.Compress(input.data(), static_cast<std::uint32_t>(size)));
    const auto reference = Peer::referenceCompress(codec, input.data(), size);
    orvane_fuzz::require(codec.GetSize() == reference.size() &&
                         std::memcmp(codec.GetResult(), reference.data(), reference.size()) == 0);

    const std::size_t bound = orvane_compress_bound(ORVANE_CODEC_RLE, size);
    for (const std::size_t capacity : {bound, reference.size()}) {
        std::vector<std::uint8_t> out(capacity);
        orvane_fuzz::require(orvane_compress(ORVANE_CODEC_RLE, 0, input.data(), size, out.data(), capacity,
                                             &written) == ORVANE_OK);
        orvane_fuzz::require(written == reference.size() && std::memcmp(out.data(), reference.data(), written) == 0);
    }
    std::vector<std::uint8_t> small(reference.size() - 1);
    orvane_fuzz::require(orvane_compress(ORVANE_CODEC_RLE, 0, input.data(), size, small.data(), small.size(),
                                         &written) == ORVANE_ERROR_DST_TOO_SMALL);
    return 0;
}
