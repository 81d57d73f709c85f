// HUFF stream (type 1), integers unsigned 32-bit little-endian:
//
//   0   "HUFF"
//   4   n, the number of distinct byte values (0..256)
//   8   L, the uncompressed length
//   12  the total stream length, header included
//   16  n table entries: a 4-byte count, then the byte value
//   16 + 5n  the codes of the L bytes, each byte filled from bit 7 down, then
//       always the byte that was being filled: floor(B / 8) + 1 bytes for B
//       code bits, so a whole 00 byte follows when B is a multiple of 8.
//
// The tree is not stored. Both sides build it from the table: the entries in
// table order, and for i = n - 2 down to 0 internal node i takes entry i as its
// left child (0 bit) and entry i + 1 as its right child; entry i then stands
// for node i with the summed count and entries 0..i are sorted again. With a
// single value its code is one 0 bit. Every sort is the stable sort by falling
// count below: records of equal count keep their previous order. The order is
// then fixed by the input alone (the encoder starts from byte-value order, so
// the table lists equal counts by rising byte value), and a merged node is
// placed behind every record of the same count. That order is part of the
// format; it must not be left to a library sort, whose tie order differs
// between C libraries.
//
// Speed: the named steps (WriteCode, ReadBit, DecodeSymbol) move one bit at a
// time; they form the reference EncodeBitwise and DecodeBitwise. Compress and
// Decompress use the same tree and codes through faster means that produce the
// same bits: the encoder ORs whole codes into a 64-bit accumulator and stores
// eight bytes at a time; the decoder looks up the next 12 bits in a table that
// yields up to three whole codes, and goes on from the table's node for the
// rare longer codes four bits per lookup (DeepCodeSteps.h). Both fall back to
// the bit-at-a-time steps near the ends of their buffers, so no load or store
// leaves them.
#include "Huffman.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "internal/ByteHistogram.h"
#include "internal/HuffmanCoder.h"
#include "internal/ByteOrder.h"
#include "internal/MsbBitStream.h"
#include "internal/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

// The stable sort by falling count that orders the work list: an insertion
// sort, which keeps records of equal count in their previous order (a moved
// record goes behind every record of its count) and costs one pass when, as
// after each merge, only the last record is out of place. Its result is fixed
// by the records alone, whatever the platform.
void SortByFallingCount(HuffmanNode* records, std::uint32_t count) noexcept
{
    for (std::uint32_t j = 1; j < count; ++j) {
        if (records[j].count <= records[j - 1].count)
            continue;
        const HuffmanNode moving = records[j];
        std::uint32_t k = j;
        while (k > 0 && records[k - 1].count < moving.count) {
            records[k] = records[k - 1];
            --k;
        }
        records[k] = moving;
    }
}

// Decoding-table entry: bits 0-5 the bits its codes take, 6-7 the number of
// whole codes (1 to 3) in the table's bits, 8-31 their symbols in order. A
// count of 0 marks a longer code: bits 8-15 then hold the step row of the
// internal node reached after the table's bits. The length sits at the bottom
// so that the shift by it needs no masking.
constexpr std::uint32_t kLeafChild = 0x100;
constexpr std::uint32_t kLongCode = 0x8000; // in firstCodes: no code ends within the table's bits

// The tree's branches as the step rows of long codes see them.
inline auto branchesOf(const std::uint16_t (&children)[256][2]) noexcept
{
    return [&children](std::uint32_t node, std::uint32_t bit) {
        const std::uint32_t child = children[node][bit];
        if (child & kLeafChild)
            return internal::TreeBranch{internal::TreeBranch::Leaf, static_cast<std::uint16_t>(child & 0xFF)};
        return internal::TreeBranch{internal::TreeBranch::Inner, static_cast<std::uint16_t>(child)};
    };
}

inline void storeSymbols(std::uint8_t* out, std::uint32_t entry) noexcept
{
    // Three symbols and one byte of slack, overwritten by the next store.
    const std::uint32_t symbols = entry >> 8;
    std::memcpy(out, &symbols, 4);
}

// Writes the codes of len bytes. Each entry is a code shifted to the top of
// 64 bits with its length in the low 6 bits (codes of an input below 2^32
// bytes are at most 45 bits). Four codes go into the accumulator between two
// 8-byte stores when they take 56 bits or fewer together, as all but the
// rarest groups do; otherwise each is stored on its own. `end` is one past
// the stream's last byte, the byte being filled, which is always written.
std::uint8_t* writeCodes(std::uint8_t* o, std::uint8_t* end, const std::uint8_t* data, std::uint32_t len,
                         const std::uint64_t* entries)
{
    constexpr std::uint64_t kCodeBits = ~std::uint64_t{63};
    std::uint64_t acc = 0;
    unsigned bits = 0;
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
    *o = static_cast<std::uint8_t>(acc >> 56);
    return o + 1;
}

} // namespace

// ------------------------------------------------------------------ the coder

HuffmanCoder::HuffmanCoder() noexcept
    : workList{}, internalNodes{}, codes{}, inputPosition(nullptr), inputEnd(nullptr),
      outputPosition(nullptr), streamStart(nullptr), length(0), symbolCount(0), bitCounter(8),
      children{}, decodingTable{}, firstCodes{}, tableBits(0)
{
}

std::uint64_t HuffmanCoder::MaxStreamLength(std::uint32_t len) noexcept
{
    return std::uint64_t{len} + kHeaderSize + kEntrySize * 256 + 1;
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

void HuffmanCoder::WriteCode(std::uint8_t value)
{
    const HuffmanCode& code = codes[value];
    for (std::uint32_t i = 1; i <= code.length; ++i) {
        const std::uint32_t bit = static_cast<std::uint32_t>(code.word >> (code.length - i)) & 1u;
        --bitCounter;
        *outputPosition = static_cast<std::uint8_t>(*outputPosition | bit << bitCounter);
        if (bitCounter == 0) {
            *++outputPosition = 0;
            bitCounter = 8;
        }
    }
}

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

std::uint8_t* HuffmanCoder::WriteHeaderAndTable(std::uint8_t* out, const std::uint8_t* data,
                                                std::uint32_t len)
{
    ClearTree();
    std::fill(std::begin(codes), std::end(codes), HuffmanCode{});
    const internal::ByteCounts counts = internal::countBytes(data, len);
    // The stable sort of all 256 entries in byte-value order puts the present
    // values first, in the order the sort gives them, and the absent ones
    // behind; only the first part is sorted here, the rest is never read.
    std::uint32_t n = 0;
    for (unsigned v = 0; v < 256; ++v)
        if (counts[v] != 0) {
            workList[n].count = counts[v];
            workList[n].leftSymbol = static_cast<std::uint8_t>(v);
            ++n;
        }
    for (unsigned v = 0, k = n; v < 256; ++v)
        if (counts[v] == 0)
            workList[k++].leftSymbol = static_cast<std::uint8_t>(v);
    SortByFallingCount(workList, n);

    std::memcpy(out, "HUFF", 4);
    internal::storeLE32(out + 4, n);
    internal::storeLE32(out + 8, len);
    internal::storeLE32(out + 12, 0);
    std::uint8_t* table = out + kHeaderSize;
    for (std::uint32_t k = 0; k < n; ++k, table += kEntrySize) {
        internal::storeLE32(table, workList[k].count);
        table[4] = workList[k].leftSymbol;
    }
    symbolCount = n;
    length = len;
    streamStart = out;
    return table;
}

std::uint32_t HuffmanCoder::EncodeFast(std::uint8_t* payload, const std::uint8_t* data, std::uint32_t len)
{
    // The stream's size is known before a bit is written: B = sum of count x length.
    std::uint64_t entries[256] = {};
    std::uint64_t totalBits = 0;
    const std::uint8_t* table = streamStart + kHeaderSize;
    for (std::uint32_t k = 0; k < symbolCount; ++k, table += kEntrySize) {
        const std::uint8_t v = table[4];
        const HuffmanCode& code = codes[v];
        entries[v] = code.word << (64 - code.length) | code.length;
        totalBits += std::uint64_t{internal::loadLE32(table)} * code.length;
    }
    const std::uint32_t bytes = static_cast<std::uint32_t>(totalBits / 8 + 1);
    writeCodes(payload, payload + bytes, data, len, entries);
    return bytes;
}

void HuffmanCoder::Encode(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* data,
                          std::uint32_t len)
{
    *outLength = 0;
    std::uint8_t* payload = WriteHeaderAndTable(out, data, len);
    std::uint32_t bytes = 1;
    if (symbolCount == 0) {
        payload[0] = 0;
    } else if (symbolCount == 1) {
        BuildCodes();
        bytes = len / 8 + 1; // one 0 bit per byte
        std::memset(payload, 0, bytes);
    } else {
        BuildTree();
        BuildCodes();
        bytes = EncodeFast(payload, data, len);
    }
    const std::uint32_t total = static_cast<std::uint32_t>(payload - out) + bytes;
    internal::storeLE32(out + 12, total);
    *outLength = total;
}

void HuffmanCoder::EncodeBitwise(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* data,
                                 std::uint32_t len)
{
    *outLength = 0;
    std::uint8_t* payload = WriteHeaderAndTable(out, data, len);
    BuildTree();
    BuildCodes();
    outputPosition = payload;
    *outputPosition = 0;
    bitCounter = 8;
    for (std::uint32_t i = 0; i < len; ++i)
        WriteCode(data[i]);
    const std::uint32_t total = static_cast<std::uint32_t>(outputPosition - out) + 1;
    internal::storeLE32(out + 12, total);
    *outLength = total;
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

void HuffmanCoder::SeekReader(const std::uint8_t* payload, std::uint64_t bitOffset) noexcept
{
    inputPosition = payload + (bitOffset >> 3);
    bitCounter = 8 - static_cast<std::uint32_t>(bitOffset & 7);
}

void HuffmanCoder::BuildDecodingTable()
{
    const std::uint32_t n = symbolCount;
    // Parents have lower indices than their children, so one rising pass gives
    // every internal node's depth.
    std::uint32_t depth[256];
    depth[0] = 0;
    std::uint32_t deepest = 0;
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        const HuffmanNode& node = internalNodes[i];
        if (i > 0)
            depth[i] = depth[node.parent - internalNodes] + 1;
        deepest = std::max(deepest, depth[i] + 1);
        children[i][0] = static_cast<std::uint16_t>(node.left != nullptr ? static_cast<std::uint32_t>(node.left - internalNodes)
                                                                         : kLeafChild | node.leftSymbol);
        children[i][1] = static_cast<std::uint16_t>(node.right != nullptr ? static_cast<std::uint32_t>(node.right - internalNodes)
                                                                          : kLeafChild | node.rightSymbol);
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
            if (child & kLeafChild) {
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
            decodingTable[prefix] = bits | (first & 0xFF) << 8;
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

bool HuffmanCoder::DecodeFast(std::uint8_t* out, std::uint32_t total)
{
    const std::uint8_t* payload = inputPosition;
    const std::uint64_t payloadBytes = static_cast<std::uint64_t>(inputEnd - payload);
    const std::uint32_t bits = tableBits;
    const unsigned shift = 64 - bits;
    const std::uint32_t* table = decodingTable;
    std::uint64_t bitPos = 0;
    std::uint32_t o = 0;

    const auto streamBytes = static_cast<std::uint32_t>(payloadBytes);
    const auto branchOf = branchesOf(children);
    auto peekAt = [payload, streamBytes](std::uint64_t at) {
        return internal::BitReader(payload, streamBytes, at).peek();
    };

    // Each round loads 57 or more bits and resolves up to four table entries
    // (at most 48 bits, 12 bytes of output) or one longer code.
    while (total - o >= 16 && (bitPos >> 3) + 8 <= payloadBytes) {
        std::uint64_t w = internal::loadBE64(payload + (bitPos >> 3)) << (bitPos & 7);
        std::uint32_t e = table[w >> shift];
        if ((e & 0xC0) == 0) [[unlikely]] {
            // A longer code, on from the table's node with the bits left in w.
            const auto end =
                deepSteps.walk((e >> 8) & 0xFF, w << bits, 57 - bits, bitPos + bits, branchOf, peekAt);
            bitPos += bits + end.length;
            if (bitPos > payloadBytes * 8)
                return false;
            out[o++] = end.symbol;
            continue;
        }
        for (int step = 0;;) {
            storeSymbols(out + o, e);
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
    SeekReader(payload, bitPos);
    while (o < total) {
        const int s = DecodeSymbol();
        if (s < 0)
            return false;
        out[o++] = static_cast<std::uint8_t>(s);
    }
    return true;
}

bool HuffmanCoder::Decode(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* stream,
                          std::uint32_t streamLength)
{
    *outLength = 0;
    ReadTable(stream);
    inputEnd = stream + streamLength;
    if (length == 0)
        return true;
    if (symbolCount == 1) {
        std::memset(out, workList[0].leftSymbol, length);
        *outLength = length;
        return true;
    }
    BuildDecodingTable();
    if (!DecodeFast(out, length))
        return false;
    *outLength = length;
    return true;
}

bool HuffmanCoder::DecodeBitwise(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* stream,
                                 std::uint32_t streamLength)
{
    *outLength = 0;
    ReadTable(stream);
    inputEnd = stream + streamLength;
    for (std::uint32_t o = 0; o < length; ++o) {
        const int s = symbolCount == 1 ? workList[0].leftSymbol : DecodeSymbol();
        if (s < 0)
            return false;
        out[o] = static_cast<std::uint8_t>(s);
    }
    *outLength = length;
    return true;
}

// ------------------------------------------------------------------ the codec

Huffman::Huffman() : coder(new HuffmanCoder()) {}

Huffman::~Huffman()
{
    delete coder;
}

bool Huffman::IsType(CompressionType type) const
{
    return type == TypeHuffman;
}

void Huffman::_CheckBuffer(std::uint32_t n)
{
    internal::reserveExactly(buffer, capacity, size, n);
}

bool Huffman::Compress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    // The plain rule, (110 len + 50) / 100 + 384 and at least 8192, falls short
    // of the largest stream for 6896 to 9124 bytes; the larger of the two is reserved.
    const std::uint64_t rule = std::max<std::uint64_t>((110 * std::uint64_t{len} + 50) / 100 + 384, 8192);
    const std::uint64_t wanted = std::max(rule, HuffmanCoder::MaxStreamLength(len));
    if (!internal::fitsCapacity(wanted))
        return false;
    _CheckBuffer(static_cast<std::uint32_t>(wanted));
    std::uint32_t total = 0;
    coder->Encode(buffer, &total, data, len);
    size = total;
    return true;
}

bool Huffman::Decompress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    // The magic and the total-length field are not examined; everything the
    // decoder reads is checked against len first.
    if (len < HuffmanCoder::kHeaderSize)
        return false;
    const std::uint32_t n = internal::loadLE32(data + 4);
    const std::uint32_t L = internal::loadLE32(data + 8);
    if (n > 256 || (n == 0 && L != 0))
        return false;
    // Every code is at least one bit, and the payload always ends with the byte being filled.
    const std::uint64_t needed = HuffmanCoder::kHeaderSize + std::uint64_t{HuffmanCoder::kEntrySize} * n + L / 8 + 1;
    if (len < needed)
        return false;
    _CheckBuffer(L);
    std::uint32_t produced = 0;
    if (!coder->Decode(buffer, &produced, data, len)) {
        size = 0;
        return false;
    }
    size = produced;
    return true;
}

} // namespace Orvane::Data::Compression
