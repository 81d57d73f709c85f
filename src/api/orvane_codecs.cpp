// The orvane_* functions for one stored form: argument checks and the codec
// table in front of each codec's own BlockCodec, and identification of a
// bare blob by trying every codec's strict decoder on it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "common/BlockCodec.h"
#include <orvane/orvane.h>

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

// Whether the codec's encoder at `level` writes exactly blob[0, blobSize)
// for content[0, n): 1 or 0, or -1 when the memory to find out cannot be had.
int encodesTo(const BlockCodec& codec, int level, const std::uint8_t* content, std::size_t n,
              const std::uint8_t* blob, std::size_t blobSize)
{
    if (n > codec.maxInput)
        return 0;
    // Room for one byte more than the blob: an encoding that fills it is not the blob.
    const std::size_t room = blobSize + 1;
    const std::unique_ptr<std::uint8_t[]> encoded(new (std::nothrow) std::uint8_t[room]);
    if (encoded == nullptr)
        return -1;
    std::size_t written = 0;
    const orvane_result result = codec.compress(content, n, level, encoded.get(), room, &written);
    if (result == ORVANE_ERROR_OUT_OF_MEMORY)
        return -1;
    // An input the codec cannot store (RLE's empty input) or an encoding
    // longer than the blob is simply not this blob.
    return result == ORVANE_OK && written == blobSize &&
           (blobSize == 0 || std::memcmp(encoded.get(), blob, blobSize) == 0);
}

// What orvane_identify lists, into candidates[]; returns how many.
// *shortOfMemory is set when some codec could not be tried in full (decoded,
// and checked for exactness) for want of memory, so that the list may miss a
// codec or an `exact`.
std::size_t listCandidates(const std::uint8_t* src, std::size_t srcSize, std::uint64_t maxSize,
                           orvane_candidate* candidates, bool* shortOfMemory)
{
    std::size_t found = 0;
    for (int type = 0; type < kBlockCodecCount; ++type) {
        const BlockCodec* c = blockCodec(type);
        if (c == nullptr)
            continue;
        std::uint64_t size = 0;
        if (c->decodedSize(src, srcSize, maxSize, &size) != ORVANE_OK || size > SIZE_MAX)
            continue;
        // The header alone says little (any four bytes are a length prefix):
        // only a complete decoding, or a walk that checks as much, makes a
        // candidate. A walk needs no memory for a claim of gigabytes. Where
        // the memory for decoding cannot be had, a codec that can be walked
        // is listed without the exact check, any other is not listed.
        if (c->validate != nullptr && c->validate(src, srcSize, maxSize, &size) != ORVANE_OK)
            continue;
        const std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
        if (scratch == nullptr)
            *shortOfMemory = true;
        if (scratch == nullptr && c->validate == nullptr)
            continue;
        size_t written = static_cast<size_t>(size);
        int exact = 0;
        if (scratch != nullptr) {
            const orvane_result decoded = c->decompress(src, srcSize, scratch.get(), static_cast<size_t>(size), &written);
            if (decoded == ORVANE_ERROR_OUT_OF_MEMORY)
                *shortOfMemory = true;
            if (decoded != ORVANE_OK)
                continue;
            exact = encodesTo(*c, c->defaultLevel, scratch.get(), written, src, srcSize);
            if (exact < 0) {
                *shortOfMemory = true;
                exact = 0;
            }
        }
        candidates[found].codec = static_cast<orvane_codec>(type);
        candidates[found].decoded_size = written;
        candidates[found].exact = exact;
        ++found;
    }
    return found;
}

// Whether some codec other than RLE may read the blob as a form of more
// than maxSize bytes: its header says so and holds up (for LZ77, whose
// tokens can be walked without the output, the whole form does). Such a
// reading is not a candidate, but it is not ruled out either.
bool readableBeyond(const std::uint8_t* src, std::size_t srcSize, std::uint64_t maxSize)
{
    for (int type = 0; type < kBlockCodecCount; ++type) {
        const BlockCodec* c = blockCodec(type);
        if (c == nullptr || type == ORVANE_CODEC_RLE)
            continue;
        std::uint64_t size = 0;
        if (c->decodedSize(src, srcSize, maxSize, &size) != ORVANE_ERROR_OVER_LIMIT)
            continue;
        if (c->validate == nullptr || c->validate(src, srcSize, ORVANE_NO_LIMIT, &size) == ORVANE_OK)
            return true;
    }
    return false;
}

// The candidate's content, decoded into `buffer` (made when empty, of the
// candidate's decoded size).
orvane_result decodeInto(const std::uint8_t* src, std::size_t srcSize, const orvane_candidate& c,
                         std::unique_ptr<std::uint8_t[]>& buffer)
{
    const auto size = static_cast<std::size_t>(c.decoded_size);
    if (buffer == nullptr)
        buffer.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (buffer == nullptr)
        return ORVANE_ERROR_OUT_OF_MEMORY;
    std::size_t written = 0;
    const orvane_result result = blockCodec(c.codec)->decompress(src, srcSize, buffer.get(), size, &written);
    return result == ORVANE_OK && written != size ? ORVANE_ERROR_CORRUPT : result;
}

// Whether every candidate of the pool decodes to the same bytes: 1 or 0, or
// -1 when the memory to compare cannot be had.
int sameContent(const std::uint8_t* src, std::size_t srcSize, const orvane_candidate* pool, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (pool[i].decoded_size != pool[0].decoded_size)
            return 0;
    std::unique_ptr<std::uint8_t[]> first, other;
    for (std::size_t i = 1; i < count; ++i) {
        orvane_result result = i == 1 ? decodeInto(src, srcSize, pool[0], first) : ORVANE_OK;
        if (result == ORVANE_OK)
            result = decodeInto(src, srcSize, pool[i], other);
        if (result != ORVANE_OK)
            return result == ORVANE_ERROR_OUT_OF_MEMORY ? -1 : 0;
        if (pool[0].decoded_size != 0 &&
            std::memcmp(first.get(), other.get(), static_cast<std::size_t>(pool[0].decoded_size)) != 0)
            return 0;
    }
    return 1;
}

// Whether the candidate's encoder writes these very bytes at one of its
// levels other than the default (the `exact` check is the default's): 1 or
// 0, or -1 when the memory to find out cannot be had.
int writtenAtAnotherLevel(const std::uint8_t* src, std::size_t srcSize, const orvane_candidate& c)
{
    const BlockCodec& codec = *blockCodec(c.codec);
    if (codec.minLevel == codec.maxLevel)
        return 0;
    std::unique_ptr<std::uint8_t[]> content;
    const orvane_result decoded = decodeInto(src, srcSize, c, content);
    if (decoded != ORVANE_OK)
        return decoded == ORVANE_ERROR_OUT_OF_MEMORY ? -1 : 0;
    for (int level = codec.minLevel; level <= codec.maxLevel; ++level) {
        if (level == codec.defaultLevel)
            continue;
        const int written =
            encodesTo(codec, level, content.get(), static_cast<std::size_t>(c.decoded_size), src, srcSize);
        if (written != 0)
            return written;
    }
    return 0;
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
    bool shortOfMemory = false;
    *count = listCandidates(bytes(src), src_size, max_size, candidates, &shortOfMemory);
    return ORVANE_OK;
}

orvane_result orvane_identify_codec(const void* src, size_t src_size, uint64_t max_size, orvane_codec* codec)
{
    if (codec == nullptr || (src == nullptr && src_size != 0))
        return ORVANE_ERROR_INVALID_ARGUMENT;
    const std::uint8_t* blob = bytes(src);
    orvane_candidate found[ORVANE_CODEC_COUNT];
    bool shortOfMemory = false;
    const std::size_t count = listCandidates(blob, src_size, max_size, found, &shortOfMemory);
    // A candidate missed or an `exact` not known could change the answer.
    if (shortOfMemory)
        return ORVANE_ERROR_OUT_OF_MEMORY;
    // A reading past the limit could be the right one, and cannot be compared.
    if (readableBeyond(blob, src_size, max_size))
        return ORVANE_ERROR_OVER_LIMIT;
    // The readings of the codecs other than RLE: the exact ones, and those
    // that only parse. RLE's grammar takes almost any bytes, so its reading
    // counts only when exact.
    orvane_candidate exact[ORVANE_CODEC_COUNT + 1], parsed[ORVANE_CODEC_COUNT + 1];
    std::size_t exacts = 0, parses = 0;
    const orvane_candidate* rle = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (found[i].codec == ORVANE_CODEC_RLE)
            rle = found[i].exact != 0 ? &found[i] : nullptr;
        else if (found[i].exact != 0)
            exact[exacts++] = found[i];
        else
            parsed[parses++] = found[i];
    }
    if (exacts == 0 && parses == 0 && rle == nullptr)
        return ORVANE_ERROR_CORRUPT;
    // Among the other codecs, exact readings win over those that only
    // parse, and must agree. A parse that another level of its codec's
    // encoder writes is as good as exact (an LZ77 form of literals at a
    // level other than the default can be the Rice codec's raw form of other
    // words, exactly), so it must agree too.
    const bool exactOther = exacts > 0;
    orvane_candidate* pool = exactOther ? exact : parsed;
    std::size_t pooled = exactOther ? exacts : parses;
    int same = pooled == 0 ? 1 : sameContent(blob, src_size, pool, pooled);
    for (std::size_t i = 0; exactOther && same > 0 && i < parses; ++i) {
        pool[pooled] = parsed[i];
        const int agrees = sameContent(blob, src_size, pool, pooled + 1);
        const int written = agrees == 0 ? writtenAtAnotherLevel(blob, src_size, parsed[i]) : 0;
        if (agrees < 0 || written < 0)
            same = -1;
        else if (written > 0)
            same = 0;
    }
    // An exact RLE reading joins them when it gives the same content; when
    // it does not, only an exact reading of another codec outweighs it (an
    // LZ77 form at a level other than the default is often an exact RLE
    // stream of other bytes).
    if (same > 0 && rle != nullptr) {
        pool[pooled] = *rle;
        const int agrees = pooled == 0 ? 1 : sameContent(blob, src_size, pool, pooled + 1);
        if (agrees > 0)
            ++pooled;
        if (agrees < 0 || (agrees == 0 && !exactOther))
            same = agrees;
    }
    if (same < 0)
        return ORVANE_ERROR_OUT_OF_MEMORY;
    if (same == 0)
        return ORVANE_ERROR_AMBIGUOUS;
    // One content: named by an exact reading where there is one.
    const orvane_candidate* chosen = &pool[0];
    for (std::size_t i = 0; i < pooled; ++i)
        if (pool[i].exact != 0 && chosen->exact == 0)
            chosen = &pool[i];
    *codec = chosen->codec;
    return ORVANE_OK;
}

} // extern "C"
