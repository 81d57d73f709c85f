// The Huffman block codec's (type 2) decoder: a per-call working object that
// lives on the stack, reads the tree, then the codes through the prefix-code
// engine. Its own header because the class, the stored form and the test
// references all drive it. The format: HuffmanCompression.cpp. Internal to
// the library.
#ifndef ORVANE_DATA_INTERNAL_HUFFMAN_BLOCK_DECODER_H
#define ORVANE_DATA_INTERNAL_HUFFMAN_BLOCK_DECODER_H

#include <cstdint>

#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

class HuffmanBlockDecoder {
public:
    static constexpr std::uint32_t kPoolSize = 511;

    struct Node {
        std::int32_t symbol; // -1 for an internal node
        std::uint16_t left;  // pool positions
        std::uint16_t right;
    };

    // Reads the payload of `length` bytes at `payload`, never past it.
    HuffmanBlockDecoder(const std::uint8_t* payload, std::uint32_t length) noexcept;

    // Reads the (sub)tree at the reader's position into the pool; returns its
    // pool position, or -1 when the payload ends first or the tree needs more
    // than 511 nodes. The whole tree's root is position 0.
    int ReadTree();
    // Decodes the codes behind the tree (ReadTree first) into out, at most L
    // bytes; returns the number of bytes written, below L when the codes end early.
    std::uint32_t Decode(std::uint8_t* out, std::uint32_t L);
    // ReadBit and ReadByte move one bit at a time, as the format reads;
    // -1 once the payload is exhausted. ReadBit and DecodeSymbol are defined
    // here so that the bit-at-a-time reference (the tests' and benchmarks'
    // decoder, a loop of DecodeSymbol calls) has the tree walk inline: as a
    // call into the library, its speed followed where the linker happened to
    // place the two loops (up to a tenth slower after the library's files
    // were reordered, with the very same code).
    int ReadBit()
    {
        if (bitPosition >= totalBits)
            return -1;
        const int bit = (stream[bitPosition >> 3] >> (7 - (bitPosition & 7))) & 1;
        ++bitPosition;
        return bit;
    }
    int ReadByte();

    std::uint64_t BitsLeft() const noexcept { return totalBits - bitPosition; }
    // The bit after the last one read (after Decode: after the last code).
    std::uint64_t Position() const noexcept { return bitPosition; }
    // Whether no byte value has two leaves in the tree read (the encoder
    // makes one leaf per value).
    bool LeavesDistinct() const noexcept;
    bool LeafAtRoot() const noexcept { return pool[0].symbol >= 0; }

private:
    friend struct HuffmanCompressionTestPeer;

    // A single leaf: every byte its value, each byte's 0 bit counted, none read.
    std::uint32_t DecodeSingleLeaf(std::uint8_t* out, std::uint32_t L);
    void BuildDecodingTable(std::uint32_t L);
    // One code by the tree walk from the root, a bit at a time; -1 when the
    // payload ends inside it.
    int DecodeSymbol()
    {
        std::uint32_t node = 0;
        while (pool[node].symbol < 0) {
            const int bit = ReadBit();
            if (bit < 0)
                return -1;
            node = bit != 0 ? pool[node].right : pool[node].left;
        }
        return pool[node].symbol;
    }

    const std::uint8_t* stream;
    std::uint64_t bitPosition;
    std::uint64_t totalBits;
    Node pool[kPoolSize];
    std::uint32_t poolUsed;
    internal::PrefixCodeDecoder decodingTables;
};

} // namespace Orvane::Data::Compression

#endif
