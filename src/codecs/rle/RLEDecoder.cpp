// The RLE decoder: one walk over the tokens (the format: RLECompression.cpp)
// that decodes them, or only sums what they give (the size pass), and stops
// where the output would pass its room. Blocks as in RLEBlocks.h.
//
// Windows
// - The walk steps through the stream one window at a time: 64 bytes with
//   SSE2, a word without. A window is tested for a marker and copied to the
//   output whole, and the output then advances to the marker, where the
//   token is read and its run written over the bytes past it.
// - Runs of up to 32 bytes are written by whole-block stores, up to 128
//   bytes by the processor's string store where there is one.
// - A marker right after a token, or after one plain byte, is found by
//   testing that byte; a stretch with no marker in its first window goes on
//   with memchr and memcpy.
// - With SSE2, every token whose marker lies in a window is read from that
//   window's one mask.
//
// Wide steps (the decoder, with SSE2)
// - While the stream and the output have room to spare, the next marker is
//   looked for in 128 bytes at once, and the other markers of the first 64
//   read from their mask: dense tokens take one wide step per window, not
//   per token.
//
// The size pass
// - The same walk without the stores (one template, walkTokens); it stops
//   at its limit as the decoder stops at its room.
// - With SSE2 its windows lie at fixed places, so that finding markers does
//   not wait for reading tokens, and a window's tokens are read
//   independently unless a marker may lie inside the token before it.
//
// Far tokens
// - After a long search both go on from token to token by memchr while the
//   stretches between them stay long (walkFar; the decoder only while its
//   output fits the cache).
//
// Bounds
// - Every block move is made only while the whole move lies inside the
//   stream and the room.
#include "RLEDecoder.h"

#include <bit>
#include <cstring>
#include <optional>

#include "RLEBlocks.h"

namespace Orvane::Data::Compression::internal {

namespace {

using namespace rle;

#if defined(__SSE2__)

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

// A window of one word is too narrow for the decoder's wide steps.
inline bool wideStepsPay(const std::uint8_t*, std::size_t, std::uint64_t) noexcept
{
    return false;
}

#endif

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

// Reads the marker token at p, known to lie whole inside the stream.
[[gnu::always_inline]] inline Token readCompleteToken(const std::uint8_t* p, std::uint8_t marker) noexcept
{
    const std::uint32_t count = p[1];
    if (count <= 2)
        return {count + 1, 2, marker};
    if (count < 128)
        return {count + 1, 3, p[2]};
    return {(count - 128) * 256 + p[2] + 1, 4, p[3]};
}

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
// (at least the run's length); kShortLikely where the caller's runs are
// mostly short, so that the fill's call is laid out and weighed as the rare
// case.
template <bool kShortLikely = false>
inline void writeRun(std::uint8_t* at, const Token& token, std::uint64_t left) noexcept
{
    const bool shortRun = token.length <= kShortRun && left >= kShortRun;
    if (kShortLikely ? __builtin_expect(shortRun, 1) : shortRun) {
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

// What follows a step of the walk by windows.
enum class Next {
    On,   // the walk goes on
    Far,  // walkFar goes on with it
    Cut,  // it ends: the stream ends inside a token
    Full, // it ends: the tokens give more bytes than the room
};

// Where the wide steps (walkLead) left pos and o, and what follows.
struct Lead {
    std::size_t pos;
    std::uint64_t o;
    Next next;
};

#if defined(__SSE2__)
[[gnu::noinline]] Lead walkLead(const std::uint8_t* stream, std::size_t m, std::uint8_t* output, std::uint64_t room,
                                bool far, std::size_t pos, std::uint64_t o) noexcept;
#endif

// The walk by windows (walkWindows), from pos and o on, until the walk ends
// or a long search hands it over to walkFar (in the decoder only when
// `far`); `wide` says whether the decoder's wide steps pay (wideStepsPay).
// Stops as soon as the decoded bytes would pass `room`.
//
// While the stream and the room have a block to spare, each step copies one
// block of the stream to the output as it is tested for a marker: a block
// with none is done, otherwise the bytes before the marker are, and the
// token's bytes overwrite the rest (the output is written in order, so every
// byte past a token is written again by what follows it). Short runs are two
// or four block stores.
//
// One member per step, each moving pos_ and o_ and returning what follows
// it (Next): the walk goes on, ends, or goes on by walkFar. A step that can
// only run out of room is answered with Full itself, so that each way out of
// the walk keeps its own constant (an answer kept in a member and read at a
// shared exit made the dense-token loop about 7% slower). Where a step
// differs with SSE2, its two variants stand side by side. Every step is
// forced inline into walkWindows, so that the walk's state stays in
// registers as the locals of one function would (out of line it would go
// through memory, where the decoder's stores could alias it).
//
// The decoder's wide steps (with SSE2) are a function of their own
// (walkLead) that takes pos and o by value and returns them with what
// follows, so that their loops are allocated apart from the window loop's.
// Their dense-token loop reads its tokens without end checks (the wide steps
// keep a wide window to spare) and takes its runs as short ones most likely:
// with the call to fillRun weighed as often as the block stores, it kept its
// mask and its window on the stack across it, and text and binaries decoded
// about 5% slower than before the steps were split.
template <bool kWrite>
class WindowWalk {
public:
    WindowWalk(const std::uint8_t* stream, std::size_t m, std::uint8_t* output, std::uint64_t room, bool wide,
               bool far, std::size_t pos, std::uint64_t o) noexcept
        : stream_(stream), m_(m), output_(output), room_(room), wide_(wide), far_(far), marker_(stream[0]),
          markers_(Block::splat(marker_)), pos_(pos), o_(o)
    {
    }

    [[gnu::always_inline]] Stop walk() noexcept
    {
#if defined(__SSE2__)
        // The size pass first sums fixed windows, and the decoder takes wide
        // steps while they pay (walkLead); both then go on as below.
        if constexpr (!kWrite) {
            if (const Next next = sumFixedWindows(); next != Next::On)
                return stop(next);
        } else if (wide_) {
            const Lead lead = walkLead(stream_, m_, output_, room_, far_, pos_, o_);
            pos_ = lead.pos;
            o_ = lead.o;
            if (lead.next != Next::On)
                return stop(lead.next);
        }
#endif
        while (pos_ < m_) {
            // A token right after a token, or one plain byte after it, is found
            // by one predicted test rather than a block test.
            if (stream_[pos_] != marker_) {
                if (m_ - pos_ >= 2 && stream_[pos_ + 1] == marker_) {
                    // One plain byte between tokens, the same way.
                    if (plain(1) != Next::On)
                        return {pos_, o_, Walked::Full};
                } else if (m_ - pos_ >= kWindow && room_ - o_ >= kWindow) {
                    if (const Next next = window(); next != Next::On)
                        return stop(next);
                    continue;
                } else if (m_ - pos_ >= kBlock && room_ - o_ >= kBlock) {
                    if (!blockToMarker())
                        continue;
                } else {
                    if (plain(1) != Next::On)
                        return {pos_, o_, Walked::Full};
                    continue;
                }
            }
            if (const Next next = token(); next != Next::On)
                return stop(next);
        }
        return {pos_, o_, Walked::Complete};
    }

#if defined(__SSE2__)
    // The wide steps alone: the body of walkLead.
    [[gnu::always_inline]] Lead wideLead() noexcept
    {
        const Next next = wideSteps();
        return {pos_, o_, next};
    }
#endif

private:
    // Where the walk stopped after a step that ends it or hands it over.
    [[gnu::always_inline]] Stop stop(Next next) const noexcept
    {
        if (next == Next::Far)
            return {pos_, o_, std::nullopt};
        return {pos_, o_, next == Next::Cut ? Walked::Cut : Walked::Full};
    }

    [[gnu::always_inline]] void copyWindow() noexcept
    {
        if constexpr (kWrite)
            for (std::uint32_t b = 0; b < kWindow; b += kBlock)
                Block(stream_ + pos_ + b).copyTo(output_ + o_ + b);
    }

    // `count` plain bytes from pos; Full when they do not fit the room.
    [[gnu::always_inline]] Next plain(std::size_t count) noexcept
    {
        if (count > room_ - o_)
            return Next::Full;
        if constexpr (kWrite)
            std::memcpy(output_ + o_, stream_ + pos_, count);
        pos_ += count;
        o_ += count;
        return Next::On;
    }

    // The run of a token at o; Full when it does not fit the room.
    template <bool kShortLikely = false>
    [[gnu::always_inline]] Next run(const Token& token) noexcept
    {
        const std::uint64_t left = room_ - o_;
        if (token.length > left)
            return Next::Full;
        if constexpr (kWrite)
            writeRun<kShortLikely>(output_ + o_, token, left);
        o_ += token.length;
        return Next::On;
    }

    // The token at pos and its run; Cut when the stream ends inside it, Full
    // when the run does not fit the room.
    [[gnu::always_inline]] Next token() noexcept
    {
        Token token;
        if (!readToken(stream_, pos_, m_, marker_, &token))
            return Next::Cut;
        pos_ += token.bytes;
        return run(token);
    }

    // A long stretch, from a window or wide window without a marker: the
    // library's search (and copy) for the rest, after which walkFar goes on
    // when the search went far.
    [[gnu::always_inline]] Next stretchBySearch() noexcept
    {
        const std::size_t from = pos_;
        if (plain(markerFrom(stream_, pos_, m_, marker_) - pos_) != Next::On)
            return Next::Full;
        if (far_ && pos_ - from >= kFarSearch)
            return Next::Far;
        return Next::On;
    }

    // A window from pos, copied whole as it is tested: without a marker the
    // stretch goes on by the search, otherwise the output advances to the
    // first marker, and the window's tokens are read (windowTokens).
    [[gnu::always_inline]] Next window() noexcept
    {
        const std::uint64_t hits = windowMarkers(stream_ + pos_, markers_);
        copyWindow();
        if (hits == 0) {
            pos_ += kWindow;
            o_ += kWindow;
            return stretchBySearch();
        }
        const std::uint32_t first = windowFirst(hits);
        pos_ += first;
        o_ += first;
        return windowTokens(hits, pos_ - first);
    }

    // A block from pos, copied as it is tested; false when it holds no
    // marker (the walk goes on past it), otherwise pos is at the first.
    [[gnu::always_inline]] bool blockToMarker() noexcept
    {
        const Block block(stream_ + pos_);
        if constexpr (kWrite)
            block.copyTo(output_ + o_);
        const Hits hits = block.equalTo(markers_);
        if (hits == 0) {
            pos_ += kBlock;
            o_ += kBlock;
            return false;
        }
        const std::uint32_t first = firstHit(hits);
        pos_ += first;
        o_ += first;
        return true;
    }

#if defined(__SSE2__)
    // The token at pos, known to be complete inside the stream (the wide
    // steps keep a wide window to spare), and its run.
    template <bool kShortLikely = false>
    [[gnu::always_inline]] Next completeToken() noexcept
    {
        const Token token = readCompleteToken(stream_ + pos_, marker_);
        pos_ += token.bytes;
        return run<kShortLikely>(token);
    }

    // Every token whose marker lies in the window at base, from its mask
    // `hits`, with pos at the first; the stretches between them are shorter
    // than a window.
    [[gnu::always_inline]] Next windowTokens(std::uint64_t hits, std::size_t base) noexcept
    {
        for (;;) {
            if (const Next next = token(); next != Next::On)
                return next;
            if (pos_ - base >= kWindow)
                return Next::On;
            hits &= ~std::uint64_t{0} << (pos_ - base);
            // With no marker left in the window, its rest is plain.
            const std::size_t count = (hits == 0 ? kWindow : windowFirst(hits)) - (pos_ - base);
            if (m_ - pos_ >= kWindow && room_ - o_ >= kWindow) {
                copyWindow();
                pos_ += count;
                o_ += count;
            } else if (plain(count) != Next::On) {
                return Next::Full;
            }
            if (hits == 0)
                return Next::On;
        }
    }
#else
    // A word's flags are exact only at the lowest: its one token is read as
    // any other.
    [[gnu::always_inline]] Next windowTokens(std::uint64_t, std::size_t) noexcept { return token(); }
#endif

#if defined(__SSE2__)
    // The size alone needs only the tokens: every other byte is one plain
    // byte, so the sum is the bytes walked plus what each token decodes to
    // beyond its own length. Windows are taken at fixed places (while a
    // token at any of their bytes ends inside the stream), so finding the
    // markers does not wait for the tokens. A token spans at most three
    // bytes after its marker: when no marker of a window can lie inside the
    // token of the one before it (windowOverlaps), every one starts a token
    // and they are read independently; otherwise they are followed token by
    // token.
    [[gnu::always_inline]] Next sumFixedWindows() noexcept
    {
        // The tokens' lengths less their bytes, modulo 2^64.
        std::uint64_t gain = o_ - (pos_ - 1);
        std::uint32_t empty = 0; // windows in a row without a marker
        std::uint32_t recent = 0; // see markersApart
        for (std::size_t base = pos_; m_ - base >= kWindow + 3; base += kWindow) {
            std::uint64_t hits = windowMarkers(stream_ + base, markers_) & ~std::uint64_t{0} << (pos_ - base);
            empty = hits == 0 ? empty + 1 : 0;
            if (hits == 0) {
                // Two windows without a marker (one alone is common between
                // tokens): the library's search finds the next, and after a
                // search that went far, walkFar goes on from there.
                if (empty == 2) {
                    empty = 0;
                    const std::size_t from = base + kWindow;
                    pos_ = markerFrom(stream_, from, m_, marker_);
                    if (pos_ - from >= kFarSearch) {
                        o_ = pos_ - 1 + gain;
                        if (o_ > room_)
                            return Next::Full;
                        return Next::Far;
                    }
                    base = pos_ - kWindow;
                }
            } else if (markersApart(hits, base, &recent)) {
                sumTokensApart(hits, base, &gain);
            } else {
                sumTokensInTurn(hits, base, &gain);
            }
            if (pos_ < base + kWindow)
                pos_ = base + kWindow;
            if (pos_ - 1 + gain > room_) {
                o_ = pos_ - 1 + gain;
                return Next::Full;
            }
        }
        o_ = pos_ - 1 + gain;
        return Next::On;
    }

    // Whether a window's markers all start tokens. The shift test alone
    // settles most windows; after windows with markers close together the
    // count bytes are looked at every time, so the branch taken follows the
    // tokens rather than the shift test. Bit k of *recent: the shift test
    // failed k + 1 windows ago.
    [[gnu::always_inline]] bool markersApart(std::uint64_t hits, std::size_t base, std::uint32_t* recent) const noexcept
    {
        const bool near = (hits & (hits << 1 | hits << 2 | hits << 3)) != 0;
        const bool dense = *recent != 0;
        *recent = (*recent << 1 | std::uint32_t{near}) & 0xF;
        return (dense || near) ? !windowOverlaps(stream_ + base, hits) : true;
    }

    // The tokens of a window's markers, each read on its own. A token that
    // starts in the window ends inside the stream (see sumFixedWindows), so
    // here and below it is read without end checks, as in the wide steps
    // (with them, the size pass over dense text and binaries was a few per
    // cent slower than before the steps were split).
    [[gnu::always_inline]] void sumTokensApart(std::uint64_t hits, std::size_t base, std::uint64_t* gain) noexcept
    {
        for (; hits != 0; hits &= hits - 1) {
            const std::size_t at = base + windowFirst(hits);
            const Token token = readCompleteToken(stream_ + at, marker_);
            *gain += std::uint64_t{token.length} - token.bytes;
            pos_ = at + token.bytes;
        }
    }

    // The tokens of a window's markers, followed token by token: the
    // markers inside a token are passed over.
    [[gnu::always_inline]] void sumTokensInTurn(std::uint64_t hits, std::size_t base, std::uint64_t* gain) noexcept
    {
        while (hits != 0) {
            const std::size_t at = base + windowFirst(hits);
            const Token token = readCompleteToken(stream_ + at, marker_);
            *gain += std::uint64_t{token.length} - token.bytes;
            pos_ = at + token.bytes;
            const std::size_t past = pos_ - base;
            hits = past >= kWindow ? 0 : hits & (~std::uint64_t{0} << past);
        }
    }
#endif

#if defined(__SSE2__)
    // Wide steps pay where most stretches between tokens are a few dozen to
    // a few hundred bytes long; where tokens are closer, a wide copy is
    // mostly written over again by the tokens in it, and where they are
    // further apart both steps end in the library's search. So they are
    // taken for streams where a sample of 512 bytes holds at most 15 markers.
    static constexpr std::uint32_t kWide = 2 * kWindow;

    // The common case, token after token while the stream and the room have
    // a wide window to spare: the next marker is found in the 128 bytes
    // from pos by two window masks taken together, so the search has no
    // branch on which of them holds it (stretches between tokens are mostly
    // shorter than 128 bytes and often longer than 64), and the decoder
    // copies all 128 bytes from the blocks it tested. The token after the
    // stretch is then complete inside the stream, and its run fits the
    // room when it is short.
    [[gnu::always_inline]] Next wideSteps() noexcept
    {
        while (m_ - pos_ >= kWide + 4 && room_ - o_ >= kWide + kShortRun) {
            if (stream_[pos_] == marker_ || stream_[pos_ + 1] == marker_) {
                if (denseToken() != Next::On)
                    return Next::Full;
                continue;
            }
            if (const Next next = wideWindow(); next != Next::On)
                return next;
        }
        return Next::On;
    }

    // Dense tokens: one after another, or one plain byte apart, by one
    // predicted test each, rather than a wide copy for a byte or none.
    [[gnu::always_inline]] Next denseToken() noexcept
    {
        if (stream_[pos_] != marker_) {
            if constexpr (kWrite)
                output_[o_] = stream_[pos_];
            ++pos_;
            ++o_;
        }
        return completeToken();
    }

    // Two windows from pos, tested together and copied whole: a stretch
    // without a marker goes on by the search, otherwise the first token, and
    // the first window's other markers from its mask.
    [[gnu::always_inline]] Next wideWindow() noexcept
    {
        const std::uint64_t low = windowMarkers(stream_ + pos_, markers_);
        const std::uint64_t high = windowMarkers(stream_ + pos_ + kWindow, markers_);
        if constexpr (kWrite)
            for (std::uint32_t b = 0; b < kWide; b += kBlock)
                Block(stream_ + pos_ + b).copyTo(output_ + o_ + b);
        const std::uint32_t first = low != 0 ? windowFirst(low) : kWindow + static_cast<std::uint32_t>(std::countr_zero(high));
        pos_ += first;
        o_ += first;
        if (first == kWide)
            return stretchBySearch();
        const std::size_t base = pos_ - first;
        if (completeToken() != Next::On)
            return Next::Full;
        return firstWindowTokens(low, base);
    }

    // Dense tokens: the first window's other markers from its mask `low`,
    // not one wide step each. A token starting in it is complete, as the
    // stream holds a wide window past base.
    [[gnu::always_inline]] Next firstWindowTokens(std::uint64_t low, std::size_t base) noexcept
    {
        std::size_t past = pos_ - base;
        std::uint64_t rest = past >= kWindow ? 0 : low & (~std::uint64_t{0} << past);
        while (rest != 0) {
            const std::size_t count = base + windowFirst(rest) - pos_;
            if (room_ - o_ >= kWindow) {
                copyWindow();
                pos_ += count;
                o_ += count;
            } else if (plain(count) != Next::On) {
                return Next::Full;
            }
            if (completeToken<true>() != Next::On)
                return Next::Full;
            past = pos_ - base;
            rest = past >= kWindow ? 0 : rest & (~std::uint64_t{0} << past);
        }
        return Next::On;
    }
#endif

    const std::uint8_t* const stream_;
    const std::size_t m_;
    std::uint8_t* const output_;
    const std::uint64_t room_;
    [[maybe_unused]] const bool wide_;
    const bool far_;
    const std::uint8_t marker_;
    const Splat markers_;
    std::size_t pos_;
    std::uint64_t o_;
};

template <bool kWrite>
[[gnu::noinline]] Stop walkWindows(const std::uint8_t* stream, std::size_t m, std::uint8_t* output,
                                   std::uint64_t room, bool wide, bool far, std::size_t pos, std::uint64_t o) noexcept
{
    return WindowWalk<kWrite>(stream, m, output, room, wide, far, pos, o).walk();
}

#if defined(__SSE2__)
// The decoder's wide steps (WindowWalk::walk), called only when they pay.
[[gnu::noinline]] Lead walkLead(const std::uint8_t* stream, std::size_t m, std::uint8_t* output, std::uint64_t room,
                                bool far, std::size_t pos, std::uint64_t o) noexcept
{
    return WindowWalk<true>(stream, m, output, room, true, far, pos, o).wideLead();
}
#endif

} // namespace

// See RLEDecoder.h.
template <bool kWrite>
Walked rleWalkTokens(const std::uint8_t* stream, std::size_t m, std::uint8_t* output, std::uint64_t room,
                     std::uint64_t* decoded) noexcept
{
    const bool wide = kWrite && wideStepsPay(stream, m, Block::splat(stream[0]));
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

template Walked rleWalkTokens<false>(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint64_t,
                                     std::uint64_t*) noexcept;
template Walked rleWalkTokens<true>(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint64_t,
                                    std::uint64_t*) noexcept;

} // namespace Orvane::Data::Compression::internal
