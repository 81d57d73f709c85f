// Static Huffman codec (type 1): the self-describing HUFF stream, whose
// frequency table lets the decoder rebuild the encoder's tree.
#ifndef ORVANE_DATA_HUFFMAN_H
#define ORVANE_DATA_HUFFMAN_H

#include <cstdint>

#include "../export/orvane_export.h"
#include "Compression.h"

namespace Orvane::Data::Compression {

class HuffmanCoder;

class ORVANE_DATA_API Huffman : public Compression {
public:
    // Allocates the coder that every call of this object reuses.
    Huffman();
    ~Huffman() override;

    // Writes the HUFF stream of len bytes (an empty input included); false only
    // when the stream could not fit a result buffer.
    bool Compress(const std::uint8_t* data, std::uint32_t len) override;
    // Decodes a HUFF stream of len bytes. False, with buffer and size unchanged,
    // for a stream shorter than its header, its table or the payload its length
    // needs, a symbol count above 256, or symbols missing for a non-zero length;
    // false with size 0 when the codes run out before the stated length.
    // Nothing is reserved before those checks; a valid stream gives up to 8
    // bytes per stored byte (one code bit per byte), and a host with a decode
    // limit checks the length at bytes 8 to 11 against it first.
    bool Decompress(const std::uint8_t* data, std::uint32_t len) override;
    bool IsType(CompressionType type) const override;

private:
    friend struct HuffmanTestPeer;

    void _CheckBuffer(std::uint32_t n);

    HuffmanCoder* coder;
};

} // namespace Orvane::Data::Compression

#endif
