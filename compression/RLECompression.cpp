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
// Speed: both directions move whole blocks (16 bytes with SSE2, an 8-byte
// word elsewhere; both give the same positions) rather than single bytes.
//
// The encoder looks only for the places where a token starts: a marker, or
// four equal bytes in a row. Everything between two such places is written
// as it stands, and that is what the run-by-run walk writes there too: the
// stretch holds no M, and its runs are at most three bytes long (a longer
// run would hold four equal bytes; one that began before the stretch ended
// at the token before it, or was cut at 32768), each written as itself. So
// each block is copied to the output as it is scanned, and the token found
// in it overwrites the bytes past its start.
//
// The decoder finds each next marker from the byte after a token (a branch
// that is predicted in a stream of short tokens), then by testing a window
// of 64 bytes (8 without SSE2) in one go, then with memchr. It copies
// stretches and fills runs of up to four blocks with four block moves (one
// branch, whatever the length below that), longer ones with memcpy and
// memset. Its size pass walks the same tokens the same way. Every block move
// is made only while the whole move lies inside the stream and the output.
#include "RLECompression.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/ByteHistogram.h"
#include "internal/ByteOrder.h"
#include "internal/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

constexpr std::uint32_t kLongestRun = 32768;

#if defined(__SSE2__)

// One block is 16 bytes; a block's hits are a bit mask, bit j for byte j.
constexpr std::uint32_t kBlock = 16;
using Hits = std::uint32_t;

inline __m128i loadBlock(const std::uint8_t* p) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void storeBlock(std::uint8_t* p, __m128i block) noexcept
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), block);
}

inline std::uint32_t firstHit(Hits hits) noexcept
{
    return static_cast<std::uint32_t>(std::countr_zero(hits));
}

// The bytes of one block: a copy, its marker bytes, its four-equal starts.
struct Block {
    __m128i bytes;

    static __m128i splat(std::uint8_t value) noexcept { return _mm_set1_epi8(static_cast<char>(value)); }

    explicit Block(const std::uint8_t* p) noexcept : bytes(loadBlock(p)) {}
    void copyTo(std::uint8_t* p) const noexcept { storeBlock(p, bytes); }
    Hits equalTo(__m128i value) const noexcept
    {
        return static_cast<Hits>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)));
    }
    // Bytes j that begin four equal bytes, or equal the marker; p is the
    // block's address, and bytes p[16..18] are read as well.
    Hits tokenStarts(const std::uint8_t* p, __m128i markers) const noexcept
    {
        const __m128i run = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(bytes, loadBlock(p + 1)),
                                                        _mm_cmpeq_epi8(bytes, loadBlock(p + 2))),
                                          _mm_cmpeq_epi8(bytes, loadBlock(p + 3)));
        return static_cast<Hits>(_mm_movemask_epi8(_mm_or_si128(run, _mm_cmpeq_epi8(bytes, markers))));
    }
    // Whether all 16 bytes equal `value`; otherwise *first is the first that does not.
    static bool allEqual(const std::uint8_t* p, __m128i value, std::uint32_t* first) noexcept
    {
        const Hits same = Block(p).equalTo(value);
        *first = firstHit(~same);
        return same == 0xFFFF;
    }
};

// Four blocks tested at once: bit j of the mask for byte j.
constexpr std::uint32_t kWindow = 4 * kBlock;

inline std::uint64_t windowMarkers(const std::uint8_t* p, __m128i markers) noexcept
{
    std::uint64_t hits = 0;
    for (std::uint32_t b = 0; b < 4; ++b)
        hits |= std::uint64_t{Block(p + b * kBlock).equalTo(markers)} << (b * kBlock);
    return hits;
}

inline std::uint32_t windowFirst(std::uint64_t hits) noexcept
{
    return static_cast<std::uint32_t>(std::countr_zero(hits));
}

#else

// One block is an 8-byte word; a block's hits flag bytes in their top bit.
// Only the lowest flag is exact (borrows reach only upwards), and only the
// lowest is ever looked at.
constexpr std::uint32_t kBlock = 8;
using Hits = std::uint64_t;

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

constexpr Hits zeroBytes(std::uint64_t word) noexcept
{
    return (word - kOnes) & ~word & kHighBits;
}

inline std::uint32_t firstHit(Hits hits) noexcept
{
    return internal::firstNonZeroByte(hits);
}

struct Block {
    std::uint64_t bytes;

    static std::uint64_t splat(std::uint8_t value) noexcept { return kOnes * value; }

    explicit Block(const std::uint8_t* p) noexcept : bytes(internal::loadWord64(p)) {}
    void copyTo(std::uint8_t* p) const noexcept { std::memcpy(p, &bytes, sizeof bytes); }
    Hits equalTo(std::uint64_t value) const noexcept { return zeroBytes(bytes ^ value); }
    Hits tokenStarts(const std::uint8_t* p, std::uint64_t markers) const noexcept
    {
        const std::uint64_t apart = (bytes ^ internal::loadWord64(p + 1)) | (bytes ^ internal::loadWord64(p + 2)) |
                                    (bytes ^ internal::loadWord64(p + 3));
        return zeroBytes(apart) | zeroBytes(bytes ^ markers);
    }
    static bool allEqual(const std::uint8_t* p, std::uint64_t value, std::uint32_t* first) noexcept
    {
        const std::uint64_t diff = internal::loadWord64(p) ^ value;
        if (diff == 0)
            return true;
        *first = internal::firstNonZeroByte(diff);
        return false;
    }
};

// One word: its flags do not fit a wider mask.
constexpr std::uint32_t kWindow = kBlock;

inline std::uint64_t windowMarkers(const std::uint8_t* p, std::uint64_t markers) noexcept
{
    return Block(p).equalTo(markers);
}

inline std::uint32_t windowFirst(std::uint64_t hits) noexcept
{
    return firstHit(hits);
}

#endif

using Splat = decltype(Block::splat(0));

// Length of the run of in[from] starting at `from`, at most `limit` bytes.
inline std::uint32_t runLengthAt(const std::uint8_t* in, std::uint32_t from, std::uint32_t limit) noexcept
{
    const std::uint8_t value = in[from];
    const Splat pattern = Block::splat(value);
    std::uint32_t r = 1;
    std::uint32_t differs = 0;
    while (limit - r >= kBlock) {
        if (!Block::allEqual(in + from + r, pattern, &differs))
            return r + differs;
        r += kBlock;
    }
    while (r < limit && in[from + r] == value)
        ++r;
    return r;
}

// The first marker at or after `from`, or m when there is none. The next
// byte and the window of bytes after it are looked at before memchr is
// called: in a stream of short tokens the next marker is that near, and a
// call per token would cost more than the token itself. The byte comes first
// because a token that follows a token is then found by a branch the
// processor predicts rather than by a chain of loads and bit scans; the
// window is one test, so that stretches of varying length below its width
// cost no mispredicted branch.
inline std::uint32_t findMarker(const std::uint8_t* stream, std::uint32_t from, std::uint32_t m,
                                std::uint8_t marker, Splat markers) noexcept
{
    if (from >= m || stream[from] == marker)
        return from;
    ++from;
    if (m - from >= kWindow) {
        if (const std::uint64_t hits = windowMarkers(stream + from, markers); hits != 0)
            return from + windowFirst(hits);
        from += kWindow;
    }
    const void* hit = std::memchr(stream + from, marker, m - from);
    return hit == nullptr ? m : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - stream);
}

// Walks the tokens of a stream, calling literals(pos, count) for each stretch of
// plain bytes and run(value, count) for each marker token. Returns false when
// the stream ends inside a token.
template <typename Literals, typename Run>
bool walkTokens(const std::uint8_t* stream, std::uint32_t m, Literals&& literals, Run&& run)
{
    const std::uint8_t marker = stream[0];
    const Splat markers = Block::splat(marker);
    std::uint32_t pos = 1;
    while (pos < m) {
        if (stream[pos] != marker) {
            const std::uint32_t next = findMarker(stream, pos + 1, m, marker, markers);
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
    const Splat markers = Block::splat(marker);
    // Writes past the stream's end stay inside the buffer, which holds
    // n + n/100 + 1 bytes: the output runs ahead of the input by one byte per
    // lone M at most, so by n/256 bytes at most (M is the rarest value), and
    // every store below writes no further than the input bytes it stands for
    // would reach, plus that lead.
    std::uint32_t o = 0;
    output[o++] = marker;
    std::uint32_t i = 0;
    while (i < n) {
        // Whole blocks, copied as they are scanned, while the block and the
        // three bytes after it are inside the input.
        std::uint32_t start = i;
        for (;;) {
            if (n - start < kBlock + 3) {
                // The last bytes, one at a time, by the same rule.
                while (start < n && input[start] != marker &&
                       (n - start < 4 || input[start] != input[start + 1] || input[start] != input[start + 2] ||
                        input[start] != input[start + 3]))
                    output[o++] = input[start++];
                break;
            }
            const Block block(input + start);
            block.copyTo(output + o);
            if (const Hits hits = block.tokenStarts(input + start, markers); hits != 0) {
                const std::uint32_t j = firstHit(hits);
                start += j;
                o += j;
                break;
            }
            start += kBlock;
            o += kBlock;
        }
        if (start == n)
            break;
        // A marker or four equal bytes: a token.
        const std::uint8_t value = input[start];
        const std::uint32_t r = runLengthAt(input, start, n - start < kLongestRun ? n - start : kLongestRun);
        const std::uint32_t count = r - 1;
        if (r >= 4) {
            // One 4-byte store; the short form's fourth byte is overwritten next.
            if (count < 128) {
                internal::storeLE32(output + o, marker | count << 8 | std::uint32_t{value} << 16);
                o += 3;
            } else {
                internal::storeLE32(output + o, marker | (128 + (count >> 8)) << 8 | (count & 0xFF) << 16 |
                                          std::uint32_t{value} << 24);
                o += 4;
            }
        } else { // one to three M
            output[o] = marker;
            output[o + 1] = static_cast<std::uint8_t>(count);
            o += 2;
        }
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
    // Stretches and runs of up to four blocks, which is what a stream of
    // short tokens is made of, are written with four block moves while the
    // output has room for them (the bytes past the token are written again
    // by the next one): one branch whatever their length, where a choice
    // between one, two and four moves would be mispredicted whenever the
    // lengths vary. Longer ones, and the last bytes, take memcpy and memset.
    std::uint8_t* out = output;
    std::uint8_t* const end = output + decoded;
    auto room = [&](std::uint32_t bytes) { return end - out >= static_cast<std::ptrdiff_t>(bytes); };
    walkTokens(
        stream, m,
        [&](std::uint32_t pos, std::uint32_t count) {
            const std::uint8_t* from = stream + pos;
            if (count <= 4 * kBlock && room(4 * kBlock) && m - pos >= 4 * kBlock) {
                for (std::uint32_t b = 0; b < 4; ++b)
                    Block(from + b * kBlock).copyTo(out + b * kBlock);
            } else {
                std::memcpy(out, from, count);
            }
            out += count;
            return true;
        },
        [&](std::uint8_t value, std::uint32_t count) {
            const Splat fill = Block::splat(value);
            if (count <= 4 * kBlock && room(4 * kBlock)) {
                for (std::uint32_t b = 0; b < 4; ++b)
                    std::memcpy(out + b * kBlock, &fill, kBlock);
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
