// The RLE encoder: the stream of an input (its format: RLECompression.cpp),
// written block by block (RLEBlocks.h).
//
// Runs
// - The input is cut into maximal runs of at most 32768 bytes.
// - Runs of one byte, and runs of two or three bytes other than M, are
//   written plain.
//
// Token starts
// - The encoder looks only for the places where a token starts: a marker, or
//   four equal bytes in a row.
// - Everything between two such places is written as it stands, and that is
//   what the run-by-run walk writes there too: the stretch holds no M, and
//   its runs are at most three bytes long (a longer run would hold four
//   equal bytes; one that began before the stretch ended at the token before
//   it, or was cut at 32768), each written as itself.
// - So each block is copied to the output as it is scanned, and the token
//   found in it overwrites the bytes past its start.
#include "RLEEncoder.h"

#include "RLEBlocks.h"
#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"

namespace Orvane::Data::Compression::internal {

namespace {

using namespace rle;

// A token holds at most 32768 bytes (M FF FF S).
constexpr std::uint32_t kLongestRun = 32768;

// Length of the run of in[from] starting at `from`, at most `limit` bytes.
inline std::uint32_t runLengthAt(const std::uint8_t* in, std::uint32_t from, std::uint32_t limit) noexcept
{
    const std::uint8_t value = in[from];
    const Splat pattern = Block::splat(value);
    std::uint32_t r = 1;
    std::uint32_t differs = 0;
    while (limit - r >= kBlock) {
        if (!Block::allEqual(in + from + r, pattern, &differs))
            return r + differs;
        r += kBlock;
    }
    while (r < limit && in[from + r] == value)
        ++r;
    return r;
}

} // namespace

// See RLEEncoder.h.
template <bool kChecked>
std::uint32_t rleEncodeStream(const std::uint8_t* input, std::uint32_t n, std::uint8_t* output,
                              std::size_t capacity) noexcept
{
    const std::uint8_t marker = internal::rarestByte(internal::countBytes(input, n));
    const Splat markers = Block::splat(marker);
    if (kChecked && capacity == 0)
        return 0;
    // Unchecked stores stay inside n + n/256 + 1 bytes: the output runs
    // ahead of the input by one byte per lone M at most, so by n/256 bytes
    // at most (M is the rarest value), and every store below writes no
    // further than the input bytes it stands for would reach, plus that lead.
    std::uint32_t o = 0;
    output[o++] = marker;
    std::uint32_t i = 0;
    while (i < n) {
        // Whole blocks, copied as they are scanned, while the block and the
        // three bytes after it are inside the input (and, checked, the
        // block inside the capacity).
        std::uint32_t start = i;
        for (;;) {
            if (n - start < kBlock + 3 || (kChecked && capacity - o < kBlock)) {
                // One byte at a time, by the same rule.
                while (start < n && input[start] != marker &&
                       (n - start < 4 || input[start] != input[start + 1] || input[start] != input[start + 2] ||
                        input[start] != input[start + 3])) {
                    if (kChecked && o == capacity)
                        return 0;
                    output[o++] = input[start++];
                }
                break;
            }
            const Block block(input + start);
            block.copyTo(output + o);
            if (const Hits hits = block.tokenStarts(input + start, markers); hits != 0) {
                const std::uint32_t j = firstHit(hits);
                start += j;
                o += j;
                break;
            }
            start += kBlock;
            o += kBlock;
        }
        if (start == n)
            break;
        // A marker or four equal bytes: a token.
        const std::uint8_t value = input[start];
        const std::uint32_t r = runLengthAt(input, start, n - start < kLongestRun ? n - start : kLongestRun);
        const std::uint32_t count = r - 1;
        if (r >= 4) {
            if (kChecked && capacity - o < 4) {
                // Near the capacity: byte by byte, as far as they fit.
                const std::uint32_t length = count < 128 ? 3 : 4;
                if (capacity - o < length)
                    return 0;
                const std::uint8_t bytes[4] = {marker,
                                               static_cast<std::uint8_t>(count < 128 ? count : 128 + (count >> 8)),
                                               count < 128 ? value : static_cast<std::uint8_t>(count & 0xFF), value};
                std::memcpy(output + o, bytes, length);
                o += length;
            } else if (count < 128) {
                // One 4-byte store; the short form's fourth byte is overwritten next.
                internal::storeLE32(output + o, marker | count << 8 | std::uint32_t{value} << 16);
                o += 3;
            } else {
                internal::storeLE32(output + o, marker | (128 + (count >> 8)) << 8 | (count & 0xFF) << 16 |
                                                     std::uint32_t{value} << 24);
                o += 4;
            }
        } else { // one to three M
            if (kChecked && capacity - o < 2)
                return 0;
            output[o] = marker;
            output[o + 1] = static_cast<std::uint8_t>(count);
            o += 2;
        }
        i = start + r;
    }
    return o;
}

template std::uint32_t rleEncodeStream<false>(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t) noexcept;
template std::uint32_t rleEncodeStream<true>(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t) noexcept;

} // namespace Orvane::Data::Compression::internal
