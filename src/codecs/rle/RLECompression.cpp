// The RLE codec's class (type 0): Compress and Decompress on the class's
// result buffer, over the encoder (RLEEncoder.cpp) and the decoder's token
// walk (RLEDecoder.cpp), which the stored form (RLEStoredForm.cpp) calls on
// the caller's memory.
//
// Stream
// - Byte 0 is the marker M: the input's rarest byte value, lowest among
//   equals.
// - Then tokens, with no terminator:
//
//     B (B != M)           one byte B
//     M c       (c <= 2)   c + 1 bytes of M
//     M c S     (3..127)   c + 1 bytes of S
//     M h l S   (h >= 128) (h - 128) * 256 + l + 1 bytes of S
//
// Both interfaces
// - They share the encoder's and the decoder's steps, so both give the same
//   bytes.
// - The class reserves its result buffer and calls the steps on it, in one
//   pass when the buffer it kept from an earlier call is large enough (see
//   Decompress).
#include <orvane/compression/RLECompression.h>

#include "RLEDecoder.h"
#include "RLEEncoder.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

using internal::rle::Walked;

// The class's size pass takes a stream only when its size fits its buffer.
constexpr std::uint64_t kLargestDecoded = internal::kMaxCapacity - 1;

// Whether the last token of a stream of m >= 2 bytes is known to be
// complete. A token starts with the marker and is at most four bytes long,
// so a position after three bytes that are not the marker is where a token
// or a plain byte starts, and the tokens are followed from there to the end.
// Such a place is looked for among the last 64 bytes (where there is none,
// false: the answer is not known).
inline bool endsWithCompleteToken(const std::uint8_t* stream, std::size_t m) noexcept
{
    const std::uint8_t marker = stream[0];
    constexpr std::size_t kLookBack = 64;
    const std::size_t stop = m > kLookBack ? m - kLookBack : 1;
    std::size_t from = 0;
    std::uint32_t clear = 0; // bytes from i on that are not the marker
    for (std::size_t i = m; i-- > stop;) {
        clear = stream[i] == marker ? 0 : clear + 1;
        if (clear == 3) {
            from = i + 3;
            break;
        }
    }
    if (from == 0) {
        if (stop != 1)
            return false;
        from = 1; // the first token starts after the marker byte
    }
    std::size_t pos = from;
    while (pos < m) {
        if (stream[pos] != marker) {
            ++pos;
            continue;
        }
        if (m - pos < 2)
            return false;
        const std::uint8_t count = stream[pos + 1];
        pos += count <= 2 ? 2 : count < 128 ? 3 : 4;
    }
    return pos == m;
}

} // namespace

RLECompression::~RLECompression() = default;

bool RLECompression::IsType(CompressionType type) const
{
    return type == TypeRLE;
}

void RLECompression::WriteNonRep(std::uint8_t* output, std::uint32_t* position, std::uint8_t marker,
                                 std::uint8_t value)
{
    std::uint32_t& o = *position;
    output[o++] = value;
    if (value == marker)
        output[o++] = 0;
}

void RLECompression::WriteRep(std::uint8_t* output, std::uint32_t* position, std::uint8_t marker,
                              std::uint8_t value, std::uint32_t runLength)
{
    std::uint32_t& o = *position;
    const std::uint32_t count = runLength - 1;
    if (runLength <= 3) {
        if (value == marker) {
            output[o++] = marker;
            output[o++] = static_cast<std::uint8_t>(count);
        } else {
            for (std::uint32_t i = 0; i < runLength; ++i)
                output[o++] = value;
        }
    } else if (runLength <= 128) {
        output[o++] = marker;
        output[o++] = static_cast<std::uint8_t>(count);
        output[o++] = value;
    } else {
        output[o++] = marker;
        output[o++] = static_cast<std::uint8_t>(128 + (count >> 8));
        output[o++] = static_cast<std::uint8_t>(count & 0xFF);
        output[o++] = value;
    }
}

std::int32_t RLECompression::CompressRLE(const std::uint8_t* input, std::uint8_t* output,
                                         std::uint32_t n)
{
    if (n == 0)
        return 0;
    // Compress has reserved at least rleBound(n) bytes. A stream of 2^31
    // bytes or more comes back negative; Compress takes the bits back as
    // unsigned.
    return static_cast<std::int32_t>(internal::rleEncodeStream<false>(input, n, output, 0));
}

std::uint32_t RLECompression::DetermineDecompressedSize(const std::uint8_t* stream, std::uint32_t m)
{
    if (m < 2)
        return 0;
    std::uint64_t total = 0;
    return internal::rleWalkTokens<false>(stream, m, nullptr, kLargestDecoded, &total) == Walked::Complete
               ? static_cast<std::uint32_t>(total)
               : 0;
}

void RLECompression::UncompressRLE(const std::uint8_t* stream, std::uint8_t* output, std::uint32_t m,
                                   std::uint32_t decoded)
{
    if (m < 2)
        return;
    // Decompress has sized the output with DetermineDecompressedSize on these
    // very bytes, so the walk completes.
    std::uint64_t written = 0;
    internal::rleWalkTokens<true>(stream, m, output, decoded, &written);
}

bool RLECompression::Compress(const std::uint8_t* data, std::uint32_t n)
{
    if (data == nullptr && n != 0)
        return false;
    if (n == 0) {
        size = 0;
        return false;
    }
    const std::uint64_t wanted = std::uint64_t{n} + n / 100 + 1;
    if (!internal::fitsCapacity(wanted))
        return false;
    internal::reserveExactly(buffer, capacity, size, static_cast<std::uint32_t>(wanted));
    size = static_cast<std::uint32_t>(CompressRLE(data, buffer, n));
    return true;
}

bool RLECompression::Decompress(const std::uint8_t* data, std::uint32_t m)
{
    if (data == nullptr && m != 0)
        return false;
    // A buffer kept from an earlier call may already hold the decoded bytes:
    // then the stream is decoded into it in one pass, and what the caller
    // sees is what the size pass and the decoder would give, since the
    // buffer is reused whenever the size fits it. That holds while nothing
    // can refuse the stream once it is decoding, so only a stream whose last
    // token is known to be complete is taken this way. A stream that gives
    // more than the buffer holds goes on to the two passes below, which
    // release the buffer for a larger one (or, past what a size can hold,
    // refuse the stream with its bytes overwritten).
    if (m >= 2 && capacity != 0 && endsWithCompleteToken(data, m)) {
        std::uint64_t written = 0;
        const std::uint64_t room = capacity < kLargestDecoded ? capacity : kLargestDecoded;
        if (internal::rleWalkTokens<true>(data, m, buffer, room, &written) == Walked::Complete) {
            size = static_cast<std::uint32_t>(written);
            return true;
        }
    }
    const std::uint32_t s = DetermineDecompressedSize(data, m);
    if (s > capacity)
        internal::reserveExactly(buffer, capacity, size, s + 1);
    if (s == 0)
        return false;
    UncompressRLE(data, buffer, m, s);
    size = s;
    return true;
}

} // namespace Orvane::Data::Compression
