// The table of stored-form codecs, by orvane_codec number.
#include "common/BlockCodec.h"

namespace Orvane::Data::Compression::internal {
namespace {

// One line per codec, in type order; a codec not yet moved onto its
// BlockCodec stays nullptr and is reported as unknown.
const BlockCodec* const kCodecs[kBlockCodecCount] = {
    &kRLECompressionCodec,
    &kHuffmanCodec,
    &kHuffmanCompressionCodec,
    &kShannonFanoCompressionCodec,
    &kLZCompressionCodec,
    &kRiceCompressionCodec,
};

} // namespace

const BlockCodec* blockCodec(int type) noexcept
{
    return type >= 0 && type < kBlockCodecCount ? kCodecs[type] : nullptr;
}

} // namespace Orvane::Data::Compression::internal
