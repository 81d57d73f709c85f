// Arbitrary bytes through the Huffman block encoder and back: identical bytes,
// twice the same block, and the same block as the bit-at-a-time reference;
// the stored form's encoder writes the class's block.
#include "FuzzSupport.h"

#include <memory>

#include <orvane/compression/HuffmanCompression.h>
#include "codecs/huffman_block/HuffmanBlockEncoder.h"
#include <orvane/orvane.h>
#include "support/HuffmanBlockReference.h"

using namespace Orvane::Data::Compression;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    const auto length = static_cast<std::uint32_t>(input.size());
    if (length == 0)
        return 0; // refused by Compress, a unit test
    orvane_fuzz::checkRoundTrip<HuffmanCompression>(input.data(), input.size());

    HuffmanCompression codec;
    orvane_fuzz::require(codec.Compress(input.data(), length));
    std::vector<std::uint8_t> expected(input.size() + 400);
    auto reference = std::make_unique<HuffmanBlockEncoder>(expected.data() + 4);
    const std::uint32_t payload = HuffmanCompressionTestPeer::encodeBitwise(*reference, input.data(), length);
    orvane_fuzz::require(payload + 4 == codec.GetSize() &&
                         std::memcmp(expected.data() + 4, codec.GetResult() + 4, payload) == 0);
    orvane_fuzz::checkStoredForm(ORVANE_CODEC_HUFFMAN_BLOCK, input.data(), input.size(),
                                 codec.GetResult(), codec.GetSize());
    return 0;
}
