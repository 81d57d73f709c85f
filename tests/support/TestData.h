// Generated and real inputs shared by the codec tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_test {

using Bytes = std::vector<std::uint8_t>;

// Parses "00 07 61 ..." into bytes; spaces are ignored.
Bytes hex(const std::string& text);
std::string toHex(const std::uint8_t* data, std::size_t length);
inline std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }
inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes repeat(std::uint8_t value, std::size_t count);
Bytes concat(std::initializer_list<Bytes> parts);

// Little-endian 32-bit value, as stored formats write lengths.
Bytes le32(std::uint32_t value);
// A length-prefixed block: the length L as le32, then the payload.
inline Bytes lengthPrefixed(std::uint32_t length, const Bytes& payload) { return concat({le32(length), payload}); }

// A bit stream built by hand, each byte filled from bit 7 down, fields most
// significant bit first.
class Bits {
public:
    // The low `count` bits of value, count at most 64.
    void put(std::uint64_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;)
            bit(static_cast<unsigned>(value >> i) & 1u);
    }
    void ones(std::size_t count) { run(1, count); }
    void zeros(std::size_t count) { run(0, count); }
    void bit(unsigned b)
    {
        if (used_ % 8 == 0)
            bytes_.push_back(0);
        if (b != 0)
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 0x80u >> (used_ % 8));
        ++used_;
    }
    const Bytes& bytes() const { return bytes_; }
    std::uint64_t size() const { return used_; }

private:
    void run(unsigned b, std::size_t count)
    {
        for (; count > 0 && used_ % 8 != 0; --count)
            bit(b);
        bytes_.insert(bytes_.end(), count / 8, b != 0 ? 0xFF : 0x00);
        used_ += count / 8 * 8;
        for (count %= 8; count > 0; --count)
            bit(b);
    }

    Bytes bytes_;
    std::uint64_t used_ = 0;
};

// Deterministic generators (fixed seeds), so a failure always reproduces.
Bytes randomBytes(std::size_t length, std::uint32_t seed = 1);
Bytes textLike(std::size_t length, std::uint32_t seed = 2);   // words, spaces, newlines
Bytes runHeavy(std::size_t length, std::uint32_t seed = 3);   // bitmap-like flat areas
Bytes smallInt32Samples(std::size_t words, std::uint32_t seed = 4); // smooth signal with noise, LE
// For the prefix coders: `length` bytes over an alphabet of 2 + seed % 255
// values, damped towards the low ones seed % 5 times, so that seeds 0 to 299
// give codes from 1 to over 20 bits.
Bytes skewedAlphabet(std::size_t length, std::uint32_t seed);
// `levels` byte values first, first + step, ..., the k-th repeated
// 2^(levels - 1 - k) times: geometric counts, codes as long as levels - 1 bits.
Bytes geometricCounts(int levels, std::uint8_t first, std::uint8_t step);

// A real file's bytes, or empty if it cannot be read.
Bytes readFile(const std::string& path);

} // namespace orvane_test
