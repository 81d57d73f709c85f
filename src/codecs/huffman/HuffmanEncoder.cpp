// The Huffman coder's (type 1) encoding steps: counting and sorting the
// input's byte values, the header and table, and the payload, one bit at a
// time (WriteCode) or through the prefix-code engine. The format:
// HuffmanCoder.h.
#include "HuffmanCoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "HuffmanWorkListOrder.h"
#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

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

} // namespace Orvane::Data::Compression
