// The RLE stored form in caller memory, and its row of the codec table: the
// encoder and the decoder's token walk on the caller's buffers.
//
// Empty input
// - An empty input has no stored form (a stream holds at least one token),
//   so compressing 0 bytes is ORVANE_ERROR_INVALID_ARGUMENT.
//
// Strictness
// - The stream has no header field beyond its marker, and any marker is one
//   some encoder may choose (the rarest byte is this encoder's choice, not a
//   rule of the format).
// - Neither can a token be refused for the form it takes, since the
//   decoder's grammar accepts every count in every form and other encoders
//   may write runs plain, or a short count in two bytes.
// - So a stream is refused only when it is shorter than the marker and one
//   token (TRUNCATED), when its last token is cut short (TRUNCATED), or when
//   it decodes to more than the limit or than kMaxInput bytes.
// - "Ends exactly at n" is then the walk itself: the tokens are read back to
//   back up to n, and the walk ends there unless a token is cut.
#include <cstddef>
#include <cstdint>

#include "RLEDecoder.h"
#include "RLEEncoder.h"
#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression::internal {

namespace {

using rle::Walked;

// The stored form's limits, for both interfaces.
//
// The longest input: the class reserves n + n/100 + 1 bytes in its 32-bit
// capacity, and decodes at most 2^32 - 2 bytes (one more for its buffer);
// the first is the tighter rule.
constexpr std::uint64_t kMaxInput = 4252442866u;
static_assert(kMaxInput + kMaxInput / 100 + 1 <= kMaxCapacity &&
              (kMaxInput + 1) + (kMaxInput + 1) / 100 + 1 > kMaxCapacity);
static_assert(kMaxInput <= kMaxCapacity - 1);

// The longest stream: one byte more than its run per lone M, and M is the
// rarest value, so n + n/256 + 1 bytes with the marker (1 for n = 0, which
// has no stream).
std::uint64_t rleBound(std::uint64_t n) noexcept
{
    return n + n / 256 + 1;
}

orvane_result rleDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                             std::uint64_t* size) noexcept
{
    if (n < 2)
        return ORVANE_ERROR_TRUNCATED;
    std::uint64_t total = 0;
    switch (rleWalkTokens<false>(src, n, nullptr, limit < kMaxInput ? limit : kMaxInput, &total)) {
    case Walked::Complete:
        *size = total;
        return ORVANE_OK;
    case Walked::Cut:
        return ORVANE_ERROR_TRUNCATED;
    case Walked::Full:
        break;
    }
    return ORVANE_ERROR_OVER_LIMIT;
}

// Unchecked straight into dst when it holds the bound, checked otherwise.
orvane_result rleCompress(const std::uint8_t* src, std::size_t n, int, std::uint8_t* dst, std::size_t capacity,
                          std::size_t* written) noexcept
{
    if (n == 0)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    if (n > kMaxInput)
        return ORVANE_ERROR_OVER_LIMIT;
    const auto length = static_cast<std::uint32_t>(n);
    const std::uint32_t stored = capacity >= rleBound(n) ? rleEncodeStream<false>(src, length, dst, capacity)
                                                         : rleEncodeStream<true>(src, length, dst, capacity);
    if (stored == 0)
        return ORVANE_ERROR_DST_TOO_SMALL;
    *written = stored;
    return ORVANE_OK;
}

// One pass: the walk decodes as it goes and stops before the output would
// pass the capacity.
orvane_result rleDecompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t capacity,
                            std::size_t* written) noexcept
{
    if (n < 2)
        return ORVANE_ERROR_TRUNCATED;
    const bool roomIsCapacity = capacity <= kMaxInput;
    std::uint64_t total = 0;
    switch (rleWalkTokens<true>(src, n, dst, roomIsCapacity ? capacity : kMaxInput, &total)) {
    case Walked::Complete:
        *written = static_cast<std::size_t>(total);
        return ORVANE_OK;
    case Walked::Cut:
        return ORVANE_ERROR_TRUNCATED;
    case Walked::Full:
        break;
    }
    return roomIsCapacity ? ORVANE_ERROR_DST_TOO_SMALL : ORVANE_ERROR_OVER_LIMIT;
}

// Validating is the size walk: it reads every token, all that decoding
// checks.
orvane_result rleValidate(const std::uint8_t* src, std::size_t n, std::uint64_t limit, std::uint64_t* size) noexcept
{
    return rleDecodedSize(src, n, limit, size);
}

// The byte histogram on the stack (countingStack); the decoder needs
// nothing beside src and dst.
std::uint64_t rleCompressMemory(std::uint64_t n, int) noexcept
{
    return internal::countingStack(n);
}

std::uint64_t rleDecompressMemory(std::uint64_t) noexcept
{
    return 0;
}

} // namespace

const BlockCodec kRLECompressionCodec = {
    0,
    "rle",
    0,
    0,
    0,
    kMaxInput,
    rleBound,
    rleDecodedSize,
    rleCompress,
    rleDecompress,
    rleCompressMemory,
    rleDecompressMemory,
    rleValidate,
};

} // namespace Orvane::Data::Compression::internal
