// The indexed LZ77 encoder against the exhaustive search on arbitrary bytes:
// the blocks must be identical. The first byte folds the rest onto a small
// alphabet now and then, where runs and short periods are dense, or spreads
// up to 4 KB of them bit by bit into bytes 0 and 1, long enough for the
// finder's chains of 16-byte keys to be walked first.
#include "FuzzSupport.h"

#include <vector>

#include <orvane/compression/LZCompression.h>
#include "support/LZExhaustive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    auto input = orvane_fuzz::exactCopy(data + 1, size - 1);
    if ((data[0] & 8) != 0 && input.size() <= 4096) {
        std::vector<std::uint8_t> bits(8 * input.size());
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = static_cast<std::uint8_t>(input[i / 8] >> (i % 8) & 1);
        input = orvane_fuzz::exactCopy(bits.data(), bits.size());
    } else if (const unsigned alphabet = data[0] & 7; alphabet != 0) {
        for (auto& b : input)
            b = static_cast<std::uint8_t>(b % (alphabet + 1));
    }
    const auto n = static_cast<std::uint32_t>(input.size());
    Orvane::Data::Compression::LZCompression codec;
    orvane_fuzz::require(codec.Compress(input.data(), n));
    std::vector<std::uint8_t> expected(n + n / 256 + 1);
    const std::uint32_t length = orvane_test::lzExhaustivePayload(input.data(), n, expected.data());
    orvane_fuzz::require(codec.GetSize() == 4 + length);
    orvane_fuzz::require(std::memcmp(codec.GetResult() + 4, expected.data(), length) == 0);
    return 0;
}
