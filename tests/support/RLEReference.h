// The RLE codec's private steps, and an encoder that walks the input run by
// run through the codec's own WriteNonRep and WriteRep, exactly as the
// algorithm reads: the reference the block-at-a-time encoder is checked
// against. Test code only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "compression/RLECompression.h"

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

} // namespace Orvane::Data::Compression
