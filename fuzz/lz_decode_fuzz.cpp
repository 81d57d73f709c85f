// Arbitrary bytes as an LZ77 block: never a crash, a read past the block or a
// write past its length; an accepted block decodes to exactly its length, and
// the decoded bytes round-trip through the encoder. The strict decoder of the
// stored form accepts only what the class accepts too, with the same bytes,
// and refuses a destination one byte short before writing.
#include "FuzzSupport.h"

#include <orvane/compression/LZCompression.h>
#include <orvane/orvane.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto block = orvane_fuzz::exactCopy(data, size);
    // Keep the stated length small enough that the reservation stays cheap.
    if (block.size() >= 4) {
        block[3] = 0;
        block[2] &= 0x0F;
    }
    Orvane::Data::Compression::LZCompression codec;
    const bool lenient = codec.Decompress(block.data(), static_cast<std::uint32_t>(block.size()));
    if (lenient) {
        const std::uint32_t stated = block[0] | block[1] << 8 | block[2] << 16;
        orvane_fuzz::require(codec.GetSize() == stated && stated > 0 && codec.GetResult() != nullptr);
        orvane_fuzz::checkRoundTrip<Orvane::Data::Compression::LZCompression>(codec.GetResult(), codec.GetSize());
    } else {
        orvane_fuzz::require(codec.GetSize() == 0);
    }

    std::uint64_t decodedSize = 0;
    if (orvane_decoded_size(ORVANE_CODEC_LZ77, block.data(), block.size(), ORVANE_NO_LIMIT, &decodedSize) !=
        ORVANE_OK)
        return 0;
    orvane_fuzz::require(decodedSize < (1u << 20));
    const auto capacity = static_cast<std::size_t>(decodedSize);
    std::vector<std::uint8_t> out(capacity);
    std::size_t written = 0;
    const orvane_result strict =
        orvane_decompress(ORVANE_CODEC_LZ77, block.data(), block.size(), out.data(), capacity, &written);
    if (strict == ORVANE_OK) {
        orvane_fuzz::require(written == capacity);
        orvane_fuzz::require(written == 0 ? !lenient
                                          : lenient && std::memcmp(out.data(), codec.GetResult(), written) == 0);
    }
    if (capacity > 0) {
        std::vector<std::uint8_t> shorter(capacity - 1, 0xA5);
        orvane_fuzz::require(orvane_decompress(ORVANE_CODEC_LZ77, block.data(), block.size(), shorter.data(),
                                               shorter.size(), &written) == ORVANE_ERROR_DST_TOO_SMALL);
        for (const std::uint8_t b : shorter)
            orvane_fuzz::require(b == 0xA5);
    }
    return 0;
}
