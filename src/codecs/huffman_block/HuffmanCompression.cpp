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
//
// The stored form in caller memory (internal/BlockCodec.h, at the end of
// this file) runs on the same encoder and decoder as the class.
#include <orvane/compression/HuffmanCompression.h>

#include <algorithm>
#include <cstring>

#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "HuffmanBlockCoder.h"
#include "common/ByteOrder.h"
#include "common/PrefixCode.h"
#include "common/ResultBuffer.h"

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

std::uint64_t HuffmanBlockEncoder::Encode(const std::uint8_t* data, std::uint32_t len, std::uint8_t* dst,
                                          std::uint64_t capacity)
{
    CountSymbols(data, len);
    const std::uint64_t codeBits = WriteTreeAndMeasure();
    const auto treeWhole = static_cast<std::size_t>(current - payloadStart);
    const std::uint64_t treeBits = std::uint64_t{treeWhole} * 8 + position;
    const std::uint64_t bytes = (treeBits + codeBits + 7) / 8;
    if (bytes > capacity)
        return 0;
    if (dst != payloadStart)
        std::memcpy(dst, payloadStart, treeWhole + (position != 0 ? 1 : 0));
    payloadStart = dst;
    current = dst + treeWhole;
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

bool HuffmanBlockDecoder::LeavesDistinct() const noexcept
{
    std::uint32_t seen[8] = {};
    for (std::uint32_t p = 0; p < poolUsed; ++p) {
        if (pool[p].symbol < 0)
            continue;
        const auto v = static_cast<std::uint32_t>(pool[p].symbol);
        if ((seen[v >> 5] >> (v & 31) & 1u) != 0)
            return false;
        seen[v >> 5] |= 1u << (v & 31);
    }
    return true;
}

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

// ------------------------------------------------------------ the stored form

namespace Orvane::Data::Compression::internal {
namespace {

// Compress reserves max((110 len + 50) / 100 + 388, 8192) bytes in a 32-bit
// capacity: the longest input it takes, and so the longest here.
constexpr std::uint64_t kMaxInput = longestReservedInput(388);

// Working memory besides the encoder or decoder object, all of it on the
// stack: the split code table of the encoder (its byte counts apart,
// countingStack), the decoding tables' build stacks and the engine's later
// lanes of the decoder.
constexpr std::uint64_t kEncodeStack = 7 * 1024;
constexpr std::uint64_t kDecodeStack = 8 * 1024 + PrefixCodeDecoder::kLaneStack;

// The payload of n bytes over k <= min(n, 256) values: a tree of 10k - 1
// bits and at most 8 code bits a byte (no more than the fixed 8-bit code).
std::uint64_t mostPayload(std::uint64_t n) noexcept
{
    return n + (10 * std::min<std::uint64_t>(n, 256) + 6) / 8;
}

std::uint64_t bound(std::uint64_t n) noexcept
{
    return 4 + mostPayload(n);
}

// From the length prefix: the encoder writes no block for an empty input, so
// L = 0 is refused; the payload holds a tree of 9 bits or more and a bit per
// byte at least, and no more than mostPayload(L).
orvane_result decodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit, std::uint64_t* size) noexcept
{
    if (n < 4)
        return ORVANE_ERROR_TRUNCATED;
    const std::uint32_t L = loadLE32(src);
    if (L == 0)
        return ORVANE_ERROR_CORRUPT;
    const std::uint64_t payload = n - 4;
    if (payload < (9 + std::uint64_t{L} + 7) / 8)
        return ORVANE_ERROR_TRUNCATED;
    if (payload > mostPayload(L))
        return ORVANE_ERROR_CORRUPT;
    if (L > limit)
        return ORVANE_ERROR_OVER_LIMIT;
    *size = L;
    return ORVANE_OK;
}

orvane_result compress(const std::uint8_t* src, std::size_t n, int, std::uint8_t* dst, std::size_t capacity,
                       std::size_t* written) noexcept
{
    // As the class: an empty input has no block.
    if (n == 0)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    if (capacity < 4)
        return ORVANE_ERROR_DST_TOO_SMALL;
    std::uint8_t tree[HuffmanBlockEncoder::kMaxTreeBytes];
    HuffmanBlockEncoder encoder(tree);
    const std::uint64_t payload = encoder.Encode(src, static_cast<std::uint32_t>(n), dst + 4, capacity - 4);
    if (payload == 0)
        return ORVANE_ERROR_DST_TOO_SMALL;
    storeLE32(dst, static_cast<std::uint32_t>(n));
    *written = static_cast<std::size_t>(4 + payload);
    return ORVANE_OK;
}

// The tree must be one the encoder writes (one leaf per value; a tree of
// pre-order bits has no absent branch), the payload must end with the byte
// that holds the last code bit, and the bits behind it are 0. A single leaf's
// codes, which the decoder does not read, are 0 bits.
orvane_result decompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t capacity,
                         std::size_t* written) noexcept
{
    std::uint64_t size = 0;
    const orvane_result checked = decodedSize(src, n, capacity, &size);
    if (checked != ORVANE_OK)
        return checked == ORVANE_ERROR_OVER_LIMIT ? ORVANE_ERROR_DST_TOO_SMALL : checked;
    const auto L = static_cast<std::uint32_t>(size);
    const auto payloadSize = static_cast<std::uint32_t>(n - 4);
    HuffmanBlockDecoder decoder(src + 4, payloadSize);
    const int root = decoder.ReadTree();
    if (root < 0 || !decoder.LeavesDistinct() || L > decoder.BitsLeft())
        return ORVANE_ERROR_CORRUPT;
    const std::uint64_t treeEnd = decoder.Position();
    if (decoder.Decode(dst, L) != L)
        return ORVANE_ERROR_CORRUPT;
    const std::uint64_t end = decoder.Position();
    const bool singleLeaf = decoder.LeafAtRoot();
    if (payloadSize != (end + 7) / 8 || !zeroFrom(src + 4, payloadSize, singleLeaf ? treeEnd : end))
        return ORVANE_ERROR_CORRUPT;
    *written = L;
    return ORVANE_OK;
}

std::uint64_t compressMemory(std::uint64_t n, int) noexcept
{
    return sizeof(HuffmanBlockEncoder) + HuffmanBlockEncoder::kMaxTreeBytes + kEncodeStack + countingStack(n);
}

std::uint64_t decompressMemory(std::uint64_t) noexcept
{
    return sizeof(HuffmanBlockDecoder) + kDecodeStack;
}

} // namespace

// maxInput: what Compress takes, 3,904,515,370 bytes (its reservation must
// fit 32 bits); bound: 4 + n + ceil((10 min(n, 256) - 1) / 8).
const BlockCodec kHuffmanCompressionCodec = {
    ORVANE_CODEC_HUFFMAN_BLOCK, "huffman-block", 0, 0, 0, kMaxInput, bound, decodedSize, compress, decompress,
    compressMemory, decompressMemory, nullptr, // checked by decoding
};

} // namespace Orvane::Data::Compression::internal
