// An LZ77 payload decoded by the format's steps, one byte at a time, with
// nothing borrowed from the library: byte 0 is the marker M; a byte other
// than M is itself; M 00 is M; M, length, distance copies length bytes, each
// from distance bytes before the current end of the output, so that a
// distance shorter than the length repeats what the copy has just written.
//
// It refuses (returns false) a payload that does not decode to exactly
// `expected` bytes: a token cut short, an integer longer than 5 bytes, a
// reference reaching before the start of the output, or more output than
// expected. A payload of fewer than 2 bytes holds no token.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane_test {

inline bool lzLiteralDecode(const std::uint8_t* payload, std::size_t k, std::size_t expected,
                            std::vector<std::uint8_t>& out)
{
    out.clear();
    if (k < 2)
        return expected == 0;
    const std::uint8_t marker = payload[0];
    std::size_t at = 1;
    // One integer: up to 5 bytes, the last with bit 7 clear, 7 bits each,
    // most significant first, in 32-bit unsigned arithmetic.
    auto readInteger = [&](std::uint32_t& value) {
        value = 0;
        for (int used = 0; used < 5; ++used) {
            if (at == k)
                return false;
            const std::uint8_t b = payload[at++];
            value = (value << 7) + (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return true;
        }
        return false;
    };
    while (at < k) {
        const std::uint8_t b = payload[at++];
        if (b != marker) {
            if (out.size() == expected)
                return false;
            out.push_back(b);
            continue;
        }
        if (at == k)
            return false;
        if (payload[at] == 0) {
            ++at;
            if (out.size() == expected)
                return false;
            out.push_back(marker);
            continue;
        }
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
        if (!readInteger(length) || !readInteger(distance))
            return false;
        if (distance == 0 || distance > out.size() || length > expected - out.size())
            return false;
        for (std::uint32_t i = 0; i < length; ++i)
            out.push_back(out[out.size() - distance]);
    }
    return out.size() == expected;
}

inline bool lzLiteralDecode(const std::vector<std::uint8_t>& payload, std::size_t expected,
                            std::vector<std::uint8_t>& out)
{
    return lzLiteralDecode(payload.data(), payload.size(), expected, out);
}

} // namespace orvane_test
