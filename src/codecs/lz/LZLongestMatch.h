// The legacy match finder: the exhaustive search's choice at every position,
// found on hash chains. This is what LZCompression::Compress (and level 6)
// writes, byte for byte; only the cost of finding it is the finder's own.
//
// Included by LZEncoder.cpp only: everything here keeps the internal linkage
// it has always had, so the encoder's loop sees all of it.
//
// What it must find
//
//   - At each position p with r = n - p > 3 bytes left, every distance d in
//     [3, min(p, 100000)] is a candidate; its length is its common prefix
//     with p capped at min(r, d).
//   - The longest wins, the nearest wins a tie.
//   - Lengths 4 to 7 are taken only when the reference is shorter than the
//     bytes it replaces (4: d <= 127, 5: d <= 16383); anything else becomes
//     a literal and p moves on by one (the encoder's part).
//
// Why hash chains with proofs rather than a faster heuristic finder: the
// output is fixed by the exhaustive search, so the finder may skip only
// candidates that provably cannot change the choice. Every saving below is
// such a proof.
//
// Algorithm
//
// Every position is in the chain of its 4-byte prefix (hashed; entries are
// verified against p's prefix), newest first, so walking p's chain meets
// every candidate that can reach length 4, in the exhaustive order of
// increasing distance. Two more tiers of chains key every position on its
// 8-byte prefix and, on inputs of few distinct bytes once the 8-byte chains
// prove long, on its 16-byte prefix (used only where it holds the whole
// window). A candidate is passed over only when it provably cannot be
// strictly longer than the best so far:
//
//  - one at distance d <= best gives at most d bytes;
//  - one whose byte at index best differs from p's stops at or before best;
//  - once best = r nothing can be longer and the walk ends.
//
// Since only strictly longer candidates replace the best and the walk goes
// nearest first, ties go to the smallest distance as in the exhaustive search.
//
// Hash multipliers
//
// The multipliers are drawn anew for each call, so no input can be built to
// crowd the keys it holds into a few slots: positions of other keys in p's
// chain stay few on average whatever the input, while the output, which
// never depends on the slots, stays the same (see drawMultipliers).
//
// Rarer chains
//
// A candidate that can still win agrees with p on the bytes up to index
// best, so for each tier's key length k <= best + 1 its position + best + 1
// - k lies in the k-byte chain of p's bytes best + 1 - k .. best. After each
// new best (found one by one or settled in closed form, below) the walk
// moves to whichever of these chains has taken the fewest positions so far,
// if that is fewer than the current one (entries for candidates at or nearer
// than the last one examined skipped). Which chain is walked is only a
// question of cost: each holds every candidate that can still win, in the
// same order, and every one is verified in full.
//
//  - A sync word every few bytes stays cheap: after the first match the walk
//    leaves the sync word's chain for that of the bytes behind it.
//  - So do runs between sparse bytes: once the best covers the run, the walk
//    follows the chain of the run's end.
//
// Longest first
//
// A candidate of k = 8 (or 16) bytes or more lies at a distance of at least
// k and agrees with p on its first k bytes, so it is in the k-byte chain of
// p's first k bytes. When p's chain of the tier below is far longer than the
// average and the k-byte chain far shorter, the latter is walked first, as
// if a match of k - 1 bytes were already known; a find there is the answer.
// Otherwise no candidate reaches k bytes, and the next tier down is tried
// the same way, down to the 4-byte chain, each walk stopping at the first
// match of the length the walk above it has shown to be out of reach. On
// data of few distinct bytes (four-letter sequences, or two letters with the
// 16-byte tier), where every 4-byte chain is long, this skips the long
// chains at most positions.
//
// Periodic stretches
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
//     the same phase that ends at c + lam (whether or not lam beats the
//     best). Its candidates k periods further back match min(lam + kP, E)
//     bytes (at least E where the two are equal), the others in the stretch
//     fewer than P. So the one to measure is the nearest that reaches E, or
//     the farthest the stretch holds; the rest of the stretch cannot win and
//     the walk resumes below its start.
//
// The cost of a stretch is one backward scan over it, paid for by the long
// match found there (case 1) or bounded by the window (case 2).
//
// Memory
//
// Tables are allocated once per call, for each tier: chain heads and counts
// (at most 2^17 each) and a ring of 2^17 links, which outlives the
// 100000-byte window.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_LONGEST_MATCH_H
#define ORVANE_DATA_INTERNAL_LZ_LONGEST_MATCH_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "LZTokens.h"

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

// Smallest period of block[0, d) that divides d.
std::uint32_t primitivePeriod(const std::uint8_t* block, std::uint32_t d) noexcept
{
    for (std::uint32_t e = 1; e < d; ++e)
        if (d % e == 0 && std::memcmp(block, block + e, d - e) == 0)
            return e;
    return d;
}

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
            const std::uint32_t lam = internal::lzCommonPrefix(in_ + p_, in_ + c, 4, r_);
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
            const std::uint32_t length = e + internal::lzCommonPrefix(in_ + p_, in_ + p_ + e, 0, r_ - e);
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
            const std::uint32_t lam2 = internal::lzCommonPrefix(in_ + p_, in_ + c2, 4, r_);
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

} // namespace Orvane::Data::Compression

#endif
