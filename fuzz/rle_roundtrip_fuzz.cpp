// Arbitrary bytes through the RLE encoder and back: identical bytes, twice the same stream.
#include "FuzzSupport.h"

#include "compression/RLECompression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<Orvane::Data::Compression::RLECompression>(input.data(), input.size());
    return 0;
}
