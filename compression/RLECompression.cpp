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
// The decoder steps through the stream one window of 64 bytes (a word
// without SSE2) at a time: a window is tested for a marker and copied to the
// output whole, and the output then advances to the marker, where the token
// is read and its run written over the bytes past it (runs of up to 32 bytes
// by whole-block stores). A marker right after a token, or after one plain
// byte, is found by testing that byte; a stretch with no marker in its first
// window goes on with memchr and memcpy. With SSE2, every token whose marker
// lies in a window is read from that window's one mask. The size pass walks
// the same way without the stores.
// Every block move is made only while the whole move lies inside
// the stream and the output.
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

// The first marker at or after `from`, or m when there is none.
inline std::uint32_t markerFrom(const std::uint8_t* stream, std::uint32_t from, std::uint32_t m,
                                std::uint8_t marker) noexcept
{
    const void* hit = std::memchr(stream + from, marker, m - from);
    return hit == nullptr ? m : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - stream);
}

// Run tokens of up to this many bytes are written with whole-block stores.
constexpr std::uint32_t kShortRun = 32;

// A marker token: the bytes it decodes to, and its own length in the stream.
struct Token {
    std::uint32_t length;
    std::uint32_t bytes;
    std::uint8_t value;
};

// Reads the marker token at `pos`; false when the stream ends inside it.
inline bool readToken(const std::uint8_t* stream, std::uint32_t pos, std::uint32_t m, std::uint8_t marker,
                      Token* token) noexcept
{
    const std::uint32_t left = m - pos;
    if (left < 2)
        return false;
    const std::uint32_t count = stream[pos + 1];
    if (count <= 2) {
        *token = {count + 1, 2, marker};
        return true;
    }
    if (count < 128) {
        if (left < 3)
            return false;
        *token = {count + 1, 3, stream[pos + 2]};
        return true;
    }
    if (left < 4)
        return false;
    *token = {(count - 128) * 256 + stream[pos + 2] + 1, 4, stream[pos + 3]};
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
    // One block test per block of plain bytes or per token, whatever the
    // lengths: no call and no inner search loop per stretch.
    const std::uint8_t marker = stream[0];
    const Splat markers = Block::splat(marker);
    std::uint64_t total = 0;
    std::uint32_t pos = 1;
    while (pos < m) {
        // A token right after a token, or one plain byte after it, is found
        // by one predicted test rather than a block test.
        if (stream[pos] != marker) {
            if (m - pos >= 2 && stream[pos + 1] == marker) {
                // One plain byte between tokens, the same way.
                ++pos;
                ++total;
            } else if (m - pos >= kWindow) {
                std::uint64_t hits = windowMarkers(stream + pos, markers);
                if (hits == 0) {
                    // A long stretch: the library's search for the rest.
                    const std::uint32_t next = markerFrom(stream, pos + kWindow, m, marker);
                    total += next - pos;
                    pos = next;
                    continue;
                }
#if defined(__SSE2__)
                // Every token whose marker lies in this window, from its mask.
                const std::uint32_t base = pos;
                do {
                    const std::uint32_t at = base + windowFirst(hits);
                    total += at - pos;
                    Token token;
                    if (!readToken(stream, at, m, marker, &token))
                        return 0;
                    pos = at + token.bytes;
                    total += token.length;
                    const std::uint32_t past = pos - base;
                    hits = past >= kWindow ? 0 : hits & (~std::uint64_t{0} << past);
                } while (hits != 0);
                if (pos < base + kWindow) {
                    total += base + kWindow - pos;
                    pos = base + kWindow;
                }
                continue;
#else
                const std::uint32_t plain = windowFirst(hits);
                pos += plain;
                total += plain;
#endif
            } else if (m - pos >= kBlock) {
                const Hits hits = Block(stream + pos).equalTo(markers);
                if (hits == 0) {
                    pos += kBlock;
                    total += kBlock;
                    continue;
                }
                const std::uint32_t plain = firstHit(hits);
                pos += plain;
                total += plain;
            } else {
                ++pos;
                ++total;
                continue;
            }
        }
        Token token;
        if (!readToken(stream, pos, m, marker, &token))
            return 0;
        pos += token.bytes;
        total += token.length;
    }
    // At most 8192 decoded bytes per stored byte: no wrap-around in 64 bits.
    return total <= kLargest ? static_cast<std::uint32_t>(total) : 0;
}

void RLECompression::UncompressRLE(const std::uint8_t* stream, std::uint8_t* output, std::uint32_t m,
                                   std::uint32_t decoded)
{
    if (m < 2)
        return;
    // Decompress has sized the output with DetermineDecompressedSize on these
    // very bytes, so every token fits; the walk still stops at a cut token or
    // at the output's end. While the stream and the output have a block to
    // spare, each step copies one block of the stream to the output as it is
    // tested for a marker: a block with none is done, otherwise the bytes
    // before the marker are, and the token's bytes overwrite the rest (the
    // output is written in order, so every byte past a token is written
    // again by what follows it). Short runs are two or four block stores.
    const std::uint8_t marker = stream[0];
    const Splat markers = Block::splat(marker);
    std::uint8_t* out = output;
    std::uint8_t* const end = output + decoded;
    std::uint32_t pos = 1;
    // A token's run at out; false when the output has no room for it.
    auto writeRun = [&out, end](const Token& token) {
        const std::ptrdiff_t room = end - out;
        if (token.length <= kShortRun && room >= static_cast<std::ptrdiff_t>(kShortRun)) {
            const Splat fill = Block::splat(token.value);
            for (std::uint32_t b = 0; b < kShortRun; b += kBlock)
                std::memcpy(out + b, &fill, kBlock);
        } else {
            if (static_cast<std::ptrdiff_t>(token.length) > room)
                return false;
            std::memset(out, token.value, token.length);
        }
        out += token.length;
        return true;
    };
    while (pos < m) {
        // A token right after a token, or one plain byte after it, is found
        // by one predicted test rather than a block test.
        if (stream[pos] != marker) {
            if (m - pos >= 2 && stream[pos + 1] == marker) {
                // One plain byte between tokens, the same way.
                if (out == end)
                    return;
                *out++ = stream[pos++];
            } else if (m - pos >= kWindow && end - out >= static_cast<std::ptrdiff_t>(kWindow)) {
                std::uint64_t hits = windowMarkers(stream + pos, markers);
                for (std::uint32_t b = 0; b < kWindow; b += kBlock)
                    Block(stream + pos + b).copyTo(out + b);
                if (hits == 0) {
                    // A long stretch: the library's search and copy for the rest.
                    pos += kWindow;
                    out += kWindow;
                    const std::uint32_t next = markerFrom(stream, pos, m, marker);
                    if (static_cast<std::ptrdiff_t>(next - pos) > end - out)
                        return;
                    std::memcpy(out, stream + pos, next - pos);
                    out += next - pos;
                    pos = next;
                    continue;
                }
                const std::uint32_t plain = windowFirst(hits);
                pos += plain;
                out += plain;
#if defined(__SSE2__)
                const std::uint32_t base = pos - plain;
                // Every token whose marker lies in this window, from its mask;
                // the stretches between them are shorter than a window.
                for (;;) {
                    Token token;
                    if (!readToken(stream, pos, m, marker, &token))
                        return;
                    pos += token.bytes;
                    if (!writeRun(token))
                        return;
                    const std::uint32_t past = pos - base;
                    hits = past >= kWindow ? 0 : hits & (~std::uint64_t{0} << past);
                    if (hits == 0)
                        break;
                    const std::uint32_t next = base + windowFirst(hits);
                    if (m - pos >= kWindow && end - out >= static_cast<std::ptrdiff_t>(kWindow)) {
                        for (std::uint32_t b = 0; b < kWindow; b += kBlock)
                            Block(stream + pos + b).copyTo(out + b);
                    } else {
                        if (static_cast<std::ptrdiff_t>(next - pos) > end - out)
                            return;
                        std::memcpy(out, stream + pos, next - pos);
                    }
                    out += next - pos;
                    pos = next;
                }
                continue;
#endif
            } else if (m - pos >= kBlock && end - out >= static_cast<std::ptrdiff_t>(kBlock)) {
                const Block block(stream + pos);
                block.copyTo(out);
                const Hits hits = block.equalTo(markers);
                if (hits == 0) {
                    pos += kBlock;
                    out += kBlock;
                    continue;
                }
                const std::uint32_t plain = firstHit(hits);
                pos += plain;
                out += plain;
            } else {
                if (out == end)
                    return;
                *out++ = stream[pos++];
                continue;
            }
        }
        Token token;
        if (!readToken(stream, pos, m, marker, &token))
            return;
        pos += token.bytes;
        if (!writeRun(token))
            return;
    }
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
