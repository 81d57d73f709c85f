// The working state of the Huffman codec (type 1): one coder per Huffman
// object, reused by every call. Internal to the library.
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

    // Shared by both directions: the work list and the tree built from it.
    // WriteCode, ReadBit and DecodeSymbol move one bit at a time: the steps
    // of the format, which the test references are made of.
    void ClearTree() noexcept;
    void BuildTree();
    void BuildCodes();
    void WriteCode(std::uint8_t value);
    // -1 once the stream is exhausted.
    int ReadBit();
    int DecodeSymbol();

    // Counting and sorting into the work list; returns n.
    std::uint32_t CountAndSort(const std::uint8_t* data, std::uint32_t len);
    // The header and table of the sorted work list; returns the payload.
    std::uint8_t* WriteHeader(std::uint8_t* out);
    // Both: the first part of either Encode.
    std::uint8_t* WriteHeaderAndTable(std::uint8_t* out, const std::uint8_t* data, std::uint32_t len);
    // Reads n and the table into the work list and builds the tree; returns the payload.
    const std::uint8_t* ReadTable(const std::uint8_t* stream);
    // The payload's length from the table and the codes: floor(B / 8) + 1.
    std::uint64_t PayloadLength() const noexcept;
    // The tree's codes through the prefix-code engine, a word at a time, into
    // the `bytes` bytes PayloadLength gave.
    void WritePayload(std::uint8_t* payload, std::uint64_t bytes, const std::uint8_t* data, std::uint32_t len);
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
