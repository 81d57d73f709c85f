// The Shannon-Fano codec's private steps, and a bit-at-a-time coder built from
// its single-bit steps exactly as the algorithm reads: the reference the word-
// at-a-time paths are checked (and benchmarked) against. Test and benchmark code only.
#pragma once

#include <cstdint>
#include <vector>

#include <orvane/compression/ShannonFanoCompression.h>

namespace Orvane::Data::Compression {

struct ShannonFanoCompressionTestPeer {
    using Sym = ShannonFanoCompression::sf_sym_t;
    using Node = ShannonFanoCompression::sf_treenode_struct;
    using Stream = ShannonFanoCompression::sf_bitstream_t;
    static constexpr std::uint32_t kPoolSize = ShannonFanoCompression::kPoolSize;

    static std::uint32_t capacity(const ShannonFanoCompression& c) { return c.capacity; }
    static std::int32_t compress(ShannonFanoCompression& c, const std::uint8_t* in, std::uint8_t* out,
                                 std::uint32_t size)
    {
        return c.SF_Compress(in, out, size);
    }
    static bool uncompress(ShannonFanoCompression& c, const std::uint8_t* in, std::uint8_t* out,
                           std::uint32_t inSize, std::uint32_t outSize)
    {
        return c.SF_Uncompress(in, out, inSize, outSize);
    }
    static void hist(ShannonFanoCompression& c, const std::uint8_t* in, Sym* sym, std::uint32_t size)
    {
        c._SF_Hist(in, sym, size);
    }
    static void makeTree(ShannonFanoCompression& c, Sym* sym, Stream* s, std::uint32_t first, std::uint32_t last)
    {
        c._SF_MakeTree(sym, s, 0, 0, first, last);
    }
    static std::uint8_t* writeCodes(ShannonFanoCompression& c, const Sym* sym, std::uint32_t last,
                                    const std::uint8_t* in, std::uint32_t size, Stream* s, std::uint8_t* end)
    {
        return c._SF_WriteCodes(sym, last, in, size, s, end);
    }
    static Node* recoverTree(ShannonFanoCompression& c, Node* nodes, Stream* s, std::uint32_t* count)
    {
        return c._SF_RecoverTree(nodes, s, count);
    }
    static void initWriter(ShannonFanoCompression& c, Stream* s, std::uint8_t* buf) { c._SF_InitBitstream(s, buf); }
    static void initReader(ShannonFanoCompression& c, Stream* s, const std::uint8_t* buf, std::uint32_t size)
    {
        c._SF_InitBitstream(s, buf, size);
    }
    static void writeBits(ShannonFanoCompression& c, Stream* s, std::uint32_t x, std::uint32_t bits)
    {
        c._SF_WriteBits(s, x, bits);
    }
    static std::uint32_t readBit(ShannonFanoCompression& c, Stream* s) { return c._SF_ReadBit(s); }
    static std::uint32_t read8Bits(ShannonFanoCompression& c, Stream* s) { return c._SF_Read8Bits(s); }

    // The encoder one bit at a time (codes of up to 32 bits, which is every
    // code an input below 4 GiB has in practice). The output is expected
    // cleared: like the algorithm it sets only the bits it writes.
    static std::int32_t referenceCompress(ShannonFanoCompression& c, const std::uint8_t* in, std::uint8_t* out,
                                          std::uint32_t len)
    {
        if (len == 0)
            return 0;
        Sym sym[256];
        hist(c, in, sym, len);
        std::uint32_t last = 255;
        while (last > 0 && sym[last].count == 0)
            --last;
        if (last == 0)
            last = 1;
        Stream s;
        initWriter(c, &s, out);
        makeTree(c, sym, &s, 0, last);
        Sym byValue[256];
        for (const Sym& e : sym)
            byValue[e.symbol] = e;
        for (std::uint32_t i = 0; i < len; ++i)
            writeBits(c, &s, byValue[in[i]].code, byValue[in[i]].code_length);
        return static_cast<std::int32_t>(s.cursor - out) + (s.bit_offset != 0 ? 1 : 0);
    }

    // The decoder one bit at a time, walking the tree for every byte. False
    // where the stream runs out, a branch is absent or the pool is too small.
    static bool referenceUncompress(ShannonFanoCompression& c, const std::uint8_t* in, std::uint8_t* out,
                                    std::uint32_t inSize, std::uint32_t outSize)
    {
        if (inSize == 0)
            return outSize == 0;
        std::vector<Node> nodes(kPoolSize);
        Stream s;
        initReader(c, &s, in, inSize);
        std::uint32_t count = 0;
        const Node* root = recoverTree(c, nodes.data(), &s, &count);
        if (root == nullptr)
            return false;
        for (std::uint32_t i = 0; i < outSize; ++i) {
            const Node* node = root;
            while (node != nullptr && node->symbol < 0)
                node = readBit(c, &s) != 0 ? node->one_child : node->zero_child;
            if (node == nullptr || s.overrun)
                return false;
            out[i] = static_cast<std::uint8_t>(node->symbol);
        }
        return true;
    }
};

} // namespace Orvane::Data::Compression
