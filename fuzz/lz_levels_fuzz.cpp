// Arbitrary bytes through an LZ77 encoder level: the first byte picks the
// level (and now and then folds the data onto a small alphabet, where runs
// and overlapping copies abound), the rest is the data. The payload must stay
// within the bound, be the same on a second call, and decode to the data
// through the library's decoder and the byte-at-a-time one; the default level
// must equal LZCompression's own payload and the densest never exceed it.
// The stored form at the level is the length prefix and that payload, and
// the strict decoder reads it back.
#include "FuzzSupport.h"

#include <orvane/compression/LZCompression.h>
#include "codecs/lz/LZLevels.h"
#include <orvane/orvane.h>
#include "support/LZLiteralDecoder.h"

namespace lz = Orvane::Data::Compression::internal;
using Orvane::Data::Compression::LZCompression;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 18))
        return 0;
    const int level = lz::kLZLevelMin + data[0] % (lz::kLZLevelMax - lz::kLZLevelMin + 1);
    auto input = orvane_fuzz::exactCopy(data + 1, size - 1);
    if (const unsigned alphabet = (data[0] >> 4) & 3; alphabet != 0)
        for (auto& b : input)
            b = static_cast<std::uint8_t>(b % (alphabet + 1));
    const auto n = static_cast<std::uint32_t>(input.size());

    const auto bound = static_cast<std::size_t>(lz::lzLevelBound(n));
    std::vector<std::uint8_t> payload(bound), again(bound);
    const lz::LZLevelResult r =
        lz::lzCompressLevel(level, input.data(), n, payload.data(), static_cast<std::uint32_t>(bound));
    orvane_fuzz::require(r.status == lz::LZLevelStatus::ok && r.size <= bound);
    payload.resize(r.size);
    // Twice the same bytes, also when written aside for a short destination.
    const lz::LZLevelResult second = lz::lzCompressLevel(level, input.data(), n, again.data(), r.size);
    orvane_fuzz::require(second.status == lz::LZLevelStatus::ok && second.size == r.size);
    again.resize(second.size);
    orvane_fuzz::require(again == payload);
    if (r.size > 0)
        orvane_fuzz::require(lz::lzCompressLevel(level, input.data(), n, again.data(), r.size - 1).status ==
                             lz::LZLevelStatus::dstTooSmall);

    std::vector<std::uint8_t> decoded;
    orvane_fuzz::require(orvane_test::lzLiteralDecode(payload, n, decoded) && decoded == input);

    std::vector<std::uint8_t> block(4 + payload.size());
    for (int i = 0; i < 4; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy(payload.begin(), payload.end(), block.begin() + 4);
    LZCompression decoder;
    const bool ok = decoder.Decompress(block.data(), static_cast<std::uint32_t>(block.size()));
    orvane_fuzz::require(n == 0 ? !ok : ok && decoder.GetSize() == n &&
                                            std::equal(input.begin(), input.end(), decoder.GetResult()));

    std::vector<std::uint8_t> stored(orvane_compress_bound(ORVANE_CODEC_LZ77, n));
    std::size_t written = 0;
    orvane_fuzz::require(orvane_compress(ORVANE_CODEC_LZ77, level, input.data(), n, stored.data(), stored.size(),
                                         &written) == ORVANE_OK);
    orvane_fuzz::require(written == block.size() && std::equal(block.begin(), block.end(), stored.begin()));
    std::vector<std::uint8_t> strict(n);
    orvane_fuzz::require(orvane_decompress(ORVANE_CODEC_LZ77, block.data(), block.size(), strict.data(), n,
                                           &written) == ORVANE_OK);
    orvane_fuzz::require(written == n && strict == input);

    if (level == lz::kLZLevelDefault || level == lz::kLZLevelMax) {
        LZCompression legacy;
        orvane_fuzz::require(legacy.Compress(input.data(), n));
        const std::vector<std::uint8_t> legacyPayload(legacy.GetResult() + 4, legacy.GetResult() + legacy.GetSize());
        orvane_fuzz::require(level == lz::kLZLevelDefault ? payload == legacyPayload
                                                          : payload.size() <= legacyPayload.size());
    }
    return 0;
}
