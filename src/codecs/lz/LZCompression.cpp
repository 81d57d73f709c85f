// LZ77 (type 4), the public class: the block is the uncompressed length
// (4 bytes, little-endian) then the payload (LZTokens.h). The legacy encoder
// is LZEncoder.cpp with its match finder LZLongestMatch.h, the decoder
// LZDecoder.cpp, the other encoder levels LZLevels.cpp and the stored form in
// caller memory LZStoredForm.cpp.
#include <orvane/compression/LZCompression.h>

#include <cstdint>

#include "common/ByteOrder.h"
#include "common/ResultBuffer.h"
#include "LZDecoder.h"
#include "LZEncoder.h"
#include "LZTokens.h"

namespace Orvane::Data::Compression {

namespace {

// Claimed lengths up to this many times the payload, plus kClaimSlack, are
// reserved as they stand; a larger one first has its tokens walked. A
// reference reaches 4 GiB in 7 bytes, so no ratio rules a claim out, but
// this codec's own blocks of ordinary data stay below it and keep their one
// pass. A walk costs a fraction of a decoding beyond it: the decoder's own
// loop with nothing written, for a result at least this many times larger.
constexpr std::uint64_t kClaimRatio = 16;
constexpr std::uint64_t kClaimSlack = 1u << 16;

} // namespace

LZCompression::~LZCompression() = default;

bool LZCompression::IsType(CompressionType type) const
{
    return type == TypeLZ;
}

void LZCompression::_CheckBuffer(std::uint32_t n)
{
    internal::reserveExactly(buffer, capacity, size, n);
}

std::uint32_t LZCompression::_LZ_WriteVarSize(std::uint32_t value, std::uint8_t* output)
{
    return internal::lzWriteVarSize(value, output);
}

std::uint32_t LZCompression::_LZ_ReadVarSize(std::uint32_t* value, const std::uint8_t* input,
                                             std::uint32_t available)
{
    return internal::lzReadVarSize(value, input, available);
}

std::uint32_t LZCompression::_LZ_StringCompare(const std::uint8_t* a, const std::uint8_t* b,
                                               std::uint32_t start, std::uint32_t limit)
{
    return internal::lzCommonPrefix(a, b, start, limit);
}

std::uint32_t LZCompression::LZ_Compress(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n)
{
    return internal::lzLegacyPayload(input, n, output);
}

std::uint32_t LZCompression::LZ_CompressFast(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n,
                                             std::uint32_t* work)
{
    return internal::lzTwoByteChainPayload(input, output, n, work);
}

bool LZCompression::LZ_Uncompress(const std::uint8_t* payload, std::uint8_t* output, std::uint32_t k,
                                  std::uint32_t expected)
{
    return internal::lzRunTokens<true>(payload, k, output, expected) == internal::TokenWalk::ok;
}

bool LZCompression::Compress(const std::uint8_t* data, std::uint32_t n)
{
    if (data == nullptr && n != 0)
        return false;
    const std::uint64_t scaled = (std::uint64_t{110} * n + 50) / 100 + 384;
    const std::uint64_t wanted = scaled < 8192 ? 8192 : scaled;
    if (!internal::fitsCapacity(wanted))
        return false;
    _CheckBuffer(static_cast<std::uint32_t>(wanted));
    internal::storeLE32(buffer, n);
    size = 4 + LZ_Compress(data, buffer + 4, n);
    return true;
}

bool LZCompression::Decompress(const std::uint8_t* data, std::uint32_t m)
{
    if (data == nullptr && m != 0)
        return false;
    if (m < 4)
        return false;
    const std::uint32_t expected = internal::loadLE32(data);
    // A claim far beyond the payload is reserved only once its tokens are
    // known to reach it: a refused block leaves the buffer as it was.
    if (expected > kClaimRatio * (m - 4) + kClaimSlack &&
        internal::lzRunTokens<false>(data + 4, m - 4, nullptr, expected) != internal::TokenWalk::ok) {
        size = 0;
        return false;
    }
    _CheckBuffer(expected);
    if (expected == 0 || !LZ_Uncompress(data + 4, buffer, m - 4, expected)) {
        size = 0;
        return false;
    }
    size = expected;
    return true;
}

} // namespace Orvane::Data::Compression
