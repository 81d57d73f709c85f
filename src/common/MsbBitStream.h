// Bit streams that fill each byte from bit 7 down, a machine word at a time.
//
// The writer shifts fields into a 64-bit accumulator and stores the whole
// bytes it holds with one 8-byte big-endian store (byte by byte in the last 8
// bytes of its range, so it never stores outside the range). The reader loads
// the next 8 bytes big-endian and shifts away the bits already read, which
// leaves at least 57 upcoming bits at the top of a word; past the end of the
// bytes it reads zeros and never touches memory there.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_MSB_BIT_STREAM_H
#define ORVANE_DATA_INTERNAL_MSB_BIT_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ByteOrder.h"

namespace Orvane::Data::Compression::internal {

class BitWriter {
public:
    // Writes from `begin`, whose top `usedBits` (0-7) bits are already written.
    BitWriter(std::uint8_t* begin, std::uint8_t* end, unsigned usedBits = 0) noexcept
        : next_(begin), end_(end), used_(usedBits)
    {
        if (usedBits != 0)
            pending_ = std::uint64_t{*begin} >> (8 - usedBits);
    }

    // Appends the low `count` bits of value (count <= 56, value has no higher bits).
    // The caller keeps the total within the range.
    void put(std::uint64_t value, unsigned count) noexcept
    {
        pending_ = (pending_ << count) | value;
        used_ += count;
        if (used_ < 8)
            return;
        const unsigned whole = used_ >> 3;
        const std::uint64_t aligned = pending_ << (64 - used_);
        if (end_ - next_ >= 8) {
            storeBE64(next_, aligned);
        } else {
            for (unsigned b = 0; b < whole; ++b)
                next_[b] = static_cast<std::uint8_t>(aligned >> (56 - 8 * b));
        }
        next_ += whole;
        used_ &= 7;
    }

    // Writes the last partial byte with its fill bits 0; returns the end.
    std::uint8_t* finish() noexcept
    {
        if (used_ != 0)
            *next_++ = static_cast<std::uint8_t>(pending_ << (8 - used_));
        used_ = 0;
        return next_;
    }

private:
    std::uint8_t* next_;
    std::uint8_t* end_;
    std::uint64_t pending_ = 0;
    unsigned used_; // bits in pending_ not yet stored, < 8 between calls
};

class BitReader {
public:
    BitReader(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t position) noexcept
        : bytes_(bytes), size_(size), position_(position)
    {
    }

    // The next 57 or more bits, left-aligned (bits past the end are 0).
    std::uint64_t peek() const noexcept
    {
        const std::uint64_t byte = position_ >> 3;
        const unsigned shift = static_cast<unsigned>(position_ & 7);
        if (byte + 8 <= size_)
            return loadBE64(bytes_ + byte) << shift;
        std::uint64_t w = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (byte + b < size_)
                w |= std::uint64_t{bytes_[byte + b]} << (56 - 8 * b);
        return w << shift;
    }

    void skip(unsigned count) noexcept { position_ += count; }
    std::uint64_t position() const noexcept { return position_; }
    // True while every bit read so far lay inside the bytes.
    bool withinBytes() const noexcept { return position_ <= size_ * 8; }

private:
    const std::uint8_t* bytes_;
    std::uint64_t size_;
    std::uint64_t position_;
};

// True when the bits of bytes[0, size), filled from bit 7 down, are 0 from
// bit `from` on: the fill bits behind the last code, as an encoder leaves
// them.
inline bool zeroFrom(const std::uint8_t* bytes, std::size_t size, std::uint64_t from) noexcept
{
    std::size_t at = static_cast<std::size_t>(from >> 3);
    if (at >= size)
        return true;
    if ((bytes[at] & (0xFFu >> (from & 7))) != 0)
        return false;
    for (++at; at < size; ++at)
        if (bytes[at] != 0)
            return false;
    return true;
}

} // namespace Orvane::Data::Compression::internal

#endif
