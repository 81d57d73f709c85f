// LZ77 encoder levels: the table of parameters and the three parses it
// picks from (see LZLevels.h for the table and the memory each takes). The
// parses share the token writers of LZTokens.h; each has its match finder in
// a header of its own:
//
//  - fastGreedy (level 1), LZFastHash.h: one candidate per 6-byte hash, lz4's
//    way of moving faster through data that does not match, literal
//    stretches copied a word at a time.
//  - chainParse (2 to 5), LZHashChains.h: hash chains walked nearest first,
//    a candidate kept when it saves more bytes than the best so far (a
//    farther one saves nothing more unless it is longer), greedy or one step
//    lazy.
//  - optimalParse (7 to 9), LZBinaryTree.h: a binary tree of earlier
//    positions and a shortest-path pass over the token costs, the legacy
//    parse's references among the candidates.
//
// Level 6 is the legacy search (LZEncoder.cpp), LZCompression::Compress's own
// encoder, writing straight into the destination.
#include "LZLevels.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "LZBinaryTree.h"
#include "LZEncoder.h"
#include "LZFastHash.h"
#include "LZHash.h"
#include "LZHashChains.h"
#include "LZTokens.h"

namespace Orvane::Data::Compression::internal {

namespace {

inline std::uint32_t literalCost(std::uint8_t byte, std::uint8_t marker) noexcept
{
    return byte == marker ? 2 : 1;
}

// ---------------------------------------------------------------- level 1

std::uint32_t fastGreedy(const std::uint8_t* in, std::uint32_t n, std::uint8_t marker, std::uint8_t* out)
{
    std::uint32_t o = 0;
    out[o++] = marker;
    std::uint32_t anchor = 0;
    if (n >= 12) {
        std::vector<std::uint32_t> table(std::size_t{1} << kFastHashBits, 0);
        // The last search starts 9 bytes before the end, so that the 8-byte
        // load that hashes p never leaves the input.
        const std::uint32_t searchEnd = n - 8;
        std::uint32_t p = 1;
        std::uint32_t misses = 1u << kFastSkipShift;
        while (p < searchEnd) {
            const std::uint32_t h = hash6(in + p);
            std::uint32_t candidate = table[h];
            table[h] = p;
            if (loadLE32(in + candidate) != loadLE32(in + p)) {
                p += std::min(misses++ >> kFastSkipShift, searchEnd - p);
                continue;
            }
            std::uint32_t start = p;
            std::uint32_t length = 4 + lzMatchLength(in + candidate + 4, in + p + 4, n - p - 4);
            while (start > anchor && candidate > 0 && in[start - 1] == in[candidate - 1]) {
                --start;
                --candidate;
                ++length;
            }
            const std::uint32_t distance = start - candidate;
            if (!lzReferencePays(length, distance)) {
                p += std::min(misses++ >> kFastSkipShift, searchEnd - p);
                continue;
            }
            o += lzWriteLiterals(marker, in + anchor, start - anchor, out + o);
            o += lzWriteReference(marker, length, distance, out + o);
            p = start + length;
            anchor = p;
            misses = 1u << kFastSkipShift;
            // One position inside the match keeps the table fresh at little cost.
            if (p - 2 < searchEnd)
                table[hash6(in + p - 2)] = p - 2;
        }
    }
    o += lzWriteLiterals(marker, in + anchor, n - anchor, out + o);
    return o;
}

// ---------------------------------------------------------------- levels 2 to 5

// Where nothing has matched for this many bytes and more, the parse moves on
// by one byte more for each as many again (as random data goes by).
constexpr std::uint32_t kChainSkipShift = 8;

std::uint32_t chainParse(const std::uint8_t* in, std::uint32_t n, std::uint8_t marker, std::uint8_t* out,
                         const ChainParams& params)
{
    std::uint32_t o = 0;
    out[o++] = marker;
    HashChains chains(in, n);
    std::uint32_t anchor = 0;
    std::uint32_t p = 0;
    while (p < n && n - p >= kLZMinLength) {
        chains.insertUpTo(p);
        HashChains::Match match = chains.find(p, params);
        if (match.saving <= 0) {
            // Never past n, which an input near 4 GiB would wrap.
            p += std::min(1 + ((p - anchor) >> kChainSkipShift), n - p);
            continue;
        }
        if (params.lazy) {
            // Moving on by one byte wins when the next match saves more.
            while (n - (p + 1) >= kLZMinLength && match.length < params.niceLength) {
                chains.insertUpTo(p + 1);
                const HashChains::Match next = chains.find(p + 1, params);
                if (next.saving <= match.saving)
                    break;
                match = next;
                ++p;
            }
        }
        o += lzWriteLiterals(marker, in + anchor, p - anchor, out + o);
        o += lzWriteReference(marker, match.length, match.distance, out + o);
        // The inside of a long match stays out of the chains: on strongly
        // repetitive data it would crowd out the older positions the long
        // matches come from (and it saves the time to enter it).
        if (match.length >= params.niceLength)
            chains.skipTo(p + match.length - 1);
        p += match.length;
        anchor = p;
    }
    o += lzWriteLiterals(marker, in + anchor, n - anchor, out + o);
    return o;
}

// ---------------------------------------------------------------- levels 7 to 9

struct OptimalParams {
    std::uint32_t nodes;      // tree nodes visited per position
    std::uint32_t niceLength; // a match this long is taken whole
    std::uint32_t windowLog;
    bool withLegacy; // the legacy parse's references as candidates too
};

constexpr std::uint32_t kSegmentLog = 18;
// A legacy reference is at most 100000 bytes long (it never overlaps its
// copy inside a 100000-byte window); a segment may run this far past its
// nominal size to end where a legacy token ends.
constexpr std::uint32_t kSegmentOverrun = 1u << 17;

// The tokens of a legacy payload (our own encoder's output, so well formed),
// in input order: where each starts, its length, and a reference's distance.
class TokenCursor {
public:
    TokenCursor() = default;
    TokenCursor(const std::uint8_t* payload, std::uint32_t size)
        : at_(payload + 1), end_(payload + size), marker_(payload[0])
    {
        read();
    }

    bool done() const noexcept { return length_ == 0; }
    std::uint32_t start() const noexcept { return start_; }
    std::uint32_t length() const noexcept { return length_; }
    std::uint32_t distance() const noexcept { return distance_; }

    void next() noexcept
    {
        start_ += length_;
        read();
    }

    // Moves to the first token starting at or after position p.
    void skipTo(std::uint32_t p) noexcept
    {
        while (!done() && start_ < p)
            next();
    }

private:
    void read() noexcept
    {
        length_ = 0;
        distance_ = 0;
        if (at_ == end_)
            return;
        if (*at_ != marker_ || end_ - at_ < 2) {
            ++at_;
            length_ = 1;
            return;
        }
        if (at_[1] == 0) {
            at_ += 2;
            length_ = 1;
            return;
        }
        ++at_;
        length_ = readInteger();
        distance_ = readInteger();
    }

    // Out of line: it runs once per legacy integer, and the shortest-path
    // loop around skipTo keeps its registers (inlined, the reader's two
    // paths cost level 7 a few per cent).
    [[gnu::noinline]] std::uint32_t readInteger() noexcept
    {
        std::uint32_t value = 0;
        const std::uint32_t used = lzReadVarSize(&value, at_, static_cast<std::uint32_t>(end_ - at_));
        // A legacy payload is this library's own: its integers are whole.
        at_ = used != 0 ? at_ + used : end_;
        return value;
    }

    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint8_t marker_ = 0;
    std::uint32_t start_ = 0;
    std::uint32_t length_ = 0;
    std::uint32_t distance_ = 0;
};

// With `legacy` (the legacy payload of the same input, or null), its
// references are candidates too and every segment ends where one of its
// tokens ends, so that the legacy parse of each segment is one of the ways
// the shortest path chooses among: the result is never longer than it.
std::uint32_t optimalParse(const std::uint8_t* in, std::uint32_t n, std::uint8_t marker, std::uint8_t* out,
                           const OptimalParams& params, const std::uint8_t* legacy, std::uint32_t legacySize)
{
    std::uint32_t o = 0;
    out[o++] = marker;
    BinaryTree tree(in, n, params.windowLog);
    const std::uint32_t segmentMax = std::min(n, 1u << kSegmentLog);
    const std::uint32_t arraySize = std::min(n, segmentMax + kSegmentOverrun) + 1;
    // cost[k]: fewest bytes for the segment's first k input bytes; the last
    // token of that cheapest way in tokenLength / tokenDistance (1, 0: literal).
    std::vector<std::uint32_t> cost(arraySize);
    std::vector<std::uint32_t> tokenLength(arraySize);
    std::vector<std::uint32_t> tokenDistance(arraySize);
    std::vector<std::uint32_t> path(arraySize);
    std::vector<BinaryTree::Match> matches(params.nodes + 1);
    TokenCursor tokens, ends;
    if (legacy != nullptr) {
        tokens = TokenCursor(legacy, legacySize);
        ends = tokens;
    }

    // Positions of a long match already taken: entered into the tree only.
    std::uint32_t coveredEnd = 0;
    std::uint32_t coveredDistance = 0;

    for (std::uint32_t start = 0; start < n;) {
        std::uint32_t end = start + std::min(n - start, segmentMax);
        if (legacy != nullptr && end < n) {
            // Past the last token the cursor stands at n, itself a boundary.
            ends.skipTo(end);
            if (ends.start() - start < arraySize)
                end = ends.start();
        }
        const std::uint32_t size = end - start;
        cost[0] = 0;
        std::fill_n(cost.data() + 1, size, kNone);
        auto relax = [&](std::uint32_t from, std::uint32_t length, std::uint32_t distance, std::uint32_t bytes) {
            const std::uint32_t c = cost[from] + bytes;
            if (c < cost[from + length]) {
                cost[from + length] = c;
                tokenLength[from + length] = length;
                tokenDistance[from + length] = distance;
            }
        };
        for (std::uint32_t p = start; p < end; ++p) {
            const std::uint32_t k = p - start;
            relax(k, 1, 0, literalCost(in[p], marker));
            if (n - p < kLZMinLength)
                continue;
            const std::uint32_t room = end - p;
            if (legacy != nullptr) {
                tokens.skipTo(p);
                if (tokens.start() == p && tokens.distance() != 0 && tokens.length() >= kLZMinLength) {
                    const std::uint32_t length = std::min(tokens.length(), room);
                    relax(k, length, tokens.distance(), lzReferenceCost(length, tokens.distance()));
                }
            }
            if (p < coveredEnd) {
                tree.enter(p, params.nodes, params.niceLength, nullptr);
                const std::uint32_t tail = std::min(coveredEnd - p, room);
                if (tail >= kLZMinLength)
                    relax(k, tail, coveredDistance, lzReferenceCost(tail, coveredDistance));
                continue;
            }
            const std::uint32_t count = tree.enter(p, params.nodes, params.niceLength, matches.data());
            if (count == 0)
                continue;
            const BinaryTree::Match longest = matches[count - 1];
            // Every length up to the longest, each from the nearest match that
            // reaches it.
            const std::uint32_t top = std::min(longest.length, room);
            std::uint32_t m = 0;
            for (std::uint32_t length = kLZMinLength; length <= top; ++length) {
                while (matches[m].length < length)
                    ++m;
                relax(k, length, matches[m].distance, lzReferenceCost(length, matches[m].distance));
            }
            if (longest.length >= params.niceLength) {
                const std::uint32_t at = longest.length;
                const std::uint32_t full =
                    at + lzMatchLength(in + p - longest.distance + at, in + p + at, n - p - at);
                coveredEnd = p + full;
                coveredDistance = longest.distance;
                if (full > top && room > top)
                    relax(k, std::min(full, room), longest.distance,
                          lzReferenceCost(std::min(full, room), longest.distance));
            }
        }
        // Back from the end of the segment, then forward writing.
        std::uint32_t steps = 0;
        for (std::uint32_t k = size; k > 0; k -= tokenLength[k])
            path[steps++] = k;
        while (steps > 0) {
            const std::uint32_t k = path[--steps];
            const std::uint32_t length = tokenLength[k];
            if (length == 1)
                o += lzWriteLiteral(marker, in[start + k - 1], out + o);
            else
                o += lzWriteReference(marker, length, tokenDistance[k], out + o);
        }
        start = end;
    }
    return o;
}

// ---------------------------------------------------------------- the table

enum class Encoder { fast, chain, legacy, optimal };

struct LevelParams {
    Encoder encoder;
    ChainParams chain;
    OptimalParams optimal;
};

constexpr LevelParams kLevels[] = {
    {Encoder::fast, {}, {}},
    {Encoder::chain, {4, 32, false}, {}},
    {Encoder::chain, {16, 64, false}, {}},
    {Encoder::chain, {16, 64, true}, {}},
    {Encoder::chain, {32, 96, true}, {}},
    {Encoder::legacy, {}, {}},
    {Encoder::optimal, {}, {16, 64, 21, true}},
    {Encoder::optimal, {}, {48, 128, 21, true}},
    {Encoder::optimal, {}, {128, 512, 23, true}},
};
static_assert(std::size(kLevels) == kLZLevelMax - kLZLevelMin + 1);

// Writes the payload of a level other than the legacy one to out, which has
// room for lzLevelBound(n) bytes; `legacy` is the legacy payload for the
// levels that take it, else null.
std::uint32_t encode(const LevelParams& level, const std::uint8_t* src, std::uint32_t n, std::uint8_t* out,
                     const std::uint8_t* legacy, std::uint32_t legacySize)
{
    const std::uint8_t marker = lzChooseMarker(src, n);
    if (level.encoder == Encoder::fast)
        return fastGreedy(src, n, marker, out);
    if (level.encoder == Encoder::chain)
        return chainParse(src, n, marker, out, level.chain);
    return optimalParse(src, n, marker, out, level.optimal, legacy, legacySize);
}

} // namespace

LZLevelResult lzCompressLevel(int level, const std::uint8_t* src, std::uint32_t n, std::uint8_t* dst,
                              std::uint32_t capacity) noexcept
{
    if (level < kLZLevelMin || level > kLZLevelMax)
        return {LZLevelStatus::invalidLevel, 0};
    if (n == 0)
        return {LZLevelStatus::ok, 0};
    const LevelParams& params = kLevels[level - kLZLevelMin];
    try {
        if (params.encoder == Encoder::legacy)
            return lzCompressLegacy(src, n, dst, capacity);
        const std::uint64_t bound = lzLevelBound(n);
        if (bound > SIZE_MAX)
            return {LZLevelStatus::outOfMemory, 0};
        // The legacy payload for the levels that take it (not past the
        // inputs the class takes, whose payloads always fit 32 bits).
        std::vector<std::uint8_t> legacy;
        std::uint32_t legacySize = 0;
        bool withLegacy = params.encoder == Encoder::optimal && params.optimal.withLegacy && n <= kLZMaxInput;
        if (withLegacy) {
            legacy.resize(static_cast<std::size_t>(bound));
            const LZLevelResult r = lzCompressLegacy(src, n, legacy.data(), static_cast<std::uint32_t>(bound));
            withLegacy = r.status == LZLevelStatus::ok;
            legacySize = r.size;
        }
        std::vector<std::uint8_t> aside;
        std::uint8_t* out = dst;
        if (capacity < bound) {
            aside.resize(static_cast<std::size_t>(bound));
            out = aside.data();
        }
        std::uint32_t size = withLegacy ? encode(params, src, n, out, legacy.data(), legacySize)
                                        : encode(params, src, n, out, nullptr, 0);
        const std::uint8_t* payload = out;
        if (withLegacy && legacySize < size) {
            size = legacySize;
            payload = legacy.data();
        }
        if (size > capacity)
            return {LZLevelStatus::dstTooSmall, 0};
        if (payload != dst)
            std::memcpy(dst, payload, size);
        return {LZLevelStatus::ok, size};
    } catch (const std::bad_alloc&) {
        return {LZLevelStatus::outOfMemory, 0};
    }
}

std::uint64_t lzLevelMemory(int level, std::uint32_t n) noexcept
{
    if (level < kLZLevelMin || level > kLZLevelMax || n == 0)
        return 0;
    const LevelParams& params = kLevels[level - kLZLevelMin];
    // Every level counts the bytes for its marker first (countingStack).
    const std::uint64_t counts = countingStack(n);
    if (params.encoder == Encoder::legacy)
        return counts + lzLegacyIndexMemory(n);
    const std::uint64_t aside = lzLevelBound(n);
    const std::uint64_t words = sizeof(std::uint32_t);
    if (params.encoder == Encoder::fast)
        return counts + aside + (n >= 12 ? words << kFastHashBits : 0);
    if (params.encoder == Encoder::chain)
        return counts + aside + (words << hashBitsFor(n, 18)) + (words << std::min(ceilLog2(n), kChainWindowLog));
    const OptimalParams& optimal = params.optimal;
    const std::uint64_t segment = std::min(n, 1u << kSegmentLog);
    const std::uint64_t arraySize = std::min<std::uint64_t>(n, segment + kSegmentOverrun) + 1;
    const std::uint64_t tables = (words << hashBitsFor(n, 20)) +
                                 2 * (words << std::min(ceilLog2(n), optimal.windowLog)) + 4 * words * arraySize +
                                 sizeof(BinaryTree::Match) * (std::uint64_t{optimal.nodes} + 1);
    const std::uint64_t legacy = optimal.withLegacy && n <= kLZMaxInput ? lzLevelBound(n) : 0;
    const std::uint64_t index = legacy != 0 ? lzLegacyIndexMemory(n) : 0;
    // The legacy index is gone before the aside and the tables are made.
    return counts + legacy + std::max(index, aside + tables);
}

} // namespace Orvane::Data::Compression::internal
