// Arbitrary bytes as a Huffman block: never a crash or a read past the block;
// an accepted block gives exactly its stated length, the same bytes as the
// bit-at-a-time reference decoder, and re-encodes to a block that round-trips.
// The strict decoder of the stored form accepts only what the class accepts,
// with the same bytes.
#include "FuzzSupport.h"

#include <memory>

#include <orvane/compression/HuffmanCompression.h>
#include "codecs/huffman_block/HuffmanBlockDecoder.h"
#include "support/HuffmanBlockReference.h"
#include "common/ByteOrder.h"
#include <orvane/orvane.h>

using namespace Orvane::Data::Compression;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto stored = orvane_fuzz::exactCopy(data, size);
    const auto length = static_cast<std::uint32_t>(stored.size());
    HuffmanCompression codec;
    const bool accepted = codec.Decompress(stored.data(), length);
    orvane_fuzz::checkStrict(ORVANE_CODEC_HUFFMAN_BLOCK, stored, accepted, codec.GetResult(), codec.GetSize());
    if (!accepted)
        return 0;
    const std::uint32_t L = internal::loadLE32(stored.data());
    orvane_fuzz::require(codec.GetSize() == L);
    if (L == 0)
        return 0;

    auto reference = std::make_unique<HuffmanBlockDecoder>(stored.data() + 4, length - 4);
    orvane_fuzz::require(reference->ReadTree() == 0);
    std::vector<std::uint8_t> expected(L);
    orvane_fuzz::require(HuffmanCompressionTestPeer::decodeBitwise(*reference, expected.data(), L) == L);
    orvane_fuzz::require(std::memcmp(expected.data(), codec.GetResult(), L) == 0);
    orvane_fuzz::checkRoundTrip<HuffmanCompression>(codec.GetResult(), codec.GetSize());
    return 0;
}
