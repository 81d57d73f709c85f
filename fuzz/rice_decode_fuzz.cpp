// Arbitrary bytes as a Rice block: never a crash, a read past the block or a
// write past its length; an accepted block decodes exactly as the bit-at-a-
// time reference reads it, and its bytes come back through the encoder.
#include "FuzzSupport.h"

#include "compression/internal/ByteOrder.h"
#include "tests/support/RiceReference.h"

using Orvane::Data::Compression::RiceCompression;
using Peer = Orvane::Data::Compression::RiceCompressionTestPeer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto block = orvane_fuzz::exactCopy(data, size);
    RiceCompression codec;
    if (!codec.Decompress(block.data(), static_cast<std::uint32_t>(block.size())))
        return 0;
    const std::uint32_t length = Orvane::Data::Compression::internal::loadLE32(block.data());
    orvane_fuzz::require(codec.GetSize() == length && length > 0);
    const std::uint32_t tail = length % 4;
    std::vector<std::uint8_t> reference(length, 0);
    Peer::referenceUncompress(codec, block.data() + 4, reference.data(),
                              static_cast<std::uint32_t>(block.size() - 4 - tail), length, Peer::kSigned32);
    orvane_fuzz::require(std::memcmp(reference.data(), codec.GetResult(), length - tail) == 0);
    orvane_fuzz::require(std::memcmp(codec.GetResult() + length - tail, block.data() + block.size() - tail, tail) == 0);
    orvane_fuzz::checkRoundTrip<RiceCompression>(codec.GetResult(), codec.GetSize());
    return 0;
}
