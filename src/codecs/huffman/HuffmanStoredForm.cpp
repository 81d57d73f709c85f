// The Huffman codec's (type 1) stored form in caller memory
// (common/BlockCodec.h) and its row of the codec table: the HUFF stream,
// written and read by the same coder as the class (HuffmanCoder.h), with the
// strict checks of a stored block on top.
#include <cstring>
#include <memory>
#include <new>

#include "HuffmanCoder.h"
#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "common/PrefixCode.h"
#include "common/ResultBuffer.h"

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

std::uint64_t huffmanBound(std::uint64_t n) noexcept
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
orvane_result huffmanDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                                 std::uint64_t* size) noexcept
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

orvane_result huffmanCompress(const std::uint8_t* src, std::size_t n, int, std::uint8_t* dst,
                              std::size_t capacity, std::size_t* written) noexcept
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
orvane_result huffmanDecompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                std::size_t capacity, std::size_t* written) noexcept
{
    std::uint64_t size = 0;
    const orvane_result checked = huffmanDecodedSize(src, n, capacity, &size);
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

std::uint64_t huffmanCompressMemory(std::uint64_t n, int) noexcept
{
    return sizeof(HuffmanCoder) + kEncodeStack + countingStack(n);
}

std::uint64_t huffmanDecompressMemory(std::uint64_t) noexcept
{
    return sizeof(HuffmanCoder) + kDecodeStack;
}

} // namespace

// maxInput: what Compress takes, 3,904,515,374 bytes (its reservation must
// fit 32 bits); bound: 17 + 5 min(n, 256) + n.
const BlockCodec kHuffmanCodec = {
    ORVANE_CODEC_HUFFMAN, "huffman", 0, 0, 0, kMaxInput, huffmanBound, huffmanDecodedSize, huffmanCompress,
    huffmanDecompress, huffmanCompressMemory, huffmanDecompressMemory, nullptr, // checked by decoding
};

} // namespace Orvane::Data::Compression::internal
