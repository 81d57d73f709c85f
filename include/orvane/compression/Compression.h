// The abstract codec base: the result buffer every codec writes into, and
// the three operations every codec offers.
#ifndef ORVANE_DATA_COMPRESSION_H
#define ORVANE_DATA_COMPRESSION_H

#include <cstddef>
#include <cstdint>

#include "../export/orvane_export.h"
#include "CompressionType.h"

namespace Orvane::Data::Compression {

class ORVANE_DATA_API Compression {
public:
    Compression() noexcept = default;
    virtual ~Compression();

    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;

    // Slot order is part of the class's binary interface: Compress, Decompress, IsType.
    // Every codec refuses null data with a non-zero length (false, object unchanged).
    virtual bool Compress(const std::uint8_t* data, std::uint32_t length) = 0;
    // Decompress reserves the result it will write only after checking the
    // claimed size against what the stored form can give, but a valid form
    // may give much more than its own size: up to 8192 bytes per stored byte
    // for RLE, 8 for Huffman and HuffmanCompression, 32 for Rice, and 4 GiB
    // from a few bytes for LZCompression and ShannonFanoCompression. These
    // calls take no limit: a host decoding data it does not trust checks the
    // claimed size (and, for RLE, the stored size) against its own limit
    // before calling (docs/formats.md, "How much a stored byte can decode to").
    virtual bool Decompress(const std::uint8_t* data, std::uint32_t length) = 0;
    virtual bool IsType(CompressionType type) const = 0;

    std::uint32_t GetSize() const noexcept { return size; }
    // The object's own buffer, valid until the next call on the object.
    std::uint8_t* GetResult() const noexcept { return buffer; }

    // Codec objects are allocated and released by the library's own heap,
    // whichever module deletes them.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory) noexcept;

protected:
    std::uint8_t* buffer = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t size = 0;
};

} // namespace Orvane::Data::Compression

#endif
