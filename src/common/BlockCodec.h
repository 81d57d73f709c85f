// One stored form in caller-owned memory: what every codec offers beside its
// class, and what both the class and the orvane_* functions are built on.
//
// Each codec defines one BlockCodec in its own source file; blockCodec(type)
// finds it. The functions never throw and never write past a capacity. The
// class keeps its own result buffer and reservation rule and calls the same
// encoding and decoding steps as these functions, so both give the same
// bytes.
//
// Decoding here is strict where the class is lenient: a stored form must end
// exactly where its block ends (no bytes after its last token or code beyond
// what the format itself puts there), and header fields the class ignores
// must hold what every encoder writes. Anything else is refused.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_BLOCK_CODEC_H
#define ORVANE_DATA_INTERNAL_BLOCK_CODEC_H

#include <cstddef>
#include <cstdint>

#include <orvane/orvane.h>

namespace Orvane::Data::Compression::internal {

struct BlockCodec {
    int type;         // the orvane_codec number
    const char* name; // "rle", "huffman", "huffman-block", "shannon-fano", "lz", "rice"

    // Levels: 0 is always the codec's default; a codec without levels has
    // minLevel = maxLevel = defaultLevel = 0 and takes no other.
    int minLevel;
    int maxLevel;
    int defaultLevel;

    // The longest input a stored form can hold (the formats count in 32 bits).
    std::uint64_t maxInput;

    // The most bytes the stored form of n <= maxInput input bytes takes at
    // any level: a destination of that capacity never gives dstTooSmall.
    std::uint64_t (*bound)(std::uint64_t n) noexcept;

    // The decoded size of a stored form of n bytes, from its header or (RLE)
    // a walk over its tokens, without decoding. Refuses, without reading past
    // n: ORVANE_ERROR_TRUNCATED when the form is cut short of its header or of
    // what the header says must follow, ORVANE_ERROR_CORRUPT when a field
    // holds what no encoder writes, ORVANE_ERROR_OVER_LIMIT when the size is
    // above `limit` (an RLE walk stops there).
    orvane_result (*decodedSize)(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                                 std::uint64_t* size) noexcept;

    // Writes the stored form of src[0, n) at `level` (checked by the caller
    // against the range above; 0 is the default) to dst, which has room for
    // `capacity` bytes; *written receives its length. ORVANE_ERROR_DST_TOO_SMALL
    // when it does not fit; ORVANE_ERROR_OUT_OF_MEMORY when working memory
    // could not be had. n <= maxInput is the caller's check.
    orvane_result (*compress)(const std::uint8_t* src, std::size_t n, int level, std::uint8_t* dst,
                              std::size_t capacity, std::size_t* written) noexcept;

    // Decodes the stored form src[0, n) into dst, which has room for
    // `capacity` bytes; *written receives the decoded length. A form that
    // decodes to more than capacity is ORVANE_ERROR_DST_TOO_SMALL, found from
    // the header before anything is written (RLE, whose size only its tokens
    // tell, may find it on the way); ORVANE_ERROR_CORRUPT or
    // ORVANE_ERROR_TRUNCATED for a form whose tokens or codes do not give
    // exactly that size and end exactly at n. On failure dst[0, capacity)
    // may hold part of the output and bytes of the form copied ahead of it
    // (window-sized copies), never anything past capacity.
    orvane_result (*decompress)(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t capacity,
                                std::size_t* written) noexcept;

    // The working memory one call takes beside src and dst, for
    // documentation and the container's budget: compress at `level` of n
    // bytes, decompress of a form decoding to n bytes.
    std::uint64_t (*compressMemory)(std::uint64_t n, int level) noexcept;
    std::uint64_t (*decompressMemory)(std::uint64_t n) noexcept;

    // What decompress checks, without writing the output: for the codecs
    // whose forms can be walked that way (RLE, LZ77), so that a blob that
    // claims gigabytes can be tried without the memory its claim would take.
    // nullptr for the others, which are checked by decoding.
    orvane_result (*validate)(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                              std::uint64_t* size) noexcept;
};

inline constexpr int kBlockCodecCount = 6;

// The codec of that orvane_codec number; nullptr for any other number.
const BlockCodec* blockCodec(int type) noexcept;

// Defined by each codec's source file.
extern const BlockCodec kRLECompressionCodec;         // type 0
extern const BlockCodec kHuffmanCodec;                // type 1
extern const BlockCodec kHuffmanCompressionCodec;     // type 2
extern const BlockCodec kShannonFanoCompressionCodec; // type 3
extern const BlockCodec kLZCompressionCodec;          // type 4
extern const BlockCodec kRiceCompressionCodec;        // type 5

} // namespace Orvane::Data::Compression::internal

#endif
