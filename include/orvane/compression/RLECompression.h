// Run-length codec (type 0): a per-input marker byte and repeat-count tokens.
#ifndef ORVANE_DATA_RLE_COMPRESSION_H
#define ORVANE_DATA_RLE_COMPRESSION_H

#include <cstdint>

#include "../export/orvane_export.h"
#include "Compression.h"

namespace Orvane::Data::Compression {

class ORVANE_DATA_API RLECompression : public Compression {
public:
    RLECompression() = default;
    ~RLECompression() override;

    // Writes the RLE stream of n bytes; false (size 0) for an empty input.
    bool Compress(const std::uint8_t* data, std::uint32_t n) override;
    // Decodes an RLE stream of m bytes. False, with buffer and size unchanged,
    // for a stream of fewer than 2 bytes, one whose last token is cut short, or
    // one that would decode to 2^32 - 1 bytes or more. The tokens are summed
    // before anything is reserved; a valid stream gives up to 8192 bytes per
    // stored byte (M FF FF S is 32768 bytes), so a host with a decode limit
    // passes at most limit / 8192 stored bytes.
    bool Decompress(const std::uint8_t* data, std::uint32_t m) override;
    bool IsType(CompressionType type) const override;

private:
    friend struct RLECompressionTestPeer;

    std::int32_t CompressRLE(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n);
    void WriteNonRep(std::uint8_t* output, std::uint32_t* position, std::uint8_t marker,
                     std::uint8_t value);
    void WriteRep(std::uint8_t* output, std::uint32_t* position, std::uint8_t marker,
                  std::uint8_t value, std::uint32_t runLength);
    // Decoded size of a stream; 0 when it holds no token, ends inside a token,
    // or adds up to more than a result buffer can hold.
    std::uint32_t DetermineDecompressedSize(const std::uint8_t* stream, std::uint32_t m);
    // Decodes a stream of m bytes that DetermineDecompressedSize gives `decoded`
    // bytes into output, which holds them.
    void UncompressRLE(const std::uint8_t* stream, std::uint8_t* output, std::uint32_t m,
                       std::uint32_t decoded);
};

} // namespace Orvane::Data::Compression

#endif
