/*
 * Converts the file header, frame headers and end mark between structs and fixed byte layouts, and
 * sets the size limits for stored frames. Decoding a file header validates each field, while
 * decoding a frame header only splits it into fields, leaving length and checksum checks to the
 * caller. compressFrame keeps a frame plain when the codec's output exceeds either stored bound.
 */
#include "Format.h"

#include <cstring>
#include <new>

#include "compression/internal/ByteOrder.h"

namespace Orvane::Data::Container {

bool validFrameSize(std::uint64_t frameSize)
{
    return frameSize >= kMinFrameSize && frameSize <= kMaxFrameSize && frameSize % 4 == 0;
}

// The 64-bit constant widens the product: in 32 bits, a frameSize of 0x80000000 would double to 0.
std::uint64_t storedBound(std::uint32_t frameSize) { return 2ull * frameSize + 65536; }

// Integer division rounds down: 100005 bytes give 100005 + 10000 + 8192 = 118197.
std::uint64_t codecStoredBound(std::uint64_t length) { return length + length / 10 + 8192; }

std::uint32_t loadLE32(const std::uint8_t* p) { return Compression::internal::loadLE32(p); }

void storeLE32(std::uint8_t* p, std::uint32_t value) { Compression::internal::storeLE32(p, value); }

std::uint64_t loadLE64(const std::uint8_t* p)
{
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint64_t>(loadLE32(p)) | static_cast<std::uint64_t>(loadLE32(p + 4)) << 32;
}

void storeLE64(std::uint8_t* p, std::uint64_t value)
{
    storeLE32(p, static_cast<std::uint32_t>(value));
    storeLE32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

void encodeFileHeader(const FileHeader& header, std::uint8_t out[kFileHeaderSize])
{
    std::memcpy(out, kMagic, 4);
    out[4] = static_cast<std::uint8_t>(header.version);
    out[5] = static_cast<std::uint8_t>(header.codec);
    out[6] = 0;
    out[7] = 0;
    storeLE32(out + 8, header.frameSize);
}

HeaderProblem decodeFileHeader(const std::uint8_t in[kFileHeaderSize], FileHeader& header)
{
    if (std::memcmp(in, kMagic, 4) != 0)
        return {ORVANE_ERROR_NOT_CONTAINER, "not an orvane file (bad magic)", 0, false};
    if (in[4] < kOldestContainerVersion || in[4] > kContainerVersion)
        return {ORVANE_ERROR_UNSUPPORTED_VERSION, "unsupported container version ", in[4], true};
    if (in[5] >= kCodecCount)
        return {ORVANE_ERROR_UNKNOWN_CODEC, "unknown codec id ", in[5], true};
    if (in[6] != 0 || in[7] != 0)
        return {ORVANE_ERROR_CORRUPT, "reserved header bytes are not zero", 0, false};
    const std::uint32_t frameSize = loadLE32(in + 8);
    if (!validFrameSize(frameSize))
        return {ORVANE_ERROR_CORRUPT, "invalid frame size ", frameSize, true};
    // Assigned only after every check has passed, so a rejected header leaves the caller's struct
    // untouched.
    header.version = in[4];
    header.codec = in[5];
    header.frameSize = frameSize;
    return {};
}

void encodeFrameHeader(const FrameHeader& frame, std::uint8_t out[kFrameHeaderSize])
{
    storeLE32(out, frame.rawLength);
    // The flag shares this word with the length, so storedLength must not use that bit itself.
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
    // A rawLength of 0 is what tells the end mark from a frame. The count takes the storedLength
    // slot and the total size the checksum slot; plain stays false so that no flag is mixed into
    // the count.
    encodeFrameHeader(FrameHeader{0, frameCount, totalRawSize, false}, out);
    // Below version 2 the digest bytes of out are left unwritten, which matches the shorter
    // endMarkSize.
    if (version >= 2)
        storeLE64(out + kFrameHeaderSize, digest);
}

} // namespace Orvane::Data::Container
