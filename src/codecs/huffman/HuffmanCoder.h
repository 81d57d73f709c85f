// The Huffman codec (type 1): the HUFF stream and the coder that writes and
// reads it, one per Huffman object, reused by every call. Internal to the
// library.
//
// Stream layout
//   Integers unsigned 32-bit little-endian:
//     0   "HUFF"
//     4   n, the number of distinct byte values (0..256)
//     8   L, the uncompressed length
//     12  the total stream length, header included
//     16  n table entries: a 4-byte count, then the byte value
//     16 + 5n  the codes of the L bytes, each byte filled from bit 7 down, then
//         always the byte that was being filled: floor(B / 8) + 1 bytes for B
//         code bits, so a whole 00 byte follows when B is a multiple of 8.
//
// The tree
//   - It is not stored. Both sides build it from the table: the entries in
//     table order, and for i = n - 2 down to 0 internal node i takes entry i
//     as its left child (0 bit) and entry i + 1 as its right child; entry i
//     then stands for node i with the summed count and entries 0..i are
//     sorted again.
//   - With a single value its code is one 0 bit.
//   - Every sort is the stable sort by falling count (HuffmanWorkListOrder.h):
//     records of equal count keep their previous order. The order is then
//     fixed by the input alone (the encoder starts from byte-value order, so
//     the table lists equal counts by rising byte value), and a merged node is
//     placed behind every record of the same count.
//   - That order is part of the format; it must not be left to a library
//     sort, whose tie order differs between C libraries.
//
// Speed
//   - The named steps (WriteCode, ReadBit, DecodeSymbol) move one bit at a
//     time.
//   - Compress and Decompress use the same tree and codes through the
//     prefix-code engine (common/PrefixCode.h), which writes whole codes a
//     word at a time and reads up to four codes per table lookup, with the
//     same bits as the single-bit steps; the tests and fuzzers hold both to
//     each other.
//
// Files
//   - HuffmanCoder.cpp: what both directions share, the tree and the codes.
//   - HuffmanEncoder.cpp: counting, the header and table, the payload.
//   - HuffmanDecoder.cpp: reading the table, the payload.
//   - Huffman.cpp: the public class.
//   - HuffmanStoredForm.cpp: the stored form in caller memory
//     (common/BlockCodec.h) on the same coder: EncodeInto writes into a
//     bounded room, Decode reports where the codes end for the strict checks.
#ifndef ORVANE_DATA_INTERNAL_HUFFMAN_CODER_H
#define ORVANE_DATA_INTERNAL_HUFFMAN_CODER_H

#include <cstdint>

#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

// One record layout for the work list and the internal nodes. A leaf is never
// a record: it is a null child pointer with the symbol beside it.
struct HuffmanNode {
    std::uint32_t count;
    std::uint8_t leftSymbol;  // work list: the entry's byte value
    std::uint8_t rightSymbol;
    HuffmanNode* left;
    HuffmanNode* right;
    // Internal node: its parent (null for the root). Work-list entry: the
    // internal node it stands for after a merge, null while it is a byte value.
    HuffmanNode* parent;
};

struct HuffmanCode {
    std::uint32_t length; // bits
    std::uint64_t word;   // bit 0 enters the leaf, bit length - 1 leaves the root
};

class HuffmanCoder {
public:
    static constexpr std::uint32_t kHeaderSize = 16;
    static constexpr std::uint32_t kEntrySize = 5;

    HuffmanCoder() noexcept;

    // Writes the stream of len bytes to out, which holds at least
    // MaxStreamLength(len) bytes; the stream never goes past its own length.
    void Encode(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* data,
                std::uint32_t len);
    // The same stream into out[0, capacity): its length, or 0 when it needs
    // more (a stream is 17 bytes at least). Its length is known before the
    // payload is written, so a stream that does not fit leaves at most its
    // header and table behind, and none when even those do not fit.
    std::uint32_t EncodeInto(std::uint8_t* out, std::uint64_t capacity, const std::uint8_t* data,
                             std::uint32_t len);
    // Decodes the payload of a stream that Huffman::Decompress has checked
    // against streamLength (header, table, and at least floor(L / 8) + 1 payload
    // bytes); out holds L bytes. False when the codes end before L bytes.
    // *endBit, when given, receives the bit after the last code counted from
    // the payload's start (L when n = 1, whose codes are not read).
    bool Decode(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* stream,
                std::uint32_t streamLength, std::uint64_t* endBit = nullptr);

    // The largest stream len input bytes can give: every byte value present and
    // every code 8 bits long (a Huffman code is never longer on average).
    static std::uint64_t MaxStreamLength(std::uint32_t len) noexcept;
    // The same for any number of distinct values: with k of them (at most
    // min(len, 256)) the table takes 5k bytes, and the code bits are at most
    // 8 per byte (no longer than the fixed 8-bit code, k >= 2) or 1 (k = 1).
    static std::uint64_t StreamBound(std::uint64_t len) noexcept;

private:
    friend struct HuffmanTestPeer;

    // Shared by both directions (HuffmanCoder.cpp): the work list and the
    // tree built from it.
    void ClearTree() noexcept;
    void BuildTree();
    void BuildCodes();

    // WriteCode, ReadBit and DecodeSymbol move one bit at a time: the steps
    // of the format, which the test references are made of.
    void WriteCode(std::uint8_t value);
    // -1 once the stream is exhausted.
    int ReadBit();
    int DecodeSymbol();

    // Encoding (HuffmanEncoder.cpp).
    // Counting and sorting into the work list; returns n.
    std::uint32_t CountAndSort(const std::uint8_t* data, std::uint32_t len);
    // The header and table of the sorted work list; returns the payload.
    std::uint8_t* WriteHeader(std::uint8_t* out);
    // Both: the first part of either Encode.
    std::uint8_t* WriteHeaderAndTable(std::uint8_t* out, const std::uint8_t* data, std::uint32_t len);
    // The payload's length from the table and the codes: floor(B / 8) + 1.
    std::uint64_t PayloadLength() const noexcept;
    // The tree's codes through the prefix-code engine, a word at a time, into
    // the `bytes` bytes PayloadLength gave.
    void WritePayload(std::uint8_t* payload, std::uint64_t bytes, const std::uint8_t* data, std::uint32_t len);

    // Decoding (HuffmanDecoder.cpp).
    // Reads n and the table into the work list and builds the tree; returns the payload.
    const std::uint8_t* ReadTable(const std::uint8_t* stream);
    void BuildDecodingTable();

    HuffmanNode workList[256];
    HuffmanNode internalNodes[256];
    HuffmanCode codes[256];
    const std::uint8_t* inputPosition;
    const std::uint8_t* inputEnd; // decoding: one past the last stream byte
    std::uint8_t* outputPosition;
    std::uint8_t* streamStart;
    std::uint32_t length;
    std::uint32_t symbolCount;
    std::uint32_t bitCounter;

    // The decoding tables of the last tree read, kept with the coder so that
    // a call allocates nothing.
    internal::PrefixCodeDecoder decodingTables;
};

} // namespace Orvane::Data::Compression

#endif
