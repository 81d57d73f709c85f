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
// time. Compress and Decompress use the same tree and codes through the
// prefix-code engine (internal/PrefixCode.h), which writes whole codes a word
// at a time and reads up to four codes per table lookup, with the same bits as
// the single-bit steps; the tests and fuzzers hold both to each other.
//
// The stored form in caller memory (internal/BlockCodec.h, at the end of
// this file) runs on the same coder: EncodeInto writes into a bounded room,
// Decode reports where the codes end for the strict checks.
#include <orvane/compression/Huffman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "HuffmanCoder.h"
#include "common/ByteOrder.h"
#include "common/PrefixCode.h"
#include "common/ResultBuffer.h"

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

} // namespace

// ------------------------------------------------------------------ the coder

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

std::uint32_t HuffmanCoder::CountAndSort(const std::uint8_t* data, std::uint32_t len)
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
    symbolCount = n;
    length = len;
    return n;
}

std::uint8_t* HuffmanCoder::WriteHeader(std::uint8_t* out)
{
    std::memcpy(out, "HUFF", 4);
    internal::storeLE32(out + 4, symbolCount);
    internal::storeLE32(out + 8, length);
    internal::storeLE32(out + 12, 0);
    std::uint8_t* table = out + kHeaderSize;
    for (std::uint32_t k = 0; k < symbolCount; ++k, table += kEntrySize) {
        internal::storeLE32(table, workList[k].count);
        table[4] = workList[k].leftSymbol;
    }
    streamStart = out;
    return table;
}

std::uint8_t* HuffmanCoder::WriteHeaderAndTable(std::uint8_t* out, const std::uint8_t* data,
                                                std::uint32_t len)
{
    CountAndSort(data, len);
    return WriteHeader(out);
}

std::uint64_t HuffmanCoder::PayloadLength() const noexcept
{
    // B = sum of count x length, from the table (BuildTree has merged the
    // work list's counts); one 0 bit per byte when n = 1, none when n = 0.
    std::uint64_t totalBits = 0;
    const std::uint8_t* table = streamStart + kHeaderSize;
    for (std::uint32_t k = 0; k < symbolCount; ++k, table += kEntrySize)
        totalBits += std::uint64_t{internal::loadLE32(table)} * codes[table[4]].length;
    return totalBits / 8 + 1;
}

void HuffmanCoder::WritePayload(std::uint8_t* payload, std::uint64_t bytes, const std::uint8_t* data,
                                std::uint32_t len)
{
    std::uint64_t entries[256] = {};
    std::uint32_t longest = 0;
    const std::uint8_t* table = streamStart + kHeaderSize;
    for (std::uint32_t k = 0; k < symbolCount; ++k, table += kEntrySize) {
        const std::uint8_t v = table[4];
        const HuffmanCode& code = codes[v];
        entries[v] = internal::prefixCodeEntry(code.word, code.length);
        longest = std::max(longest, code.length);
    }
    // The byte being filled always ends the stream, so a whole 00 byte when B
    // is a multiple of 8; the engine writes only the bytes its bits reach.
    payload[bytes - 1] = 0;
    internal::writePrefixCodes(payload, 0, payload + bytes, data, len, entries, longest);
}

void HuffmanCoder::Encode(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* data,
                          std::uint32_t len)
{
    *outLength = EncodeInto(out, MaxStreamLength(len), data, len);
}

std::uint32_t HuffmanCoder::EncodeInto(std::uint8_t* out, std::uint64_t capacity, const std::uint8_t* data,
                                       std::uint32_t len)
{
    const std::uint32_t n = CountAndSort(data, len);
    const std::uint64_t head = kHeaderSize + std::uint64_t{kEntrySize} * n;
    if (capacity < head + 1)
        return 0;
    std::uint8_t* payload = WriteHeader(out);
    if (n >= 2)
        BuildTree();
    BuildCodes();
    const std::uint64_t bytes = PayloadLength();
    if (capacity - head < bytes)
        return 0;
    if (n < 2)
        std::memset(payload, 0, static_cast<std::size_t>(bytes)); // no codes, or one 0 bit per byte
    else
        WritePayload(payload, bytes, data, len);
    const auto total = static_cast<std::uint32_t>(head + bytes);
    internal::storeLE32(out + 12, total);
    return total;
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

// ------------------------------------------------------------ the stored form

namespace Orvane::Data::Compression::internal {
namespace {

// Compress reserves max((110 len + 50) / 100 + 384, 8192, len + 1297) bytes
// in a 32-bit capacity: the longest input it takes, and so the longest here.
constexpr std::uint64_t kMaxInput = longestReservedInput(384);

// Working memory besides the coder: the split code table of the encoder
// (its byte counts apart, countingStack), the decoding tables' build stacks
// and the engine's later lanes of the decoder.
constexpr std::uint64_t kEncodeStack = 7 * 1024;
constexpr std::uint64_t kDecodeStack = 8 * 1024 + PrefixCodeDecoder::kLaneStack;

std::uint64_t bound(std::uint64_t n) noexcept
{
    return HuffmanCoder::StreamBound(n);
}

// The header and table as every encoder writes them, without decoding:
// "HUFF", n <= 256 values, the total length equal to the stream's, n = 0
// exactly when L = 0, and the table in the order the format's stable sort
// gives (falling counts, equal counts by rising byte value, so no value
// twice), every count above 0 and the counts adding up to L. The decoder
// rebuilds its tree from that order, so a table in another order would
// decode to bytes no encoder wrote them for.
orvane_result decodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit, std::uint64_t* size) noexcept
{
    constexpr std::uint32_t kHeader = HuffmanCoder::kHeaderSize;
    constexpr std::uint32_t kEntry = HuffmanCoder::kEntrySize;
    if (n < kHeader)
        return ORVANE_ERROR_TRUNCATED;
    if (std::memcmp(src, "HUFF", 4) != 0)
        return ORVANE_ERROR_CORRUPT;
    const std::uint32_t symbols = loadLE32(src + 4);
    const std::uint32_t L = loadLE32(src + 8);
    const std::uint32_t total = loadLE32(src + 12);
    if (symbols > 256 || (symbols == 0) != (L == 0))
        return ORVANE_ERROR_CORRUPT;
    // Every code takes a bit at least, and the payload ends with the byte being filled.
    const std::uint64_t least = kHeader + std::uint64_t{kEntry} * symbols + L / 8 + 1;
    if (n < least || total > n)
        return ORVANE_ERROR_TRUNCATED;
    if (total != n)
        return ORVANE_ERROR_CORRUPT;
    std::uint64_t sum = 0;
    const std::uint8_t* entry = src + kHeader;
    for (std::uint32_t k = 0; k < symbols; ++k, entry += kEntry) {
        const std::uint32_t count = loadLE32(entry);
        if (count == 0)
            return ORVANE_ERROR_CORRUPT;
        if (k > 0) {
            const std::uint32_t before = loadLE32(entry - kEntry);
            if (count > before || (count == before && entry[4] <= (entry - kEntry)[4]))
                return ORVANE_ERROR_CORRUPT;
        }
        sum += count;
    }
    // Equal counts are in rising order, but a value may still come back under another count.
    std::uint32_t seen[8] = {};
    for (std::uint32_t k = 0; k < symbols; ++k) {
        const std::uint8_t v = src[kHeader + kEntry * k + 4];
        if ((seen[v >> 5] >> (v & 31) & 1u) != 0)
            return ORVANE_ERROR_CORRUPT;
        seen[v >> 5] |= 1u << (v & 31);
    }
    if (sum != L)
        return ORVANE_ERROR_CORRUPT;
    if (L > limit)
        return ORVANE_ERROR_OVER_LIMIT;
    *size = L;
    return ORVANE_OK;
}

orvane_result compress(const std::uint8_t* src, std::size_t n, int, std::uint8_t* dst, std::size_t capacity,
                       std::size_t* written) noexcept
{
    // The coder is about 95 KB, too much for a stack a host's threads may
    // have; as the class holds one per object, a call takes one of its own.
    const std::unique_ptr<HuffmanCoder> coder(new (std::nothrow) HuffmanCoder());
    if (coder == nullptr)
        return ORVANE_ERROR_OUT_OF_MEMORY;
    const std::uint32_t length = coder->EncodeInto(dst, capacity, src, static_cast<std::uint32_t>(n));
    if (length == 0)
        return ORVANE_ERROR_DST_TOO_SMALL;
    *written = length;
    return ORVANE_OK;
}

// Decodes, then the stream must end with the byte the last code bit is in,
// or with one whole 00 byte more when that bit ends a byte: floor(B / 8) + 1
// payload bytes, every bit behind the codes 0. With n = 1 the codes
// themselves are 0 bits, which the decoder does not read: all of the payload
// must be 0.
orvane_result decompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t capacity,
                         std::size_t* written) noexcept
{
    std::uint64_t size = 0;
    const orvane_result checked = decodedSize(src, n, capacity, &size);
    if (checked != ORVANE_OK)
        return checked == ORVANE_ERROR_OVER_LIMIT ? ORVANE_ERROR_DST_TOO_SMALL : checked;
    const std::unique_ptr<HuffmanCoder> coder(new (std::nothrow) HuffmanCoder());
    if (coder == nullptr)
        return ORVANE_ERROR_OUT_OF_MEMORY;
    std::uint32_t produced = 0;
    std::uint64_t endBit = 0;
    if (!coder->Decode(dst, &produced, src, static_cast<std::uint32_t>(n), &endBit))
        return ORVANE_ERROR_CORRUPT;
    const std::uint32_t symbols = loadLE32(src + 4);
    const std::size_t head = HuffmanCoder::kHeaderSize + std::size_t{HuffmanCoder::kEntrySize} * symbols;
    const std::uint8_t* payload = src + head;
    const std::size_t payloadSize = n - head;
    if (payloadSize != endBit / 8 + 1 || !zeroFrom(payload, payloadSize, symbols == 1 ? 0 : endBit))
        return ORVANE_ERROR_CORRUPT;
    *written = produced;
    return ORVANE_OK;
}

std::uint64_t compressMemory(std::uint64_t n, int) noexcept
{
    return sizeof(HuffmanCoder) + kEncodeStack + countingStack(n);
}

std::uint64_t decompressMemory(std::uint64_t) noexcept
{
    return sizeof(HuffmanCoder) + kDecodeStack;
}

} // namespace

// maxInput: what Compress takes, 3,904,515,374 bytes (its reservation must
// fit 32 bits); bound: 17 + 5 min(n, 256) + n.
const BlockCodec kHuffmanCodec = {
    ORVANE_CODEC_HUFFMAN, "huffman", 0, 0, 0, kMaxInput, bound, decodedSize, compress, decompress,
    compressMemory, decompressMemory, nullptr, // checked by decoding
};

} // namespace Orvane::Data::Compression::internal
