// The 4-byte hash and the table sizes the levels' hash chains and binary
// tree share: one slot per input position or so, so that a chain or a tree
// holds few positions of other 4-byte strings.
//
// Included by LZLevels.cpp only: its contents keep the internal linkage they
// had there, so the parse loops see all of it.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_HASH_H
#define ORVANE_DATA_INTERNAL_LZ_HASH_H

#include <algorithm>
#include <bit>
#include <cstdint>

#include "common/ByteOrder.h"

namespace Orvane::Data::Compression::internal {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Not the usual 2654435761: inputs built against that one exist.
constexpr std::uint32_t kHashMultiplier = 0xCC9E2D51u;

inline std::uint32_t hash4(const std::uint8_t* p, std::uint32_t bits) noexcept
{
    return (loadLE32(p) * kHashMultiplier) >> (32 - bits);
}

std::uint32_t ceilLog2(std::uint32_t n) noexcept
{
    return n <= 1 ? 0 : static_cast<std::uint32_t>(std::bit_width(n - 1));
}

// Hash slots for an input of n bytes: about one per position, so that a chain
// or tree holds few positions of other 4-byte strings, within bounds.
std::uint32_t hashBitsFor(std::uint32_t n, std::uint32_t most) noexcept
{
    return std::clamp(ceilLog2(n), 10u, most);
}

} // namespace

} // namespace Orvane::Data::Compression::internal

#endif
