// Arbitrary bytes as an RLE stream: never a crash or a read past the stream,
// and an accepted stream decodes to its counted size.
#include "FuzzSupport.h"

#include "compression/RLECompression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    const auto stream = orvane_fuzz::exactCopy(data, size);
    Orvane::Data::Compression::RLECompression codec;
    if (codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size()))) {
        orvane_fuzz::require(codec.GetSize() > 0 && codec.GetResult() != nullptr);
        // Re-encoding the decoded bytes must round-trip as well (kept small for speed).
        if (codec.GetSize() <= (1u << 20))
            orvane_fuzz::checkRoundTrip<Orvane::Data::Compression::RLECompression>(codec.GetResult(),
                                                                               codec.GetSize());
    }
    return 0;
}
