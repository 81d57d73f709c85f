// Arbitrary bytes as a Shannon-Fano block: never a crash, a read past the
// block or a write past its length; the word decoder accepts exactly what the
// bit-at-a-time reference accepts and gives the same bytes, which come back
// through the encoder. The strict decoder of the stored form accepts only what
// the class accepts (and the empty input's block, which the class refuses),
// with the same bytes.
#include "FuzzSupport.h"

#include "common/ByteOrder.h"
#include <orvane/orvane.h>
#include "support/ShannonFanoReference.h"

using Orvane::Data::Compression::ShannonFanoCompression;
using Peer = Orvane::Data::Compression::ShannonFanoCompressionTestPeer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || size > (1u << 20))
        return 0;
    const auto block = orvane_fuzz::exactCopy(data, size);
    const std::uint32_t length = Orvane::Data::Compression::internal::loadLE32(block.data());
    // A lone-leaf tree decodes any length from a few bytes; keep the result small.
    if (length > (1u << 22))
        return 0;
    ShannonFanoCompression codec;
    const bool decoded = codec.Decompress(block.data(), static_cast<std::uint32_t>(block.size()));
    std::vector<std::uint8_t> reference(length);
    const bool accepted = block.size() > 4 && length > 0 &&
                          Peer::referenceUncompress(codec, block.data() + 4, reference.data(),
                                                    static_cast<std::uint32_t>(block.size() - 4), length);
    orvane_fuzz::require(decoded == accepted);
    orvane_fuzz::checkStrict(ORVANE_CODEC_SHANNON_FANO, block, decoded, codec.GetResult(), codec.GetSize(), true);
    if (!decoded)
        return 0;
    orvane_fuzz::require(codec.GetSize() == length);
    orvane_fuzz::require(std::memcmp(reference.data(), codec.GetResult(), length) == 0);
    if (length <= (1u << 18))
        orvane_fuzz::checkRoundTrip<ShannonFanoCompression>(codec.GetResult(), codec.GetSize());
    return 0;
}
