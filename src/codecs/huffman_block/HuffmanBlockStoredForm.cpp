// The Huffman block codec's (type 2) stored form in caller memory
// (common/BlockCodec.h) and its row of the codec table: the block the class
// writes, through the same encoder and decoder, with the strict checks of a
// stored block on top. The format: HuffmanCompression.cpp.
#include <algorithm>

#include "HuffmanBlockDecoder.h"
#include "HuffmanBlockEncoder.h"
#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "common/PrefixCode.h"
#include "common/ResultBuffer.h"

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

std::uint64_t huffmanBlockBound(std::uint64_t n) noexcept
{
    return 4 + mostPayload(n);
}

// From the length prefix: the encoder writes no block for an empty input, so
// L = 0 is refused; the payload holds a tree of 9 bits or more and a bit per
// byte at least, and no more than mostPayload(L).
orvane_result huffmanBlockDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                                      std::uint64_t* size) noexcept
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

orvane_result huffmanBlockCompress(const std::uint8_t* src, std::size_t n, int, std::uint8_t* dst,
                                   std::size_t capacity, std::size_t* written) noexcept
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
orvane_result huffmanBlockDecompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                     std::size_t capacity, std::size_t* written) noexcept
{
    std::uint64_t size = 0;
    const orvane_result checked = huffmanBlockDecodedSize(src, n, capacity, &size);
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

std::uint64_t huffmanBlockCompressMemory(std::uint64_t n, int) noexcept
{
    return sizeof(HuffmanBlockEncoder) + HuffmanBlockEncoder::kMaxTreeBytes + kEncodeStack + countingStack(n);
}

std::uint64_t huffmanBlockDecompressMemory(std::uint64_t) noexcept
{
    return sizeof(HuffmanBlockDecoder) + kDecodeStack;
}

} // namespace

// maxInput: what Compress takes, 3,904,515,370 bytes (its reservation must
// fit 32 bits); bound: 4 + n + ceil((10 min(n, 256) - 1) / 8).
const BlockCodec kHuffmanCompressionCodec = {
    ORVANE_CODEC_HUFFMAN_BLOCK, "huffman-block", 0, 0, 0, kMaxInput, huffmanBlockBound,
    huffmanBlockDecodedSize, huffmanBlockCompress, huffmanBlockDecompress, huffmanBlockCompressMemory,
    huffmanBlockDecompressMemory, nullptr, // checked by decoding
};

} // namespace Orvane::Data::Compression::internal
