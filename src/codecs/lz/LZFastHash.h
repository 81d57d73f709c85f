// The match finder of level 1: one candidate per 6-byte hash.
//
// How it works
//
//  - A table of 2^13 slots holds, per hash of the 6 bytes at a position, the
//    last position entered there; the candidate at p is the slot's position,
//    verified on its first 4 bytes, then extended forward and backward.
//  - Every position searched is entered, and one position inside each match
//    taken; the rest of a match is skipped.
//  - After a run of misses the parse steps further ahead (lz4's way), so
//    data that does not match is crossed in big strides.
//
// Why: level 1 trades ratio for speed. One probe per position into a table
// of 32 KiB, whatever the input's size, is the least a finder can do; the
// 6-byte key finds longer matches on text than a 4-byte one.
//
// Included by LZLevels.cpp only: its contents keep the internal linkage they
// had there, so the parse loops see all of it.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_FAST_HASH_H
#define ORVANE_DATA_INTERNAL_LZ_FAST_HASH_H

#include <cstdint>

#include "common/ByteOrder.h"

namespace Orvane::Data::Compression::internal {

namespace {

// Six bytes hashed, not four: on text the nearest string sharing six bytes
// gives longer matches than the nearest sharing four (and fewer of the short
// ones no reference pays for), at no more cost per probe.
constexpr std::uint32_t kFastHashBits = 13;

inline std::uint32_t hash6(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(((loadWord64(p) << 16) * 0xCF1BBCDCB7A56463ull) >> (64 - kFastHashBits));
}
// After this many misses in a row the step grows by one byte, then by one
// more every as many misses again: random data is crossed in big strides.
constexpr std::uint32_t kFastSkipShift = 6;

} // namespace

} // namespace Orvane::Data::Compression::internal

#endif
