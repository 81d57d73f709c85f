// LZ77 codec (type 4): a 100000-byte window, a per-input marker byte and
// variable-size integers, wrapped in a length-prefixed block.
#ifndef ORVANE_DATA_LZ_COMPRESSION_H
#define ORVANE_DATA_LZ_COMPRESSION_H

#include <cstdint>

#include "../export/orvane_export.h"
#include "Compression.h"

namespace Orvane::Data::Compression {

class ORVANE_DATA_API LZCompression : public Compression {
public:
    LZCompression() = default;
    ~LZCompression() override;

    // Writes the block of n bytes (an empty input gives 00 00 00 00). False,
    // object unchanged, when the reservation would not fit 32 bits.
    bool Compress(const std::uint8_t* data, std::uint32_t n) override;
    // Decodes a block of m bytes. False with buffer and size unchanged for
    // fewer than 4 bytes; false with size 0 for an uncompressed length of 0
    // and for a payload that does not decode to exactly that many bytes (a cut
    // token, a reference before the start of the output or past its end, a
    // variable-size integer longer than 5 bytes). An uncompressed length far
    // above the payload (more than 16 times it plus 64 KiB) is reserved only
    // after a walk over the tokens shows that they fill it; a block refused
    // there leaves the buffer as it was. A valid block still decodes to up
    // to 4 GiB from 13 bytes (a reference's length takes 5 bytes): a host
    // with a decode limit checks the length at bytes 0 to 3 against it first.
    bool Decompress(const std::uint8_t* data, std::uint32_t m) override;
    bool IsType(CompressionType type) const override;

private:
    friend struct LZCompressionTestPeer;

    // The payload of n bytes; returns its length (0 for n = 0).
    static std::uint32_t LZ_Compress(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n);
    // The same payload format from a two-byte-keyed chain walk whose window
    // ends below distance 100000; work holds 65536 + n entries.
    static std::uint32_t LZ_CompressFast(const std::uint8_t* input, std::uint8_t* output, std::uint32_t n,
                                         std::uint32_t* work);
    // Decodes k payload bytes into exactly `expected` output bytes; false when
    // the payload does not describe exactly that many.
    static bool LZ_Uncompress(const std::uint8_t* payload, std::uint8_t* output, std::uint32_t k,
                              std::uint32_t expected);
    static std::uint32_t _LZ_WriteVarSize(std::uint32_t value, std::uint8_t* output);
    // Reads one integer from at most `available` bytes; returns the bytes
    // used, or 0 when it is cut short or runs past 5 bytes.
    static std::uint32_t _LZ_ReadVarSize(std::uint32_t* value, const std::uint8_t* input,
                                         std::uint32_t available);
    static std::uint32_t _LZ_StringCompare(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t start,
                                           std::uint32_t limit);
    void _CheckBuffer(std::uint32_t n);
};

} // namespace Orvane::Data::Compression

#endif
