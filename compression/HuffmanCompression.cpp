// Huffman block (type 2): the 4-byte little-endian length L, then one bit
// stream, each byte filled from bit 7 down:
//
//   the tree in pre-order from the root: an internal node is a 0 bit followed
//     by its left and right subtrees, a leaf a 1 bit and its byte value in 8
//     bits (10n - 1 bits for n >= 2 values, 9 for one);
//   the codes of the L bytes, root branch first, 0 left and 1 right; with a
//     single leaf every byte's code is one 0 bit;
//   fill bits 0 up to the end of the byte holding the last code bit.
//
// The tree: leaves for the present byte values in rising order at pool
// positions 0..n-1; each of the n - 1 merges scans the pool for the two live
// nodes of smallest weight, the higher position first among equals, and makes
// a node (left = the first, right = the second) at the next position. The last
// node made is the root.
//
// Speed: WriteBits and ReadBit move one bit at a time, as the format reads.
// Compress and Decompress write and read the tree with them (at most 2559
// bits) and hand the codes to the prefix-code engine (internal/PrefixCode.h),
// which writes whole codes a word at a time and reads up to four codes per
// table lookup, with the same bits; the tests and fuzzers hold it to the
// bit-at-a-time steps.
#include "HuffmanCompression.h"

#include <algorithm>
#include <cstring>

#include "internal/ByteHistogram.h"
#include "internal/HuffmanBlockCoder.h"
#include "internal/ByteOrder.h"
#include "internal/PrefixCode.h"
#include "internal/ResultBuffer.h"

namespace Orvane::Data::Compression {

// ----------------------------------------------------------------- the encoder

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
            if (first == kNone || weight <= pool[first].weight) {
                second = first;
                first = p;
            } else if (second == kNone || weight <= pool[second].weight) {
                second = p;
            }
        }
        // n live nodes before the merge, n >= 2: both were found.
        pool[poolUsed++] = Node{pool[first].weight + pool[second].weight, -1, &pool[first], &pool[second]};
        pool[first].weight = 0;
        pool[second].weight = 0;
    }
    return &pool[poolUsed - 1];
}

void HuffmanBlockEncoder::WriteBits(std::uint64_t value, std::uint32_t count)
{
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

std::uint32_t HuffmanBlockEncoder::Encode(const std::uint8_t* data, std::uint32_t len)
{
    CountSymbols(data, len);
    const std::uint64_t codeBits = WriteTreeAndMeasure();
    const std::uint64_t treeBits = static_cast<std::uint64_t>(current - payloadStart) * 8 + position;
    const auto bytes = static_cast<std::uint32_t>((treeBits + codeBits + 7) / 8);
    std::uint8_t* end = payloadStart + bytes;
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

// ----------------------------------------------------------------- the decoder

HuffmanBlockDecoder::HuffmanBlockDecoder(const std::uint8_t* payload, std::uint32_t length) noexcept
    : stream(payload), bitPosition(0), totalBits(std::uint64_t{length} * 8), poolUsed(0)
{
    for (Node& node : pool)
        node = Node{-1, 0, 0};
}

int HuffmanBlockDecoder::ReadBit()
{
    if (bitPosition >= totalBits)
        return -1;
    const int bit = (stream[bitPosition >> 3] >> (7 - (bitPosition & 7))) & 1;
    ++bitPosition;
    return bit;
}

int HuffmanBlockDecoder::ReadByte()
{
    if (totalBits - bitPosition < 8)
        return -1;
    const std::uint64_t at = bitPosition >> 3;
    const unsigned offset = static_cast<unsigned>(bitPosition & 7);
    unsigned pair = static_cast<unsigned>(stream[at]) << 8;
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

int HuffmanBlockDecoder::DecodeSymbol()
{
    std::uint32_t node = 0;
    while (pool[node].symbol < 0) {
        const int bit = ReadBit();
        if (bit < 0)
            return -1;
        node = bit != 0 ? pool[node].right : pool[node].left;
    }
    return pool[node].symbol;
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

// ------------------------------------------------------------------ the codec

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
    HuffmanBlockEncoder encoder(buffer + 4);
    size = encoder.Encode(data, len) + 4;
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
