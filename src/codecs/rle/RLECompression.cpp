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
// by whole-block stores, up to 128 bytes by the processor's string store
// where there is one). A marker right after a token, or after one plain
// byte, is found by testing that byte; a stretch with no marker in its first
// window goes on with memchr and memcpy. With SSE2, every token whose marker
// lies in a window is read from that window's one mask, and while the
// stream and the output have room to spare the next marker is looked for in
// 128 bytes at once, and the other markers of the first 64 read from their
// mask (dense tokens take one wide step per window, not per token). The size
// pass is the same walk without the stores (one template, walkTokens), and
// stops at its limit as the decoder stops at its room; with SSE2 its windows
// lie at fixed places, so that finding markers does not wait for reading
// tokens, and a window's tokens are read independently unless a marker may
// lie inside the token before it. After a long search both go on from token
// to token by memchr while the stretches between them stay long (walkFar;
// the decoder only while its output fits the cache). Every block move is
// made only while the whole move lies inside the stream and the room.
//
// Both interfaces share these steps: the class reserves its result buffer
// and calls them on it (in one pass when the buffer it kept from an earlier
// call is large enough, see Decompress); the stored-form functions at the
// end call them on the caller's memory.
#include <orvane/compression/RLECompression.h>

#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "common/ResultBuffer.h"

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

    // From a general register: a run's value often sits in a byte just
    // stored to the stack, and a 4-byte vector load of it cannot be
    // forwarded from that store (it waits until the store has completed).
    static __m128i splat(std::uint8_t value) noexcept { return _mm_set1_epi32(static_cast<int>(value * 0x01010101u)); }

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

// Whether the decoder's wide steps pay for a stream of m bytes: at most 15
// markers in 8 windows spread evenly over it (512 bytes).
inline bool wideStepsPay(const std::uint8_t* stream, std::size_t m, __m128i markers) noexcept
{
    constexpr std::uint32_t kSamples = 8;
    if (m < 1 + kSamples * kWindow)
        return false;
    const std::size_t spacing = (m - 1 - kWindow) / (kSamples - 1);
    std::uint32_t count = 0;
    for (std::uint32_t w = 0; w < kSamples; ++w)
        count += static_cast<std::uint32_t>(std::popcount(windowMarkers(stream + 1 + w * spacing, markers)));
    return count <= 15;
}

// Whether a marker of `hits` in the window at p may lie inside the token of
// the one before it: one byte after it, two after it when its count is 3 or
// more, three after it when its count has bit 7 set. Adjacent 3-byte tokens
// do not.
inline bool windowOverlaps(const std::uint8_t* p, std::uint64_t hits) noexcept
{
    const __m128i two = _mm_set1_epi8(2);
    std::uint64_t atLeast3 = 0;
    std::uint64_t atLeast128 = 0;
    for (std::uint32_t b = 0; b < 4; ++b) {
        const __m128i bytes = loadBlock(p + b * kBlock);
        const __m128i upTo2 = _mm_cmpeq_epi8(_mm_min_epu8(bytes, two), bytes);
        const auto small = static_cast<std::uint32_t>(_mm_movemask_epi8(upTo2));
        atLeast3 |= std::uint64_t{~small & 0xFFFFu} << (b * kBlock);
        atLeast128 |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(bytes))} << (b * kBlock);
    }
    return (hits & (hits << 1 | (hits << 2 & atLeast3 << 1) | (hits << 3 & atLeast128 << 2))) != 0;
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
inline std::size_t markerFrom(const std::uint8_t* stream, std::size_t from, std::size_t m,
                              std::uint8_t marker) noexcept
{
    const void* hit = std::memchr(stream + from, marker, m - from);
    return hit == nullptr ? m : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - stream);
}

// Run tokens of up to this many bytes are written with whole-block stores
// (and the decoder's wide steps keep this much room past a wide window).
constexpr std::uint32_t kShortRun = 32;

// A marker token: the bytes it decodes to, and its own length in the stream.
struct Token {
    std::uint32_t length;
    std::uint32_t bytes;
    std::uint8_t value;
};

// Reads the marker token at `pos`; false when the stream ends inside it.
inline bool readToken(const std::uint8_t* stream, std::size_t pos, std::size_t m, std::uint8_t marker,
                      Token* token) noexcept
{
    const std::size_t left = m - pos;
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

// What a walk over the tokens ended with.
enum class Walked {
    Complete, // the last token ended exactly at the stream's end
    Cut,      // the stream ends inside a token
    Full,     // the tokens give more bytes than `room`
};

// The processor's string store is used where the compiler takes GNU inline
// assembly for x86, and not where a sanitizer checks the stores (it does not
// see inside inline assembly; it does see the library's fill).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ORVANE_RLE_STRING_FILL 1
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#undef ORVANE_RLE_STRING_FILL
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef ORVANE_RLE_STRING_FILL
#endif
#endif

#if defined(ORVANE_RLE_STRING_FILL)
// Runs of up to this many bytes that are not short are written with the
// string store (see fillRun).
constexpr std::uint32_t kStringRun = 128;
#endif

// A run of more than kShortRun bytes. Up to kStringRun bytes it takes the
// string store: where the output lies beyond the cache, that keeps far
// fewer stores waiting than block stores or the library's fill do (a stream
// of zero runs a few dozen bytes long, with the output beyond the cache,
// decodes about a tenth faster). Longer runs take the library's fill. Out of
// line, as the library's fill is, so that the loops that call it are laid
// out as they would be around that call.
[[gnu::noinline]] void fillRun(std::uint8_t* at, std::uint8_t value, std::size_t count) noexcept
{
#if defined(ORVANE_RLE_STRING_FILL)
    if (count <= kStringRun) {
        asm volatile("rep stosb" : "+D"(at), "+c"(count) : "a"(value) : "memory");
        return;
    }
#endif
    std::memset(at, value, count);
}

// Writes the run of a token at `at`, with `left` bytes of room from there
// (at least the run's length).
inline void writeRun(std::uint8_t* at, const Token& token, std::uint64_t left) noexcept
{
    if (token.length <= kShortRun && left >= kShortRun) {
        const Splat fill = Block::splat(token.value);
        for (std::uint32_t b = 0; b < kShortRun; b += kBlock)
            std::memcpy(at + b, &fill, kBlock);
    } else {
        fillRun(at, token.value, token.length);
    }
}

// After a search that went kFarSearch bytes or further, the walk goes from
// token to token by the library's search alone (walkFar), and back to
// windows once the stretches it passes are shorter than kShortStretch on
// the whole (see walkFar). The size pass always does so; the decoder only
// while its output fits the cache (a room of at most kFarDecodeRoom bytes):
// beyond the cache, a search and then a copy of each stretch is slower than
// copying the windows it tests (a tenth at 4 MiB of random bytes), in the
// cache it is faster (a fifth).
constexpr std::size_t kShortStretch = 64;
constexpr std::size_t kFarSearch = 2 * kWindow;
constexpr std::uint64_t kFarDecodeRoom = std::uint64_t{256} << 10;

// Where a walk stopped: the next byte of the stream and of the output, and
// how the whole walk ends, or nothing when it goes on by the other walk.
struct Stop {
    std::size_t pos;
    std::uint64_t o;
    std::optional<Walked> end;
};

// The walk where tokens lie far apart: each token is read, then the
// library's search finds the next marker, and the decoder copies the
// stretch before it whole. For stretches longer than a window that is
// faster than testing windows, and for shorter ones slower (the call costs
// more than the stretch), so it hands the walk back, with pos at the next
// marker, once a running average of the stretches (each new one weighing a
// quarter) falls below kShortStretch. Where their lengths are spread wide,
// as between the markers of random bytes, a rule on the last one or two
// alone would hand back by chance, often, only to hand over again a few
// windows later. It starts with pos at a marker or at m and makes the
// checks walkWindows makes. A function of its own, taking pos and o by
// value, so that both loops keep their state in registers (the decoder's
// stores could alias them).
template <bool kWrite>
[[gnu::noinline]] Stop walkFar(const std::uint8_t* stream, std::size_t m, std::uint8_t* output,
                               std::uint64_t room, std::size_t pos, std::uint64_t o) noexcept
{
    const std::uint8_t marker = stream[0];
    // Starts at the shortest search that hands over to this walk; it never
    // exceeds the longest stretch seen, so it cannot wrap.
    std::size_t average = kFarSearch;
    while (pos < m) {
        Token token;
        if (!readToken(stream, pos, m, marker, &token))
            return {pos, o, Walked::Cut};
        pos += token.bytes;
        if (token.length > room - o)
            return {pos, o, Walked::Full};
        if constexpr (kWrite)
            writeRun(output + o, token, room - o);
        o += token.length;
        // A token right after a token needs no search.
        const std::size_t next = pos < m && stream[pos] == marker ? pos : markerFrom(stream, pos, m, marker);
        const std::size_t count = next - pos;
        if (count > room - o)
            return {pos, o, Walked::Full};
        if constexpr (kWrite) {
            if (count <= kBlock && room - o >= kBlock && m - pos >= kBlock)
                Block(stream + pos).copyTo(output + o);
            else
                std::memcpy(output + o, stream + pos, count);
        }
        pos = next;
        o += count;
        average = average - average / 4 + count / 4;
        if (average < kShortStretch && pos < m)
            return {pos, o, std::nullopt};
    }
    return {pos, o, Walked::Complete};
}

// The walk by windows, from pos and o on, until the walk ends or a long
// search hands it over to walkFar (in the decoder only when `far`); `wide`
// says whether the decoder's wide steps pay (wideStepsPay). Stops as soon as
// the decoded bytes would pass `room`.
//
// While the stream and the room have a block to spare, each step copies one
// block of the stream to the output as it is tested for a marker: a block
// with none is done, otherwise the bytes before the marker are, and the
// token's bytes overwrite the rest (the output is written in order, so every
// byte past a token is written again by what follows it). Short runs are two
// or four block stores.
template <bool kWrite>
[[gnu::noinline]] Stop walkWindows(const std::uint8_t* stream, std::size_t m, std::uint8_t* output,
                                   std::uint64_t room, [[maybe_unused]] bool wide, bool far,
                                   std::size_t pos, std::uint64_t o) noexcept
{
    const std::uint8_t marker = stream[0];
    const Splat markers = Block::splat(marker);
    auto copyWindow = [&] {
        if constexpr (kWrite)
            for (std::uint32_t b = 0; b < kWindow; b += kBlock)
                Block(stream + pos + b).copyTo(output + o + b);
    };
    // `count` plain bytes from pos; false when they do not fit the room.
    auto plain = [&](std::size_t count) {
        if (count > room - o)
            return false;
        if constexpr (kWrite)
            std::memcpy(output + o, stream + pos, count);
        pos += count;
        o += count;
        return true;
    };
    // The run of a token at o; false when it does not fit the room.
    auto run = [&](const Token& token) {
        const std::uint64_t left = room - o;
        if (token.length > left)
            return false;
        if constexpr (kWrite)
            writeRun(output + o, token, left);
        o += token.length;
        return true;
    };
#if defined(__SSE2__)
    // The common case, token after token while the stream and the room have
    // a wide window to spare: the next marker is found in the 128 bytes
    // from pos by two window masks taken together, so the search has no
    // branch on which of them holds it (stretches between tokens are mostly
    // shorter than 128 bytes and often longer than 64), and the decoder
    // copies all 128 bytes from the blocks it tested. The token after the
    // stretch is then complete inside the stream, and its run fits the
    // room when it is short.
    if constexpr (!kWrite) {
        // The size alone needs only the tokens: every other byte is one
        // plain byte, so the sum is the bytes walked plus what each token
        // decodes to beyond its own length. Windows are taken at fixed
        // places (while a token at any of their bytes ends inside the
        // stream), so finding the markers does not wait for the tokens.
        // A token spans at most three bytes after its marker: when no
        // marker of a window can lie inside the token of the one before it
        // (windowOverlaps), every one starts a token and they are read
        // independently; otherwise they are followed token by token.
        // The tokens' lengths less their bytes, modulo 2^64.
        std::uint64_t gain = o - (pos - 1);
        std::uint32_t empty = 0; // windows in a row without a marker
        // Whether a window's markers all start tokens. The shift test alone
        // settles most windows; after windows with markers close together
        // the count bytes are looked at every time, so the branch taken
        // follows the tokens rather than the shift test.
        std::uint32_t recent = 0; // bit k: the shift test failed k + 1 windows ago
        auto apart = [&](std::uint64_t hits, std::size_t base) {
            const bool near = (hits & (hits << 1 | hits << 2 | hits << 3)) != 0;
            const bool dense = recent != 0;
            recent = (recent << 1 | std::uint32_t{near}) & 0xF;
            return (dense || near) ? !windowOverlaps(stream + base, hits) : true;
        };
        for (std::size_t base = pos; m - base >= kWindow + 3; base += kWindow) {
            std::uint64_t hits = windowMarkers(stream + base, markers) & ~std::uint64_t{0} << (pos - base);
            empty = hits == 0 ? empty + 1 : 0;
            if (hits == 0) {
                // Two windows without a marker (one alone is common between
                // tokens): the library's search finds the next, and after a
                // search that went far, walkFar goes on from there.
                if (empty == 2) {
                    empty = 0;
                    const std::size_t from = base + kWindow;
                    pos = markerFrom(stream, from, m, marker);
                    if (pos - from >= kFarSearch) {
                        o = pos - 1 + gain;
                        if (o > room)
                            return {pos, o, Walked::Full};
                        return {pos, o, std::nullopt};
                    }
                    base = pos - kWindow;
                }
            } else if (apart(hits, base)) {
                for (; hits != 0; hits &= hits - 1) {
                    Token token{};
                    const std::size_t at = base + windowFirst(hits);
                    readToken(stream, at, m, marker, &token);
                    gain += std::uint64_t{token.length} - token.bytes;
                    pos = at + token.bytes;
                }
            } else {
                while (hits != 0) {
                    Token token{};
                    const std::size_t at = base + windowFirst(hits);
                    readToken(stream, at, m, marker, &token);
                    gain += std::uint64_t{token.length} - token.bytes;
                    pos = at + token.bytes;
                    const std::size_t past = pos - base;
                    hits = past >= kWindow ? 0 : hits & (~std::uint64_t{0} << past);
                }
            }
            if (pos < base + kWindow)
                pos = base + kWindow;
            if (pos - 1 + gain > room)
                return {pos, pos - 1 + gain, Walked::Full};
        }
        o = pos - 1 + gain;
    }
    // Wide steps pay where most stretches between tokens are a few dozen to
    // a few hundred bytes long; where tokens are closer, a wide copy is
    // mostly written over again by the tokens in it, and where they are
    // further apart both steps end in the library's search. So they are
    // taken for streams where a sample of 512 bytes holds at most 15 markers.
    constexpr std::uint32_t kWide = 2 * kWindow;
    while (wide && m - pos >= kWide + 4 && room - o >= kWide + kShortRun) {
        // Dense tokens: one after another, or one plain byte apart, by one
        // predicted test each, rather than a wide copy for a byte or none.
        if (stream[pos] == marker || stream[pos + 1] == marker) {
            if (stream[pos] != marker) {
                if constexpr (kWrite)
                    output[o] = stream[pos];
                ++pos;
                ++o;
            }
            Token token{};
            readToken(stream, pos, m, marker, &token);
            pos += token.bytes;
            if (!run(token))
                return {pos, o, Walked::Full};
            continue;
        }
        const std::uint64_t low = windowMarkers(stream + pos, markers);
        const std::uint64_t high = windowMarkers(stream + pos + kWindow, markers);
        if constexpr (kWrite)
            for (std::uint32_t b = 0; b < kWide; b += kBlock)
                Block(stream + pos + b).copyTo(output + o + b);
        const std::uint32_t first = low != 0 ? windowFirst(low) : kWindow + static_cast<std::uint32_t>(std::countr_zero(high));
        pos += first;
        o += first;
        if (first == kWide) {
            // A long stretch: the library's search (and copy) for the rest.
            const std::size_t from = pos;
            if (!plain(markerFrom(stream, pos, m, marker) - pos))
                return {pos, o, Walked::Full};
            if (far && pos - from >= kFarSearch)
                return {pos, o, std::nullopt};
            continue;
        }
        const std::size_t base = pos - first;
        Token token{};
        readToken(stream, pos, m, marker, &token);
        pos += token.bytes;
        if (!run(token))
            return {pos, o, Walked::Full};
        // Dense tokens: the first window's other markers from its mask, not
        // one wide step each. A token starting in it is complete, as the
        // stream holds a wide window past base.
        std::size_t past = pos - base;
        std::uint64_t rest = past >= kWindow ? 0 : low & (~std::uint64_t{0} << past);
        while (rest != 0) {
            const std::size_t count = base + windowFirst(rest) - pos;
            if (room - o >= kWindow) {
                copyWindow();
                pos += count;
                o += count;
            } else if (!plain(count)) {
                return {pos, o, Walked::Full};
            }
            readToken(stream, pos, m, marker, &token);
            pos += token.bytes;
            if (!run(token))
                return {pos, o, Walked::Full};
            past = pos - base;
            rest = past >= kWindow ? 0 : rest & (~std::uint64_t{0} << past);
        }
    }
#endif
    while (pos < m) {
        // A token right after a token, or one plain byte after it, is found
        // by one predicted test rather than a block test.
        if (stream[pos] != marker) {
            if (m - pos >= 2 && stream[pos + 1] == marker) {
                // One plain byte between tokens, the same way.
                if (!plain(1))
                    return {pos, o, Walked::Full};
            } else if (m - pos >= kWindow && room - o >= kWindow) {
                std::uint64_t hits = windowMarkers(stream + pos, markers);
                copyWindow();
                if (hits == 0) {
                    // A long stretch: the library's search (and copy) for the rest.
                    pos += kWindow;
                    o += kWindow;
                    const std::size_t from = pos;
                    if (!plain(markerFrom(stream, pos, m, marker) - pos))
                        return {pos, o, Walked::Full};
                    if (far && pos - from >= kFarSearch)
                        return {pos, o, std::nullopt};
                    continue;
                }
                const std::uint32_t first = windowFirst(hits);
                pos += first;
                o += first;
#if defined(__SSE2__)
                // Every token whose marker lies in this window, from its mask;
                // the stretches between them are shorter than a window.
                const std::size_t base = pos - first;
                for (;;) {
                    Token token;
                    if (!readToken(stream, pos, m, marker, &token))
                        return {pos, o, Walked::Cut};
                    pos += token.bytes;
                    if (!run(token))
                        return {pos, o, Walked::Full};
                    if (pos - base >= kWindow)
                        break;
                    hits &= ~std::uint64_t{0} << (pos - base);
                    // With no marker left in the window, its rest is plain.
                    const std::size_t count = (hits == 0 ? kWindow : windowFirst(hits)) - (pos - base);
                    if (m - pos >= kWindow && room - o >= kWindow) {
                        copyWindow();
                        pos += count;
                        o += count;
                    } else if (!plain(count)) {
                        return {pos, o, Walked::Full};
                    }
                    if (hits == 0)
                        break;
                }
                continue;
#endif
            } else if (m - pos >= kBlock && room - o >= kBlock) {
                const Block block(stream + pos);
                if constexpr (kWrite)
                    block.copyTo(output + o);
                const Hits hits = block.equalTo(markers);
                if (hits == 0) {
                    pos += kBlock;
                    o += kBlock;
                    continue;
                }
                const std::uint32_t first = firstHit(hits);
                pos += first;
                o += first;
            } else {
                if (!plain(1))
                    return {pos, o, Walked::Full};
                continue;
            }
        }
        Token token;
        if (!readToken(stream, pos, m, marker, &token))
            return {pos, o, Walked::Cut};
        pos += token.bytes;
        if (!run(token))
            return {pos, o, Walked::Full};
    }
    return {pos, o, Walked::Complete};
}

// The token walk shared by the size pass (kWrite false: output is unused and
// only the sum is kept) and the decoder (kWrite true: output has room for
// `room` bytes): by windows and, where tokens lie far apart, from token to
// token. Stops as soon as the decoded bytes would pass `room`, so the
// decoder never writes past it and the size pass stops at its limit. On
// Complete, *decoded is the sum. m is at least 2.
template <bool kWrite>
Walked walkTokens(const std::uint8_t* stream, std::size_t m, std::uint8_t* output, std::uint64_t room,
                  std::uint64_t* decoded) noexcept
{
#if defined(__SSE2__)
    const bool wide = kWrite && wideStepsPay(stream, m, Block::splat(stream[0]));
#else
    const bool wide = false;
#endif
    const bool far = !kWrite || room <= kFarDecodeRoom;
    Stop stop{1, 0, std::nullopt};
    while (!stop.end) {
        stop = walkWindows<kWrite>(stream, m, output, room, wide, far, stop.pos, stop.o);
        if (!stop.end)
            stop = walkFar<kWrite>(stream, m, output, room, stop.pos, stop.o);
    }
    if (*stop.end == Walked::Complete)
        *decoded = stop.o;
    return *stop.end;
}

// Writes the stream of input[0, n), 1 <= n <= kMaxInput, to output and
// returns its length. Unchecked, output has room for rleBound(n) bytes, which
// every store stays inside (see below); checked, each store is checked
// against `capacity` and 0 means the stream does not fit, which costs one
// comparison per block or token and a careful byte-at-a-time tail.
template <bool kChecked>
std::uint32_t encodeStream(const std::uint8_t* input, std::uint32_t n, std::uint8_t* output,
                           std::size_t capacity) noexcept
{
    const std::uint8_t marker = internal::rarestByte(internal::countBytes(input, n));
    const Splat markers = Block::splat(marker);
    if (kChecked && capacity == 0)
        return 0;
    // Unchecked stores stay inside n + n/256 + 1 bytes: the output runs
    // ahead of the input by one byte per lone M at most, so by n/256 bytes
    // at most (M is the rarest value), and every store below writes no
    // further than the input bytes it stands for would reach, plus that lead.
    std::uint32_t o = 0;
    output[o++] = marker;
    std::uint32_t i = 0;
    while (i < n) {
        // Whole blocks, copied as they are scanned, while the block and the
        // three bytes after it are inside the input (and, checked, the
        // block inside the capacity).
        std::uint32_t start = i;
        for (;;) {
            if (n - start < kBlock + 3 || (kChecked && capacity - o < kBlock)) {
                // One byte at a time, by the same rule.
                while (start < n && input[start] != marker &&
                       (n - start < 4 || input[start] != input[start + 1] || input[start] != input[start + 2] ||
                        input[start] != input[start + 3])) {
                    if (kChecked && o == capacity)
                        return 0;
                    output[o++] = input[start++];
                }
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
            if (kChecked && capacity - o < 4) {
                // Near the capacity: byte by byte, as far as they fit.
                const std::uint32_t length = count < 128 ? 3 : 4;
                if (capacity - o < length)
                    return 0;
                const std::uint8_t bytes[4] = {marker,
                                               static_cast<std::uint8_t>(count < 128 ? count : 128 + (count >> 8)),
                                               count < 128 ? value : static_cast<std::uint8_t>(count & 0xFF), value};
                std::memcpy(output + o, bytes, length);
                o += length;
            } else if (count < 128) {
                // One 4-byte store; the short form's fourth byte is overwritten next.
                internal::storeLE32(output + o, marker | count << 8 | std::uint32_t{value} << 16);
                o += 3;
            } else {
                internal::storeLE32(output + o, marker | (128 + (count >> 8)) << 8 | (count & 0xFF) << 16 |
                                                     std::uint32_t{value} << 24);
                o += 4;
            }
        } else { // one to three M
            if (kChecked && capacity - o < 2)
                return 0;
            output[o] = marker;
            output[o + 1] = static_cast<std::uint8_t>(count);
            o += 2;
        }
        i = start + r;
    }
    return o;
}

// The stored form's limits, for both interfaces.
//
// The longest input: the class reserves n + n/100 + 1 bytes in its 32-bit
// capacity, and decodes at most 2^32 - 2 bytes (one more for its buffer);
// the first is the tighter rule.
constexpr std::uint64_t kMaxInput = 4252442866u;
static_assert(kMaxInput + kMaxInput / 100 + 1 <= internal::kMaxCapacity &&
              (kMaxInput + 1) + (kMaxInput + 1) / 100 + 1 > internal::kMaxCapacity);
static_assert(kMaxInput <= internal::kMaxCapacity - 1);

// The longest stream: one byte more than its run per lone M, and M is the
// rarest value, so n + n/256 + 1 bytes with the marker (1 for n = 0, which
// has no stream).
std::uint64_t rleBound(std::uint64_t n) noexcept
{
    return n + n / 256 + 1;
}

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
    return static_cast<std::int32_t>(encodeStream<false>(input, n, output, 0));
}

std::uint32_t RLECompression::DetermineDecompressedSize(const std::uint8_t* stream, std::uint32_t m)
{
    if (m < 2)
        return 0;
    std::uint64_t total = 0;
    return walkTokens<false>(stream, m, nullptr, kLargestDecoded, &total) == Walked::Complete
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
    walkTokens<true>(stream, m, output, decoded, &written);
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
        if (walkTokens<true>(data, m, buffer, room, &written) == Walked::Complete) {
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

// The stored form in caller memory.
//
// An empty input has no stored form (a stream holds at least one token), so
// compressing 0 bytes is ORVANE_ERROR_INVALID_ARGUMENT.
//
// Strictness: the stream has no header field beyond its marker, and any
// marker is one some encoder may choose (the rarest byte is this encoder's
// choice, not a rule of the format); neither can a token be refused for the
// form it takes, since the decoder's grammar accepts every count in every
// form and other encoders may write runs plain, or a short count in two
// bytes. So a stream is refused only when it is shorter than the marker and
// one token (TRUNCATED), when its last token is cut short (TRUNCATED), or
// when it decodes to more than the limit or than kMaxInput bytes. "Ends
// exactly at n" is then the walk itself: the tokens are read back to back
// up to n, and the walk ends there unless a token is cut.
namespace {

orvane_result rleDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                             std::uint64_t* size) noexcept
{
    if (n < 2)
        return ORVANE_ERROR_TRUNCATED;
    std::uint64_t total = 0;
    switch (walkTokens<false>(src, n, nullptr, limit < kMaxInput ? limit : kMaxInput, &total)) {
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
    const std::uint32_t stored = capacity >= rleBound(n) ? encodeStream<false>(src, length, dst, capacity)
                                                         : encodeStream<true>(src, length, dst, capacity);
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
    switch (walkTokens<true>(src, n, dst, roomIsCapacity ? capacity : kMaxInput, &total)) {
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

// The byte histogram on the stack (countingStack); the
// decoder needs nothing beside src and dst.
std::uint64_t rleCompressMemory(std::uint64_t n, int) noexcept
{
    return internal::countingStack(n);
}

std::uint64_t rleDecompressMemory(std::uint64_t) noexcept
{
    return 0;
}

} // namespace

namespace internal {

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
    rleDecodedSize, // the size walk reads every token: all that decoding checks
};

} // namespace internal

} // namespace Orvane::Data::Compression
