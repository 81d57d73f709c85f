// The Huffman block codec's (type 2) encoder: counting, the tree (built by
// the pool scan, written bit by bit in pre-order) and the codes through the
// prefix-code engine. The format: HuffmanCompression.cpp.
#include "HuffmanBlockEncoder.h"

#include <algorithm>
#include <cstring>

#include "common/ByteHistogram.h"
#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

// Encodes a block by counting its bytes, merging the counts into a tree, and writing that tree in
// pre-order to the constructor's buffer. Writing the tree also gives each symbol its code and
// length, from which the exact payload size follows before any code is written. Only when that
// size fits is the tree copied to the destination, where the codes continue in the tree's last,
// partly filled byte. The write pointer and bit position carry this state between the steps, so an
// object serves one Encode call.
HuffmanBlockEncoder::HuffmanBlockEncoder(std::uint8_t* payload) noexcept
    : symbols{}, nodeCount(0), poolUsed(0), payloadStart(payload), current(payload), position(0)
{
    for (Node& node : pool)
        node = Node{0, -1, nullptr, nullptr};
}

void HuffmanBlockEncoder::CountSymbols(const std::uint8_t* data, std::uint32_t len)
{
    const internal::ByteCounts counts = internal::countBytes(data, len);
    for (std::uint32_t v = 0; v < 256; ++v) {
        symbols[v].value = v;
        symbols[v].count = counts[v];
    }
}

HuffmanBlockEncoder::Node* HuffmanBlockEncoder::BuildTree()
{
    std::uint32_t n = 0;
    for (std::uint32_t v = 0; v < 256; ++v)
        if (symbols[v].count != 0)
            pool[n++] = Node{symbols[v].count, static_cast<std::int32_t>(v), nullptr, nullptr};
    // The leaves fill positions 0 to n - 1 in rising byte value, and merged nodes follow. The n -
    // 1 merges bring the pool to 2n - 1 nodes, 511 at most.
    nodeCount = n;
    poolUsed = n;
    if (n == 0)
        return nullptr;
    for (std::uint32_t merge = 1; merge < n; ++merge) {
        // One pass in pool order: the smallest weight first, the higher position among equals.
        constexpr std::uint32_t kNone = kPoolSize;
        std::uint32_t first = kNone;
        std::uint32_t second = kNone;
        for (std::uint32_t p = 0; p < poolUsed; ++p) {
            const std::uint32_t weight = pool[p].weight;
            if (weight == 0)
                continue;
            // The <= lets a later node win a tie, and the pairing decides the codes. Three leaves
            // of weight 1 at positions 0, 1 and 2 give first = 2 and second = 1; position 0 waits
            // for the next merge.
            if (first == kNone || weight <= pool[first].weight) {
                second = first;
                first = p;
            } else if (second == kNone || weight <= pool[second].weight) {
                second = p;
            }
        }
        // n live nodes before the merge, n >= 2: both were found.
        pool[poolUsed++] = Node{pool[first].weight + pool[second].weight, -1, &pool[first], &pool[second]};
        // Weight 0 takes a node out of later scans; the node itself must stay in place, because
        // its parent points to it.
        pool[first].weight = 0;
        pool[second].weight = 0;
    }
    return &pool[poolUsed - 1];
}

void HuffmanBlockEncoder::WriteBits(std::uint64_t value, std::uint32_t count)
{
    // Highest bit first, so a code's root branch leads in the stream.
    for (std::uint32_t i = count; i-- > 0;) {
        if (position == 0)
            *current = 0; // a new byte: the bits after the last one written stay 0
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> position);
        *current = static_cast<std::uint8_t>((*current & ~mask) | (((value >> i) & 1u) != 0 ? mask : 0));
        position = (position + 1) & 7;
        if (position == 0)
            ++current;
    }
}

void HuffmanBlockEncoder::WriteTree(const Node* node, std::uint64_t code, std::uint32_t depth)
{
    if (node->symbol >= 0) {
        WriteBits(1, 1);
        WriteBits(static_cast<std::uint32_t>(node->symbol), 8);
        // The path becomes the code: right, then left from the root gives 1, then 2 * 1 + 0 = 2,
        // the bits 10 with length 2.
        symbols[node->symbol].code = code;
        symbols[node->symbol].length = depth;
        return;
    }
    WriteBits(0, 1);
    WriteTree(node->left, 2 * code, depth + 1);
    WriteTree(node->right, 2 * code + 1, depth + 1);
}

std::uint64_t HuffmanBlockEncoder::WriteTreeAndMeasure()
{
    const Node* root = BuildTree();
    if (root == nullptr)
        return 0;
    // A lone leaf sits at depth 0, which would give it a code of no bits; starting at 1 makes it
    // cost one bit per byte.
    WriteTree(root, 0, nodeCount == 1 ? 1 : 0);
    std::uint64_t codeBits = 0;
    for (const Symbol& s : symbols)
        codeBits += std::uint64_t{s.count} * s.length;
    return codeBits;
}

std::uint32_t HuffmanBlockEncoder::WrittenLength() const noexcept
{
    return static_cast<std::uint32_t>(current - payloadStart) + (position != 0 ? 1 : 0);
}

std::uint64_t HuffmanBlockEncoder::Encode(const std::uint8_t* data, std::uint32_t len, std::uint8_t* dst,
                                          std::uint64_t capacity)
{
    CountSymbols(data, len);
    const std::uint64_t codeBits = WriteTreeAndMeasure();
    const auto treeWhole = static_cast<std::size_t>(current - payloadStart);
    const std::uint64_t treeBits = std::uint64_t{treeWhole} * 8 + position;
    // Rounded up to whole bytes. One value occurring three times takes 9 tree bits and 3 code
    // bits: (12 + 7) / 8 = 2 bytes.
    const std::uint64_t bytes = (treeBits + codeBits + 7) / 8;
    if (bytes > capacity)
        return 0;
    // The partly filled byte is copied too, since it holds the tree's last bits and the first
    // codes share it.
    if (dst != payloadStart)
        std::memcpy(dst, payloadStart, treeWhole + (position != 0 ? 1 : 0));
    payloadStart = dst;
    current = dst + treeWhole;
    std::uint8_t* end = payloadStart + bytes;
    // The first byte holding no tree bits; clearing from current instead would wipe the end of the
    // tree.
    std::uint8_t* next = current + (position != 0 ? 1 : 0);
    if (nodeCount == 1) {
        // Every code is one 0 bit; the started byte's free bits are 0 already.
        std::memset(next, 0, static_cast<std::size_t>(end - next));
        return bytes;
    }
    std::uint64_t entries[256] = {};
    std::uint32_t longest = 0;
    for (std::uint32_t v = 0; v < 256; ++v)
        if (symbols[v].count != 0) {
            entries[v] = internal::prefixCodeEntry(symbols[v].code, symbols[v].length);
            longest = std::max(longest, symbols[v].length);
        }
    internal::writePrefixCodes(current, position, end, data, len, entries, longest);
    return bytes;
}

} // namespace Orvane::Data::Compression
