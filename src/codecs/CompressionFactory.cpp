/*
 * Turns a codec number into a new codec object, which the caller owns and ends with delete, as
 * DeleteCompression does. An unknown number gives null, while a failed allocation throws;
 * CreateCompression catches that and returns null for both.
 */
#include <orvane/compression/CompressionFactory.h>

#include <orvane/compression/Huffman.h>
#include <orvane/compression/HuffmanCompression.h>
#include <orvane/compression/LZCompression.h>
#include <orvane/compression/RLECompression.h>
#include <orvane/compression/RiceCompression.h>
#include <orvane/compression/ShannonFanoCompression.h>

namespace Orvane::Data::Compression {

CompressionFactory::~CompressionFactory() = default;

Compression* CompressionFactory::NewCompression(CompressionType type)
{
    // Compared as unsigned so that negative values name no codec.
    switch (static_cast<std::uint32_t>(type)) {
    case TypeRLE:
        return new RLECompression();
    case TypeHuffman:
        return new Huffman();
    case TypeHuffmanCompression:
        return new HuffmanCompression();
    case TypeShannonFano:
        return new ShannonFanoCompression();
    case TypeLZ:
        return new LZCompression();
    case TypeRice:
        return new RiceCompression();
    // A type of -1 becomes 4294967295 in the cast and ends here.
    default:
        return nullptr;
    }
}

} // namespace Orvane::Data::Compression
