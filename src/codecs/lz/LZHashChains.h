// The match finder of levels 2 to 5: hash chains.
//
// How it works
//
//  - Every position is entered into the chain of its 4-byte hash: a head per
//    slot (the newest position) and a ring of links, one per position of the
//    window (1 MiB at most), each to the next older position of its slot.
//  - A search walks p's chain nearest first for at most the level's number of
//    candidates, past the window never, and stops at a match of the level's
//    "nice" length. A candidate is measured only when its byte at the best
//    length so far agrees with p's: a farther one saves more only when it is
//    longer.
//  - The match kept is the one that saves the most bytes over literals (a
//    nearer distance may take fewer bytes than a longer match saves).
//
// Why: the candidates per position set how much time a level spends, which
// is what levels 2 to 5 differ in; chains cost 4 bytes per window position
// and find the nearest matches first, which are the cheapest to write.
//
// Included by LZLevels.cpp only: its contents keep the internal linkage they
// had there, so the parse loops see all of it.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_HASH_CHAINS_H
#define ORVANE_DATA_INTERNAL_LZ_HASH_CHAINS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "LZHash.h"
#include "LZTokens.h"

namespace Orvane::Data::Compression::internal {

namespace {

// Bytes a reference saves over the same bytes as literals (markers aside).
inline std::int32_t referenceSaving(std::uint32_t length, std::uint32_t distance) noexcept
{
    return static_cast<std::int32_t>(length) - static_cast<std::int32_t>(lzReferenceCost(length, distance));
}

struct ChainParams {
    std::uint32_t candidates; // chain entries examined per position
    std::uint32_t niceLength; // a match this long ends the walk
    bool lazy;
};

constexpr std::uint32_t kChainWindowLog = 20;
class HashChains {
public:
    HashChains(const std::uint8_t* in, std::uint32_t n)
        : in_(in), n_(n), hashBits_(hashBitsFor(n, 18)), heads_(std::size_t{1} << hashBits_, kNone),
          ringMask_((1u << std::min(ceilLog2(n), kChainWindowLog)) - 1), links_(std::size_t{ringMask_} + 1)
    {
    }

    // Enters positions up to (not including) p, each once.
    void insertUpTo(std::uint32_t p) noexcept
    {
        const std::uint32_t end = std::min(p, n_ >= 4 ? n_ - 3 : 0);
        for (; next_ < end; ++next_) {
            const std::uint32_t h = hash4(in_ + next_, hashBits_);
            links_[next_ & ringMask_] = heads_[h];
            heads_[h] = next_;
        }
    }

    // Leaves positions below p out of the chains.
    void skipTo(std::uint32_t p) noexcept { next_ = std::max(next_, p); }

    struct Match {
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
        std::int32_t saving = 0;
    };

    // The match at p that saves the most bytes (positions before p entered).
    Match find(std::uint32_t p, const ChainParams& params) const noexcept
    {
        Match best;
        const std::uint32_t limit = n_ - p;
        if (limit < kLZMinLength)
            return best;
        std::uint32_t candidate = heads_[hash4(in_ + p, hashBits_)];
        std::uint32_t bestLength = kLZMinLength - 1;
        for (std::uint32_t left = params.candidates; left > 0 && candidate != kNone; --left) {
            const std::uint32_t distance = p - candidate;
            if (distance > ringMask_)
                break;
            // A farther candidate saves more only when it is longer.
            // bestLength < limit here: a match reaching limit ends the walk.
            if (in_[candidate + bestLength] == in_[p + bestLength]) {
                const std::uint32_t length = lzMatchLength(in_ + candidate, in_ + p, limit);
                if (length > bestLength) {
                    bestLength = length;
                    const std::int32_t saving = referenceSaving(length, distance);
                    if (saving > best.saving)
                        best = {length, distance, saving};
                    if (length >= params.niceLength || length == limit)
                        break;
                }
            }
            candidate = links_[candidate & ringMask_];
        }
        return best;
    }

private:
    const std::uint8_t* in_;
    std::uint32_t n_;
    std::uint32_t hashBits_;
    std::vector<std::uint32_t> heads_;
    std::uint32_t ringMask_;
    std::vector<std::uint32_t> links_;
    std::uint32_t next_ = 0;
};

} // namespace

} // namespace Orvane::Data::Compression::internal

#endif
