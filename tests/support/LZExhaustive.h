// The LZ77 payload by the literal exhaustive search: every distance from 3 up
// to min(p, 100000), two byte tests before each full comparison. It costs up
// to 100000 comparisons per input byte and is the reference that the
// library's indexed encoder must equal byte for byte, in the tests, the fuzz
// targets and the benchmarks. It shares no code with the library: the marker,
// the integers and the search are all written out here.
#pragma once

#include <cstdint>

namespace orvane_test {

inline std::uint32_t lzReferenceWriteVarSize(std::uint32_t value, std::uint8_t* out) noexcept
{
    std::uint32_t groups = 1;
    while (groups < 5 && (value >> (7 * groups)) != 0)
        ++groups;
    for (std::uint32_t g = groups; g-- > 0;)
        *out++ = static_cast<std::uint8_t>(((value >> (7 * g)) & 0x7F) | (g != 0 ? 0x80 : 0));
    return groups;
}

// The rarest byte value of the input, the lowest among equal counts.
inline std::uint8_t lzReferenceMarker(const std::uint8_t* in, std::uint32_t n) noexcept
{
    std::uint32_t counts[256] = {};
    for (std::uint32_t i = 0; i < n; ++i)
        ++counts[in[i]];
    unsigned marker = 0;
    for (unsigned v = 1; v < 256; ++v)
        if (counts[v] < counts[marker])
            marker = v;
    return static_cast<std::uint8_t>(marker);
}

// Writes the payload of n bytes to out (room for n + n/256 + 1 bytes); returns its length.
inline std::uint32_t lzExhaustivePayload(const std::uint8_t* in, std::uint32_t n, std::uint8_t* out) noexcept
{
    if (n == 0)
        return 0;
    const std::uint8_t marker = lzReferenceMarker(in, n);
    std::uint32_t o = 0;
    out[o++] = marker;
    auto literal = [&](std::uint8_t b) {
        out[o++] = b;
        if (b == marker)
            out[o++] = 0;
    };
    std::uint32_t p = 0;
    std::uint32_t r = n;
    do {
        const std::uint32_t window = p < 100000 ? p : 100000;
        std::uint32_t best = 3;
        std::uint32_t bestDistance = 0;
        for (std::uint32_t d = 3; d <= window; ++d) {
            const std::uint8_t* candidate = in + p - d;
            if (candidate[0] != in[p])
                continue;
            if (best < r && candidate[best] != in[p + best])
                continue;
            if (best >= r)
                break;
            const std::uint32_t limit = r < d ? r : d;
            std::uint32_t length = 0;
            while (length < limit && candidate[length] == in[p + length])
                ++length;
            if (length > best) {
                best = length;
                bestDistance = d;
            }
        }
        const bool taken = best >= 8 || (best == 4 && bestDistance <= 127) ||
                           (best == 5 && bestDistance <= 16383) || (best == 6 && bestDistance <= 2097151) ||
                           (best == 7 && bestDistance <= 268435455);
        if (taken) {
            out[o++] = marker;
            o += lzReferenceWriteVarSize(best, out + o);
            o += lzReferenceWriteVarSize(bestDistance, out + o);
            p += best;
            r -= best;
        } else {
            literal(in[p]);
            ++p;
            --r;
        }
    } while (r > 3);
    for (; p < n; ++p)
        literal(in[p]);
    return o;
}

} // namespace orvane_test
