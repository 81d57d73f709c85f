// Arbitrary bytes through the RLE encoder and back: identical bytes, twice the
// same stream, and that stream exactly the run-by-run reference's.
#include "FuzzSupport.h"

#include "tests/support/RLEReference.h"

using Orvane::Data::Compression::RLECompression;
using Peer = Orvane::Data::Compression::RLECompressionTestPeer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<RLECompression>(input.data(), input.size());
    if (size == 0)
        return 0;
    RLECompression codec;
    orvane_fuzz::require(codec.Compress(input.data(), static_cast<std::uint32_t>(size)));
    const auto reference = Peer::referenceCompress(codec, input.data(), size);
    orvane_fuzz::require(codec.GetSize() == reference.size() &&
                         std::memcmp(codec.GetResult(), reference.data(), reference.size()) == 0);
    return 0;
}
