// Arbitrary bytes as a Huffman block: never a crash or a read past the block;
// an accepted block gives exactly its stated length, the same bytes as the
// bit-at-a-time reference decoder, and re-encodes to a block that round-trips.
// The strict decoder of the stored form accepts only what the class accepts,
// with the same bytes.
#include "FuzzSupport.h"

#include <memory>

#include "compression/HuffmanCompression.h"
#include "compression/internal/HuffmanBlockCoder.h"
#include "tests/support/HuffmanBlockReference.h"
#include "compression/internal/ByteOrder.h"
#include "orvane/orvane.h"

using namespace Orvane::Data::Compression;

namespace {

// The strict decoder of the stored form: what it accepts the class accepts
// too, with the same bytes, and a destination one byte short is refused
// before anything is written.
void checkStrict(orvane_codec codec, const std::vector<std::uint8_t>& form, bool lenient,
                 const std::uint8_t* lenientBytes, std::uint32_t lenientSize)
{
    std::uint64_t size = 0;
    if (orvane_decoded_size(codec, form.data(), form.size(), ORVANE_NO_LIMIT, &size) != ORVANE_OK)
        return;
    // Every code of an accepted form takes a bit at least.
    orvane_fuzz::require(size <= std::uint64_t{8} * form.size());
    const auto capacity = static_cast<std::size_t>(size);
    std::vector<std::uint8_t> out(capacity);
    std::size_t written = 0;
    if (orvane_decompress(codec, form.data(), form.size(), out.data(), capacity, &written) == ORVANE_OK) {
        orvane_fuzz::require(written == capacity);
        orvane_fuzz::require(written > 0 && lenient && written == lenientSize && std::memcmp(out.data(), lenientBytes, written) == 0);
    }
    if (capacity > 0) {
        std::vector<std::uint8_t> shorter(capacity - 1, 0xA5);
        orvane_fuzz::require(orvane_decompress(codec, form.data(), form.size(), shorter.data(), shorter.size(),
                                               &written) == ORVANE_ERROR_DST_TOO_SMALL);
        for (const std::uint8_t b : shorter)
            orvane_fuzz::require(b == 0xA5);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto stored = orvane_fuzz::exactCopy(data, size);
    const auto length = static_cast<std::uint32_t>(stored.size());
    HuffmanCompression codec;
    const bool accepted = codec.Decompress(stored.data(), length);
    checkStrict(ORVANE_CODEC_HUFFMAN_BLOCK, stored, accepted, codec.GetResult(), codec.GetSize());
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
