// Huffman block codec (type 2): a length-prefixed block whose payload carries
// the tree in pre-order ahead of the codes.
#ifndef ORVANE_DATA_HUFFMAN_COMPRESSION_H
#define ORVANE_DATA_HUFFMAN_COMPRESSION_H

#include <cstdint>

#include "../export/orvane_export.h"
#include "Compression.h"

namespace Orvane::Data::Compression {

class ORVANE_DATA_API HuffmanCompression : public Compression {
public:
    HuffmanCompression() = default;
    ~HuffmanCompression() override;

    // Writes the block of len bytes; false, with buffer and size unchanged, for
    // null data or an empty input.
    bool Compress(const std::uint8_t* data, std::uint32_t len) override;
    // Decodes a block of len bytes. False, with buffer and size unchanged, for
    // null data, fewer than 5 bytes, a tree that ends early or has more than
    // 511 nodes, or a length the payload cannot hold at one bit per byte; false
    // with size 0 when the codes end before the stated length. Nothing is
    // reserved before those checks; a valid block gives up to 8 bytes per
    // stored byte, and a host with a decode limit checks the length at
    // bytes 0 to 3 against it first.
    bool Decompress(const std::uint8_t* data, std::uint32_t len) override;
    bool IsType(CompressionType type) const override;

private:
    friend struct HuffmanCompressionTestPeer;

    void _CheckBuffer(std::uint32_t n);
};

} // namespace Orvane::Data::Compression

#endif
