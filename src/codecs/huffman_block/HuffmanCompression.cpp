// Huffman block (type 2): the public class. The format, and where each part
// of the codec lives, below.
//
// Block layout
//   The 4-byte little-endian length L, then one bit stream, each byte filled
//   from bit 7 down:
//   - the tree in pre-order from the root: an internal node is a 0 bit
//     followed by its left and right subtrees, a leaf a 1 bit and its byte
//     value in 8 bits (10n - 1 bits for n >= 2 values, 9 for one);
//   - the codes of the L bytes, root branch first, 0 left and 1 right; with a
//     single leaf every byte's code is one 0 bit;
//   - fill bits 0 up to the end of the byte holding the last code bit.
//
// The tree
//   - Leaves for the present byte values in rising order at pool positions
//     0..n-1.
//   - Each of the n - 1 merges scans the pool for the two live nodes of
//     smallest weight, the higher position first among equals, and makes a
//     node (left = the first, right = the second) at the next position.
//   - The last node made is the root.
//
// Speed
//   - WriteBits and ReadBit move one bit at a time, as the format reads.
//   - Compress and Decompress write and read the tree with them (at most 2559
//     bits) and hand the codes to the prefix-code engine (common/PrefixCode.h),
//     which writes whole codes a word at a time and reads up to four codes per
//     table lookup, with the same bits; the tests and fuzzers hold it to the
//     bit-at-a-time steps.
//
// Files
//   - HuffmanBlockEncoder.h/.cpp, HuffmanBlockDecoder.h/.cpp: the per-call
//     encoder and decoder.
//   - HuffmanBlockStoredForm.cpp: the stored form in caller memory
//     (common/BlockCodec.h), on the same encoder and decoder as the class.
#include <orvane/compression/HuffmanCompression.h>

#include <algorithm>

#include "HuffmanBlockDecoder.h"
#include "HuffmanBlockEncoder.h"
#include "common/ByteOrder.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

HuffmanCompression::~HuffmanCompression() = default;

bool HuffmanCompression::IsType(CompressionType type) const
{
    return type == TypeHuffmanCompression;
}

void HuffmanCompression::_CheckBuffer(std::uint32_t n)
{
    internal::reserveExactly(buffer, capacity, size, n);
}

bool HuffmanCompression::Compress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr || len == 0)
        return false;
    // The largest block is len + 324 bytes; this always covers it.
    const std::uint64_t wanted = std::max<std::uint64_t>((110 * std::uint64_t{len} + 50) / 100 + 388, 8192);
    if (!internal::fitsCapacity(wanted))
        return false;
    _CheckBuffer(static_cast<std::uint32_t>(wanted));
    internal::storeLE32(buffer, len);
    std::uint8_t tree[HuffmanBlockEncoder::kMaxTreeBytes];
    HuffmanBlockEncoder encoder(tree);
    size = static_cast<std::uint32_t>(encoder.Encode(data, len, buffer + 4, capacity - 4)) + 4;
    return true;
}

bool HuffmanCompression::Decompress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr || len < 5)
        return false;
    const std::uint32_t L = internal::loadLE32(data);
    // The tree is read, and the length weighed against what is left of the
    // payload (every code takes a bit at least), before the buffer is touched.
    HuffmanBlockDecoder decoder(data + 4, len - 4);
    if (decoder.ReadTree() < 0 || L > decoder.BitsLeft())
        return false;
    _CheckBuffer(L);
    if (decoder.Decode(buffer, L) != L) {
        size = 0;
        return false;
    }
    size = L;
    return true;
}

} // namespace Orvane::Data::Compression
