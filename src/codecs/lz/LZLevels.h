// LZ77 (type 4) encoder levels: other ways to write the same stored form.
//
// Every level writes a payload that every decoder of type 4 reads: the
// marker (rarest byte value, lowest among equals), then literals and
// references. Beyond what the legacy search writes, the format allows
// references whose distance is shorter than their length (the decoder copies
// byte by byte, so they repeat what they have just written) and distances
// past 100000 bytes; the levels other than the default use both.
//
//   level  parse                        match finder                 window
//   1      greedy, skips ahead on data  one candidate per 6-byte     whole input
//          that does not match          hash, 2^13 slots
//   2      greedy, skips ahead too      hash chains, 4 candidates    1 MiB
//   3      greedy, skips ahead too      hash chains, 16 candidates   1 MiB
//   4      lazy (one step)              hash chains, 16 candidates   1 MiB
//   5      lazy (one step)              hash chains, 32 candidates   1 MiB
//   6      the legacy search, byte for byte what LZCompression writes (default)
//   7      optimal over token costs     binary tree, 16 nodes        2 MiB
//   8      optimal over token costs     binary tree, 48 nodes        2 MiB
//   9      optimal over token costs     binary tree, 128 nodes       8 MiB
//
// Windows: a distance takes 3 bytes below 2^21 and 4 up to 2^28. Levels 7
// and 8 stop at 2 MiB, where every distance still takes 3 bytes; level 9
// goes to 8 MiB, where a reference of 7 bytes or more still pays for the
// fourth byte, at the price of 8 bytes of tree per window byte (64 MiB for
// inputs of 8 MiB and more).
//
// Optimal parse: a reference's cost depends on its distance only through the
// distance's byte count, so for each length the nearest match is the one to
// take. The binary tree gives, for every length, the nearest position that
// matches at least that far (up to its node limit), and a shortest-path pass
// over segments of about 256 KiB chooses literals and references of every
// length from those. A match of the level's "nice" length (64, 128, 512) or
// more is taken whole and the positions it covers are only entered into the
// tree. The references of the legacy parse of the same input are candidates
// too, and each segment ends where a legacy token ends, so the legacy parse
// is one of the paths the shortest one is chosen from: levels 7 to 9 are
// never longer than level 6 (and, should that ever fail, the legacy payload
// is written instead of a longer one).
//
// Working memory per call, n the input length, c(n) = ceil(log2 n)
// (lzLevelMemory gives the figure):
//   1      32 KiB
//   2-5    4 * 2^min(max(c(n), 10), 18) chain heads
//          + 4 * 2^min(c(n), 20) chain links
//   6      the legacy search's match index (lzLegacyIndexMemory: at most
//          3 tiers of 2^min(max(c(n), 8), 17) heads of 8 bytes and
//          2^min(c(n), 17) links of 4, 4.5 MiB in all), nothing else: it
//          writes straight into the destination, checking the room left
//          before each token when the capacity is below lzLevelBound(n)
//   7-9    lzLevelBound(n) for the legacy payload, kept through the call,
//          and the larger of the legacy match index and
//          4 * 2^min(max(c(n), 10), 20) tree roots
//          + 8 * 2^min(c(n), 21 or 23) tree nodes
//          + 16 * (min(n, 2^18 + 2^17) + 1) for the shortest-path pass
// and, for any level but 6, lzLevelBound(n) bytes more when the
// destination's capacity is below lzLevelBound(n): the payload is written
// aside first and copied if it fits.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_LEVELS_H
#define ORVANE_DATA_INTERNAL_LZ_LEVELS_H

#include <cstdint>

#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression::internal {

inline constexpr int kLZLevelMin = 1;
inline constexpr int kLZLevelMax = 9;
inline constexpr int kLZLevelDefault = 6;

enum class LZLevelStatus {
    ok,
    dstTooSmall,  // the payload needs more than the capacity; nothing usable in dst
    invalidLevel, // outside kLZLevelMin..kLZLevelMax
    outOfMemory,
};

struct LZLevelResult {
    LZLevelStatus status;
    std::uint32_t size; // payload bytes written, when ok
};

// The largest payload of n input bytes at any level: n + floor(n / 256) + 1,
// 0 for n = 0 (the legacy bound; every level takes only references shorter
// than the bytes they replace, or a parse no longer than all literals).
constexpr std::uint64_t lzLevelBound(std::uint32_t n) noexcept
{
    return n == 0 ? 0 : std::uint64_t{n} + n / 256 + 1;
}

// The longest input LZCompression::Compress takes: its reservation,
// (110 n + 50) / 100 + 384 bytes, must fit 32 bits. Every level takes it too,
// and its stored form (4 + lzLevelBound(n) bytes at most) still fits 32 bits.
inline constexpr std::uint32_t kLZMaxInput = static_cast<std::uint32_t>(longestReservedInput(384));

// Writes the payload of a type-4 block of src[0..n) (marker and tokens; the
// 4-byte length prefix is the caller's) at the given level to dst, which has
// room for capacity bytes. Never writes past capacity; with a capacity of at
// least lzLevelBound(n) it cannot fail for lack of room. An empty input gives
// an empty payload. The same input and level always give the same bytes.
LZLevelResult lzCompressLevel(int level, const std::uint8_t* src, std::uint32_t n, std::uint8_t* dst,
                              std::uint32_t capacity) noexcept;

// The most working memory lzCompressLevel takes at a level for n bytes,
// whatever the destination's capacity (see the table above).
std::uint64_t lzLevelMemory(int level, std::uint32_t n) noexcept;

} // namespace Orvane::Data::Compression::internal

#endif
