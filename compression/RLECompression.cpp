// RLE stream: byte 0 is the marker M (the input's rarest byte value, lowest
// among equals), then tokens with no terminator:
//
//   B (B != M)          one byte B
//   M c       (c <= 2)  c + 1 bytes of M
//   M c S     (3..127)  c + 1 bytes of S
//   M h l S   (h >= 128) (h - 128) * 256 + l + 1 bytes of S
//
// The encoder cuts the input into maximal runs of at most 32768 bytes. Runs of
// one byte (and runs of two or three bytes other than M) are written plain.
//
// Speed: both directions work on whole stretches rather than byte by byte.
// The encoder finds the next place where a run or a marker starts with a
// word-at-a-time scan and copies the literals in between in one block; the
// decoder finds the next marker with memchr (after a look at the next byte),
// copies the literals before it and fills each run, short stretches and runs
// with fixed 8-byte moves and long ones with memcpy and memset, so that a
// stream of nothing but short tokens costs no call per token. The output is
// the same as the run-by-run walk: a stretch with no marker and no two equal
// neighbours consists of runs of length one, each of which is written as itself.
#include "RLECompression.h"

#include <bit>
#include <cstring>

#include "internal/ByteHistogram.h"
#include "internal/ByteOrder.h"
#include "internal/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

constexpr std::uint32_t kLongestRun = 32768;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Flags the zero bytes of a word. The lowest flag is always exact (borrows only
// reach upwards), which is all the scans below look at.
constexpr std::uint64_t zeroBytes(std::uint64_t word) noexcept
{
    return (word - kOnes) & ~word & kHighBits;
}

// First index at or after `from` where byte == marker or byte == next byte,
// or n when there is none: everything before it is a stretch of lone non-marker bytes.
std::uint32_t findRunOrMarker(const std::uint8_t* in, std::uint32_t from, std::uint32_t n,
                              std::uint8_t marker) noexcept
{
    const std::uint64_t markers = kOnes * marker;
    std::uint32_t i = from;
    while (n - i > 8) { // bytes i .. i + 8 are readable
        const std::uint64_t here = internal::loadWord64(in + i);
        const std::uint64_t next = internal::loadWord64(in + i + 1);
        const std::uint64_t hits = zeroBytes(here ^ next) | zeroBytes(here ^ markers);
        if (hits != 0)
            return i + internal::firstNonZeroByte(hits);
        i += 8;
    }
    for (; i < n; ++i)
        if (in[i] == marker || (i + 1 < n && in[i] == in[i + 1]))
            return i;
    return n;
}

// Length of the run of in[from] starting at `from`, at most `limit` bytes.
std::uint32_t runLengthAt(const std::uint8_t* in, std::uint32_t from, std::uint32_t limit) noexcept
{
    const std::uint64_t pattern = kOnes * in[from];
    std::uint32_t r = 1;
    while (limit - r >= 8) {
        const std::uint64_t diff = internal::loadWord64(in + from + r) ^ pattern;
        if (diff != 0)
            return r + internal::firstNonZeroByte(diff);
        r += 8;
    }
    while (r < limit && in[from + r] == in[from])
        ++r;
    return r;
}

// The first marker at or after `from`, or m when there is none. The first
// byte is looked at before memchr is called: in a stream of short tokens the
// next marker is that near, and a call per token would cost more than the
// token itself.
inline std::uint32_t findMarker(const std::uint8_t* stream, std::uint32_t from, std::uint32_t m,
                                std::uint8_t marker) noexcept
{
    if (from >= m || stream[from] == marker)
        return from;
    const void* hit = std::memchr(stream + from + 1, marker, m - from - 1);
    return hit == nullptr ? m : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - stream);
}

// Walks the tokens of a stream, calling literals(pos, count) for each stretch of
// plain bytes and run(value, count) for each marker token. Returns false when
// the stream ends inside a token.
template <typename Literals, typename Run>
bool walkTokens(const std::uint8_t* stream, std::uint32_t m, Literals&& literals, Run&& run)
{
    const std::uint8_t marker = stream[0];
    std::uint32_t pos = 1;
    while (pos < m) {
        if (stream[pos] != marker) {
            const std::uint32_t next = findMarker(stream, pos + 1, m, marker);
            if (!literals(pos, next - pos))
                return false;
            pos = next;
            if (pos == m)
                break;
        }
        if (m - pos < 2)
            return false;
        const std::uint8_t count = stream[pos + 1];
        if (count <= 2) {
            if (!run(marker, std::uint32_t{count} + 1))
                return false;
            pos += 2;
        } else if (count < 128) {
            if (m - pos < 3)
                return false;
            if (!run(stream[pos + 2], std::uint32_t{count} + 1))
                return false;
            pos += 3;
        } else {
            if (m - pos < 4)
                return false;
            const std::uint32_t length = (std::uint32_t{count} - 128) * 256 + stream[pos + 2] + 1;
            if (!run(stream[pos + 3], length))
                return false;
            pos += 4;
        }
    }
    return true;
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
    const std::uint8_t marker = internal::rarestByte(internal::countBytes(input, n));
    std::uint32_t o = 0;
    output[o++] = marker;
    std::uint32_t i = 0;
    while (i < n) {
        const std::uint32_t start = findRunOrMarker(input, i, n, marker);
        std::memcpy(output + o, input + i, start - i);
        o += start - i;
        if (start == n)
            break;
        const std::uint32_t limit = n - start < kLongestRun ? n - start : kLongestRun;
        const std::uint32_t r = runLengthAt(input, start, limit);
        if (r == 1)
            WriteNonRep(output, &o, marker, input[start]);
        else
            WriteRep(output, &o, marker, input[start], r);
        i = start + r;
    }
    // The stream never exceeds n + n/256 + 1 bytes, which Compress keeps below 2^31.
    return static_cast<std::int32_t>(o);
}

std::uint32_t RLECompression::DetermineDecompressedSize(const std::uint8_t* stream, std::uint32_t m)
{
    if (m < 2)
        return 0;
    // The result buffer takes one byte more than the decoded size, so the
    // largest size it can describe is 2^32 - 2.
    constexpr std::uint64_t kLargest = internal::kMaxCapacity - 1;
    std::uint64_t total = 0;
    auto add = [&total](std::uint32_t count) {
        total += count;
        return total <= kLargest;
    };
    const bool complete = walkTokens(
        stream, m, [&](std::uint32_t, std::uint32_t count) { return add(count); },
        [&](std::uint8_t, std::uint32_t count) { return add(count); });
    return complete ? static_cast<std::uint32_t>(total) : 0;
}

void RLECompression::UncompressRLE(const std::uint8_t* stream, std::uint8_t* output, std::uint32_t m,
                                   std::uint32_t decoded)
{
    if (m < 2)
        return;
    // Decompress has sized the output with DetermineDecompressedSize on these
    // very bytes, so every token fits; the walk still stops at a cut token.
    // Short stretches and runs, which is what a stream of short tokens is
    // made of, are written with two fixed 8-byte moves while the output has
    // 16 bytes of room (the bytes past the token are written again by the
    // next one); longer ones, and the last bytes, with memcpy and memset.
    std::uint8_t* out = output;
    std::uint8_t* const end = output + decoded;
    walkTokens(
        stream, m,
        [&](std::uint32_t pos, std::uint32_t count) {
            if (count <= 16 && end - out >= 16 && m - pos >= 16) {
                std::memcpy(out, stream + pos, 8);
                std::memcpy(out + 8, stream + pos + 8, 8);
            } else {
                std::memcpy(out, stream + pos, count);
            }
            out += count;
            return true;
        },
        [&](std::uint8_t value, std::uint32_t count) {
            if (count <= 16 && end - out >= 16) {
                const std::uint64_t pattern = kOnes * value;
                std::memcpy(out, &pattern, 8);
                std::memcpy(out + 8, &pattern, 8);
            } else {
                std::memset(out, value, count);
            }
            out += count;
            return true;
        });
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
