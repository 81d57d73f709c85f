// LZ77 payload (bytes 4 onward of a length-prefixed block): byte 0 is the
// marker M (the input's rarest byte value, lowest among equals), then tokens
// with no terminator:
//
//   B (B != M)                  one byte B
//   M 00                        one byte M
//   M <length> <distance>       copy length bytes from distance bytes back
//
// Lengths and distances are big-endian base-128 integers of 1 to 5 bytes,
// bit 7 set on every byte but the last. An empty input has an empty payload.
//
// What the encoder writes is defined by an exhaustive search: at each position
// p with r = n - p > 3 bytes left, every distance d in [3, min(p, 100000)] is
// tried, a candidate's length is its common prefix with p capped at min(r, d),
// the longest wins and the nearest wins a tie. Lengths 4 to 7 are taken only
// when the reference is shorter than the bytes it replaces (4: d <= 127,
// 5: d <= 16383); anything else becomes a literal and p moves on by one.
//
// Match finder: hash chains over every earlier position, with pruning that
// never drops a candidate able to change the choice. The search visits the
// same positions as the exhaustive one. Every position is in the chain of its
// 4-byte prefix (hashed; entries are verified against p's prefix), newest
// first, so walking p's chain meets every candidate that can reach length 4,
// in the exhaustive order of increasing distance. The hash multipliers are
// drawn anew for each call, so no input can be built to crowd the keys
// it holds into a few slots: positions of other keys in p's chain stay few
// on average whatever the input, while the output, which never depends on
// the slots, stays the same. A candidate is passed over
// only when it provably cannot be strictly longer than the best so far:
//
//  - one at distance d <= best gives at most d bytes;
//  - one whose byte at index best differs from p's stops at or before best;
//  - once best = r nothing can be longer and the walk ends.
//
// Since only strictly longer candidates replace the best and the walk goes
// nearest first, ties go to the smallest distance as in the exhaustive search.
//
// Rarer chains. A candidate that can still win agrees with p on the four
// bytes ending at index best, and (once best >= 8) on the eight bytes ending
// there, so its position + best - 3 lies in the 4-byte chain of p's bytes
// best - 3 .. best, and its position + best - 7 in the 8-byte chain of p's
// bytes best - 7 .. best. After each new best the walk moves to whichever of
// these chains has taken the fewest positions so far, if that is fewer than
// the current one (entries nearer than the current candidate skipped). Which
// chain is walked is only a question of cost: each holds every candidate that
// can still win, in the same order, and every one is verified in full.
//
// This is what keeps a sync word every few bytes cheap: after the first
// match the walk leaves the sync word's chain for that of the bytes behind it.
//
// Longest first. A candidate of 8 bytes or more lies at a distance of at least
// 8 and agrees with p on its first eight bytes, so it is in the 8-byte chain
// of p's first eight bytes. When p's 4-byte chain is far longer than the
// average and that 8-byte chain far shorter, the latter is walked first, as
// if a match of 7 bytes were already known; a find there is the
// answer. Otherwise no candidate reaches 8 bytes and the 4-byte chain is
// walked, stopping at the first match of 7. On data of few distinct bytes
// (four-letter sequences), where every 4-byte chain is long, this skips the
// 4-byte chain at most positions.
//
// Periodic stretches (runs of one byte, short repeats) would make long lists
// of candidates pass those tests one by one, each a little longer than the
// last. Two cases are settled in closed form. Both rest on one fact: inside a
// stretch with primitive period P, two strings starting a non-multiple of P
// apart (with their first P bytes inside the stretch) agree on fewer than P
// bytes, since their first P bytes are different rotations of a primitive
// word. (Applied to p's string: a longer match would give a stretch of length
// >= P both periods e and P, hence by Fine and Wilf the period gcd(e, P) < P.)
//
//  1. p's own stretch. When a candidate at distance d matches lam >= d bytes,
//     the bytes from p - d to p + lam repeat with period d. Let P be the
//     smallest period of [p - d, p) (it divides d) and B the lowest start,
//     not below the window, to which period P reaches back. Every candidate
//     p - kP >= B matches exactly lam bytes (they agree up to p + lam by
//     periodicity; the byte after differs for all of them as it does for d),
//     giving min(lam, kP); every other candidate in [B, p) gives less than P,
//     and P <= d < the result. So the best of the stretch is min(lam, kP) at
//     the smallest multiple reaching lam (or the largest multiple there is),
//     and the walk resumes with the chain entries below B.
//  2. An earlier stretch of p's period. Let P <= 8 be the shortest period of
//     p's string (over at least 2P bytes) and E how far it extends. A
//     candidate c matching lam bytes, 16 <= lam < E, lies in a stretch of
//     the same phase that ends at c + lam (whether or not lam beats the best). Its candidates k periods further
//     back match min(lam + kP, E) bytes (at least E where the two are equal),
//     the others in the stretch fewer than P. So the one to measure is the
//     nearest that reaches E, or the farthest the stretch holds; the rest of
//     the stretch cannot win and the walk resumes below its start.
//
// The cost of a stretch is one backward scan over it, paid for by the long
// match found there (case 1) or bounded by the window (case 2). Tables are
// allocated once per call, for each of the two indexes: chain heads and
// counts (at most 2^17 each) and a ring of 2^17 links, which outlives the
// 100000-byte window.
//
// The decoder checks every token against the bytes left in the payload and
// against the uncompressed length, and accepts only a payload that fills
// exactly that length, so no byte of an accepted result is left unwritten.
// A length far beyond what the payload's size suggests is not reserved
// before a walk over the tokens (the same tests, nothing written) has shown
// that they fill it: a block's claim alone never makes the object hold more
// memory than its tokens produce.
// A token that follows a token is taken without a call to memchr, so a
// payload of nothing but short tokens costs no call per token.
#include "LZCompression.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>

#include "internal/ByteHistogram.h"
#include "internal/ByteOrder.h"
#include "internal/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

constexpr std::uint32_t kWindow = 100000;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kLongestHashBits = 17;
// A power of two above the window: a ring of this many chain links keeps the
// link of every position still inside the window.
constexpr std::uint32_t kRingSize = 1u << 17;
static_assert(kRingSize > kWindow);
// Margin for a 4-byte chain to count as long (see findLongest).
constexpr std::uint32_t kLongChain = 4;

// The reference is written only when shorter than the bytes it stands for.
constexpr bool worthAReference(std::uint32_t length, std::uint32_t distance) noexcept
{
    return length >= 8 || (length == 4 && distance <= 127) || (length == 5 && distance <= 16383) ||
           (length == 6 && distance <= 2097151) || (length == 7 && distance <= 268435455);
}

// Per-call hash chains over the positions inserted so far, one index keyed on
// 4 bytes and one on 8 bytes. A slot is the top bits of the key times an odd
// multiplier drawn for the call (see drawMultipliers).
struct lz_matchindex_t {
    std::uint32_t* head;
    std::uint32_t* links;
    std::uint32_t* counts; // positions taken by each slot so far
    std::uint32_t* head8;
    std::uint32_t* links8;
    std::uint32_t* counts8;
    std::uint32_t hashShift;
    std::uint32_t ringMask;
    std::uint32_t multiplier;
    std::uint64_t multiplier8;

    std::uint32_t slot(std::uint32_t key) const noexcept { return (key * multiplier) >> hashShift; }
    std::uint32_t slot8(std::uint64_t key) const noexcept
    {
        return static_cast<std::uint32_t>((key * multiplier8) >> (32 + hashShift));
    }
};

struct lz_multipliers_t {
    std::uint32_t key4;
    std::uint64_t key8;
};

// The finaliser of splitmix64: every bit of the result depends on every bit
// of z.
constexpr std::uint64_t mix64(std::uint64_t z) noexcept
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Odd multipliers for one call's two hashes. With a fixed multiplier an input
// can be built whose keys all land in one slot (x times the multiplier's
// inverse, for small x), and every position then walks the whole window of
// positions whose keys differ from its own. Drawn unpredictably, the multipliers
// give any two different keys the same slot with a chance of at most 2 in
// the number of slots (multiply-shift hashing), whatever the input: a walk
// then meets on average at most 2 x window / slots positions of other keys,
// under 2 for every table size (the slots are at least the positions, up to
// 2^17 for the 100000-byte window).
//
// The seed is what no input can know in advance: the clock's reading at the
// call and the addresses of the call's tables and stack frame (placed anew by
// the system at every run), mixed. Nothing is kept from one call to the next
// and no system source is opened: the library holds no global state and opens
// no files. Which slots the keys take decides only what the search costs,
// never what it finds: every candidate is verified, so the output does not
// depend on the multipliers.
lz_multipliers_t drawMultipliers(const void* tables)
{
    const int onTheStack = 0;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t drawn = mix64(now ^ reinterpret_cast<std::uintptr_t>(tables));
    drawn = mix64(drawn + reinterpret_cast<std::uintptr_t>(&onTheStack));
    return {static_cast<std::uint32_t>(drawn >> 32) | 1u, mix64(drawn) | 1u};
}

struct lz_match_t {
    std::uint32_t length;
    std::uint32_t distance;
};

// One variable-size integer from at most `available` bytes: the bytes used,
// or 0 when it is cut short or runs past 5 bytes (_LZ_ReadVarSize).
inline std::uint32_t readVarSize(std::uint32_t* value, const std::uint8_t* input, std::uint32_t available) noexcept
{
    const std::uint32_t most = available < 5 ? available : 5;
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < most; ++i) {
        v = (v << 7) + (input[i] & 0x7Fu);
        if ((input[i] & 0x80) == 0) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

// Smallest period of block[0, d) that divides d.
std::uint32_t primitivePeriod(const std::uint8_t* block, std::uint32_t d) noexcept
{
    for (std::uint32_t e = 1; e < d; ++e)
        if (d % e == 0 && std::memcmp(block, block + e, d - e) == 0)
            return e;
    return d;
}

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
    std::uint32_t groups = 1;
    while (groups < 5 && (value >> (7 * groups)) != 0)
        ++groups;
    for (std::uint32_t g = groups; g-- > 0;)
        *output++ = static_cast<std::uint8_t>(((value >> (7 * g)) & 0x7F) | (g != 0 ? 0x80 : 0));
    return groups;
}

std::uint32_t LZCompression::_LZ_ReadVarSize(std::uint32_t* value, const std::uint8_t* input,
                                             std::uint32_t available)
{
    return readVarSize(value, input, available);
}

std::uint32_t LZCompression::_LZ_StringCompare(const std::uint8_t* a, const std::uint8_t* b,
                                               std::uint32_t start, std::uint32_t limit)
{
    std::uint32_t i = start;
    if (i >= limit)
        return i;
    while (limit - i >= 8) {
        const std::uint64_t diff = internal::loadWord64(a + i) ^ internal::loadWord64(b + i);
        if (diff != 0)
            return i + internal::firstNonZeroByte(diff);
        i += 8;
    }
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

namespace {

// The exhaustive search's choice at p (r = n - p >= 4 bytes left, every
// position below p in the index). Length 3 means no candidate was longer.
lz_match_t findLongest(const std::uint8_t* in, std::uint32_t p, std::uint32_t r, const lz_matchindex_t& index,
                       std::uint32_t (*compare)(const std::uint8_t*, const std::uint8_t*, std::uint32_t,
                                                std::uint32_t))
{
    const std::uint32_t window = p < kWindow ? p : kWindow;
    const std::uint32_t lowest = p - window;
    const std::uint32_t key = internal::loadLE32(in + p);
    const std::uint32_t keySlot = index.slot(key);
    lz_match_t best{3, 0};

    // The chain being walked (4- or 8-byte keys): entries t stand for the
    // candidates t - shift, the positions whose bytes from shift on equal p's
    // for the key's length (up to the hash; candidates are verified).
    std::uint32_t shift = 0;
    const std::uint32_t* links = index.links;
    std::uint32_t chainCount = index.counts[keySlot];

    // Next entry of p's own chain below `floor`, starting from the links of `from`.
    auto ownChainBelow = [&](std::uint32_t from, std::uint32_t floor) {
        std::uint32_t next = index.links[from & index.ringMask];
        while (next != kNone && next >= floor)
            next = index.links[next & index.ringMask];
        shift = 0;
        links = index.links;
        chainCount = index.counts[keySlot];
        return next;
    };

    // p's own shortest period among 1..8 (over at least twice its length) and
    // how far it extends, worked out when a candidate first needs it.
    bool profiled = false;
    std::uint32_t period = 0;
    std::uint32_t extent = 0;
    auto profile = [&] {
        profiled = true;
        for (std::uint32_t e = 1; e <= 8 && 2 * e <= r; ++e) {
            const std::uint32_t length = e + compare(in + p, in + p + e, 0, r - e);
            if (length >= 2 * e) {
                period = e;
                extent = length;
                return;
            }
        }
    };

    // Settles a candidate at distance d whose common prefix lam reaches d
    // (see the file comment); returns the chain entry to go on with, or kNone.
    auto settleOwnStretch = [&](std::uint32_t c, std::uint32_t d, std::uint32_t lam) {
        const std::uint32_t own = primitivePeriod(in + c, d);
        std::uint32_t start = c;
        while (start > lowest && in[start - 1] == in[start - 1 + own])
            --start;
        const std::uint32_t farthest = (p - start) / own * own;
        if (farthest >= lam)
            best = {lam, (lam + own - 1) / own * own};
        else
            best = {farthest, farthest};
        if (best.length == r || start == lowest)
            return kNone;
        return ownChainBelow(p - farthest, start);
    };

    // Longest first: every candidate of 8 bytes or more lies at a distance of
    // at least 8 in the chain of p's first eight bytes, so when that chain is
    // far the rarer one it is walked on its own with a best of 7 to beat. If it
    // holds no such candidate, the longest match is at most 7 bytes long and
    // p's 4-byte chain is walked for it, ending at the first one of 7.
    // Only for a key far more common than the average slot's (p positions
    // over the slots): on data without such keys the extra lookups cost more
    // than they save.
    const std::uint32_t typical = p >> (32 - index.hashShift);
    bool longestFirst = false;
    std::uint32_t t = index.head[keySlot];
    // A best of this many bytes cannot be beaten.
    std::uint32_t ceiling = r;
    if (r >= 8 && chainCount / 8 > typical + kLongChain) {
        const std::uint32_t slot8 = index.slot8(internal::loadWord64(in + p));
        if (index.counts8[slot8] < chainCount / 4) {
            longestFirst = true;
            best = {7, 0};
            links = index.links8;
            chainCount = index.counts8[slot8];
            t = index.head8[slot8];
        }
    }
    for (;;) {
        while (t != kNone && t >= shift) {
            const std::uint32_t c = t - shift;
            const std::uint32_t d = p - c;
            if (d > window)
                break;
            std::uint32_t next = links[t & index.ringMask];
            if (d > best.length && in[c + best.length] == in[p + best.length] && internal::loadLE32(in + c) == key) {
                const std::uint32_t lam = compare(in + p, in + c, 4, r);
                if (lam >= d) {
                    t = settleOwnStretch(c, d, lam);
                    continue;
                }
                if (!profiled && lam >= 16)
                    profile();
                if (period != 0 && lam >= 16 && lam < extent) {
                    // c lies in an earlier stretch of p's period that ends at c + lam.
                    // Of its candidates only those in phase with c can compete, and
                    // the one k periods back matches min(lam + k * period, extent)
                    // bytes: measure the nearest that reaches extent (or the
                    // farthest there is) and skip the rest of the stretch.
                    if (lam > best.length)
                        best = {lam, d};
                    std::uint32_t start = c;
                    while (start > lowest && in[start - 1] == in[start - 1 + period])
                        --start;
                    const std::uint32_t needed = (extent - lam + period - 1) / period;
                    const std::uint32_t available = (c - start) / period;
                    const std::uint32_t k = needed < available ? needed : available;
                    if (k != 0) {
                        const std::uint32_t c2 = c - k * period;
                        const std::uint32_t d2 = p - c2;
                        const std::uint32_t lam2 = compare(in + p, in + c2, 4, r);
                        if (lam2 >= d2) {
                            t = settleOwnStretch(c2, d2, lam2);
                            continue;
                        }
                        if (lam2 > best.length) {
                            best = {lam2, d2};
                            if (lam2 == r)
                                break;
                        }
                    }
                    t = ownChainBelow(c - available * period, start);
                    continue;
                }
                if (lam <= best.length) {
                    t = next;
                    continue;
                }
                best = {lam, d};
                if (lam >= ceiling)
                    break;
                // Every candidate that can still win also agrees with p on the
                // four (and eight) bytes ending at index lam: walk the chain of
                // those that holds the fewest positions.
                const std::uint32_t* laterLinks = nullptr;
                std::uint32_t laterShift = 0;
                std::uint32_t laterHead = kNone;
                const std::uint32_t slot4 = index.slot(internal::loadLE32(in + p + lam - 3));
                if (index.counts[slot4] < chainCount) {
                    laterLinks = index.links;
                    laterShift = lam - 3;
                    laterHead = index.head[slot4];
                    chainCount = index.counts[slot4];
                }
                if (lam >= 8) {
                    const std::uint32_t slot8 = index.slot8(internal::loadWord64(in + p + lam - 7));
                    if (index.counts8[slot8] < chainCount) {
                        laterLinks = index.links8;
                        laterShift = lam - 7;
                        laterHead = index.head8[slot8];
                        chainCount = index.counts8[slot8];
                    }
                }
                if (laterLinks != nullptr) {
                    shift = laterShift;
                    links = laterLinks;
                    next = laterHead;
                    while (next != kNone && next >= c + shift)
                        next = links[next & index.ringMask];
                }
            }
            t = next;
        }
        if (!longestFirst || best.distance != 0)
            return best;
        // No candidate of 8 bytes or more: the longest is at most 7.
        longestFirst = false;
        best = {3, 0};
        shift = 0;
        links = index.links;
        chainCount = index.counts[keySlot];
        t = index.head[keySlot];
        ceiling = 7;
    }
}

} // namespace

std::uint32_t LZCompression::LZ_Compress(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n)
{
    if (n == 0)
        return 0;
    const std::uint8_t marker = internal::rarestByte(internal::countBytes(input, n));
    std::uint32_t o = 0;
    output[o++] = marker;
    auto literal = [&](std::uint8_t b) {
        output[o++] = b;
        if (b == marker)
            output[o++] = 0;
    };
    std::uint32_t p = 0;
    if (n >= 4) {
        // Tables sized to the input: no more slots than positions, at most 2^17.
        const std::uint32_t hashBits = std::clamp<std::uint32_t>(std::bit_width(n - 1), 8, kLongestHashBits);
        const std::uint32_t headSize = 1u << hashBits;
        const std::uint32_t ringSize = n < kRingSize ? std::bit_ceil(n) : kRingSize;
        std::unique_ptr<std::uint32_t[]> tables(new std::uint32_t[2 * (2 * std::size_t{headSize} + ringSize)]);
        std::uint32_t* const half = tables.get() + 2 * headSize + ringSize;
        const lz_multipliers_t multipliers = drawMultipliers(tables.get());
        lz_matchindex_t index{tables.get(),      tables.get() + 2 * headSize, tables.get() + headSize,
                              half,              half + 2 * headSize,         half + headSize,
                              32u - hashBits,    ringSize - 1,                multipliers.key4,
                              multipliers.key8};
        std::fill_n(index.head, headSize, kNone);
        std::fill_n(index.counts, headSize, 0u);
        std::fill_n(index.head8, headSize, kNone);
        std::fill_n(index.counts8, headSize, 0u);

        std::uint32_t inserted = 0;
        do {
            const std::uint32_t r = n - p;
            for (; inserted < p; ++inserted) {
                const std::uint32_t slot = index.slot(internal::loadLE32(input + inserted));
                index.links[inserted & index.ringMask] = index.head[slot];
                index.head[slot] = inserted;
                ++index.counts[slot];
                if (n - inserted >= 8) {
                    const std::uint32_t slot8 = index.slot8(internal::loadWord64(input + inserted));
                    index.links8[inserted & index.ringMask] = index.head8[slot8];
                    index.head8[slot8] = inserted;
                    ++index.counts8[slot8];
                }
            }
            const lz_match_t match = findLongest(input, p, r, index, &_LZ_StringCompare);
            if (match.length > 3 && worthAReference(match.length, match.distance)) {
                output[o++] = marker;
                o += _LZ_WriteVarSize(match.length, output + o);
                o += _LZ_WriteVarSize(match.distance, output + o);
                p += match.length;
            } else {
                literal(input[p]);
                ++p;
            }
        } while (n - p > 3);
    }
    for (; p < n; ++p)
        literal(input[p]);
    return o;
}

std::uint32_t LZCompression::LZ_CompressFast(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n,
                                             std::uint32_t* work)
{
    if (n == 0)
        return 0;
    const std::uint8_t marker = internal::rarestByte(internal::countBytes(input, n));
    std::uint32_t o = 0;
    output[o++] = marker;
    auto literal = [&](std::uint8_t b) {
        output[o++] = b;
        if (b == marker)
            output[o++] = 0;
    };
    std::uint32_t* head = work;
    std::uint32_t* chain = work + 65536;
    std::fill_n(head, 65536, kNone);
    std::uint32_t p = 0;
    std::uint32_t r = n;
    std::uint32_t inserted = 0;
    do {
        for (; inserted < p && inserted + 1 < n; ++inserted) {
            const std::uint32_t key = std::uint32_t{input[inserted]} * 256 + input[inserted + 1];
            chain[inserted] = head[key];
            head[key] = inserted;
        }
        std::uint32_t best = 3;
        std::uint32_t bestDistance = 0;
        if (r > 1) {
            std::uint32_t c = head[std::uint32_t{input[p]} * 256 + input[p + 1]];
            while (c != kNone && best < r) {
                const std::uint32_t d = p - c;
                if (d >= kWindow)
                    break;
                if (input[c + best] == input[p + best]) {
                    const std::uint32_t length = _LZ_StringCompare(input + p, input + c, 2, r < d ? r : d);
                    if (length > best) {
                        best = length;
                        bestDistance = d;
                    }
                }
                c = chain[c];
            }
        }
        if (best > 3 && worthAReference(best, bestDistance)) {
            output[o++] = marker;
            o += _LZ_WriteVarSize(best, output + o);
            o += _LZ_WriteVarSize(bestDistance, output + o);
            p += best;
            r -= best;
        } else {
            literal(input[p]);
            ++p;
            --r;
        }
    } while (r > 3);
    for (; p < n; ++p)
        literal(input[p]);
    return o;
}

bool LZCompression::LZ_Uncompress(const std::uint8_t* payload, std::uint8_t* output, std::uint32_t k,
                                  std::uint32_t expected)
{
    if (k < 2)
        return expected == 0;
    const std::uint8_t marker = payload[0];
    std::uint32_t in = 1;
    std::uint32_t out = 0;
    while (in < k) {
        if (payload[in] != marker) {
            // The plain bytes up to the next marker, in one copy.
            const void* hit = std::memchr(payload + in, marker, k - in);
            const std::uint32_t next =
                hit == nullptr ? k : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - payload);
            const std::uint32_t plain = next - in;
            if (plain > expected - out)
                return false;
            std::memcpy(output + out, payload + in, plain);
            out += plain;
            in = next;
            if (in == k)
                break;
        }
        if (k - in < 2)
            return false;
        if (payload[in + 1] == 0) {
            if (out == expected)
                return false;
            output[out++] = marker;
            in += 2;
            continue;
        }
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
        const std::uint32_t lengthBytes = _LZ_ReadVarSize(&length, payload + in + 1, k - in - 1);
        if (lengthBytes == 0)
            return false;
        const std::uint32_t distanceBytes =
            _LZ_ReadVarSize(&distance, payload + in + 1 + lengthBytes, k - in - 1 - lengthBytes);
        if (distanceBytes == 0)
            return false;
        if (distance == 0 || distance > out || length > expected - out)
            return false;
        std::uint8_t* to = output + out;
        const std::uint8_t* from = to - distance;
        if (distance >= 16 && length <= 16 && expected - out >= 16) {
            // Short copies from at least 16 bytes back: two fixed-size moves,
            // which may write past the copy but not past the output.
            std::memcpy(to, from, 8);
            std::memcpy(to + 8, from + 8, 8);
        } else if (distance >= length && length <= 8 && expected - out >= 8) {
            // A short copy whose source ends before it starts: one 8-byte load
            // and store, which may write past the copy but not past the output.
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            std::memcpy(to, &word, 8);
        } else if (distance >= length) {
            std::memcpy(to, from, length);
        } else if (length <= 32) {
            for (std::uint32_t i = 0; i < length; ++i)
                to[i] = from[i];
        } else {
            // A long copy of a few bytes back repeats them: they are copied
            // once, then the bytes written so far are copied behind
            // themselves, twice as many each time. A move never overlaps its
            // source, and each starts a whole number of distances on, so the
            // bytes are those of the byte-by-byte copy.
            std::memcpy(to, from, distance);
            std::uint32_t done = distance;
            while (done < length) {
                const std::uint32_t chunk = done < length - done ? done : length - done;
                std::memcpy(to + done, to, chunk);
                done += chunk;
            }
        }
        out += length;
        in += 1 + lengthBytes + distanceBytes;
    }
    return out == expected;
}

namespace {

// Claimed lengths up to this many times the payload, plus kClaimSlack, are
// reserved as they stand; a larger one first has its tokens walked. A
// reference reaches 4 GiB in 7 bytes, so no ratio rules a claim out, but
// this codec's own blocks of ordinary data stay below it and keep their one
// pass. A walk costs a fraction of a decoding beyond it: one memchr over the
// literals and a few tests per reference, for a result at least this many
// times larger.
constexpr std::uint64_t kClaimRatio = 16;
constexpr std::uint64_t kClaimSlack = 1u << 16;

// Whether k payload bytes decode to exactly `expected` bytes, by the tests
// LZ_Uncompress makes, found without writing anything.
bool tokensFill(const std::uint8_t* payload, std::uint32_t k, std::uint32_t expected)
{
    if (k < 2)
        return expected == 0;
    const std::uint8_t marker = payload[0];
    std::uint32_t in = 1;
    std::uint32_t out = 0;
    while (in < k) {
        if (payload[in] != marker) {
            // Short stretches of literals are scanned here, longer ones by memchr.
            std::uint32_t next = in + 1;
            const std::uint32_t scanned = k - in < 16 ? k : in + 16;
            while (next < scanned && payload[next] != marker)
                ++next;
            if (next == scanned && next < k) {
                const void* hit = std::memchr(payload + next, marker, k - next);
                next = hit == nullptr ? k
                                      : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - payload);
            }
            if (next - in > expected - out)
                return false;
            out += next - in;
            in = next;
            if (in == k)
                break;
        }
        if (k - in < 2)
            return false;
        if (payload[in + 1] == 0) {
            if (out == expected)
                return false;
            ++out;
            in += 2;
            continue;
        }
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
        std::uint32_t at = in + 1;
        const std::uint32_t lengthBytes = readVarSize(&length, payload + at, k - at);
        if (lengthBytes == 0)
            return false;
        at += lengthBytes;
        const std::uint32_t distanceBytes = readVarSize(&distance, payload + at, k - at);
        if (distanceBytes == 0)
            return false;
        at += distanceBytes;
        if (distance == 0 || distance > out || length > expected - out)
            return false;
        out += length;
        in = at;
    }
    return out == expected;
}

} // namespace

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
    if (expected > kClaimRatio * (m - 4) + kClaimSlack && !tokensFill(data + 4, m - 4, expected)) {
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
