// Arbitrary bytes through the LZ77 encoder and back: identical bytes, twice the same block.
#include "FuzzSupport.h"

#include "compression/LZCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<Orvane::Data::Compression::LZCompression>(input.data(), input.size());
    return 0;
}
