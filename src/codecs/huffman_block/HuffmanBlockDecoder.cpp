// The Huffman block codec's (type 2) decoder: the tree read bit by bit, then
// the codes by the tree walk (DecodeSymbol) or through the prefix-code
// engine. The format: HuffmanCompression.cpp.
#include "HuffmanBlockDecoder.h"

#include <algorithm>
#include <cstring>

#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

// Turns a payload back into bytes in two stages that share one bit position. ReadTree must succeed
// first: it fills the node pool in pre-order and leaves the position at the first code bit. Decode
// goes on from there, either filling the output from a lone leaf or handing the pool's tree to the
// prefix-code engine, and then moves the position behind the last code. LeavesDistinct checks the
// finished pool without touching the position.
bool HuffmanBlockDecoder::LeavesDistinct() const noexcept
{
    std::uint32_t seen[8] = {};
    for (std::uint32_t p = 0; p < poolUsed; ++p) {
        if (pool[p].symbol < 0)
            continue;
        const auto v = static_cast<std::uint32_t>(pool[p].symbol);
        // One bit per byte value: 200 is bit 8 of word 6.
        if ((seen[v >> 5] >> (v & 31) & 1u) != 0)
            return false;
        seen[v >> 5] |= 1u << (v & 31);
    }
    return true;
}

HuffmanBlockDecoder::HuffmanBlockDecoder(const std::uint8_t* payload, std::uint32_t length) noexcept
    : stream(payload), bitPosition(0), totalBits(std::uint64_t{length} * 8), poolUsed(0)
{
    // ReadTree sets the symbol of leaves only, so an internal node is recognised by the -1 given
    // here.
    for (Node& node : pool)
        node = Node{-1, 0, 0};
}

int HuffmanBlockDecoder::ReadByte()
{
    if (totalBits - bitPosition < 8)
        return -1;
    const std::uint64_t at = bitPosition >> 3;
    const unsigned offset = static_cast<unsigned>(bitPosition & 7);
    unsigned pair = static_cast<unsigned>(stream[at]) << 8;
    // With an offset above 0, the 8 bits checked for reach into the next byte, so it exists; at
    // offset 0 it may not. Offset 3 takes 5 bits from the first byte and 3 from the second.
    if (offset != 0)
        pair |= stream[at + 1];
    bitPosition += 8;
    return static_cast<int>((pair >> (8 - offset)) & 0xFF);
}

int HuffmanBlockDecoder::ReadTree()
{
    // Pre-order nesting is bounded by the pool, so the recursion is at most 511 deep.
    if (poolUsed == kPoolSize)
        return -1;
    // The position is taken before the children are read, which puts the root at 0 and children
    // always above their parent.
    const std::uint32_t at = poolUsed++;
    const int bit = ReadBit();
    if (bit < 0)
        return -1;
    if (bit == 1) {
        const int value = ReadByte();
        if (value < 0)
            return -1;
        pool[at].symbol = value;
        return static_cast<int>(at);
    }
    const int left = ReadTree();
    if (left < 0)
        return -1;
    const int right = ReadTree();
    if (right < 0)
        return -1;
    pool[at].left = static_cast<std::uint16_t>(left);
    pool[at].right = static_cast<std::uint16_t>(right);
    return static_cast<int>(at);
}

void HuffmanBlockDecoder::BuildDecodingTable(std::uint32_t L)
{
    // Pool positions: an internal node's children are an internal node or a leaf.
    decodingTables.build(0, L, [this](std::uint32_t node, std::uint32_t bit) {
        const std::uint16_t child = bit != 0 ? pool[node].right : pool[node].left;
        if (pool[child].symbol >= 0)
            return internal::TreeBranch{internal::TreeBranch::Leaf, static_cast<std::uint16_t>(pool[child].symbol)};
        return internal::TreeBranch{internal::TreeBranch::Inner, child};
    });
}

std::uint32_t HuffmanBlockDecoder::DecodeSingleLeaf(std::uint8_t* out, std::uint32_t L)
{
    // Each byte uses up one bit, so the bits left also cap the output: 5 bits left and L = 8 give
    // 5 bytes.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(L, BitsLeft()));
    std::memset(out, pool[0].symbol, n);
    bitPosition += n;
    return n;
}

std::uint32_t HuffmanBlockDecoder::Decode(std::uint8_t* out, std::uint32_t L)
{
    if (L == 0)
        return 0;
    if (pool[0].symbol >= 0)
        return DecodeSingleLeaf(out, L);
    BuildDecodingTable(L);
    const auto decoded =
        decodingTables.decode(stream, static_cast<std::uint32_t>(totalBits / 8), bitPosition, out, L);
    bitPosition = decoded.endPosition;
    return decoded.produced;
}

} // namespace Orvane::Data::Compression
