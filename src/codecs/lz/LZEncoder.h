// The legacy encoder's entry points (LZEncoder.cpp), for the class, the
// levels and the stored form: the payload LZCompression::Compress writes,
// checked or not against a capacity, and what its match index takes.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_ENCODER_H
#define ORVANE_DATA_INTERNAL_LZ_ENCODER_H

#include <cstdint>

#include "LZLevels.h"

namespace Orvane::Data::Compression::internal {

// The legacy search (level 6, what LZCompression::Compress writes) into dst
// with room for capacity bytes: unchecked when capacity >= lzLevelBound(n),
// otherwise each token is checked against the room left and one that does
// not fit gives dstTooSmall. Throws std::bad_alloc when its match index
// cannot be had (the class passes that on; lzCompressLevel reports it).
LZLevelResult lzCompressLegacy(const std::uint8_t* src, std::uint32_t n, std::uint8_t* dst, std::uint32_t capacity);

// The same payload into dst with room for lzLevelBound(n) bytes, nothing
// checked; returns its length (0 for n = 0). Throws std::bad_alloc as above.
std::uint32_t lzLegacyPayload(const std::uint8_t* src, std::uint32_t n, std::uint8_t* dst);

// Bytes of the legacy search's match index for n input bytes, all three tiers.
std::uint64_t lzLegacyIndexMemory(std::uint32_t n) noexcept;

// The same payload format from a chain walk keyed on two bytes, whose window
// ends below distance 100000; work holds 65536 + n entries, output room for
// lzLevelBound(n) bytes. Returns the payload's length (0 for n = 0).
std::uint32_t lzTwoByteChainPayload(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n,
                                    std::uint32_t* work) noexcept;

} // namespace Orvane::Data::Compression::internal

#endif
