// Arbitrary bytes through the Rice encoder and back: identical bytes, the same
// block twice, within len + 5 bytes, and each word format's payload exactly
// the bit-at-a-time reference's.
#include "FuzzSupport.h"

#include "tests/support/RiceReference.h"

using Orvane::Data::Compression::RiceCompression;
using Peer = Orvane::Data::Compression::RiceCompressionTestPeer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<RiceCompression>(input.data(), input.size());
    RiceCompression codec;
    orvane_fuzz::require(codec.Compress(input.data(), static_cast<std::uint32_t>(size)) && codec.GetSize() <= size + 5);

    if (size == 0)
        return 0;
    const auto len = static_cast<std::uint32_t>(size);
    for (std::int32_t format : {Peer::kSigned8, Peer::kUnsigned8, Peer::kSigned16, Peer::kUnsigned16,
                                Peer::kSigned32, Peer::kUnsigned32}) {
        std::vector<std::uint8_t> fast(size + 1), slow(size + 1, 0);
        const std::int32_t p = Peer::compress(codec, input.data(), fast.data(), len, format);
        orvane_fuzz::require(p == Peer::referenceCompress(codec, input.data(), slow.data(), len, format));
        orvane_fuzz::require(std::memcmp(fast.data(), slow.data(), static_cast<std::size_t>(p)) == 0);
        std::vector<std::uint8_t> decoded(size);
        orvane_fuzz::require(Peer::uncompress(codec, fast.data(), decoded.data(), static_cast<std::uint32_t>(p), len, format));
        const std::size_t covered = size / (Peer::width(format) / 8) * (Peer::width(format) / 8);
        orvane_fuzz::require(std::memcmp(decoded.data(), input.data(), covered) == 0);
    }
    return 0;
}
