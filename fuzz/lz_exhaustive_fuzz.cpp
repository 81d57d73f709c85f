// The indexed LZ77 encoder against the exhaustive search on arbitrary bytes:
// the blocks must be identical. The first byte folds the rest onto a small
// alphabet now and then, where runs and short periods are dense.
#include "FuzzSupport.h"

#include <vector>

#include "compression/LZCompression.h"
#include "tests/support/LZExhaustive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    auto input = orvane_fuzz::exactCopy(data + 1, size - 1);
    if (const unsigned alphabet = data[0] & 7; alphabet != 0)
        for (auto& b : input)
            b = static_cast<std::uint8_t>(b % (alphabet + 1));
    const auto n = static_cast<std::uint32_t>(input.size());
    Orvane::Data::Compression::LZCompression codec;
    orvane_fuzz::require(codec.Compress(input.data(), n));
    std::vector<std::uint8_t> expected(n + n / 256 + 1);
    const std::uint32_t length = orvane_test::lzExhaustivePayload(input.data(), n, expected.data());
    orvane_fuzz::require(codec.GetSize() == 4 + length);
    orvane_fuzz::require(std::memcmp(codec.GetResult() + 4, expected.data(), length) == 0);
    return 0;
}
