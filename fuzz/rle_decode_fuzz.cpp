// Arbitrary bytes as an RLE stream: never a crash or a read past the stream,
// an accepted stream decodes to its counted size, and the strict decoder
// (orvane_decompress, one pass into exactly the counted size) accepts
// exactly what the class accepts, with the same bytes: a stream has no field
// for it to refuse that the class takes. A size over the limit below is only
// counted, not decoded. The same holds for a codec that decodes into the
// buffer an earlier stream left it.
#include "FuzzSupport.h"

#include <orvane/compression/RLECompression.h>
#include <orvane/orvane.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    const auto stream = orvane_fuzz::exactCopy(data, size);
    Orvane::Data::Compression::RLECompression codec;
    const bool accepted = codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size()));
    if (accepted) {
        orvane_fuzz::require(codec.GetSize() > 0 && codec.GetResult() != nullptr);
        // Re-encoding the decoded bytes must round-trip as well (kept small for speed).
        if (codec.GetSize() <= (1u << 20))
            orvane_fuzz::checkRoundTrip<Orvane::Data::Compression::RLECompression>(codec.GetResult(),
                                                                               codec.GetSize());
    }

    // A codec whose buffer is kept from an earlier stream (of up to 4096
    // bytes, picked by the input) gives the same answer and bytes; a stream
    // it refuses as cut leaves size and bytes as they were.
    {
        const std::uint32_t kept = size == 0 ? 1 : 1 + (data[0] * 37u + size) % 4096;
        const std::uint8_t earlier[5] = {0x00, 0x00, static_cast<std::uint8_t>(0x80 | (kept - 1) >> 8),
                                         static_cast<std::uint8_t>((kept - 1) & 0xFF), 0x5A};
        Orvane::Data::Compression::RLECompression reused;
        orvane_fuzz::require(reused.Decompress(earlier, sizeof earlier) && reused.GetSize() == kept);
        const bool again = reused.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size()));
        orvane_fuzz::require(again == accepted);
        if (accepted) {
            orvane_fuzz::require(reused.GetSize() == codec.GetSize() &&
                                 std::memcmp(reused.GetResult(), codec.GetResult(), codec.GetSize()) == 0);
        } else {
            std::uint64_t whole = 0;
            orvane_fuzz::require(reused.GetSize() == kept);
            if (orvane_decoded_size(ORVANE_CODEC_RLE, stream.data(), stream.size(), ORVANE_NO_LIMIT, &whole) ==
                ORVANE_ERROR_TRUNCATED)
                for (std::uint32_t i = 0; i < kept; ++i)
                    orvane_fuzz::require(reused.GetResult()[i] == 0x5A);
        }
    }

    constexpr std::uint64_t kLimit = 1u << 24;
    std::uint64_t decoded = 0;
    const orvane_result sized = orvane_decoded_size(ORVANE_CODEC_RLE, stream.data(), stream.size(), kLimit, &decoded);
    if (sized == ORVANE_ERROR_OVER_LIMIT) {
        orvane_fuzz::require(!accepted || codec.GetSize() > kLimit);
        return 0;
    }
    orvane_fuzz::require((sized == ORVANE_OK) == accepted);
    if (sized != ORVANE_OK)
        return 0;
    orvane_fuzz::require(decoded == codec.GetSize());
    // Exactly the counted size, so a byte written past it is caught by AddressSanitizer.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(decoded));
    std::size_t written = 0;
    orvane_fuzz::require(orvane_decompress(ORVANE_CODEC_RLE, stream.data(), stream.size(), out.data(), out.size(),
                                           &written) == ORVANE_OK);
    orvane_fuzz::require(written == decoded && std::memcmp(out.data(), codec.GetResult(), written) == 0);
    // One byte less is too small, found on the way.
    orvane_fuzz::require(orvane_decompress(ORVANE_CODEC_RLE, stream.data(), stream.size(), out.data(),
                                           out.size() - 1, &written) == ORVANE_ERROR_DST_TOO_SMALL);
    return 0;
}
