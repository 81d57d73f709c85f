// The per-call working objects of the Huffman block codec (type 2): an
// encoder or a decoder lives on the stack for one call. Internal to the library.
#ifndef ORVANE_DATA_INTERNAL_HUFFMAN_BLOCK_CODER_H
#define ORVANE_DATA_INTERNAL_HUFFMAN_BLOCK_CODER_H

#include <cstdint>

#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

class HuffmanBlockEncoder {
public:
    static constexpr std::uint32_t kPoolSize = 511;
    // The largest tree: 256 leaves of 9 bits and 255 internal nodes of 1.
    static constexpr std::uint32_t kMaxTreeBytes = (10 * 256 - 1 + 7) / 8;

    struct Symbol {
        std::uint32_t value;
        std::uint32_t count;
        // The root's branch in bit length - 1. Held in 64 bits: a tree over
        // fewer than 2^32 bytes is at most 45 levels deep.
        std::uint64_t code;
        std::uint32_t length;
    };
    struct Node {
        std::uint32_t weight; // 0 once merged
        std::int32_t symbol;  // -1 for an internal node
        Node* left;
        Node* right;
    };

    // The tree (and, for the bit-at-a-time steps, what follows it) is written
    // from `payload`, which has room for kMaxTreeBytes at least.
    explicit HuffmanBlockEncoder(std::uint8_t* payload) noexcept;

    // Writes the payload of len bytes (len >= 1) to dst[0, capacity) and
    // returns its length; the fill bits of the last byte are 0. The tree goes
    // to the constructor's bytes first: the payload's length is known only
    // once it is written. Then, when the payload fits, the tree moves to dst
    // and the codes follow; when not, the result is 0 and dst is untouched.
    std::uint64_t Encode(const std::uint8_t* data, std::uint32_t len, std::uint8_t* dst, std::uint64_t capacity);

    // Makes the leaves of the counted symbols and merges them; returns the root
    // (null when nothing was counted).
    Node* BuildTree();
    void WriteTree(const Node* node, std::uint64_t code, std::uint32_t depth);
    void WriteBits(std::uint64_t value, std::uint32_t count);

    Symbol symbols[256];
    std::uint32_t nodeCount; // leaves made
    Node pool[kPoolSize];

private:
    friend struct HuffmanCompressionTestPeer;

    void CountSymbols(const std::uint8_t* data, std::uint32_t len);
    // The tree, the codes' size and the payload's last byte: the first part of either Encode.
    std::uint64_t WriteTreeAndMeasure();
    std::uint32_t WrittenLength() const noexcept;

    std::uint32_t poolUsed;
    std::uint8_t* payloadStart;
    std::uint8_t* current;
    std::uint32_t position; // next bit goes to bit 7 - position of *current
};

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
    // -1 once the payload is exhausted.
    int ReadBit();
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
    int DecodeSymbol();

    const std::uint8_t* stream;
    std::uint64_t bitPosition;
    std::uint64_t totalBits;
    Node pool[kPoolSize];
    std::uint32_t poolUsed;
    internal::PrefixCodeDecoder decodingTables;
};

} // namespace Orvane::Data::Compression

#endif
