// The table of stored-form codecs, by orvane_codec number, and the one place
// that ties the library's three numberings of the codecs together: the C++
// CompressionType, the plain C interface's ORVANE_TYPE_* and orvane.h's
// ORVANE_CODEC_*. A codec added to one and not the others, or a count left
// behind, stops the build here.
#include <iterator>

#include "common/BlockCodec.h"
#include <orvane/api/orvane_data.h>
#include <orvane/compression/CompressionType.h>
#include <orvane/orvane.h>

namespace Orvane::Data::Compression::internal {
namespace {

#define ORVANE_SAME_CODEC(type, cType, codec)                                                                        \
    static_assert(static_cast<int>(type) == (cType) && static_cast<int>(type) == static_cast<int>(codec),          \
                  "the codec numberings disagree on " #type)
ORVANE_SAME_CODEC(TypeRLE, ORVANE_TYPE_RLE, ORVANE_CODEC_RLE);
ORVANE_SAME_CODEC(TypeHuffman, ORVANE_TYPE_HUFFMAN, ORVANE_CODEC_HUFFMAN);
ORVANE_SAME_CODEC(TypeHuffmanCompression, ORVANE_TYPE_HUFFMAN_COMPRESSION, ORVANE_CODEC_HUFFMAN_BLOCK);
ORVANE_SAME_CODEC(TypeShannonFano, ORVANE_TYPE_SHANNON_FANO, ORVANE_CODEC_SHANNON_FANO);
ORVANE_SAME_CODEC(TypeLZ, ORVANE_TYPE_LZ, ORVANE_CODEC_LZ77);
ORVANE_SAME_CODEC(TypeRice, ORVANE_TYPE_RICE, ORVANE_CODEC_RICE);
#undef ORVANE_SAME_CODEC

// One line per codec, in type order.
const BlockCodec* const kCodecs[] = {
    &kRLECompressionCodec,
    &kHuffmanCodec,
    &kHuffmanCompressionCodec,
    &kShannonFanoCompressionCodec,
    &kLZCompressionCodec,
    &kRiceCompressionCodec,
};

// Every number names a row, and the last codec of each numbering is the
// last row: the counts the container, the C functions and the tool size
// their arrays by.
static_assert(std::size(kCodecs) == kBlockCodecCount, "a codec without a row, or a row without a codec");
static_assert(kBlockCodecCount == ORVANE_CODEC_COUNT, "orvane.h counts another number of codecs");
static_assert(static_cast<int>(ORVANE_CODEC_RICE) == ORVANE_CODEC_COUNT - 1 && TypeRice == kBlockCodecCount - 1,
              "a codec numbered past the last row");

} // namespace

const BlockCodec* blockCodec(int type) noexcept
{
    return type >= 0 && type < kBlockCodecCount ? kCodecs[type] : nullptr;
}

} // namespace Orvane::Data::Compression::internal
