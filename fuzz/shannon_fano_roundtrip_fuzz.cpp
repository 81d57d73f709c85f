// Arbitrary bytes through the Shannon-Fano encoder and back: identical bytes,
// the same block twice, within the reserved bound, and the payload exactly the
// bit-at-a-time reference's; the stored form's encoder writes the class's block.
#include "FuzzSupport.h"

#include <algorithm>

#include <orvane/orvane.h>
#include "support/ShannonFanoReference.h"

using Orvane::Data::Compression::ShannonFanoCompression;
using Peer = Orvane::Data::Compression::ShannonFanoCompressionTestPeer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<ShannonFanoCompression>(input.data(), input.size());

    const auto len = static_cast<std::uint32_t>(size);
    const std::size_t room = std::max<std::size_t>((110 * size + 50) / 100 + 388, 8192) - 4;
    ShannonFanoCompression codec;
    std::vector<std::uint8_t> fast(room), slow(room, 0);
    const std::int32_t p = Peer::compress(codec, input.data(), fast.data(), len);
    orvane_fuzz::require(static_cast<std::size_t>(p) <= room);
    orvane_fuzz::require(p == Peer::referenceCompress(codec, input.data(), slow.data(), len));
    orvane_fuzz::require(std::memcmp(fast.data(), slow.data(), static_cast<std::size_t>(p)) == 0);
    ShannonFanoCompression whole;
    orvane_fuzz::require(whole.Compress(input.data(), len));
    orvane_fuzz::checkStoredForm(ORVANE_CODEC_SHANNON_FANO, input.data(), input.size(),
                                 whole.GetResult(), whole.GetSize());
    return 0;
}
