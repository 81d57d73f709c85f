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
// in the exhaustive order of increasing distance. Two more tiers of chains
// key every position on its 8-byte prefix and, on inputs of few distinct
// bytes once the 8-byte chains prove long, on its 16-byte prefix (used only
// where it holds the whole window). The hash multipliers are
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
// Rarer chains. A candidate that can still win agrees with p on the bytes up
// to index best, so for each tier's key length k <= best + 1 its position +
// best + 1 - k lies in the k-byte chain of p's bytes best + 1 - k .. best.
// After each new best (found one by one or settled in closed form, below)
// the walk moves to whichever of these chains has taken the fewest positions
// so far, if that is fewer than the current one (entries for candidates at or
// nearer than the last one examined skipped). Which chain is walked is only a
// question of cost: each holds every candidate that can still win, in the
// same order, and every one is verified in full.
//
// This is what keeps a sync word every few bytes cheap: after the first
// match the walk leaves the sync word's chain for that of the bytes behind it;
// and runs between sparse bytes: once the best covers the run, the walk
// follows the chain of the run's end.
//
// Longest first. A candidate of k = 8 (or 16) bytes or more lies at a distance
// of at least k and agrees with p on its first k bytes, so it is in the k-byte
// chain of p's first k bytes. When p's chain of the tier below is far longer
// than the average and the k-byte chain far shorter, the latter is walked
// first, as if a match of k - 1 bytes were already known; a find there is the
// answer. Otherwise no candidate reaches k bytes, and the next tier down is
// tried the same way, down to the 4-byte chain, each walk stopping at the
// first match of the length the walk above it has shown to be out of reach.
// On data of few distinct bytes (four-letter sequences, or two letters with
// the 16-byte tier), where every 4-byte chain is long, this skips the long
// chains at most positions.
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
// allocated once per call, for each tier: chain heads and counts (at most
// 2^17 each) and a ring of 2^17 links, which outlives the 100000-byte window.
//
// The decoder checks every token against the bytes left in the payload and
// against the uncompressed length, and accepts only a payload that fills
// exactly that length, so no byte of an accepted result is left unwritten.
// A length far beyond what the payload's size suggests is not reserved
// before a walk over the tokens (the decoder's loop, nothing written) has
// shown that they fill it: a block's claim alone never makes the object hold
// more memory than its tokens produce. Literals are scanned for the marker 8
// bytes at a time, and copies move 16 or 8 bytes at a time wherever the
// output has room past them, so a payload of short tokens costs neither a
// call nor a loop per byte.
#include <orvane/compression/LZCompression.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "LZLevels.h"
#include "LZTokens.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

constexpr std::uint32_t kWindow = 100000;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kLongestHashBits = 17;
// A power of two above the window: a ring of this many chain links keeps the
// link of every position still inside the window.
constexpr std::uint32_t kRingSize = 1u << 17;
static_assert(kRingSize > kWindow);
// Margin for a chain to count as long (see LongestMatch).
constexpr std::uint32_t kLongChain = 4;
// Chain entries per search above which the 16-byte keys are built, and the
// searches that average is taken over at least (see LongestMatch::walksAreLong).
constexpr std::uint64_t kLongWalk = 32;
constexpr std::uint64_t kLongWalkSearches = 1024;

// Per-call hash chains over the positions inserted so far, in tiers keyed on
// 4, 8 and, for inputs of few distinct bytes (see LZ_Compress), 16 bytes. A
// slot is the top bits of the key times odd multipliers drawn for the call
// (see drawMultipliers).
constexpr std::uint32_t kTiers = 3;

// A slot's newest position and how many positions it has taken so far, side
// by side: an insertion or a lookup touches one cache line per tier.
struct lz_slot_t {
    std::uint32_t head;
    std::uint32_t count;
};

struct lz_chains_t {
    lz_slot_t* slots;
    std::uint32_t* links; // a ring: per position, the next older one of its slot
};

struct lz_multipliers_t {
    std::uint32_t key4;
    std::uint64_t key8;
    std::uint64_t key16[2];
};

struct lz_matchindex_t {
    lz_chains_t tier[kTiers];
    std::uint32_t tiers; // 2, or 3 with room for the 16-byte keys
    // The first position put into the 16-byte tier (kNone: none yet, see
    // LongestMatch::walksAreLong); it holds every later one.
    std::uint32_t longestFrom;
    std::uint32_t hashShift;
    std::uint32_t ringMask;
    lz_multipliers_t multipliers;

    static constexpr std::uint32_t keyBytes(std::uint32_t level) noexcept { return 4u << level; }

    // The slot of the key of tier `level` that starts at `at`.
    std::uint32_t slot(std::uint32_t level, const std::uint8_t* at) const noexcept
    {
        if (level == 0)
            return (internal::loadLE32(at) * multipliers.key4) >> hashShift;
        if (level == 1)
            return static_cast<std::uint32_t>((internal::loadWord64(at) * multipliers.key8) >> (32 + hashShift));
        const std::uint64_t sum =
            internal::loadWord64(at) * multipliers.key16[0] + internal::loadWord64(at + 8) * multipliers.key16[1];
        return static_cast<std::uint32_t>(sum >> (32 + hashShift));
    }

    // Puts a position into one tier.
    void put(std::uint32_t level, const std::uint8_t* in, std::uint32_t position) const noexcept
    {
        const lz_chains_t& chains = tier[level];
        lz_slot_t& s = chains.slots[slot(level, in + position)];
        chains.links[position & ringMask] = s.head;
        s.head = position;
        ++s.count;
    }

    // Puts the positions from `inserted` up to p into every tier whose key
    // fits in the n input bytes.
    void insertUpTo(const std::uint8_t* in, std::uint32_t n, std::uint32_t& inserted, std::uint32_t p) const noexcept
    {
        for (; inserted < p; ++inserted) {
            put(0, in, inserted);
            if (n - inserted >= 8) {
                put(1, in, inserted);
                if (inserted >= longestFrom && n - inserted >= 16)
                    put(2, in, inserted);
            }
        }
    }

    // Starts the 16-byte tier: the positions of the window below `inserted`
    // go in at once, the later ones with the others.
    void startLongestKeys(const std::uint8_t* in, std::uint32_t n, std::uint32_t inserted) noexcept
    {
        longestFrom = inserted - std::min(inserted, kWindow);
        for (std::uint32_t position = longestFrom; position < inserted; ++position)
            if (n - position >= 16)
                put(2, in, position);
    }
};

// The finaliser of splitmix64: every bit of the result depends on every bit
// of z.
constexpr std::uint64_t mix64(std::uint64_t z) noexcept
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Odd multipliers for one call's hashes. With a fixed multiplier an input
// can be built whose keys all land in one slot (x times the multiplier's
// inverse, for small x), and every position then walks the whole window of
// positions whose keys differ from its own. Drawn unpredictably, the multipliers
// give any two different keys the same slot with a chance of at most 2 in
// the number of slots (multiply-shift hashing; for the 16-byte keys, of the
// sum of each half times its own multiplier), whatever the input: a walk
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
    const std::uint64_t second = mix64(drawn);
    const std::uint64_t third = mix64(second);
    return {static_cast<std::uint32_t>(drawn >> 32) | 1u, second | 1u, {third | 1u, mix64(third) | 1u}};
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

// The first index i from start on where i reaches the limit or a[i] differs
// from b[i] (_LZ_StringCompare), eight bytes at a time.
inline std::uint32_t commonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t start,
                                  std::uint32_t limit) noexcept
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
    return internal::lzWriteVarSize(value, output);
}

std::uint32_t LZCompression::_LZ_ReadVarSize(std::uint32_t* value, const std::uint8_t* input,
                                             std::uint32_t available)
{
    return readVarSize(value, input, available);
}

std::uint32_t LZCompression::_LZ_StringCompare(const std::uint8_t* a, const std::uint8_t* b,
                                               std::uint32_t start, std::uint32_t limit)
{
    return commonPrefix(a, b, start, limit);
}

namespace {

// Whether to make room for 16-byte keys: where, by the byte frequencies,
// two positions agree on 8 bytes more often than about once in 3000 (bytes
// 0 and 1 at random: once in 256), 8-byte chains may hold dozens of positions
// of the window. (The tier is filled only if they do.)
bool fewDistinctBytes(const internal::ByteCounts& counts, std::uint32_t n) noexcept
{
    std::uint64_t squares = 0;
    for (const std::uint32_t count : counts)
        squares += std::uint64_t{count} * count;
    // The chance that two bytes agree, squares / n^2, is at least 0.37.
    return static_cast<double>(squares) >= 0.37 * static_cast<double>(n) * static_cast<double>(n);
}

// The chain being walked: entries t stand for the candidates t - shift, the
// positions whose bytes from shift on hash like p's (candidates are
// verified); next is the next entry, count the positions its slot has taken.
struct lz_chain_t {
    const std::uint32_t* links;
    std::uint32_t shift;
    std::uint32_t count;
    std::uint32_t next;
};

// The exhaustive search's choice at a position p (r = n - p >= 4 bytes left,
// every position below p in the index), found on the chains as the file
// comment argues; each step below is one of its cases. Length 3 means no
// candidate was longer. One finder serves every position of a call: it keeps
// its own copy of the index's fields, so that the insertions, which store
// through the index's tables, need not reload them.
class LongestMatch {
public:
    LongestMatch(const std::uint8_t* in, const lz_matchindex_t& index) noexcept : in_(in), index_(index) {}

    // Inlined into both encoder loops (checked and not), as it was into the
    // one loop before: out of line the finder's state goes through memory.
    [[gnu::always_inline]] lz_match_t find(std::uint32_t p, std::uint32_t r) noexcept
    {
        p_ = p;
        r_ = r;
        lowest_ = p - std::min(p, kWindow);
        key_ = internal::loadLE32(in_ + p);
        profiled_ = false;
        period_ = 0;
        extent_ = 0;
        // The 16-byte tier serves only where it holds the whole window.
        tiers_ = lowest_ >= index_.longestFrom ? index_.tiers : 2;
        ++searches_;
        const lz_slot_t& own = ownSlot(0);
        std::uint32_t ceiling = r;
        for (std::uint32_t level = tiers_ - 1; level > 0; --level) {
            const lz_slot_t* longer = longestFirst(level, own);
            if (longer == nullptr)
                continue;
            const std::uint32_t keyBytes = lz_matchindex_t::keyBytes(level);
            best_ = {keyBytes - 1, 0};
            const std::uint32_t met = walk({index_.tier[level].links, 0, longer->count, longer->head}, ceiling);
            if (level == 1)
                walkedFirst8_ += met;
            if (best_.distance != 0)
                return best_;
            // No candidate of keyBytes or more.
            ceiling = keyBytes - 1;
        }
        best_ = {3, 0};
        walk({index_.tier[0].links, 0, own.count, own.head}, ceiling);
        return best_;
    }

    // Whether the walks that started on p's 8-byte chain have met more than
    // kLongWalk entries per position searched so far (over the first
    // positions at least): there 16-byte keys pay for their insertions. On
    // inputs of few distinct bytes whose matches are long (runs, repeats) the
    // searches are few or settled in closed form, and the tier is left unbuilt.
    bool walksAreLong() const noexcept
    {
        return searches_ >= kLongWalkSearches && walkedFirst8_ > kLongWalk * searches_;
    }

    // Positions from `position` on are in the 16-byte tier.
    void useLongestKeysFrom(std::uint32_t position) noexcept { index_.longestFrom = position; }

private:
    // Longest first: a candidate of 8 (16) bytes or more lies at a distance
    // of at least 8 (16) in the chain of p's first 8 (16) bytes. That chain's
    // slot when it is worth a walk of its own: when p's chain of the tier
    // below is far longer than the average slot's (p positions over the
    // slots) and this one far shorter. On data without such keys the extra
    // lookups cost more than they save.
    const lz_slot_t* longestFirst(std::uint32_t level, const lz_slot_t& own) const noexcept
    {
        if (r_ < lz_matchindex_t::keyBytes(level))
            return nullptr;
        const std::uint32_t below = level == 1 ? own.count : ownSlot(level - 1).count;
        const std::uint32_t typical = p_ >> (32 - index_.hashShift);
        if (below / 8 <= typical + kLongChain)
            return nullptr;
        const lz_slot_t& longer = ownSlot(level);
        return longer.count < below / 4 ? &longer : nullptr;
    }

    // p's slot in a tier (its key must fit in the r bytes left).
    const lz_slot_t& ownSlot(std::uint32_t level) const noexcept
    {
        return index_.tier[level].slots[index_.slot(level, in_ + p_)];
    }

    // Walks a chain nearest first until it ends, leaves the window or the
    // best reaches the ceiling (r, or what a longest-first walk has shown to
    // be out of reach); returns the entries met. Most entries fail the first
    // tests, so those run on a local copy of the chain's state; the rest is
    // taken out of line.
    std::uint32_t walk(lz_chain_t at, std::uint32_t ceiling) noexcept
    {
        const std::uint32_t ringMask = index_.ringMask;
        std::uint32_t met = 0;
        while (at.next != kNone && at.next >= at.shift) {
            const std::uint32_t c = at.next - at.shift;
            if (c < lowest_)
                break;
            ++met;
            const std::uint32_t d = p_ - c;
            at.next = at.links[at.next & ringMask];
            if (!mayBeLonger(c, d))
                continue;
            const std::uint32_t lam = commonPrefix(in_ + p_, in_ + c, 4, r_);
            // A candidate that does not reach its distance, the best or the
            // shortest match of a stretch changes nothing.
            if (lam <= best_.length && lam < 16)
                continue;
            chain_ = at;
            if (!settle(c, d, lam, ceiling))
                break;
            at = chain_;
        }
        return met;
    }

    // A candidate of lam bytes that is a new best or may lie in a stretch:
    // the stretch is settled in closed form, and after a new best the walk
    // moves on to the rarest chain. False when the walk is over.
    [[gnu::noinline]] bool settle(std::uint32_t c, std::uint32_t d, std::uint32_t lam, std::uint32_t ceiling) noexcept
    {
        std::uint32_t floor = c;
        if (lam >= d)
            floor = settleOwnStretch(c, d, lam);
        else if (inEarlierStretch(lam))
            floor = settleEarlierStretch(c, d, lam);
        else if (lam > best_.length)
            best_ = {lam, d};
        else
            return true;
        if (best_.length >= ceiling || floor == lowest_)
            return false;
        moveToRarestChain(floor);
        return true;
    }

    // A candidate is passed over only when it provably cannot be strictly
    // longer than the best: at a distance d <= best it gives at most d bytes,
    // and one whose byte at index best differs from p's stops at or before
    // best. (The 4-byte test weeds out other keys of the slot.)
    bool mayBeLonger(std::uint32_t c, std::uint32_t d) const noexcept
    {
        return d > best_.length && in_[c + best_.length] == in_[p_ + best_.length] &&
               internal::loadLE32(in_ + c) == key_;
    }

    // Rarer chains: every candidate that can still win agrees with p on the
    // bytes up to index best, so its position + best + 1 - k lies in the
    // k-byte chain of p's bytes ending at index best, for each tier's k.
    // The walk goes on in whichever of them has taken the fewest positions
    // (the current one unless another has fewer), from its entries for
    // candidates below `floor`.
    void moveToRarestChain(std::uint32_t floor) noexcept
    {
        for (std::uint32_t level = 0; level < tiers_; ++level) {
            const std::uint32_t keyBytes = lz_matchindex_t::keyBytes(level);
            if (best_.length + 1 < keyBytes)
                break;
            const std::uint32_t shift = best_.length + 1 - keyBytes;
            const lz_chains_t& chains = index_.tier[level];
            const lz_slot_t& slot = chains.slots[index_.slot(level, in_ + p_ + shift)];
            if (slot.count < chain_.count)
                chain_ = {chains.links, shift, slot.count, slot.head};
        }
        while (chain_.next != kNone && chain_.next >= floor + chain_.shift)
            chain_.next = chain_.links[chain_.next & index_.ringMask];
    }

    // The lowest start, not below the window, of the stretch of period
    // `period` that runs on to c.
    std::uint32_t stretchStart(std::uint32_t c, std::uint32_t period) const noexcept
    {
        std::uint32_t start = c;
        while (start - lowest_ >= 8 &&
               internal::loadWord64(in_ + start - 8) == internal::loadWord64(in_ + start - 8 + period))
            start -= 8;
        while (start > lowest_ && in_[start - 1] == in_[start - 1 + period])
            --start;
        return start;
    }

    // Case 1, p's own stretch: a candidate at distance d whose common prefix
    // lam reaches d. Sets the best of the stretch and returns its start, below
    // which the walk goes on.
    std::uint32_t settleOwnStretch(std::uint32_t c, std::uint32_t d, std::uint32_t lam) noexcept
    {
        const std::uint32_t own = primitivePeriod(in_ + c, d);
        const std::uint32_t start = stretchStart(c, own);
        const std::uint32_t farthest = (p_ - start) / own * own;
        if (farthest >= lam)
            best_ = {lam, (lam + own - 1) / own * own};
        else
            best_ = {farthest, farthest};
        return start;
    }

    // Whether a candidate matching lam bytes (less than its distance) lies in
    // an earlier stretch of p's own short period, case 2.
    bool inEarlierStretch(std::uint32_t lam) noexcept
    {
        if (lam < 16)
            return false;
        if (!profiled_)
            profile();
        return period_ != 0 && lam < extent_;
    }

    // p's own shortest period among 1..8 (over at least twice its length) and
    // how far it extends, worked out when a candidate first needs it.
    void profile() noexcept
    {
        profiled_ = true;
        for (std::uint32_t e = 1; e <= 8 && 2 * e <= r_; ++e) {
            const std::uint32_t length = e + commonPrefix(in_ + p_, in_ + p_ + e, 0, r_ - e);
            if (length >= 2 * e) {
                period_ = e;
                extent_ = length;
                return;
            }
        }
    }

    // Case 2: c lies in an earlier stretch of p's period that ends at c + lam.
    // Of its candidates only those in phase with c can compete, and the one k
    // periods back matches min(lam + k * period, extent) bytes: the nearest
    // that reaches extent (or the farthest there is) is measured and the rest
    // of the stretch skipped. Returns the stretch's start.
    std::uint32_t settleEarlierStretch(std::uint32_t c, std::uint32_t d, std::uint32_t lam) noexcept
    {
        if (lam > best_.length)
            best_ = {lam, d};
        const std::uint32_t start = stretchStart(c, period_);
        const std::uint32_t needed = (extent_ - lam + period_ - 1) / period_;
        const std::uint32_t available = (c - start) / period_;
        const std::uint32_t k = std::min(needed, available);
        if (k != 0) {
            const std::uint32_t c2 = c - k * period_;
            const std::uint32_t d2 = p_ - c2;
            const std::uint32_t lam2 = commonPrefix(in_ + p_, in_ + c2, 4, r_);
            if (lam2 >= d2)
                return settleOwnStretch(c2, d2, lam2);
            if (lam2 > best_.length)
                best_ = {lam2, d2};
        }
        return start;
    }

    const std::uint8_t* const in_;
    lz_matchindex_t index_;
    std::uint32_t p_ = 0;
    std::uint32_t r_ = 0;
    std::uint32_t lowest_ = 0; // the farthest candidate, p - min(p, 100000)
    std::uint32_t key_ = 0;    // p's first four bytes
    lz_match_t best_{3, 0};
    lz_chain_t chain_{};
    std::uint32_t tiers_ = 2; // those that hold p's window
    std::uint64_t searches_ = 0;
    std::uint64_t walkedFirst8_ = 0; // chain entries met by walks begun on an 8-byte chain

    bool profiled_ = false;
    std::uint32_t period_ = 0;
    std::uint32_t extent_ = 0;
};

} // namespace

namespace {

// Out of line: references are rare next to the positions searched, and the
// search loop keeps its registers.
[[gnu::noinline]] std::uint32_t writeReference(std::uint8_t marker, std::uint32_t length, std::uint32_t distance,
                                               std::uint8_t* out) noexcept
{
    return internal::lzWriteReference(marker, length, distance, out);
}

// The legacy search's payload in output. Unchecked (kChecked false) the
// output has room for lzLevelBound(n) bytes and nothing is tested; checked,
// every token is measured against the capacity left before it is written,
// and a token that does not fit ends the call with dstTooSmall.
template <bool kChecked>
internal::LZLevelResult legacyPayload(const std::uint8_t* input, std::uint32_t n, std::uint8_t* output,
                                      [[maybe_unused]] std::uint32_t capacity)
{
    constexpr internal::LZLevelResult kTooSmall{internal::LZLevelStatus::dstTooSmall, 0};
    if (n == 0)
        return {internal::LZLevelStatus::ok, 0};
    if constexpr (kChecked)
        if (capacity == 0)
            return kTooSmall;
    const internal::ByteCounts counts = internal::countBytes(input, n);
    const std::uint8_t marker = internal::rarestByte(counts);
    std::uint32_t o = 0;
    output[o++] = marker;
    auto fits = [&](std::uint32_t bytes) { return !kChecked || capacity - o >= bytes; };
    auto literalFits = [&](std::uint8_t b) { return fits(b == marker ? 2 : 1); };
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
        const std::uint32_t tiers = fewDistinctBytes(counts, n) ? 3 : 2;
        std::unique_ptr<lz_slot_t[]> slots(new lz_slot_t[tiers * std::size_t{headSize}]);
        std::unique_ptr<std::uint32_t[]> links(new std::uint32_t[tiers * std::size_t{ringSize}]);
        std::fill_n(slots.get(), tiers * std::size_t{headSize}, lz_slot_t{kNone, 0});
        lz_matchindex_t index{{}, tiers, kNone, 32u - hashBits, ringSize - 1, drawMultipliers(slots.get())};
        for (std::uint32_t level = 0; level < tiers; ++level)
            index.tier[level] = {slots.get() + level * headSize, links.get() + level * ringSize};

        LongestMatch finder(input, index);
        std::uint32_t inserted = 0;
        do {
            index.insertUpTo(input, n, inserted, p);
            const lz_match_t match = finder.find(p, n - p);
            if (index.longestFrom == kNone && tiers == 3 && finder.walksAreLong()) {
                index.startLongestKeys(input, n, inserted);
                finder.useLongestKeysFrom(index.longestFrom);
            }
            if (match.length > 3 && internal::lzReferencePays(match.length, match.distance)) {
                if (!fits(internal::lzReferenceCost(match.length, match.distance)))
                    return kTooSmall;
                o += writeReference(marker, match.length, match.distance, output + o);
                p += match.length;
            } else {
                if (!literalFits(input[p]))
                    return kTooSmall;
                literal(input[p]);
                ++p;
            }
        } while (n - p > 3);
    }
    for (; p < n; ++p) {
        if (!literalFits(input[p]))
            return kTooSmall;
        literal(input[p]);
    }
    return {internal::LZLevelStatus::ok, o};
}

} // namespace

namespace internal {

LZLevelResult lzCompressLegacy(const std::uint8_t* src, std::uint32_t n, std::uint8_t* dst, std::uint32_t capacity)
{
    return capacity >= lzLevelBound(n) ? legacyPayload<false>(src, n, dst, capacity)
                                       : legacyPayload<true>(src, n, dst, capacity);
}

std::uint64_t lzLegacyIndexMemory(std::uint32_t n) noexcept
{
    if (n < 4)
        return 0;
    const std::uint64_t heads = std::uint64_t{1} << std::clamp<std::uint32_t>(std::bit_width(n - 1), 8, kLongestHashBits);
    const std::uint64_t ring = n < kRingSize ? std::bit_ceil(n) : kRingSize;
    return kTiers * (heads * sizeof(lz_slot_t) + ring * sizeof(std::uint32_t));
}

} // namespace internal

std::uint32_t LZCompression::LZ_Compress(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n)
{
    return legacyPayload<false>(input, n, output, 0).size;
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
        if (best > 3 && internal::lzReferencePays(best, bestDistance)) {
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

namespace {

#if !defined(__SSE2__)
constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// Bit 7 set in the bytes of `word` equal to the marker (markers: the marker in
// every byte). Borrows can flag a byte above a true one, never below it, so
// the lowest flag is exact.
inline std::uint64_t markerFlags(std::uint64_t word, std::uint64_t markers) noexcept
{
    const std::uint64_t x = word ^ markers;
    return (x - kEveryByte) & ~x & (kEveryByte << 7);
}
#endif

// The length of the stretch of literals at `from` (available payload bytes),
// up to the next marker or the payload's end, copied to `to` (kWrite) when it
// fits the room left; a length above the room writes nothing past it. Short
// stretches are scanned and moved 16 (8) bytes at a time, stored whole (the
// bytes past the marker are overwritten by what follows); past 256 bytes
// memchr and memcpy take over.
template <bool kWrite>
inline std::uint32_t literalStretch(const std::uint8_t* from, std::uint32_t available, std::uint8_t* to,
                                    std::uint32_t room, std::uint8_t marker) noexcept
{
    std::uint32_t done = 0;
    // One bound for the block loop instead of three tests per block: done
    // steps by whole blocks, so done < 256 is done + block <= 256.
    std::uint32_t bound = available < room ? available : room;
    bound = bound < 256 ? bound : 256;
#if defined(__SSE2__)
    const __m128i markers = _mm_set1_epi8(static_cast<char>(marker));
    while (bound - done >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
        if constexpr (kWrite)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), bytes);
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, markers)));
        if (hits != 0)
            return done + static_cast<std::uint32_t>(std::countr_zero(hits));
        done += 16;
    }
#else
    const std::uint64_t markers = kEveryByte * marker;
    while (bound - done >= 8) {
        const std::uint64_t word = internal::loadWord64(from + done);
        if constexpr (kWrite)
            std::memcpy(to + done, &word, 8);
        if (const std::uint64_t flags = markerFlags(word, markers); flags != 0)
            return done + internal::firstNonZeroByte(flags);
        done += 8;
    }
#endif
    const void* hit = std::memchr(from + done, marker, available - done);
    const std::uint32_t plain =
        hit == nullptr ? available : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - from);
    if constexpr (kWrite)
        if (plain <= room)
            std::memcpy(to + done, from + done, plain - done);
    return plain;
}

// readVarSize where at least 5 bytes are readable: no bounds test per byte.
inline std::uint32_t readVarSizeUnchecked(std::uint32_t* value, const std::uint8_t* input) noexcept
{
    std::uint32_t v = input[0];
    if (v < 0x80) {
        *value = v;
        return 1;
    }
    v &= 0x7F;
    for (std::uint32_t i = 1; i < 5; ++i) {
        v = (v << 7) + (input[i] & 0x7Fu);
        if ((input[i] & 0x80) == 0) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

// One load of 8 bytes, then one store: a copy of up to 8 bytes whose source
// ends before it starts.
inline void copyWord(std::uint8_t* to, const std::uint8_t* from) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}

// Appends the copy of `length` bytes from `distance` back, as the byte-by-byte
// copy writes them, with `room` bytes of output left (length <= room,
// distance <= bytes written). Wide moves may write past the copy, never past
// the room; each reads only bytes already final when it is at least its own
// width behind.
inline void copyMatch(std::uint8_t* to, std::uint32_t distance, std::uint32_t length, std::uint32_t room) noexcept
{
    const std::uint8_t* from = to - distance;
    if (room - length >= 16 && length <= 64) {
        if (distance >= 16) {
            std::uint32_t i = 0;
            do {
                std::memcpy(to + i, from + i, 16);
                i += 16;
            } while (i < length);
            return;
        }
        if (distance >= 8) {
            std::uint32_t i = 0;
            do {
                std::memcpy(to + i, from + i, 8);
                i += 8;
            } while (i < length);
            return;
        }
        if (distance >= length) { // then length < 8
            copyWord(to, from);
            return;
        }
    }
    if (distance >= length && length <= 8 && room >= 8) {
        copyWord(to, from);
    } else if (distance >= length) {
        std::memcpy(to, from, length);
    } else if (length <= 32) {
        for (std::uint32_t i = 0; i < length; ++i)
            to[i] = from[i];
    } else {
        // A long copy of a few bytes back repeats them: they are copied once,
        // then the bytes written so far are copied behind themselves, twice as
        // many each time. A move never overlaps its source, and each starts a
        // whole number of distances on, so the bytes are those of the
        // byte-by-byte copy.
        std::memcpy(to, from, distance);
        std::uint32_t done = distance;
        while (done < length) {
            const std::uint32_t chunk = done < length - done ? done : length - done;
            std::memcpy(to + done, to, chunk);
            done += chunk;
        }
    }
}

// Why a token walk failed: the payload ended inside a token or before the
// length was reached (truncated), or a token is impossible there (corrupt).
enum class TokenWalk { ok, truncated, corrupt };

// After an integer that could not be read from the `available` bytes at
// `from`: truncated when they ran out with bit 7 still set, corrupt when it
// ran past 5 bytes.
TokenWalk failedInteger(const std::uint8_t* from, std::uint32_t available) noexcept
{
    for (std::uint32_t i = 0; i < available && i < 5; ++i)
        if ((from[i] & 0x80) == 0)
            return TokenWalk::corrupt;
    return available < 5 ? TokenWalk::truncated : TokenWalk::corrupt;
}

// The token loop of the decoder, and with kWrite false the walk that checks a
// payload without writing: k payload bytes must give exactly `expected`
// bytes. Every token is checked against the bytes left in the payload and in
// the output before it is used; the fast paths only drop the per-byte tests
// where 16 payload bytes (a token takes at most 11) or 8 output bytes are
// known to be there. The loop ends only where the payload does (a token
// that would pass it is refused), so a payload is accepted only when its
// tokens fill it and the length exactly. kStrict also refuses references
// shorter than the format's 4 bytes: a length of 0 (80 00) would let tokens
// that give nothing follow the last byte.
template <bool kWrite, bool kStrict = false>
TokenWalk runTokens(const std::uint8_t* payload, std::uint32_t k, std::uint8_t* output, std::uint32_t expected)
{
    if (k < 2)
        return expected == 0 ? TokenWalk::ok : TokenWalk::truncated;
    const std::uint8_t marker = payload[0];
    std::uint32_t in = 1;
    std::uint32_t out = 0;
    while (in < k) {
        if (payload[in] != marker) {
            std::uint8_t* const to = kWrite ? output + out : nullptr;
            const std::uint32_t plain = literalStretch<kWrite>(payload + in, k - in, to, expected - out, marker);
            if (plain > expected - out)
                return TokenWalk::corrupt;
            out += plain;
            in += plain;
            if (in == k)
                break;
        }
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
        std::uint32_t lengthBytes = 0;
        std::uint32_t distanceBytes = 0;
        if (k - in < 2)
            return TokenWalk::truncated;
        if (payload[in + 1] == 0) { // the escaped marker
            if (out == expected)
                return TokenWalk::corrupt;
            if constexpr (kWrite)
                output[out] = marker;
            ++out;
            in += 2;
            continue;
        }
        if (k - in >= 16) { // both integers readable without bounds tests
            lengthBytes = readVarSizeUnchecked(&length, payload + in + 1);
            if (lengthBytes == 0)
                return TokenWalk::corrupt;
            distanceBytes = readVarSizeUnchecked(&distance, payload + in + 1 + lengthBytes);
            if (distanceBytes == 0)
                return TokenWalk::corrupt;
        } else {
            lengthBytes = readVarSize(&length, payload + in + 1, k - in - 1);
            if (lengthBytes == 0)
                return failedInteger(payload + in + 1, k - in - 1);
            distanceBytes = readVarSize(&distance, payload + in + 1 + lengthBytes, k - in - 1 - lengthBytes);
            if (distanceBytes == 0)
                return failedInteger(payload + in + 1 + lengthBytes, k - in - 1 - lengthBytes);
        }
        if (distance == 0 || distance > out || length > expected - out)
            return TokenWalk::corrupt;
        if constexpr (kStrict)
            if (length < internal::kLZMinLength)
                return TokenWalk::corrupt;
        if constexpr (kWrite)
            copyMatch(output + out, distance, length, expected - out);
        out += length;
        in += 1 + lengthBytes + distanceBytes;
    }
    return out == expected ? TokenWalk::ok : TokenWalk::truncated;
}

// Claimed lengths up to this many times the payload, plus kClaimSlack, are
// reserved as they stand; a larger one first has its tokens walked. A
// reference reaches 4 GiB in 7 bytes, so no ratio rules a claim out, but
// this codec's own blocks of ordinary data stay below it and keep their one
// pass. A walk costs a fraction of a decoding beyond it: the decoder's own
// loop with nothing written, for a result at least this many times larger.
constexpr std::uint64_t kClaimRatio = 16;
constexpr std::uint64_t kClaimSlack = 1u << 16;

} // namespace

bool LZCompression::LZ_Uncompress(const std::uint8_t* payload, std::uint8_t* output, std::uint32_t k,
                                  std::uint32_t expected)
{
    return runTokens<true>(payload, k, output, expected) == TokenWalk::ok;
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
        runTokens<false>(data + 4, m - 4, nullptr, expected) != TokenWalk::ok) {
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

// The stored form in caller memory: the block the class writes, 4-byte
// length L then the payload.
//
// maxInput is kLZMaxInput (3904515374 bytes), the longest input the class
// compresses; bound(n) = 4 + n + floor(n / 256) + 1 (4 for n = 0), which
// every level keeps to.
//
// Strict reading. L = 0 only with nothing after it (the empty input's
// 00 00 00 00); L > 0 needs a marker and at least one token (2 payload bytes
// or more, else truncated). A payload of 4 GiB or more is corrupt: no encoder
// writes one, the class cannot read one. The form ends exactly where its
// tokens give exactly L bytes and the last one ends at n: no bytes may
// follow, and no reference may be shorter than 4 bytes (so that none that
// gives nothing can trail). What the format leaves to the writer is taken as
// it comes: a marker that is not the rarest value, integers written in more
// bytes than they need, references that overlap their copy or reach past
// 100000 bytes.
namespace internal {
namespace {

constexpr std::size_t kPrefixBytes = 4;

std::uint64_t lzBound(std::uint64_t n) noexcept
{
    return n == 0 ? kPrefixBytes : kPrefixBytes + n + n / 256 + 1;
}

orvane_result lzDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                            std::uint64_t* size) noexcept
{
    if (n < kPrefixBytes)
        return ORVANE_ERROR_TRUNCATED;
    const std::uint32_t length = loadLE32(src);
    const std::uint64_t payload = std::uint64_t{n} - kPrefixBytes;
    if (length == 0 && payload != 0)
        return ORVANE_ERROR_CORRUPT;
    if (length != 0 && payload < 2)
        return ORVANE_ERROR_TRUNCATED;
    if (payload > UINT32_MAX)
        return ORVANE_ERROR_CORRUPT;
    if (length > limit)
        return ORVANE_ERROR_OVER_LIMIT;
    *size = length;
    return ORVANE_OK;
}

orvane_result lzBlockCompress(const std::uint8_t* src, std::size_t n, int level, std::uint8_t* dst,
                              std::size_t capacity, std::size_t* written) noexcept
{
    if (n > kLZMaxInput)
        return ORVANE_ERROR_OVER_LIMIT;
    if (capacity < kPrefixBytes)
        return ORVANE_ERROR_DST_TOO_SMALL;
    const auto count = static_cast<std::uint32_t>(n);
    const auto room = static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity - kPrefixBytes, UINT32_MAX));
    const LZLevelResult r =
        lzCompressLevel(level == 0 ? kLZLevelDefault : level, src, count, dst + kPrefixBytes, room);
    switch (r.status) {
    case LZLevelStatus::ok:
        storeLE32(dst, count);
        *written = kPrefixBytes + r.size;
        return ORVANE_OK;
    case LZLevelStatus::dstTooSmall:
        return ORVANE_ERROR_DST_TOO_SMALL;
    case LZLevelStatus::invalidLevel:
        return ORVANE_ERROR_INVALID_ARGUMENT;
    case LZLevelStatus::outOfMemory:
        break;
    }
    return ORVANE_ERROR_OUT_OF_MEMORY;
}

orvane_result lzBlockDecompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t capacity,
                                std::size_t* written) noexcept
{
    std::uint64_t length = 0;
    const orvane_result sized = lzDecodedSize(src, n, capacity, &length);
    if (sized == ORVANE_ERROR_OVER_LIMIT)
        return ORVANE_ERROR_DST_TOO_SMALL;
    if (sized != ORVANE_OK)
        return sized;
    if (length != 0) {
        const TokenWalk walk = runTokens<true, true>(src + kPrefixBytes, static_cast<std::uint32_t>(n - kPrefixBytes),
                                                     dst, static_cast<std::uint32_t>(length));
        if (walk != TokenWalk::ok)
            return walk == TokenWalk::truncated ? ORVANE_ERROR_TRUNCATED : ORVANE_ERROR_CORRUPT;
    }
    *written = static_cast<std::size_t>(length);
    return ORVANE_OK;
}

// The strict decoder's walk with nothing written: every token, distance and
// length checked against the claimed size, which is not allocated.
orvane_result lzValidate(const std::uint8_t* src, std::size_t n, std::uint64_t limit, std::uint64_t* size) noexcept
{
    std::uint64_t length = 0;
    const orvane_result sized = lzDecodedSize(src, n, limit, &length);
    if (sized != ORVANE_OK)
        return sized;
    if (length != 0) {
        const TokenWalk walk = runTokens<false, true>(src + kPrefixBytes, static_cast<std::uint32_t>(n - kPrefixBytes),
                                                      nullptr, static_cast<std::uint32_t>(length));
        if (walk != TokenWalk::ok)
            return walk == TokenWalk::truncated ? ORVANE_ERROR_TRUNCATED : ORVANE_ERROR_CORRUPT;
    }
    *size = length;
    return ORVANE_OK;
}

std::uint64_t lzCompressMemory(std::uint64_t n, int level) noexcept
{
    if (n > kLZMaxInput)
        return 0;
    return lzLevelMemory(level == 0 ? kLZLevelDefault : level, static_cast<std::uint32_t>(n));
}

// The decoder takes no tables: tokens go straight from src to dst.
std::uint64_t lzDecompressMemory(std::uint64_t) noexcept { return 0; }

} // namespace

const BlockCodec kLZCompressionCodec = {
    ORVANE_CODEC_LZ77, "lz", kLZLevelMin, kLZLevelMax, kLZLevelDefault, kLZMaxInput, lzBound, lzDecodedSize,
    lzBlockCompress, lzBlockDecompress, lzCompressMemory, lzDecompressMemory, lzValidate,
};

} // namespace internal

} // namespace Orvane::Data::Compression
