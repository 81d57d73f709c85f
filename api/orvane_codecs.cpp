// The orvane_* functions for one stored form: argument checks and the codec
// table in front of each codec's own BlockCodec, and identification of a
// bare blob by trying every codec's strict decoder on it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "compression/internal/BlockCodec.h"
#include "orvane/orvane.h"

namespace {

using Orvane::Data::Compression::internal::BlockCodec;
using Orvane::Data::Compression::internal::blockCodec;
using Orvane::Data::Compression::internal::kBlockCodecCount;

const std::uint8_t* bytes(const void* p) { return static_cast<const std::uint8_t*>(p); }

// The level a call asks for, as the codec's own number (0 becomes the
// default); -1 for one the codec does not take.
int levelFor(const BlockCodec& codec, int level)
{
    if (level == 0)
        return codec.defaultLevel;
    return level >= codec.minLevel && level <= codec.maxLevel ? level : -1;
}

// Whether the codec's default encoder writes exactly blob[0, blobSize) for
// content[0, n): 1 or 0; 0 too when the memory to find out cannot be had.
int encodesTo(const BlockCodec& codec, const std::uint8_t* content, std::size_t n, const std::uint8_t* blob,
              std::size_t blobSize)
{
    if (n > codec.maxInput)
        return 0;
    // Room for one byte more than the blob: an encoding that fills it is not the blob.
    const std::size_t room = blobSize + 1;
    const std::unique_ptr<std::uint8_t[]> encoded(new (std::nothrow) std::uint8_t[room]);
    if (encoded == nullptr)
        return 0;
    std::size_t written = 0;
    const orvane_result result = codec.compress(content, n, codec.defaultLevel, encoded.get(), room, &written);
    // An input the codec cannot store (RLE's empty input) or an encoding
    // longer than the blob is simply not this blob.
    return result == ORVANE_OK && written == blobSize &&
           (blobSize == 0 || std::memcmp(encoded.get(), blob, blobSize) == 0);
}

} // namespace

extern "C" {

const char* orvane_codec_name(orvane_codec codec)
{
    const BlockCodec* c = blockCodec(codec);
    return c != nullptr ? c->name : nullptr;
}

orvane_result orvane_codec_levels(orvane_codec codec, int* min_level, int* max_level, int* default_level)
{
    const BlockCodec* c = blockCodec(codec);
    if (c == nullptr)
        return ORVANE_ERROR_UNKNOWN_CODEC;
    if (min_level != nullptr)
        *min_level = c->minLevel;
    if (max_level != nullptr)
        *max_level = c->maxLevel;
    if (default_level != nullptr)
        *default_level = c->defaultLevel;
    return ORVANE_OK;
}

size_t orvane_compress_bound(orvane_codec codec, size_t src_size)
{
    const BlockCodec* c = blockCodec(codec);
    if (c == nullptr || src_size > c->maxInput)
        return 0;
    const std::uint64_t bound = c->bound(src_size);
    return bound <= SIZE_MAX ? static_cast<size_t>(bound) : 0;
}

orvane_result orvane_compress(orvane_codec codec, int level, const void* src, size_t src_size, void* dst,
                              size_t dst_capacity, size_t* dst_size)
{
    const BlockCodec* c = blockCodec(codec);
    if (c == nullptr)
        return ORVANE_ERROR_UNKNOWN_CODEC;
    const int chosen = levelFor(*c, level);
    if (chosen < 0 || dst_size == nullptr || (src == nullptr && src_size != 0) ||
        (dst == nullptr && dst_capacity != 0))
        return ORVANE_ERROR_INVALID_ARGUMENT;
    if (src_size > c->maxInput)
        return ORVANE_ERROR_OVER_LIMIT;
    size_t written = 0;
    const orvane_result result =
        c->compress(bytes(src), src_size, chosen, static_cast<std::uint8_t*>(dst), dst_capacity, &written);
    if (result == ORVANE_OK)
        *dst_size = written;
    return result;
}

orvane_result orvane_decoded_size(orvane_codec codec, const void* src, size_t src_size, uint64_t max_size,
                                  uint64_t* size)
{
    const BlockCodec* c = blockCodec(codec);
    if (c == nullptr)
        return ORVANE_ERROR_UNKNOWN_CODEC;
    if (size == nullptr || (src == nullptr && src_size != 0))
        return ORVANE_ERROR_INVALID_ARGUMENT;
    std::uint64_t found = 0;
    const orvane_result result = c->decodedSize(bytes(src), src_size, max_size, &found);
    if (result == ORVANE_OK)
        *size = found;
    return result;
}

orvane_result orvane_decompress(orvane_codec codec, const void* src, size_t src_size, void* dst,
                                size_t dst_capacity, size_t* dst_size)
{
    const BlockCodec* c = blockCodec(codec);
    if (c == nullptr)
        return ORVANE_ERROR_UNKNOWN_CODEC;
    if (dst_size == nullptr || (src == nullptr && src_size != 0) || (dst == nullptr && dst_capacity != 0))
        return ORVANE_ERROR_INVALID_ARGUMENT;
    size_t written = 0;
    const orvane_result result =
        c->decompress(bytes(src), src_size, static_cast<std::uint8_t*>(dst), dst_capacity, &written);
    if (result == ORVANE_OK)
        *dst_size = written;
    return result;
}

orvane_result orvane_identify(const void* src, size_t src_size, uint64_t max_size,
                              orvane_candidate candidates[ORVANE_CODEC_COUNT], size_t* count)
{
    if (candidates == nullptr || count == nullptr || (src == nullptr && src_size != 0))
        return ORVANE_ERROR_INVALID_ARGUMENT;
    size_t found = 0;
    for (int type = 0; type < kBlockCodecCount; ++type) {
        const BlockCodec* c = blockCodec(type);
        if (c == nullptr)
            continue;
        std::uint64_t size = 0;
        if (c->decodedSize(bytes(src), src_size, max_size, &size) != ORVANE_OK || size > SIZE_MAX)
            continue;
        // The header alone says little (any four bytes are a length prefix):
        // only a complete decoding, or a walk that checks as much, makes a
        // candidate. A walk needs no memory for a claim of gigabytes. Where
        // the memory for decoding cannot be had, a codec that can be walked
        // is listed without the exact check, any other is not listed.
        if (c->validate != nullptr && c->validate(bytes(src), src_size, max_size, &size) != ORVANE_OK)
            continue;
        const std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
        if (scratch == nullptr && c->validate == nullptr)
            continue;
        size_t written = static_cast<size_t>(size);
        int exact = 0;
        if (scratch != nullptr) {
            if (c->decompress(bytes(src), src_size, scratch.get(), static_cast<size_t>(size), &written) != ORVANE_OK)
                continue;
            exact = encodesTo(*c, scratch.get(), written, bytes(src), src_size);
        }
        candidates[found].codec = static_cast<orvane_codec>(type);
        candidates[found].decoded_size = written;
        candidates[found].exact = exact;
        ++found;
    }
    *count = found;
    return ORVANE_OK;
}

} // extern "C"
