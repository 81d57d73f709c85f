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
// Speed: WriteBits and ReadBit move one bit at a time and make up the reference
// EncodeBitwise and DecodeBitwise. Compress and Decompress write the tree with
// them (at most 2559 bits) and then handle the codes faster with the same
// result: the encoder ORs whole codes into a 64-bit accumulator and stores
// eight bytes at a time; the decoder looks up the next 12 bits in a table that
// yields up to three whole codes, going on from the table's node for longer
// ones four bits per lookup (DeepCodeSteps.h). Near the ends of the buffers
// both go back to single bits, so no load or store leaves them.
#include "HuffmanCompression.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "internal/ByteHistogram.h"
#include "internal/HuffmanBlockCoder.h"
#include "internal/ByteOrder.h"
#include "internal/MsbBitStream.h"
#include "internal/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

// Decoding-table entry: bits 0-5 the bits its codes take, 6-7 the number of
// whole codes (1 to 3) in the table's bits, 8-31 their symbols in order. A
// count of 0 marks a longer code: bits 8-16 then hold the step row of the
// node reached after the table's bits. The length sits at the bottom so that
// the shift by it needs no masking.
constexpr std::uint32_t kLeafFlag = 0x8000;
constexpr std::uint32_t kLongCode = 0x8000; // in firstCodes: no code ends within the table's bits

// The tree's branches as the step rows of long codes see them.
inline auto branchesOf(const std::uint16_t (&children)[HuffmanBlockDecoder::kPoolSize][2]) noexcept
{
    return [&children](std::uint32_t node, std::uint32_t bit) {
        const std::uint32_t child = children[node][bit];
        if (child & kLeafFlag)
            return internal::TreeBranch{internal::TreeBranch::Leaf, static_cast<std::uint16_t>(child & 0xFF)};
        return internal::TreeBranch{internal::TreeBranch::Inner, static_cast<std::uint16_t>(child)};
    };
}

inline void storeThreeSymbols(std::uint8_t* out, std::uint32_t entry) noexcept
{
    // Three symbols and one byte of slack, overwritten by the next store.
    const std::uint32_t symbols = entry >> 8;
    std::memcpy(out, &symbols, 4);
}

// Writes the codes of len bytes behind a started byte (`bits` of *o used).
// Each entry is a code shifted to the top of 64 bits with its length in the
// low 6 bits (codes of an input below 2^32 bytes are at most 45 bits). Four
// codes go into the accumulator between two 8-byte stores when they take 56
// bits or fewer together, as all but the rarest groups do; otherwise each is
// stored on its own. `end` is one past the payload's last byte.
void writeBlockCodes(std::uint8_t* o, unsigned bits, std::uint8_t* end, const std::uint8_t* data,
                     std::uint32_t len, const std::uint64_t* entries)
{
    constexpr std::uint64_t kCodeBits = ~std::uint64_t{63};
    std::uint64_t acc = bits != 0 ? std::uint64_t{*o} << 56 : 0;
    std::uint32_t i = 0;
    const auto flush = [&] {
        internal::storeBE64(o, acc);
        o += bits >> 3;
        acc <<= bits & ~7u;
        bits &= 7;
    };
    // Four single stores advance at most 28 bytes and write 8 from there.
    while (end - o >= 36 && len - i >= 4) {
        const std::uint64_t e0 = entries[data[i]], e1 = entries[data[i + 1]];
        const std::uint64_t e2 = entries[data[i + 2]], e3 = entries[data[i + 3]];
        i += 4;
        if ((e0 & 63) + (e1 & 63) + (e2 & 63) + (e3 & 63) <= 56) {
            acc |= (e0 & kCodeBits) >> bits;
            bits += e0 & 63;
            acc |= (e1 & kCodeBits) >> bits;
            bits += e1 & 63;
            acc |= (e2 & kCodeBits) >> bits;
            bits += e2 & 63;
            acc |= (e3 & kCodeBits) >> bits;
            bits += e3 & 63;
            flush();
        } else {
            for (const std::uint64_t e : {e0, e1, e2, e3}) {
                acc |= (e & kCodeBits) >> bits;
                bits += e & 63;
                flush();
            }
        }
    }
    for (; i < len; ++i) {
        const std::uint64_t e = entries[data[i]];
        acc |= (e & kCodeBits) >> bits;
        bits += e & 63;
        while (bits >= 8) {
            *o++ = static_cast<std::uint8_t>(acc >> 56);
            acc <<= 8;
            bits -= 8;
        }
    }
    if (bits != 0)
        *o = static_cast<std::uint8_t>(acc >> 56);
}

} // namespace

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
    for (std::uint32_t v = 0; v < 256; ++v)
        if (symbols[v].count != 0)
            entries[v] = symbols[v].code << (64 - symbols[v].length) | symbols[v].length;
    writeBlockCodes(current, position, end, data, len, entries);
    return bytes;
}

std::uint32_t HuffmanBlockEncoder::EncodeBitwise(const std::uint8_t* data, std::uint32_t len)
{
    CountSymbols(data, len);
    WriteTreeAndMeasure();
    for (std::uint32_t i = 0; i < len; ++i)
        WriteBits(symbols[data[i]].code, symbols[data[i]].length);
    return WrittenLength();
}

// ----------------------------------------------------------------- the decoder

HuffmanBlockDecoder::HuffmanBlockDecoder(const std::uint8_t* payload, std::uint32_t length) noexcept
    : stream(payload), bitPosition(0), totalBits(std::uint64_t{length} * 8), poolUsed(0), deepest(0),
      children{}, decodingTable{}, firstCodes{}, tableBits(0)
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
    return ReadSubtree(0);
}

int HuffmanBlockDecoder::ReadSubtree(std::uint32_t depth)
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
        deepest = std::max(deepest, depth);
        return static_cast<int>(at);
    }
    const int left = ReadSubtree(depth + 1);
    if (left < 0)
        return -1;
    const int right = ReadSubtree(depth + 1);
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

void HuffmanBlockDecoder::BuildDecodingTable()
{
    for (std::uint32_t i = 0; i < poolUsed; ++i) {
        if (pool[i].symbol >= 0)
            continue;
        for (std::uint32_t side = 0; side < 2; ++side) {
            const std::uint16_t child = side == 0 ? pool[i].left : pool[i].right;
            children[i][side] = static_cast<std::uint16_t>(
                pool[child].symbol >= 0 ? kLeafFlag | static_cast<std::uint32_t>(pool[child].symbol) : child);
        }
    }
    const std::uint32_t bits = std::min(kTableBits, deepest);
    tableBits = bits;
    deepSteps.clear();
    const auto branchOf = branchesOf(children);

    // Depth-first over the first `bits` levels: leaves fill their range of
    // prefixes, internal nodes at the last level mark a longer code.
    struct Pending {
        std::uint32_t node, code, depth;
    };
    Pending stack[2 * kTableBits + 2];
    std::uint32_t top = 0;
    stack[top++] = {0, 0, 0};
    while (top > 0) {
        const Pending p = stack[--top];
        for (std::uint32_t side = 0; side < 2; ++side) {
            const std::uint32_t child = children[p.node][side];
            const std::uint32_t code = p.code * 2 + side;
            const std::uint32_t d = p.depth + 1;
            if (child & kLeafFlag) {
                const std::uint32_t first = code << (bits - d);
                std::fill(firstCodes + first, firstCodes + first + (1u << (bits - d)),
                          static_cast<std::uint16_t>((child & 0xFF) | d << 8));
            } else if (d == bits) {
                firstCodes[code] = static_cast<std::uint16_t>(kLongCode | deepSteps.addRows(child, branchOf));
            } else {
                stack[top++] = {child, code, d};
            }
        }
    }
    // Each entry: as many whole codes (up to three) as its bits hold.
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::uint32_t prefix = 0; prefix <= mask; ++prefix) {
        const std::uint32_t first = firstCodes[prefix];
        if (first & kLongCode) {
            decodingTable[prefix] = bits | (first & 0x1FF) << 8;
            continue;
        }
        std::uint32_t taken = first >> 8;
        std::uint32_t symbols = first & 0xFF;
        std::uint32_t count = 1;
        while (count < 3 && taken < bits) {
            const std::uint32_t next = firstCodes[(prefix << taken) & mask];
            if ((next & kLongCode) || taken + (next >> 8) > bits)
                break;
            symbols |= (next & 0xFF) << (8 * count);
            taken += next >> 8;
            ++count;
        }
        decodingTable[prefix] = taken | count << 6 | symbols << 8;
    }
}

std::uint32_t HuffmanBlockDecoder::Decode(std::uint8_t* out, std::uint32_t L)
{
    if (L == 0)
        return 0;
    if (pool[0].symbol >= 0) {
        // A single leaf: no bit is read, but each byte's 0 bit must be there.
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(L, BitsLeft()));
        std::memset(out, pool[0].symbol, n);
        bitPosition += n;
        return n;
    }
    BuildDecodingTable();
    const std::uint64_t payloadBytes = totalBits / 8;
    const std::uint32_t bits = tableBits;
    const unsigned shift = 64 - bits;
    const std::uint32_t* table = decodingTable;
    std::uint64_t bitPos = bitPosition;
    std::uint32_t o = 0;

    const auto streamBytes = static_cast<std::uint32_t>(payloadBytes);
    const auto branchOf = branchesOf(children);
    auto peekAt = [this, streamBytes](std::uint64_t at) {
        return internal::BitReader(stream, streamBytes, at).peek();
    };

    // Each round loads 57 or more bits and resolves up to four table entries
    // (at most 48 bits, 12 bytes of output) or one longer code.
    while (L - o >= 16 && (bitPos >> 3) + 8 <= payloadBytes) {
        std::uint64_t w = internal::loadBE64(stream + (bitPos >> 3)) << (bitPos & 7);
        std::uint32_t e = table[w >> shift];
        if ((e & 0xC0) == 0) [[unlikely]] {
            // A longer code, on from the table's node with the bits left in w.
            const auto end =
                deepSteps.walk((e >> 8) & 0x1FF, w << bits, 57 - bits, bitPos + bits, branchOf, peekAt);
            bitPos += bits + end.length;
            if (bitPos > totalBits)
                return o;
            out[o++] = end.symbol;
            continue;
        }
        for (int step = 0;;) {
            storeThreeSymbols(out + o, e);
            o += (e >> 6) & 3;
            w <<= e & 63;
            bitPos += e & 63;
            if (++step == 4)
                break;
            e = table[w >> shift];
            if ((e & 0xC0) == 0)
                break;
        }
    }
    bitPosition = bitPos;
    while (o < L) {
        const int s = DecodeSymbol();
        if (s < 0)
            break;
        out[o++] = static_cast<std::uint8_t>(s);
    }
    return o;
}

std::uint32_t HuffmanBlockDecoder::DecodeBitwise(std::uint8_t* out, std::uint32_t L)
{
    if (L == 0)
        return 0;
    if (pool[0].symbol >= 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(L, BitsLeft()));
        std::memset(out, pool[0].symbol, n);
        bitPosition += n;
        return n;
    }
    std::uint32_t o = 0;
    for (; o < L; ++o) {
        const int s = DecodeSymbol();
        if (s < 0)
            break;
        out[o] = static_cast<std::uint8_t>(s);
    }
    return o;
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
