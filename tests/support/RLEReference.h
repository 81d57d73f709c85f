// The RLE codec's private steps, an encoder that walks the input run by
// run through the codec's own WriteNonRep and WriteRep, exactly as the
// algorithm reads: the reference the block-at-a-time encoder is checked
// against, and a decoder that reads the tokens one byte at a time, the
// reference for the window-at-a-time walks. Test code only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <orvane/compression/RLECompression.h>

namespace Orvane::Data::Compression {

struct RLECompressionTestPeer {
    static std::uint32_t size(RLECompression& c, const std::vector<std::uint8_t>& s)
    {
        return c.DetermineDecompressedSize(s.data(), static_cast<std::uint32_t>(s.size()));
    }
    static std::uint32_t capacity(const RLECompression& c) { return c.capacity; }

    // The stream of n input bytes, one run at a time; empty for n = 0.
    static std::vector<std::uint8_t> referenceCompress(RLECompression& c, const std::uint8_t* in, std::size_t n)
    {
        std::vector<std::uint8_t> out;
        if (n == 0)
            return out;
        std::array<std::size_t, 256> counts{};
        for (std::size_t i = 0; i < n; ++i)
            ++counts[in[i]];
        unsigned marker = 0;
        for (unsigned v = 1; v < 256; ++v)
            if (counts[v] < counts[marker])
                marker = v;
        out.resize(n + n / 256 + 1);
        std::uint32_t o = 0;
        out[o++] = static_cast<std::uint8_t>(marker);
        for (std::size_t i = 0; i < n;) {
            std::uint32_t r = 1;
            while (i + r < n && r < 32768 && in[i + r] == in[i])
                ++r;
            if (r == 1)
                c.WriteNonRep(out.data(), &o, static_cast<std::uint8_t>(marker), in[i]);
            else
                c.WriteRep(out.data(), &o, static_cast<std::uint8_t>(marker), in[i], r);
            i += r;
        }
        out.resize(o);
        return out;
    }
};

// The bytes of a stream by the token table, or nothing for a stream of fewer
// than 2 bytes or one whose last token is cut short.
inline std::optional<std::vector<std::uint8_t>> referenceDecode(const std::vector<std::uint8_t>& s)
{
    if (s.size() < 2)
        return std::nullopt;
    const std::uint8_t marker = s[0];
    std::vector<std::uint8_t> out;
    for (std::size_t i = 1; i < s.size();) {
        if (s[i] != marker) {
            out.push_back(s[i++]);
            continue;
        }
        if (i + 1 >= s.size())
            return std::nullopt;
        const unsigned c = s[i + 1];
        if (c <= 2) {
            out.insert(out.end(), c + 1, marker);
            i += 2;
        } else if (c < 128) {
            if (i + 2 >= s.size())
                return std::nullopt;
            out.insert(out.end(), c + 1, s[i + 2]);
            i += 3;
        } else {
            if (i + 3 >= s.size())
                return std::nullopt;
            out.insert(out.end(), (c - 128) * 256 + s[i + 2] + 1, s[i + 3]);
            i += 4;
        }
    }
    return out;
}

} // namespace Orvane::Data::Compression
