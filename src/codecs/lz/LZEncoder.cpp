// The legacy encoder: the payload LZCompression::Compress writes (level 6),
// the exhaustive search's choice at every position as LZLongestMatch.h finds
// it, written straight into the destination; and the two-byte-keyed chain
// walk the class keeps beside it.
#include "LZEncoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

#include "common/ByteHistogram.h"
#include "LZLevels.h"
#include "LZLongestMatch.h"
#include "LZTokens.h"

namespace Orvane::Data::Compression {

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
    // An empty input gives an empty payload, without even the marker byte, so no capacity is too
    // small for it.
    if (n == 0)
        return {internal::LZLevelStatus::ok, 0};
    if constexpr (kChecked)
        if (capacity == 0)
            return kTooSmall;
    const internal::ByteCounts counts = internal::countBytes(input, n);
    // A literal equal to the marker takes two bytes, so the rarest byte value keeps that cost
    // down.
    const std::uint8_t marker = internal::rarestByte(counts);
    std::uint32_t o = 0;
    output[o++] = marker;
    // The subtraction cannot wrap: a token is written only after it fits, so o stays at or below
    // capacity. Unchecked, capacity is ignored and may be 0.
    auto fits = [&](std::uint32_t bytes) { return !kChecked || capacity - o >= bytes; };
    auto literalFits = [&](std::uint8_t b) { return fits(b == marker ? 2 : 1); };
    auto literal = [&](std::uint8_t b) {
        output[o++] = b;
        // The 0 after the marker tells this literal from a reference, which starts with the same
        // byte.
        if (b == marker)
            output[o++] = 0;
    };
    std::uint32_t p = 0;
    if (n >= 4) {
        // Tables sized to the input: no more slots than positions, at most 2^17.
        const std::uint32_t hashBits = std::clamp<std::uint32_t>(std::bit_width(n - 1), 8, kLongestHashBits);
        const std::uint32_t headSize = 1u << hashBits;
        // A power of two, because ringSize - 1 serves as the index mask: n = 1000 gives 1024
        // links.
        const std::uint32_t ringSize = n < kRingSize ? std::bit_ceil(n) : kRingSize;
        const std::uint32_t tiers = fewDistinctBytes(counts, n) ? 3 : 2;
        std::unique_ptr<lz_slot_t[]> slots(new lz_slot_t[tiers * std::size_t{headSize}]);
        std::unique_ptr<std::uint32_t[]> links(new std::uint32_t[tiers * std::size_t{ringSize}]);
        // Only the slots get a starting value; the links are left indeterminate by new.
        std::fill_n(slots.get(), tiers * std::size_t{headSize}, lz_slot_t{kNone, 0});
        lz_matchindex_t index{{}, tiers, kNone, 32u - hashBits, ringSize - 1, drawMultipliers(slots.get())};
        for (std::uint32_t level = 0; level < tiers; ++level)
            index.tier[level] = {slots.get() + level * headSize, links.get() + level * ringSize};

        LongestMatch finder(input, index);
        std::uint32_t inserted = 0;
        do {
            // Positions before p must be in the index before the search at p, including those
            // inside a match just taken.
            index.insertUpTo(input, n, inserted, p);
            const lz_match_t match = finder.find(p, n - p);
            // The switch to the third tier waits until walks prove long. The match already found
            // for p stands; the new keys serve later searches.
            if (index.longestFrom == kNone && tiers == 3 && finder.walksAreLong()) {
                index.startLongestKeys(input, n, inserted);
                finder.useLongestKeysFrom(index.longestFrom);
            }
            if (match.length > 3 && internal::lzReferencePays(match.length, match.distance)) {
                // On failure the output keeps the tokens written so far, while the result reports
                // size 0.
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
    // At most three bytes are left after the search, or the whole input when n is below 4.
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
    // These sizes repeat those in legacyPayload and must change with them. Every tier is counted
    // although the search may use only two, since the choice depends on the input's bytes.
    const std::uint64_t heads = std::uint64_t{1} << std::clamp<std::uint32_t>(std::bit_width(n - 1), 8, kLongestHashBits);
    const std::uint64_t ring = n < kRingSize ? std::bit_ceil(n) : kRingSize;
    return kTiers * (heads * sizeof(lz_slot_t) + ring * sizeof(std::uint32_t));
}

std::uint32_t lzLegacyPayload(const std::uint8_t* src, std::uint32_t n, std::uint8_t* dst)
{
    // The status can be dropped because the unchecked form has no failing return.
    return legacyPayload<false>(src, n, dst, 0).size;
}

std::uint32_t lzTwoByteChainPayload(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n,
                                    std::uint32_t* work) noexcept
{
    if (n == 0)
        return 0;
    const std::uint8_t marker = rarestByte(countBytes(input, n));
    std::uint32_t o = 0;
    output[o++] = marker;
    auto literal = [&](std::uint8_t b) {
        output[o++] = b;
        if (b == marker)
            output[o++] = 0;
    };
    std::uint32_t* head = work;
    // Links are indexed by position, without a ring. They need no clearing: an entry is written
    // before a head can lead to it.
    std::uint32_t* chain = work + 65536;
    std::fill_n(head, 65536, kNone);
    std::uint32_t p = 0;
    // r stays equal to n - p, so both must move together.
    std::uint32_t r = n;
    std::uint32_t inserted = 0;
    do {
        // Stopping short of p keeps every distance at least 1, and the second test keeps the
        // two-byte key inside the input.
        for (; inserted < p && inserted + 1 < n; ++inserted) {
            const std::uint32_t key = std::uint32_t{input[inserted]} * 256 + input[inserted + 1];
            chain[inserted] = head[key];
            head[key] = inserted;
        }
        // Starting at 3 means only matches of four bytes or more are accepted.
        std::uint32_t best = 3;
        std::uint32_t bestDistance = 0;
        if (r > 1) {
            std::uint32_t c = head[std::uint32_t{input[p]} * 256 + input[p + 1]];
            while (c != kNone && best < r) {
                const std::uint32_t d = p - c;
                // Links lead to ever older positions, so all further candidates would be too far
                // as well.
                if (d >= kWindow)
                    break;
                // A candidate that differs at offset best cannot be longer than the best so far.
                // The loop's best < r keeps this read inside the input.
                if (input[c + best] == input[p + best]) {
                    // Equal keys mean the first two bytes already agree. The limit d stops a match
                    // from overlapping its own copy: at distance 5, at most 5 bytes count.
                    const std::uint32_t length = lzCommonPrefix(input + p, input + c, 2, r < d ? r : d);
                    if (length > best) {
                        best = length;
                        bestDistance = d;
                    }
                }
                c = chain[c];
            }
        }
        if (best > 3 && lzReferencePays(best, bestDistance)) {
            o += lzWriteReference(marker, best, bestDistance, output + o);
            p += best;
            r -= best;
        } else {
            // Without a paying match only one byte goes out, and the next position gets its own
            // search.
            literal(input[p]);
            ++p;
            --r;
        }
    } while (r > 3);
    for (; p < n; ++p)
        literal(input[p]);
    return o;
}

} // namespace internal

} // namespace Orvane::Data::Compression
