// The Huffman block codec's (type 2) encoder: a per-call working object that
// lives on the stack, counts the input, builds and writes the tree and hands
// the codes to the prefix-code engine. Its own header because the class, the
// stored form and the test references all drive it. The format:
// HuffmanCompression.cpp. Internal to the library.
#ifndef ORVANE_DATA_INTERNAL_HUFFMAN_BLOCK_ENCODER_H
#define ORVANE_DATA_INTERNAL_HUFFMAN_BLOCK_ENCODER_H

#include <cstdint>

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

} // namespace Orvane::Data::Compression

#endif
