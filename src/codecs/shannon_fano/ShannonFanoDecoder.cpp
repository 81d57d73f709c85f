// The Shannon-Fano decoder: the tree read back into the node pool, and the
// codes behind it.
//
// Where the time goes
// - The tree is read with the single-bit steps (_SF_ReadBit, _SF_Read8Bits):
//   a few hundred bits.
// - The codes go through the prefix-code engine (common/PrefixCode.h): up
//   to four codes per table lookup, with the same bits as the single-bit
//   steps, absent branches included.
#include <orvane/compression/ShannonFanoCompression.h>

#include <algorithm>
#include <cstdint>

#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

// Bits are taken from the most significant end of each byte. The overrun flag starts clear and
// nothing in the read steps clears it again, so a caller may do many reads and test it once.
void ShannonFanoCompression::_SF_InitBitstream(sf_bitstream_t* stream, const std::uint8_t* buf,
                                               std::uint32_t bytes)
{
    // A reading cursor never writes through its pointer.
    stream->cursor = const_cast<std::uint8_t*>(buf);
    stream->bit_offset = 0;
    stream->end = buf + bytes;
    stream->overrun = false;
}

std::uint32_t ShannonFanoCompression::_SF_ReadBit(sf_bitstream_t* stream)
{
    // A null end turns the bounds check off. Past the end the cursor stays put and the bit reads
    // as 0.
    if (stream->end != nullptr && stream->cursor >= stream->end) {
        stream->overrun = true;
        return 0;
    }
    const std::uint32_t bit = (std::uint32_t{*stream->cursor} >> (7 - stream->bit_offset)) & 1u;
    stream->bit_offset = (stream->bit_offset + 1) & 7;
    if (stream->bit_offset == 0)
        ++stream->cursor;
    return bit;
}

std::uint32_t ShannonFanoCompression::_SF_Read8Bits(sf_bitstream_t* stream)
{
    // Off a byte boundary the eight bits straddle two bytes, so both must be there. At offset 3,
    // bytes 0x1A 0xC0 give 0xD0 | 0x06 = 0xD6; the offset itself does not change.
    const std::ptrdiff_t needed = stream->bit_offset == 0 ? 1 : 2;
    if (stream->end != nullptr && stream->end - stream->cursor < needed) {
        stream->overrun = true;
        return 0;
    }
    std::uint32_t value = static_cast<std::uint32_t>(stream->cursor[0]) << stream->bit_offset;
    if (stream->bit_offset != 0)
        value |= static_cast<std::uint32_t>(stream->cursor[1]) >> (8 - stream->bit_offset);
    ++stream->cursor;
    return value & 0xFF;
}

// Reads the tree in preorder: a 1 bit and eight symbol bits make a leaf; a 0 bit makes an inner
// node, followed by a presence bit and, if that is 1, a subtree for the 0 branch, then the same
// for the 1 branch. An input of only 0x41 has the tree 0, 1, 1 01000001, 0: 12 bits and two nodes.
ShannonFanoCompression::sf_treenode_struct*
ShannonFanoCompression::_SF_RecoverTree(sf_treenode_struct* nodes, sf_bitstream_t* stream,
                                        std::uint32_t* nodenum)
{
    // Each call claims one node, so this limit also bounds the recursion depth on malformed input.
    if (*nodenum >= kPoolSize)
        return nullptr;
    sf_treenode_struct* node = &nodes[(*nodenum)++];
    node->zero_child = nullptr;
    node->one_child = nullptr;
    // Leaves hold 0 to 255, so the sign alone tells an inner node from a leaf.
    node->symbol = -1;
    if (_SF_ReadBit(stream) != 0) {
        node->symbol = static_cast<std::int32_t>(_SF_Read8Bits(stream));
    } else {
        if (_SF_ReadBit(stream) != 0 && (node->zero_child = _SF_RecoverTree(nodes, stream, nodenum)) == nullptr)
            return nullptr;
        if (_SF_ReadBit(stream) != 0 && (node->one_child = _SF_RecoverTree(nodes, stream, nodenum)) == nullptr)
            return nullptr;
    }
    // Reads past the end give zeros, which can pass for a childless inner node or a leaf of symbol
    // 0; the flag is what rejects a tree cut short.
    return stream->overrun ? nullptr : node;
}

ShannonFanoCompression::sf_treenode_struct*
ShannonFanoCompression::_SF_ReadTree(sf_treenode_struct* nodes, const std::uint8_t* in, std::uint32_t in_size,
                                     std::uint64_t* tree_bits, std::uint32_t* node_count)
{
    sf_bitstream_t stream;
    _SF_InitBitstream(&stream, in, in_size);
    std::uint32_t nodenum = 0;
    // The root is the first node claimed, nodes[0]. The bit position and node count are stored
    // even when the result is null.
    sf_treenode_struct* root = _SF_RecoverTree(nodes, &stream, &nodenum);
    *tree_bits = static_cast<std::uint64_t>(stream.cursor - in) * 8 + stream.bit_offset;
    if (node_count != nullptr)
        *node_count = nodenum;
    return root;
}

bool ShannonFanoCompression::SF_Uncompress(const std::uint8_t* in, std::uint8_t* out, std::uint32_t in_size,
                                           std::uint32_t out_size)
{
    if (in_size == 0)
        return out_size == 0;
    sf_treenode_struct nodes[kPoolSize];
    std::uint64_t treeBits = 0;
    const sf_treenode_struct* root = _SF_ReadTree(nodes, in, in_size, &treeBits);
    if (root == nullptr)
        return false;
    // A root that is itself a leaf has a code of no bits, so the output is filled without reading
    // further.
    if (root->symbol >= 0) {
        _SF_DecodeLoneLeaf(root, out, out_size);
        return true;
    }
    return _SF_DecodeCodes(nodes, root, in, in_size, treeBits, out, out_size);
}

void ShannonFanoCompression::_SF_DecodeLoneLeaf(const sf_treenode_struct* leaf, std::uint8_t* out,
                                                std::uint32_t out_size)
{
    std::fill(out, out + out_size, static_cast<std::uint8_t>(leaf->symbol));
}

bool ShannonFanoCompression::_SF_DecodeCodes(const sf_treenode_struct* nodes, const sf_treenode_struct* root,
                                             const std::uint8_t* in, std::uint32_t in_size, std::uint64_t tree_bits,
                                             std::uint8_t* out, std::uint32_t out_size, std::uint64_t* end_bit)
{
    // The pool's nodes by position; a null branch is an absent one.
    internal::PrefixCodeDecoder tables;
    // The engine names nodes by pool index: an Inner result carries the child's index, a Leaf
    // result its byte value.
    tables.build(static_cast<std::uint32_t>(root - nodes), out_size, [nodes](std::uint32_t at, std::uint32_t bit) {
        const sf_treenode_struct* child = bit != 0 ? nodes[at].one_child : nodes[at].zero_child;
        if (child == nullptr)
            return internal::TreeBranch{internal::TreeBranch::Absent, 0};
        if (child->symbol >= 0)
            return internal::TreeBranch{internal::TreeBranch::Leaf, static_cast<std::uint16_t>(child->symbol)};
        return internal::TreeBranch{internal::TreeBranch::Inner, static_cast<std::uint16_t>(child - nodes)};
    });
    // Codes start at the very next bit after the tree, with no byte alignment: after a 12-bit
    // tree, at bit 4 of the second byte.
    const auto decoded = tables.decode(in, in_size, tree_bits, out, out_size);
    if (end_bit != nullptr)
        *end_bit = decoded.endPosition;
    // Only the output count is judged here; a caller that cares where the codes end compares
    // end_bit with the payload size itself.
    return decoded.produced == out_size;
}

} // namespace Orvane::Data::Compression
