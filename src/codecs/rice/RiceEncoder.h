// The Rice encoder as the class and the stored form call it: a payload of
// words of any format, and the whole block of a byte input (its length
// prefix, the payload of its RiceSigned32 words, the bytes that make no
// whole word). Also the class's reservation, which bounds the longest input
// any encoder of the block writes.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_RICE_ENCODER_H
#define ORVANE_DATA_INTERNAL_RICE_ENCODER_H

#include <cstddef>
#include <cstdint>

#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression::internal::rice {

// The payload of the words of in[0, inSize) in `format` written to
// out[0, room): its length; 0 for no words or a value that names no format.
// The room must hold every payload (inSize + 1 bytes).
std::size_t encodeWords(std::int32_t format, const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                        std::size_t room) noexcept;

// The whole block of src[0, n) written to dst[0, capacity): its length, or
// 0 when it does not fit (a block is at least its 4-byte prefix).
std::size_t encodeBlock(const std::uint8_t* src, std::uint32_t n, std::uint8_t* dst, std::size_t capacity) noexcept;


// The class's reservation for a block of len input bytes.
constexpr std::uint64_t reservation(std::uint64_t len) noexcept
{
    const std::uint64_t scaled = (110 * len + 50) / 100 + 388;
    return scaled > 8192 ? scaled : 8192;
}

// The longest input: the longest whose reservation fits the class's 32-bit
// capacity (3904515370 bytes). The 32-bit length field would hold more, but
// no encoder writes a block the class cannot reserve.
constexpr std::uint64_t kMaxInput = internal::longestReservedInput(388);
static_assert(internal::fitsCapacity(reservation(kMaxInput)) && !internal::fitsCapacity(reservation(kMaxInput + 1)));

} // namespace Orvane::Data::Compression::internal::rice

#endif
