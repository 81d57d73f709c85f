// The Huffman class (type 1): the HUFF stream through one HuffmanCoder per
// object. The format and where each part of the coder lives: HuffmanCoder.h.
#include <orvane/compression/Huffman.h>

#include <algorithm>

#include "HuffmanCoder.h"
#include "common/ByteOrder.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

Huffman::Huffman() : coder(new HuffmanCoder()) {}

Huffman::~Huffman()
{
    delete coder;
}

bool Huffman::IsType(CompressionType type) const
{
    return type == TypeHuffman;
}

void Huffman::_CheckBuffer(std::uint32_t n)
{
    internal::reserveExactly(buffer, capacity, size, n);
}

bool Huffman::Compress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    // The plain rule, (110 len + 50) / 100 + 384 and at least 8192, falls short
    // of the largest stream for 6896 to 9124 bytes; the larger of the two is reserved.
    const std::uint64_t rule = std::max<std::uint64_t>((110 * std::uint64_t{len} + 50) / 100 + 384, 8192);
    const std::uint64_t wanted = std::max(rule, HuffmanCoder::MaxStreamLength(len));
    if (!internal::fitsCapacity(wanted))
        return false;
    _CheckBuffer(static_cast<std::uint32_t>(wanted));
    std::uint32_t total = 0;
    coder->Encode(buffer, &total, data, len);
    size = total;
    return true;
}

bool Huffman::Decompress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    // The magic and the total-length field are not examined; everything the
    // decoder reads is checked against len first.
    if (len < HuffmanCoder::kHeaderSize)
        return false;
    const std::uint32_t n = internal::loadLE32(data + 4);
    const std::uint32_t L = internal::loadLE32(data + 8);
    if (n > 256 || (n == 0 && L != 0))
        return false;
    // Every code is at least one bit, and the payload always ends with the byte being filled.
    const std::uint64_t needed = HuffmanCoder::kHeaderSize + std::uint64_t{HuffmanCoder::kEntrySize} * n + L / 8 + 1;
    if (len < needed)
        return false;
    _CheckBuffer(L);
    std::uint32_t produced = 0;
    if (!coder->Decode(buffer, &produced, data, len)) {
        size = 0;
        return false;
    }
    size = produced;
    return true;
}

} // namespace Orvane::Data::Compression
