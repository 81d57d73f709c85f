// The codec selector shared by the factory, the classes and the C interface.
#ifndef ORVANE_DATA_COMPRESSION_TYPE_H
#define ORVANE_DATA_COMPRESSION_TYPE_H

#include <cstdint>

namespace Orvane::Data::Compression {

// Passed across the C interface as a 32-bit integer; no other value names a codec.
enum CompressionType : std::int32_t {
    TypeRLE = 0,
    TypeHuffman = 1,
    TypeHuffmanCompression = 2,
    TypeShannonFano = 3,
    TypeLZ = 4,
    TypeRice = 5,
};

} // namespace Orvane::Data::Compression

#endif
