// LZ77's stored form in caller memory and its row of the codec table: the
// block the class writes, 4-byte length L then the payload.
//
// Limits
//
//  - maxInput is kLZMaxInput (3904515374 bytes), the longest input the class
//    compresses.
//  - bound(n) = 4 + n + floor(n / 256) + 1 (4 for n = 0), which every level
//    keeps to.
//
// Strict reading
//
//  - L = 0 only with nothing after it (the empty input's 00 00 00 00); L > 0
//    needs a marker and at least one token (2 payload bytes or more, else
//    truncated).
//  - A payload of 4 GiB or more is corrupt: no encoder writes one, the class
//    cannot read one.
//  - The form ends exactly where its tokens give exactly L bytes and the last
//    one ends at n: no bytes may follow, and no reference may be shorter than
//    4 bytes (so that none that gives nothing can trail).
//  - What the format leaves to the writer is taken as it comes: a marker that
//    is not the rarest value, integers written in more bytes than they need,
//    references that overlap their copy or reach past 100000 bytes.
#include <algorithm>
#include <cstdint>

#include "common/BlockCodec.h"
#include "common/ByteOrder.h"
#include "LZDecoder.h"
#include "LZLevels.h"

namespace Orvane::Data::Compression::internal {

namespace {

constexpr std::size_t kPrefixBytes = 4;

std::uint64_t lzBound(std::uint64_t n) noexcept
{
    return n == 0 ? kPrefixBytes : kPrefixBytes + n + n / 256 + 1;
}

orvane_result lzDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                            std::uint64_t* size) noexcept
{
    if (n < kPrefixBytes)
        return ORVANE_ERROR_TRUNCATED;
    const std::uint32_t length = loadLE32(src);
    const std::uint64_t payload = std::uint64_t{n} - kPrefixBytes;
    if (length == 0 && payload != 0)
        return ORVANE_ERROR_CORRUPT;
    if (length != 0 && payload < 2)
        return ORVANE_ERROR_TRUNCATED;
    if (payload > UINT32_MAX)
        return ORVANE_ERROR_CORRUPT;
    if (length > limit)
        return ORVANE_ERROR_OVER_LIMIT;
    *size = length;
    return ORVANE_OK;
}

orvane_result lzCompress(const std::uint8_t* src, std::size_t n, int level, std::uint8_t* dst,
                              std::size_t capacity, std::size_t* written) noexcept
{
    if (n > kLZMaxInput)
        return ORVANE_ERROR_OVER_LIMIT;
    if (capacity < kPrefixBytes)
        return ORVANE_ERROR_DST_TOO_SMALL;
    const auto count = static_cast<std::uint32_t>(n);
    const auto room = static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity - kPrefixBytes, UINT32_MAX));
    const LZLevelResult r =
        lzCompressLevel(level == 0 ? kLZLevelDefault : level, src, count, dst + kPrefixBytes, room);
    switch (r.status) {
    case LZLevelStatus::ok:
        storeLE32(dst, count);
        *written = kPrefixBytes + r.size;
        return ORVANE_OK;
    case LZLevelStatus::dstTooSmall:
        return ORVANE_ERROR_DST_TOO_SMALL;
    case LZLevelStatus::invalidLevel:
        return ORVANE_ERROR_INVALID_ARGUMENT;
    case LZLevelStatus::outOfMemory:
        break;
    }
    return ORVANE_ERROR_OUT_OF_MEMORY;
}

orvane_result lzDecompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t capacity,
                                std::size_t* written) noexcept
{
    std::uint64_t length = 0;
    const orvane_result sized = lzDecodedSize(src, n, capacity, &length);
    if (sized == ORVANE_ERROR_OVER_LIMIT)
        return ORVANE_ERROR_DST_TOO_SMALL;
    if (sized != ORVANE_OK)
        return sized;
    if (length != 0) {
        const TokenWalk walk = lzRunTokens<true, true>(src + kPrefixBytes, static_cast<std::uint32_t>(n - kPrefixBytes),
                                                     dst, static_cast<std::uint32_t>(length));
        if (walk != TokenWalk::ok)
            return walk == TokenWalk::truncated ? ORVANE_ERROR_TRUNCATED : ORVANE_ERROR_CORRUPT;
    }
    *written = static_cast<std::size_t>(length);
    return ORVANE_OK;
}

// The strict decoder's walk with nothing written: every token, distance and
// length checked against the claimed size, which is not allocated.
orvane_result lzValidate(const std::uint8_t* src, std::size_t n, std::uint64_t limit, std::uint64_t* size) noexcept
{
    std::uint64_t length = 0;
    const orvane_result sized = lzDecodedSize(src, n, limit, &length);
    if (sized != ORVANE_OK)
        return sized;
    if (length != 0) {
        const TokenWalk walk = lzRunTokens<false, true>(src + kPrefixBytes, static_cast<std::uint32_t>(n - kPrefixBytes),
                                                      nullptr, static_cast<std::uint32_t>(length));
        if (walk != TokenWalk::ok)
            return walk == TokenWalk::truncated ? ORVANE_ERROR_TRUNCATED : ORVANE_ERROR_CORRUPT;
    }
    *size = length;
    return ORVANE_OK;
}

std::uint64_t lzCompressMemory(std::uint64_t n, int level) noexcept
{
    if (n > kLZMaxInput)
        return 0;
    return lzLevelMemory(level == 0 ? kLZLevelDefault : level, static_cast<std::uint32_t>(n));
}

// The decoder takes no tables: tokens go straight from src to dst.
std::uint64_t lzDecompressMemory(std::uint64_t) noexcept { return 0; }

} // namespace

const BlockCodec kLZCompressionCodec = {
    ORVANE_CODEC_LZ77, "lz", kLZLevelMin, kLZLevelMax, kLZLevelDefault, kLZMaxInput, lzBound, lzDecodedSize,
    lzCompress, lzDecompress, lzCompressMemory, lzDecompressMemory, lzValidate,
};

} // namespace Orvane::Data::Compression::internal
