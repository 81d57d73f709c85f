// The result buffer's reservation rule, shared by every codec.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_RESULT_BUFFER_H
#define ORVANE_DATA_INTERNAL_RESULT_BUFFER_H

#include <cstdint>
#include <new>

namespace Orvane::Data::Compression::internal {

// Largest byte count the 32-bit capacity field can describe.
inline constexpr std::uint64_t kMaxCapacity = UINT32_MAX;

// True when a capacity computed in 64-bit arithmetic fits the 32-bit field.
constexpr bool fitsCapacity(std::uint64_t bytes) noexcept { return bytes <= kMaxCapacity; }

// The longest input whose reservation (110 n + 50) / 100 + `slack` bytes, the
// rule of the codecs that reserve a tenth more than their input, fits the
// 32-bit capacity: the longest input such a codec takes.
constexpr std::uint64_t longestReservedInput(std::uint64_t slack) noexcept
{
    return (std::uint64_t{100} * (kMaxCapacity - slack) + 49) / 110;
}
static_assert((110 * longestReservedInput(388) + 50) / 100 + 388 <= kMaxCapacity &&
              (110 * (longestReservedInput(388) + 1) + 50) / 100 + 388 > kMaxCapacity);

inline std::uint8_t* allocateBuffer(std::uint32_t bytes)
{
    return static_cast<std::uint8_t*>(::operator new(bytes));
}

inline void releaseBuffer(std::uint8_t* buffer) noexcept { ::operator delete(buffer); }

// Replaces the buffer by one of exactly `wanted` bytes when it is smaller,
// keeps it otherwise; never copies, never shrinks. The old buffer is released
// before the new one is allocated, so when the allocation throws the object is
// left with no buffer (capacity and size 0) and stays usable.
inline void reserveExactly(std::uint8_t*& buffer, std::uint32_t& capacity, std::uint32_t& size,
                           std::uint32_t wanted)
{
    if (wanted == 0)
        return;
    if (capacity < wanted) {
        releaseBuffer(buffer);
        buffer = nullptr;
    }
    if (buffer == nullptr) {
        capacity = 0;
        size = 0;
        buffer = allocateBuffer(wanted);
        capacity = wanted;
    }
}

} // namespace Orvane::Data::Compression::internal

#endif
