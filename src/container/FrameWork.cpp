// What a worker does with one frame: the codec's stored form in caller
// memory (the slot's output buffer), with the frame's checks around it.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "Budget.h"
#include "FrameJob.h"
#include "common/BlockCodec.h"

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

// The buffer stage i of a chain of n codecs writes into, so that the last
// stage (writing) or the first (reading, where stages run from last to first)
// ends in the output: stages alternate between the two buffers.
FrameBuffer& stageBuffer(FrameJob& job, int distanceFromEnd)
{
    return distanceFromEnd % 2 == 0 ? job.output : job.between;
}

// Decodes a chain's stored form of `length` bytes back to exactly `rawLength`
// bytes of content, the last codec first, nothing allocated for a stage
// beyond what its limit allows. On success the content is in job.output.
orvane_result decodeChain(FrameJob& job, const std::uint8_t* stored, std::size_t length, std::uint32_t rawLength,
                          std::string& problem)
{
    std::uint64_t sizes[kChainMax + 1];
    chainSizes(job.chain, rawLength, sizes);
    const std::uint8_t* in = stored;
    std::size_t inLength = length;
    for (int stage = job.chain.length - 1; stage >= 0; --stage) {
        const BlockCodec* codec = blockCodec(job.chain.codecs[stage]);
        if (codec == nullptr)
            return ORVANE_ERROR_UNKNOWN_CODEC;
        // The content (stage 0) has the frame's length: decoded straight into
        // a buffer of exactly that many bytes, whose capacity is the limit (an
        // RLE form's tokens are then walked once, not twice). A stored form
        // between two codecs is sized from its own header first, held to
        // what the codec before it can write.
        std::uint64_t decoded = rawLength;
        if (stage > 0) {
            const orvane_result sized = codec->decodedSize(in, inLength, sizes[stage], &decoded);
            if (sized != ORVANE_OK) {
                problem = sized == ORVANE_ERROR_OVER_LIMIT ? "its " + std::string(codec->name) +
                                                                 " stage decodes to more than " +
                                                                 std::to_string(sizes[stage]) + " bytes"
                                                           : orvane_error_name(sized);
                return ORVANE_ERROR_CORRUPT;
            }
        }
        FrameBuffer& out = stageBuffer(job, stage);
        out.resizeForOverwrite(static_cast<std::size_t>(decoded));
        std::size_t produced = 0;
        const orvane_result result = codec->decompress(in, inLength, out.data(), out.size(), &produced);
        if (result == ORVANE_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (stage == 0 && (result == ORVANE_ERROR_DST_TOO_SMALL || (result == ORVANE_OK && produced != rawLength))) {
            problem = "it does not decode to the frame's " + std::to_string(rawLength) + " bytes";
            return ORVANE_ERROR_CORRUPT;
        }
        if (result != ORVANE_OK || produced != decoded) {
            problem = orvane_error_name(result == ORVANE_OK ? ORVANE_ERROR_CORRUPT : result);
            return ORVANE_ERROR_CORRUPT;
        }
        in = out.data();
        inLength = produced;
    }
    return ORVANE_OK;
}

// Whether any codec of the chain is Rice with an input that is not whole
// 32-bit words: such a frame is decoded again before it is written.
bool needsCheck(const FrameJob& job, const std::uint64_t inputs[kChainMax])
{
    for (int stage = 0; stage < job.chain.length; ++stage)
        if (job.chain.codecs[stage] == ORVANE_CODEC_RICE && inputs[stage] % 4 != 0)
            return true;
    return false;
}

} // namespace

void compressFrame(FrameJob& job)
{
    const std::uint8_t* data = job.input.data();
    const std::uint32_t length = static_cast<std::uint32_t>(job.inputLength);
    const std::uint64_t checksum = frameChecksum(job.version, job.index, data, length);
    // Each codec of the chain stores what the one before it wrote.
    const std::uint8_t* in = data;
    std::size_t inLength = length;
    std::uint64_t inputs[kChainMax] = {};
    for (int stage = 0; stage < job.chain.length; ++stage) {
        const BlockCodec* codec = blockCodec(job.chain.codecs[stage]);
        if (codec == nullptr) {
            job.fail(ORVANE_ERROR_UNKNOWN_CODEC, "unknown codec id " + std::to_string(job.chain.codecs[stage]));
            return;
        }
        const int level = job.level >= codec->minLevel && job.level <= codec->maxLevel ? job.level : 0;
        // Resized, not made anew: the capacity stays for the slot's next frame.
        FrameBuffer& out = stageBuffer(job, job.chain.length - 1 - stage);
        out.resizeForOverwrite(static_cast<std::size_t>(codec->bound(inLength)));
        std::size_t stored = 0;
        const orvane_result result = codec->compress(in, inLength, level, out.data(), out.size(), &stored);
        if (result == ORVANE_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        // A codec may refuse some inputs (the library leaves a few such
        // choices to each codec); the frame is then kept plain rather than
        // failing the stream.
        if (result != ORVANE_OK || stored == 0) {
            storePlain(job, length, checksum);
            return;
        }
        inputs[stage] = inLength;
        in = out.data();
        inLength = stored;
    }
    if (inLength > storedBound(job.frameSize) || inLength > codecStoredBound(length)) {
        storePlain(job, length, checksum);
        return;
    }
    // The Rice codec works on whole 32-bit words; a frame it stored with a
    // partial last word is decoded again here, and kept plain if it does not
    // come back.
    if (needsCheck(job, inputs)) {
        FrameJob check;
        check.chain = job.chain;
        std::string problem;
        if (decodeChain(check, in, inLength, length, problem) != ORVANE_OK ||
            std::memcmp(check.output.data(), data, length) != 0) {
            storePlain(job, length, checksum);
            return;
        }
    }
    job.header = FrameHeader{length, static_cast<std::uint32_t>(inLength), checksum, false};
    encodeFrameHeader(job.header, job.headerBytes);
    job.result = job.output.data();
    job.resultLength = inLength;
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
    std::string problem;
    const orvane_result result = decodeChain(job, stored, storedLength, rawLength, problem);
    if (result != ORVANE_OK) {
        job.fail(result == ORVANE_ERROR_UNKNOWN_CODEC ? result : ORVANE_ERROR_CORRUPT,
                 "stored form is corrupt (" + problem + ")");
        return;
    }
    checkContent(job, job.output.data(), rawLength);
    job.result = job.output.data();
    job.resultLength = rawLength;
}

} // namespace Orvane::Data::Container
