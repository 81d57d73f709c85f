// The Huffman coder's (type 1) decoding steps: reading the table and the
// tree it gives, and the payload, one bit at a time (ReadBit, DecodeSymbol)
// or through the prefix-code engine. The format: HuffmanCoder.h.
#include "HuffmanCoder.h"

#include <cstring>

#include "common/ByteOrder.h"
#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

int HuffmanCoder::ReadBit()
{
    if (bitCounter == 0) {
        ++inputPosition;
        bitCounter = 8;
    }
    if (inputPosition >= inputEnd)
        return -1;
    --bitCounter;
    return (*inputPosition >> bitCounter) & 1;
}

int HuffmanCoder::DecodeSymbol()
{
    // Child indices are always higher than their parent's, so the walk ends.
    const HuffmanNode* node = &internalNodes[0];
    for (;;) {
        const int bit = ReadBit();
        if (bit < 0)
            return -1;
        if (bit != 0) {
            if (node->right == nullptr)
                return node->rightSymbol;
            node = node->right;
        } else {
            if (node->left == nullptr)
                return node->leftSymbol;
            node = node->left;
        }
    }
}

const std::uint8_t* HuffmanCoder::ReadTable(const std::uint8_t* stream)
{
    ClearTree();
    symbolCount = internal::loadLE32(stream + 4);
    length = internal::loadLE32(stream + 8);
    const std::uint8_t* table = stream + kHeaderSize;
    for (std::uint32_t k = 0; k < symbolCount; ++k, table += kEntrySize) {
        workList[k].count = internal::loadLE32(table);
        workList[k].leftSymbol = table[4];
    }
    BuildTree();
    inputPosition = table;
    bitCounter = 8;
    return table;
}

void HuffmanCoder::BuildDecodingTable()
{
    // Internal node i's children: a higher internal node, or a leaf beside the pointer.
    decodingTables.build(0, length, [this](std::uint32_t node, std::uint32_t bit) {
        const HuffmanNode& n = internalNodes[node];
        const HuffmanNode* child = bit != 0 ? n.right : n.left;
        if (child == nullptr)
            return internal::TreeBranch{internal::TreeBranch::Leaf,
                                        static_cast<std::uint16_t>(bit != 0 ? n.rightSymbol : n.leftSymbol)};
        return internal::TreeBranch{internal::TreeBranch::Inner,
                                    static_cast<std::uint16_t>(child - internalNodes)};
    });
}

bool HuffmanCoder::Decode(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* stream,
                          std::uint32_t streamLength, std::uint64_t* endBit)
{
    *outLength = 0;
    const std::uint8_t* payload = ReadTable(stream);
    inputEnd = stream + streamLength;
    std::uint64_t end = 0;
    if (length == 0) {
        // Nothing to write: out may be null.
    } else if (symbolCount == 1) {
        std::memset(out, workList[0].leftSymbol, length);
        end = length;
    } else {
        BuildDecodingTable();
        const auto decoded =
            decodingTables.decode(payload, static_cast<std::uint32_t>(inputEnd - payload), 0, out, length);
        if (decoded.produced != length)
            return false;
        end = decoded.endPosition;
    }
    if (endBit != nullptr)
        *endBit = end;
    *outLength = length;
    return true;
}

} // namespace Orvane::Data::Compression
