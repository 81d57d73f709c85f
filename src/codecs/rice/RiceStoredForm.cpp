// The Rice stored form in caller memory: the block exactly as the class
// writes it, and the codec's row of the table (kRiceCompressionCodec).
//
// Bound
// - n + 5 bytes (n + 4 below 4 bytes, where the payload is empty): the
//   prefix, a payload of at most 1 + the word bytes (the coded form stands
//   only when it is no longer than the raw one), the tail.
//
// Strict decoding
// Takes a block as the format fixes it, where the class decodes whatever it
// can:
// - the prefix L at most kMaxInput; after the payload exactly L mod 4 tail
//   bytes (any values), which end the block;
// - no words (L < 4): an empty payload;
// - the raw form: exactly 1 + 4n payload bytes;
// - the coded form: a form byte of 1 to 32, which must be the k0 of the
//   decoded words; codes whose values fit 32 bits; the payload ending with
//   the byte that holds the last code's last bit, its fill bits 0 as the
//   encoder writes them. Its length is then between the least its codes can
//   take (each one bit at least, words 0-15 1 + k0) and the raw form's.
// The raw form is taken even when the coded one would have fitted: telling
// would take a second pass over the words.
#include <cstdint>
#include <cstring>

#include "RiceDecoder.h"
#include "RiceEncoder.h"
#include "RiceWords.h"
#include "common/BlockCodec.h"
#include "common/ByteOrder.h"
#include "common/MsbBitStream.h"

namespace Orvane::Data::Compression::internal {

namespace {

using namespace rice;

struct BlockLayout {
    std::uint32_t length = 0;      // L
    std::uint32_t words = 0;       // n = L / 4
    std::uint32_t tail = 0;        // L mod 4
    std::uint32_t payloadSize = 0; // the block less its prefix and tail
    std::uint8_t form = 0;         // the form byte, when there are words
};

// The block's layout from its prefix and form byte, or why it cannot be one.
orvane_result readBlock(const std::uint8_t* src, std::size_t n, BlockLayout* block) noexcept
{
    if (n < 4)
        return ORVANE_ERROR_TRUNCATED;
    block->length = internal::loadLE32(src);
    if (block->length > kMaxInput)
        return ORVANE_ERROR_CORRUPT;
    block->words = block->length / 4;
    block->tail = block->length % 4;
    if (n - 4 < block->tail)
        return ORVANE_ERROR_TRUNCATED;
    const std::uint64_t payload = n - 4 - block->tail;
    if (block->words == 0)
        return payload == 0 ? ORVANE_OK : ORVANE_ERROR_CORRUPT;
    if (payload == 0)
        return ORVANE_ERROR_TRUNCATED; // no form byte
    const std::uint64_t raw = 1 + std::uint64_t{4} * block->words;
    if (payload > raw)
        return ORVANE_ERROR_CORRUPT;
    block->payloadSize = static_cast<std::uint32_t>(payload);
    block->form = src[4];
    if (block->form == 0)
        return payload < raw ? ORVANE_ERROR_TRUNCATED : ORVANE_OK;
    if (block->form > 32)
        return ORVANE_ERROR_CORRUPT;
    const std::uint64_t head = block->words < 16 ? block->words : 16;
    const std::uint64_t leastBits = 8 + head * (1 + std::uint64_t{block->form}) + (block->words - head);
    const std::uint64_t leastBytes = (leastBits + 7) / 8;
    if (leastBytes > raw)
        return ORVANE_ERROR_CORRUPT; // a k0 whose codes never stand
    return payload < leastBytes ? ORVANE_ERROR_TRUNCATED : ORVANE_OK;
}

std::uint64_t riceBound(std::uint64_t n) noexcept
{
    return n + 4 + (n >= 4 ? 1 : 0);
}

orvane_result riceDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                              std::uint64_t* size) noexcept
{
    BlockLayout block;
    const orvane_result read = readBlock(src, n, &block);
    if (read != ORVANE_OK)
        return read;
    if (block.length > limit)
        return ORVANE_ERROR_OVER_LIMIT;
    *size = block.length;
    return ORVANE_OK;
}

orvane_result riceCompress(const std::uint8_t* src, std::size_t n, int /*level*/, std::uint8_t* dst,
                           std::size_t capacity, std::size_t* written) noexcept
{
    const std::size_t size = encodeBlock(src, static_cast<std::uint32_t>(n), dst, capacity);
    if (size == 0)
        return ORVANE_ERROR_DST_TOO_SMALL;
    *written = size;
    return ORVANE_OK;
}

orvane_result riceDecompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t capacity,
                             std::size_t* written) noexcept
{
    BlockLayout block;
    const orvane_result read = readBlock(src, n, &block);
    if (read != ORVANE_OK)
        return read;
    if (block.length > capacity)
        return ORVANE_ERROR_DST_TOO_SMALL;
    const std::uint8_t* payload = src + 4;
    if (block.words != 0 && block.form == 0) {
        decodeBlockRaw(payload + 1, block.words, dst);
    } else if (block.words != 0) {
        CodedEnd end;
        const std::uint64_t payloadBits = std::uint64_t{8} * block.payloadSize;
        if (!decodeBlockCoded(payload, block.payloadSize, block.words, block.form, dst, &end))
            return end.position > payloadBits ? ORVANE_ERROR_TRUNCATED : ORVANE_ERROR_CORRUPT;
        const std::uint64_t fill = payloadBits - end.position;
        if (end.wrapped || fill >= 8)
            return ORVANE_ERROR_CORRUPT;
        if ((payload[block.payloadSize - 1] & ((1u << fill) - 1)) != 0)
            return ORVANE_ERROR_CORRUPT;
        if (firstK<BlockWords>(dst, block.words) != block.form)
            return ORVANE_ERROR_CORRUPT;
    }
    if (block.tail != 0)
        std::memcpy(dst + std::size_t{4} * block.words, src + (n - block.tail), block.tail);
    *written = block.length;
    return ORVANE_OK;
}

// Nothing on the heap: the ring of bit lengths and the coder's registers,
// on the stack.
std::uint64_t riceCompressMemory(std::uint64_t /*n*/, int /*level*/) noexcept
{
    return sizeof(BitLengthRing) + sizeof(BitWriter);
}

std::uint64_t riceDecompressMemory(std::uint64_t /*n*/) noexcept
{
    return blockDecoderStack();
}

} // namespace

const BlockCodec kRiceCompressionCodec = {
    ORVANE_CODEC_RICE, "rice", 0, 0, 0, kMaxInput, &riceBound, &riceDecodedSize, &riceCompress,
    &riceDecompress, &riceCompressMemory, &riceDecompressMemory,
    nullptr, // checked by decoding
};

} // namespace Orvane::Data::Compression::internal
