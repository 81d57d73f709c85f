// Arbitrary bytes through the Huffman encoder and back: identical bytes, twice
// the same stream, and the same stream as the bit-at-a-time reference encoder;
// the stored form's encoder writes the class's stream.
#include "FuzzSupport.h"

#include <memory>

#include <orvane/compression/Huffman.h>
#include "codecs/huffman/HuffmanCoder.h"
#include <orvane/orvane.h>
#include "support/HuffmanReference.h"

using namespace Orvane::Data::Compression;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    const auto length = static_cast<std::uint32_t>(input.size());
    // The empty input (a 17-byte stream that decodes to nothing) is a unit test.
    if (length == 0)
        return 0;
    orvane_fuzz::checkRoundTrip<Huffman>(input.data(), input.size());

    Huffman codec;
    orvane_fuzz::require(codec.Compress(input.data(), length));
    auto reference = std::make_unique<HuffmanCoder>();
    std::vector<std::uint8_t> expected(HuffmanCoder::MaxStreamLength(length));
    std::uint32_t written = 0;
    HuffmanTestPeer::encodeBitwise(*reference, expected.data(), &written, input.data(), length);
    orvane_fuzz::require(written == codec.GetSize() &&
                         std::memcmp(expected.data(), codec.GetResult(), written) == 0);
    orvane_fuzz::checkStoredForm(ORVANE_CODEC_HUFFMAN, input.data(), input.size(), codec.GetResult(), codec.GetSize());
    return 0;
}
