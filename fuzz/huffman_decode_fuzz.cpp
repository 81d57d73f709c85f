// Arbitrary bytes as a HUFF stream: never a crash or a read past the stream;
// an accepted stream gives exactly its stated length, the same bytes as the
// bit-at-a-time reference decoder, and re-encodes to a stream that round-trips.
// The strict decoder of the stored form accepts only what the class accepts,
// with the same bytes.
#include "FuzzSupport.h"

#include <memory>

#include <orvane/compression/Huffman.h>
#include "codecs/huffman/HuffmanCoder.h"
#include "common/ByteOrder.h"
#include <orvane/orvane.h>
#include "support/HuffmanReference.h"

using namespace Orvane::Data::Compression;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto stream = orvane_fuzz::exactCopy(data, size);
    const auto length = static_cast<std::uint32_t>(stream.size());
    Huffman codec;
    const bool accepted = codec.Decompress(stream.data(), length);
    orvane_fuzz::checkStrict(ORVANE_CODEC_HUFFMAN, stream, accepted, codec.GetResult(), codec.GetSize());
    if (!accepted)
        return 0;
    const std::uint32_t L = internal::loadLE32(stream.data() + 8);
    orvane_fuzz::require(codec.GetSize() == L);
    if (L == 0)
        return 0;

    auto reference = std::make_unique<HuffmanCoder>();
    std::vector<std::uint8_t> expected(L);
    std::uint32_t produced = 0;
    orvane_fuzz::require(HuffmanTestPeer::decodeBitwise(*reference, expected.data(), &produced, stream.data(), length));
    orvane_fuzz::require(produced == L && std::memcmp(expected.data(), codec.GetResult(), L) == 0);
    orvane_fuzz::checkRoundTrip<Huffman>(codec.GetResult(), codec.GetSize());
    return 0;
}
