// Shannon-Fano codec (type 3): the class. Its steps are split between the
// encoder (ShannonFanoEncoder.cpp) and the decoder (ShannonFanoDecoder.cpp);
// the stored form in caller memory (ShannonFanoStoredForm.cpp) runs on the
// same steps.
//
// The block
// - the 4-byte little-endian length L, then one bit stream, each byte
//   filled from bit 7 down, fill bits 0:
// - the tree in pre-order: a leaf is 1 and its byte value in 8 bits; an
//   internal node is 0, then for its 0 branch and then its 1 branch either
//   1 and the subtree or 0 for an absent branch;
// - then the code of each input byte, root branch first.
//
// The tree
// - byte values sorted by falling count (stable, so equal counts stay in
//   ascending byte order);
// - split again and again into a first part holding at least half of the
//   weight (branch 0) and the rest (branch 1);
// - a single byte value gives an internal node whose 0 branch is its leaf.
#include <orvane/compression/ShannonFanoCompression.h>

#include <cstdint>

#include "common/ByteOrder.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

ShannonFanoCompression::~ShannonFanoCompression() = default;

bool ShannonFanoCompression::IsType(CompressionType type) const
{
    return type == TypeShannonFano;
}

void ShannonFanoCompression::_CheckBuffer(std::uint32_t n)
{
    internal::reserveExactly(buffer, capacity, size, n);
}

bool ShannonFanoCompression::Compress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    const std::uint64_t scaled = (std::uint64_t{110} * len + 50) / 100 + 388;
    const std::uint64_t wanted = scaled > 8192 ? scaled : 8192;
    if (!internal::fitsCapacity(wanted))
        return false;
    _CheckBuffer(static_cast<std::uint32_t>(wanted));
    internal::storeLE32(buffer, len);
    size = 4 + static_cast<std::uint32_t>(SF_Compress(data, buffer + 4, len));
    return true;
}

bool ShannonFanoCompression::Decompress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    if (len < 4)
        return false;
    const std::uint32_t L = internal::loadLE32(data);
    if (L == 0) {
        size = 0;
        return false;
    }
    const std::uint8_t* payload = data + 4;
    const std::uint32_t payloadSize = len - 4;
    if (payloadSize == 0)
        return false;
    {
        // Refused before the result buffer is touched: a tree that does not
        // read, or too few bits left for one per byte.
        sf_treenode_struct nodes[kPoolSize];
        std::uint64_t treeBits = 0;
        const sf_treenode_struct* root = _SF_ReadTree(nodes, payload, payloadSize, &treeBits);
        if (root == nullptr)
            return false;
        if (root->symbol < 0 && std::uint64_t{payloadSize} * 8 - treeBits < L)
            return false;
    }
    _CheckBuffer(L);
    if (!SF_Uncompress(payload, buffer, payloadSize, L)) {
        size = 0;
        return false;
    }
    size = L;
    return true;
}

} // namespace Orvane::Data::Compression
