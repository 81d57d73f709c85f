// The Huffman block codec's (type 2) working objects driven by nothing but
// their bit-at-a-time steps (WriteBits, ReadBit and the tree walk of
// DecodeSymbol) as the format reads: the reference the word-at-a-time paths
// are checked and benchmarked against. Test, fuzz and benchmark code only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codecs/huffman_block/HuffmanBlockDecoder.h"
#include "codecs/huffman_block/HuffmanBlockEncoder.h"

namespace Orvane::Data::Compression {

struct HuffmanCompressionTestPeer {
    // The payload of len bytes one bit at a time; returns its length in bytes.
    static std::uint32_t encodeBitwise(HuffmanBlockEncoder& encoder, const std::uint8_t* data, std::uint32_t len)
    {
        encoder.CountSymbols(data, len);
        encoder.WriteTreeAndMeasure();
        for (std::uint32_t i = 0; i < len; ++i)
            encoder.WriteBits(encoder.symbols[data[i]].code, encoder.symbols[data[i]].length);
        return encoder.WrittenLength();
    }

    // The codes behind a tree already read (ReadTree), one tree walk per byte;
    // returns the bytes written, below L when the codes end early.
    static std::uint32_t decodeBitwise(HuffmanBlockDecoder& decoder, std::uint8_t* out, std::uint32_t L)
    {
        if (L == 0)
            return 0;
        if (decoder.pool[0].symbol >= 0) {
            // A single leaf reads no bits, but each byte's 0 bit must be there.
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(L, decoder.BitsLeft()));
            std::memset(out, decoder.pool[0].symbol, n);
            decoder.bitPosition += n;
            return n;
        }
        std::uint32_t o = 0;
        for (; o < L; ++o) {
            const int s = decoder.DecodeSymbol();
            if (s < 0)
                break;
            out[o] = static_cast<std::uint8_t>(s);
        }
        return o;
    }
};

} // namespace Orvane::Data::Compression
