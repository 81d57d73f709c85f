// Rice codec (type 5): adaptive Rice codes over little-endian signed 32-bit
// words, with a raw fallback, in a length-prefixed block.
#ifndef ORVANE_DATA_RICE_COMPRESSION_H
#define ORVANE_DATA_RICE_COMPRESSION_H

#include <cstdint>

#include "../export/orvane_export.h"
#include "Compression.h"

namespace Orvane::Data::Compression {

class ORVANE_DATA_API RiceCompression : public Compression {
public:
    RiceCompression() = default;
    ~RiceCompression() override;

    // Writes the block of len bytes; always true (a null input with len != 0 aside).
    bool Compress(const std::uint8_t* data, std::uint32_t len) override;
    // Decodes a block of len bytes. False, with buffer and size unchanged, for
    // fewer than 4 bytes, a block too short for its tail, an empty payload
    // that should hold words, a form byte above 32, or a payload too short
    // for its word count; false with size 0 for a length of 0 and for a
    // payload found broken while decoding (it ends inside a word, or holds a
    // quotient wider than 32 bits). Nothing is reserved before the first
    // checks; a valid block gives up to 32 bytes per stored byte (one bit per
    // 4-byte word), and a host with a decode limit checks the length at
    // bytes 0 to 3 against it first.
    bool Decompress(const std::uint8_t* data, std::uint32_t len) override;
    bool IsType(CompressionType type) const override;

private:
    friend struct RiceCompressionTestPeer;

    // Word formats of the word coder; Compress and Decompress use RiceSigned32.
    enum RiceFormat : std::int32_t {
        RiceSigned8 = 1,
        RiceUnsigned8 = 2,
        RiceSigned16 = 3,
        RiceUnsigned16 = 4,
        RiceSigned32 = 7,
        RiceUnsigned32 = 8,
    };

    // The bit cursor of one call: bit b is bit 7 - (b mod 8) of byte b / 8.
    struct rice_bitstream_t {
        std::uint8_t* bytes;
        std::uint32_t bit_position;
        std::uint32_t byte_count;
    };

    void _CheckBuffer(std::uint32_t n);

    // Payload length in bytes; 0 for no words or a value that names no format.
    std::int32_t Rice_Compress(const void* in, void* out, std::uint32_t in_size, std::int32_t format);
    // Decodes out_size / (w / 8) words. False when the payload does not hold
    // them (it ends early, its form byte is above 32, a quotient does not fit
    // 32 bits) or the format is unknown; every word is written either way
    // except for an unknown format.
    bool Rice_Uncompress(const void* in, void* out, std::uint32_t in_size, std::uint32_t out_size,
                         std::int32_t format);

    // Bit-at-a-time steps: they define the code; the paths above produce and
    // read the same bits a machine word at a time.
    void _Rice_EncodeWord(std::uint32_t x, std::int32_t k, rice_bitstream_t* stream);
    std::uint32_t _Rice_DecodeWord(std::int32_t k, rice_bitstream_t* stream);
    std::uint32_t _Rice_ReadWord(const void* ptr, std::uint32_t idx, std::int32_t format);
    void _Rice_WriteWord(void* ptr, std::uint32_t idx, std::int32_t format, std::uint32_t x);
    std::int32_t _Rice_NumBits(std::uint32_t x);
    void _Rice_InitBitstream(rice_bitstream_t* stream, void* buf, std::uint32_t bytes);
    void _Rice_WriteBit(rice_bitstream_t* stream, std::int32_t bit);
    std::int32_t _Rice_ReadBit(rice_bitstream_t* stream);
};

} // namespace Orvane::Data::Compression

#endif
