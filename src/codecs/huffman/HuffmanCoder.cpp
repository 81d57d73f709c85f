// What both directions of the Huffman coder (type 1) share: the coder's
// state, the tree built from the work list and the codes read off it. The
// format: HuffmanCoder.h.
#include "HuffmanCoder.h"

#include <algorithm>
#include <iterator>

#include "HuffmanWorkListOrder.h"

namespace Orvane::Data::Compression {

HuffmanCoder::HuffmanCoder() noexcept
    : workList{}, internalNodes{}, codes{}, inputPosition(nullptr), inputEnd(nullptr),
      outputPosition(nullptr), streamStart(nullptr), length(0), symbolCount(0), bitCounter(8)
{
}

std::uint64_t HuffmanCoder::MaxStreamLength(std::uint32_t len) noexcept
{
    return std::uint64_t{len} + kHeaderSize + kEntrySize * 256 + 1;
}

std::uint64_t HuffmanCoder::StreamBound(std::uint64_t len) noexcept
{
    return len + kHeaderSize + kEntrySize * std::min<std::uint64_t>(len, 256) + 1;
}

void HuffmanCoder::ClearTree() noexcept
{
    std::fill(std::begin(workList), std::end(workList), HuffmanNode{});
    std::fill(std::begin(internalNodes), std::end(internalNodes), HuffmanNode{});
}

void HuffmanCoder::BuildTree()
{
    const std::uint32_t n = symbolCount;
    if (n < 2)
        return;
    for (std::uint32_t i = n - 2;; --i) {
        HuffmanNode& node = internalNodes[i];
        HuffmanNode& first = workList[i];
        HuffmanNode& second = workList[i + 1];
        if (first.parent != nullptr) {
            node.left = first.parent;
            first.parent->parent = &node;
        } else {
            node.leftSymbol = first.leftSymbol;
        }
        if (second.parent != nullptr) {
            node.right = second.parent;
            second.parent->parent = &node;
        } else {
            node.rightSymbol = second.leftSymbol;
        }
        if (i == 0)
            break;
        // Sums of a malformed table may wrap; they stay well defined.
        first.count = first.count + second.count;
        first.parent = &node;
        second.count = 0;
        SortByFallingCount(workList, i + 1);
    }
}

void HuffmanCoder::BuildCodes()
{
    const std::uint32_t n = symbolCount;
    if (n == 1) {
        codes[workList[0].leftSymbol] = HuffmanCode{1, 0};
        return;
    }
    if (n == 0)
        return;
    for (std::uint32_t k = n - 1; k-- > 0;) {
        for (int side = 0; side < 2; ++side) {
            const HuffmanNode* leaf = side == 0 ? internalNodes[k].left : internalNodes[k].right;
            if (leaf != nullptr)
                continue;
            HuffmanCode code{1, static_cast<std::uint64_t>(side)};
            for (const HuffmanNode* node = &internalNodes[k]; node->parent != nullptr; node = node->parent) {
                // A code d bits long needs a total count of Fibonacci(d + 2) or
                // more, so an input below 2^32 bytes gives at most 45 bits.
                if (node->parent->right == node && code.length < 64)
                    code.word |= std::uint64_t{1} << code.length;
                ++code.length;
            }
            codes[side == 0 ? internalNodes[k].leftSymbol : internalNodes[k].rightSymbol] = code;
        }
    }
}

} // namespace Orvane::Data::Compression
