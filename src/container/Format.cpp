/*
 * Turns the container's headers and end mark into little-endian bytes and back, and computes the
 * size limits that go with them. A file header is checked field by field as it is decoded, and the
 * caller's struct is filled only once all of it holds. A frame header is decoded without any
 * check, so holding its lengths to the limits is left to the caller. The end mark goes through the
 * same frame header code, told apart by a raw length of 0.
 */
#include "Format.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/ByteOrder.h"

namespace Orvane::Data::Container {

using Compression::internal::loadLE16;
using Compression::internal::loadLE32;
using Compression::internal::loadLE64;
using Compression::internal::storeLE16;
using Compression::internal::storeLE32;
using Compression::internal::storeLE64;

bool validFrameSize(std::uint64_t frameSize)
{
    return frameSize >= kMinFrameSize && frameSize <= kMaxFrameSize && frameSize % 4 == 0;
}

// The 64-bit factor keeps the product from wrapping: 0x80000000 doubled in 32 bits would give 0.
std::uint64_t storedBound(std::uint32_t frameSize) { return 2ull * frameSize + 65536; }

std::uint64_t codecStoredBound(std::uint64_t length) { return length + length / 10 + 8192; }

bool Chain::operator==(const Chain& other) const
{
    // Entries past the length do not count; comparing the lengths first keeps the second range as
    // long as the first.
    return length == other.length && std::equal(codecs, codecs + length, other.codecs);
}

// Version 3 keeps the codecs after the first in bytes 6 and 7, a nibble each
// from the low nibble of byte 6 on: the codec id plus 1, 0 after the last;
// the high nibble of byte 7 is reserved. Versions 1 and 2 hold zeros there.
void encodeFileHeader(const FileHeader& header, std::uint8_t out[kFileHeaderSize])
{
    std::memcpy(out, kMagic, 4);
    out[4] = static_cast<std::uint8_t>(header.version);
    out[5] = static_cast<std::uint8_t>(header.chain.first());
    // Codecs {2, 0, 3} give 2 in byte 5, then 0 + 1 in the low nibble and 3 + 1 in the next, so
    // 0x41 in byte 6. A single codec skips the loop and leaves the zeros that version 2 requires.
    std::uint32_t nibbles = 0;
    for (int i = 1; i < header.chain.length; ++i)
        nibbles |= static_cast<std::uint32_t>(header.chain.codecs[i] + 1) << (4 * (i - 1));
    storeLE16(out + 6, static_cast<std::uint16_t>(nibbles));
    storeLE32(out + 8, header.frameSize);
}

HeaderProblem decodeFileHeader(const std::uint8_t in[kFileHeaderSize], FileHeader& header)
{
    if (std::memcmp(in, kMagic, 4) != 0)
        return {ORVANE_ERROR_NOT_CONTAINER, "not an orvane file (bad magic)", 0, false};
    if (in[4] < kOldestContainerVersion || in[4] > kNewestContainerVersion)
        return {ORVANE_ERROR_UNSUPPORTED_VERSION, "unsupported container version ", in[4], true};
    if (in[5] >= kCodecCount)
        return {ORVANE_ERROR_UNKNOWN_CODEC, "unknown codec id ", in[5], true};
    Chain chain;
    chain.codecs[0] = in[5];
    const std::uint32_t nibbles = loadLE16(in + 6);
    if (in[4] < kChainContainerVersion) {
        if (nibbles != 0)
            return {ORVANE_ERROR_CORRUPT, "reserved header bytes are not zero", 0, false};
    } else {
        if (nibbles >> 4 * (kChainMax - 1) != 0)
            return {ORVANE_ERROR_CORRUPT, "reserved header bits are not zero", 0, false};
        // Once a nibble is 0 the later ones must be 0 too: 0x0101 holds codec, none, codec and is
        // refused.
        bool ended = false;
        for (int i = 1; i < kChainMax; ++i) {
            const std::uint32_t nibble = nibbles >> (4 * (i - 1)) & 0xF;
            if (nibble == 0) {
                ended = true;
                continue;
            }
            if (ended)
                return {ORVANE_ERROR_CORRUPT, "codec chain with a gap", 0, false};
            // A nibble is the id plus 1, so one equal to kCodecCount still names the last valid
            // id.
            if (nibble > kCodecCount)
                return {ORVANE_ERROR_UNKNOWN_CODEC, "unknown codec id in the chain ", nibble - 1, true};
            chain.codecs[i] = static_cast<int>(nibble) - 1;
            chain.length = i + 1;
        }
    }
    const std::uint32_t frameSize = loadLE32(in + 8);
    if (!validFrameSize(frameSize))
        return {ORVANE_ERROR_CORRUPT, "invalid frame size ", frameSize, true};
    header.version = in[4];
    header.chain = chain;
    header.frameSize = frameSize;
    return {};
}

void encodeFrameHeader(const FrameHeader& frame, std::uint8_t out[kFrameHeaderSize])
{
    storeLE32(out, frame.rawLength);
    // A frame's stored length must stay below 2^31, since bit 31 carries the flag.
    storeLE32(out + 4, frame.storedLength | (frame.plain ? kPlainFrameFlag : 0u));
    storeLE64(out + 8, frame.checksum);
}

FrameHeader decodeFrameHeader(const std::uint8_t in[kFrameHeaderSize])
{
    FrameHeader frame{loadLE32(in), loadLE32(in + 4), loadLE64(in + 8), false};
    if (frame.rawLength != 0) { // the end mark keeps its frame count whole
        frame.plain = (frame.storedLength & kPlainFrameFlag) != 0;
        frame.storedLength &= ~kPlainFrameFlag;
    }
    return frame;
}

std::size_t endMarkSize(int version) { return version >= 2 ? kFrameHeaderSize + kDigestSize : kFrameHeaderSize; }

void encodeEndMark(int version, std::uint32_t frameCount, std::uint64_t totalRawSize, std::uint64_t digest,
                   std::uint8_t out[kLargestEndMark])
{
    encodeFrameHeader(FrameHeader{0, frameCount, totalRawSize, false}, out);
    // Version 1 leaves the last eight bytes of `out` untouched.
    if (version >= 2)
        storeLE64(out + kFrameHeaderSize, digest);
}

} // namespace Orvane::Data::Container
