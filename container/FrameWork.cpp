// What a worker does with one frame: the codec's stored form in caller
// memory (the slot's output buffer), with the frame's checks around it.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "FrameJob.h"
#include "compression/internal/BlockCodec.h"

namespace Orvane::Data::Container {
namespace {

using Compression::internal::BlockCodec;
using Compression::internal::blockCodec;

// A frame holding its content as it is, for the rare frame a codec cannot store.
void storePlain(FrameJob& job, std::uint32_t length, std::uint64_t checksum)
{
    job.header = FrameHeader{length, length, checksum, true};
    encodeFrameHeader(job.header, job.headerBytes);
    job.result = job.input.data();
    job.resultLength = length;
}

// For a version-2 frame whose content does not match its check value: the
// index in its container that it would match, looked for near its own place.
// Costs only on the failure path, and at most 1 GiB of hashing.
std::optional<std::uint64_t> placeOf(const FrameJob& job, const std::uint8_t* content, std::uint32_t length)
{
    constexpr std::uint64_t kReach = 256;
    const std::uint64_t tries = std::min<std::uint64_t>(2 * kReach, (1ull << 30) / std::max<std::uint32_t>(length, 1));
    std::uint64_t tried = 0;
    for (std::uint64_t distance = 1; distance <= kReach && tried < tries; ++distance) {
        for (const bool later : {true, false}) {
            if (!later && distance > job.index)
                continue;
            const std::uint64_t index = later ? job.index + distance : job.index - distance;
            ++tried;
            if (frameChecksum(job.version, index, content, length) == job.header.checksum)
                return index;
        }
    }
    return std::nullopt;
}

void checkContent(FrameJob& job, const std::uint8_t* content, std::uint32_t length)
{
    if (frameChecksum(job.version, job.index, content, length) == job.header.checksum)
        return;
    if (job.version >= 2) {
        if (const std::optional<std::uint64_t> place = placeOf(job, content, length)) {
            job.fail(ORVANE_ERROR_FRAME_OUT_OF_PLACE,
                     "checksum mismatch: this is frame " + std::to_string(job.number - job.index + *place) +
                         "'s content (frames reordered, repeated or left out)");
            return;
        }
    }
    job.fail(ORVANE_ERROR_CHECKSUM, "checksum mismatch");
}

} // namespace

void compressFrame(FrameJob& job)
{
    const std::uint8_t* data = job.input.data();
    const std::uint32_t length = static_cast<std::uint32_t>(job.inputLength);
    const std::uint64_t checksum = frameChecksum(job.version, job.index, data, length);
    const BlockCodec* codec = blockCodec(job.codecId);
    if (codec == nullptr) {
        job.fail(ORVANE_ERROR_UNKNOWN_CODEC, "unknown codec id " + std::to_string(job.codecId));
        return;
    }
    // Resized, not made anew: the capacity stays for the slot's next frame.
    job.output.resize(static_cast<std::size_t>(codec->bound(length)));
    std::size_t stored = 0;
    const orvane_result result =
        codec->compress(data, length, job.level, job.output.data(), job.output.size(), &stored);
    if (result == ORVANE_ERROR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    // A codec may refuse some inputs (the library leaves a few such choices to
    // each codec); the frame is then kept plain rather than failing the stream.
    if (result != ORVANE_OK || stored == 0 || stored > storedBound(job.frameSize) || stored > codecStoredBound(length)) {
        storePlain(job, length, checksum);
        return;
    }
    // The Rice codec works on whole 32-bit words; a last frame with a partial
    // word is decoded again here, and kept plain if the codec cannot carry it.
    if (job.codecId == ORVANE_CODEC_RICE && length % 4 != 0) {
        std::vector<std::uint8_t> check(length);
        std::size_t decoded = 0;
        if (codec->decompress(job.output.data(), stored, check.data(), check.size(), &decoded) != ORVANE_OK ||
            decoded != length || std::memcmp(check.data(), data, length) != 0) {
            storePlain(job, length, checksum);
            return;
        }
    }
    job.header = FrameHeader{length, static_cast<std::uint32_t>(stored), checksum, false};
    encodeFrameHeader(job.header, job.headerBytes);
    job.result = job.output.data();
    job.resultLength = stored;
}

void decompressFrame(FrameJob& job)
{
    const std::uint8_t* stored = job.input.data();
    const std::uint32_t storedLength = job.header.storedLength;
    const std::uint32_t rawLength = job.header.rawLength;
    if (job.header.plain) {
        checkContent(job, stored, rawLength);
        job.result = stored;
        job.resultLength = rawLength;
        return;
    }
    // Known before decoding, so that a hostile frame cannot make the codec
    // reserve more than the frame may hold: the codec reads its own header
    // (or, for RLE, walks its tokens no further than the frame's length).
    const BlockCodec* block = blockCodec(job.codecId);
    std::uint64_t decoded = 0;
    const orvane_result sized =
        block == nullptr ? ORVANE_ERROR_UNKNOWN_CODEC : block->decodedSize(stored, storedLength, rawLength, &decoded);
    if (sized == ORVANE_ERROR_OVER_LIMIT || (sized == ORVANE_OK && decoded != rawLength)) {
        job.fail(ORVANE_ERROR_CORRUPT,
                 "stored form is corrupt (it does not decode to the frame's " + std::to_string(rawLength) + " bytes)");
        return;
    }
    if (sized != ORVANE_OK) {
        job.fail(ORVANE_ERROR_CORRUPT, std::string("stored form is corrupt (") + orvane_error_name(sized) + ")");
        return;
    }
    job.output.resize(rawLength);
    std::size_t produced = 0;
    const orvane_result result = block->decompress(stored, storedLength, job.output.data(), rawLength, &produced);
    if (result == ORVANE_ERROR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (result != ORVANE_OK) {
        job.fail(ORVANE_ERROR_CORRUPT, std::string("stored form is corrupt (") + orvane_error_name(result) + ")");
        return;
    }
    if (produced != rawLength) {
        job.fail(ORVANE_ERROR_CORRUPT, "stored form decodes to " + std::to_string(produced) +
                                           " bytes, the frame header says " + std::to_string(rawLength));
        return;
    }
    checkContent(job, job.output.data(), rawLength);
    job.result = job.output.data();
    job.resultLength = rawLength;
}

} // namespace Orvane::Data::Container
