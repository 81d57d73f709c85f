/*
 * Converts the container's headers and end mark between structs and bytes, and computes check
 * values with XXH3. All integers pass through the little-endian helpers, so the bytes are the same
 * on every host. The version number decides both the seed of a frame's check value and whether the
 * end mark carries a digest. For that digest, a FrameDigest is fed the frame check values in file
 * order.
 */
#include "Container.h"

#include <cstring>
#include <new>

#include <xxhash.h>

#include "Bytes.h"
#include "Codecs.h"

namespace orvane_tool {

// Takes 64 bits so that an oversized number is rejected rather than truncated first. 1026 is in
// range but fails, as 1026 % 4 is 2.
bool validFrameSize(std::uint64_t frameSize)
{
    return frameSize >= kMinFrameSize && frameSize <= kMaxFrameSize && frameSize % 4 == 0;
}

std::uint64_t storedBound(std::uint32_t frameSize)
{
    return 2ull * frameSize + 65536;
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

// The output header is filled in only after every check has passed, so a rejected file leaves the
// caller's struct unchanged.
std::optional<std::string> decodeFileHeader(const std::uint8_t in[kFileHeaderSize], FileHeader& header)
{
    if (std::memcmp(in, kMagic, 4) != 0)
        return "not an orvane file (bad magic)";
    if (in[4] < kOldestContainerVersion || in[4] > kContainerVersion)
        return "unsupported container version " + std::to_string(in[4]);
    if (in[5] >= kCodecCount)
        return "unknown codec id " + std::to_string(in[5]);
    if (in[6] != 0 || in[7] != 0)
        return "reserved header bytes are not zero";
    const std::uint32_t frameSize = loadLE32(in + 8);
    if (!validFrameSize(frameSize))
        return "invalid frame size " + std::to_string(frameSize);
    header.version = in[4];
    header.codec = in[5];
    header.frameSize = frameSize;
    return std::nullopt;
}

void encodeFrameHeader(const FrameHeader& frame, std::uint8_t out[kFrameHeaderSize])
{
    storeLE32(out, frame.rawLength);
    // Bit 31 is free for the flag because storedBound at the largest frame size is 134,283,264,
    // below 2^31. A plain frame of 1000 bytes stores 0x800003E8.
    storeLE32(out + 4, frame.storedLength | (frame.plain ? kPlainFrameFlag : 0u));
    storeLE64(out + 8, frame.checksum);
}

// Only splits the fields; it does not check the lengths against the frame size or storedBound.
FrameHeader decodeFrameHeader(const std::uint8_t in[kFrameHeaderSize])
{
    FrameHeader frame{loadLE32(in), loadLE32(in + 4), loadLE64(in + 8), false};
    if (frame.rawLength != 0) { // the end mark keeps its frame count whole
        frame.plain = (frame.storedLength & kPlainFrameFlag) != 0;
        frame.storedLength &= ~kPlainFrameFlag;
    }
    return frame;
}

std::size_t endMarkSize(int version)
{
    return version >= 2 ? kFrameHeaderSize + kDigestSize : kFrameHeaderSize;
}

void encodeEndMark(int version, std::uint32_t frameCount, std::uint64_t totalRawSize, std::uint64_t digest,
                   std::uint8_t* out)
{
    encodeFrameHeader(FrameHeader{0, frameCount, totalRawSize, false}, out);
    if (version >= 2)
        storeLE64(out + kFrameHeaderSize, digest);
}

std::uint64_t frameChecksum(int version, std::uint64_t index, const std::uint8_t* data, std::size_t length)
{
    // Seed 0 gives the same hash as the unseeded call, so the first frame has the same check value
    // in both versions.
    return version >= 2 ? XXH3_64bits_withSeed(data, length, index) : XXH3_64bits(data, length);
}

// The state must be reset before the first update. If allocation fails, the constructor throws and
// the destructor does not run.
FrameDigest::FrameDigest() : state(XXH3_createState())
{
    if (state == nullptr)
        throw std::bad_alloc();
    XXH3_64bits_reset(static_cast<XXH3_state_t*>(state));
}

FrameDigest::~FrameDigest() { XXH3_freeState(static_cast<XXH3_state_t*>(state)); }

void FrameDigest::add(std::uint64_t checkValue)
{
    std::uint8_t bytes[8];
    storeLE64(bytes, checkValue);
    XXH3_64bits_update(static_cast<XXH3_state_t*>(state), bytes, sizeof bytes);
}

// Reading the digest leaves the state as it was, so more values may be added afterwards.
std::uint64_t FrameDigest::value() const { return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state)); }

} // namespace orvane_tool
