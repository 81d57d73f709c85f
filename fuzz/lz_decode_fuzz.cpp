// Arbitrary bytes as an LZ77 block: never a crash, a read past the block or a
// write past its length; an accepted block decodes to exactly its length, and
// the decoded bytes round-trip through the encoder.
#include "FuzzSupport.h"

#include "compression/LZCompression.h"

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
    if (codec.Decompress(block.data(), static_cast<std::uint32_t>(block.size()))) {
        const std::uint32_t stated = block[0] | block[1] << 8 | block[2] << 16;
        orvane_fuzz::require(codec.GetSize() == stated && stated > 0 && codec.GetResult() != nullptr);
        orvane_fuzz::checkRoundTrip<Orvane::Data::Compression::LZCompression>(codec.GetResult(), codec.GetSize());
    } else {
        orvane_fuzz::require(codec.GetSize() == 0);
    }
    return 0;
}
