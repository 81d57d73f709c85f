// The Huffman codec's (type 1) private steps, and a coder made of nothing but
// its bit-at-a-time steps (WriteCode, ReadBit, DecodeSymbol) as the format
// reads: the reference the word-at-a-time paths are checked and benchmarked
// against. Test, fuzz and benchmark code only.
#pragma once

#include <cstdint>
#include <vector>

#include <orvane/compression/Huffman.h>
#include "codecs/huffman/HuffmanCoder.h"

namespace Orvane::Data::Compression {

struct HuffmanTestPeer {
    static std::uint32_t capacity(const Huffman& c) { return c.capacity; }
    static std::uint32_t codeLength(const HuffmanCoder& coder, std::uint8_t value) { return coder.codes[value].length; }

    // Encode one bit at a time: out holds HuffmanCoder::MaxStreamLength(len) bytes.
    static void encodeBitwise(HuffmanCoder& coder, std::uint8_t* out, std::uint32_t* outLength,
                              const std::uint8_t* data, std::uint32_t len)
    {
        *outLength = 0;
        std::uint8_t* payload = coder.WriteHeaderAndTable(out, data, len);
        coder.BuildTree();
        coder.BuildCodes();
        coder.outputPosition = payload;
        *coder.outputPosition = 0;
        coder.bitCounter = 8;
        for (std::uint32_t i = 0; i < len; ++i)
            coder.WriteCode(data[i]);
        const auto total = static_cast<std::uint32_t>(coder.outputPosition - out) + 1;
        for (int k = 0; k < 4; ++k)
            out[12 + k] = static_cast<std::uint8_t>(total >> (8 * k));
        *outLength = total;
    }

    // Decode one bit at a time, a tree walk per byte, of a stream that
    // Huffman::Decompress would read (header, table and a payload byte or
    // more within streamLength); out holds the stream's length L. False when
    // the codes run out before L bytes.
    static bool decodeBitwise(HuffmanCoder& coder, std::uint8_t* out, std::uint32_t* outLength,
                              const std::uint8_t* stream, std::uint32_t streamLength)
    {
        *outLength = 0;
        coder.ReadTable(stream);
        coder.inputEnd = stream + streamLength;
        for (std::uint32_t o = 0; o < coder.length; ++o) {
            const int s = coder.symbolCount == 1 ? coder.workList[0].leftSymbol : coder.DecodeSymbol();
            if (s < 0)
                return false;
            out[o] = static_cast<std::uint8_t>(s);
        }
        *outLength = coder.length;
        return true;
    }
};

} // namespace Orvane::Data::Compression
