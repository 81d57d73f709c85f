// The orvane container (docs/container.md): a 12-byte file header, frames of
// at most `frameSize` uncompressed bytes each with a 16-byte frame header, and
// an end mark (16 bytes in version 1, 24 in version 2). This file only encodes
// and checks those pieces and computes their check values; reading and writing
// them is the stream code's job.
#ifndef ORVANE_TOOL_CONTAINER_H
#define ORVANE_TOOL_CONTAINER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane_tool {

inline constexpr std::uint8_t kMagic[4] = {0x89, 'O', 'R', 'V'};
// The version the tool writes; every version from 1 up to it is read.
inline constexpr std::uint8_t kContainerVersion = 2;
inline constexpr std::uint8_t kOldestContainerVersion = 1;
inline constexpr std::size_t kFileHeaderSize = 12;
inline constexpr std::size_t kFrameHeaderSize = 16; // the end mark starts the same way
// Version 2 ends the end mark with the container's digest (see frameDigest).
inline constexpr std::size_t kDigestSize = 8;
inline constexpr std::uint32_t kMinFrameSize = 1024;
inline constexpr std::uint32_t kMaxFrameSize = 64u << 20;
inline constexpr std::uint32_t kDefaultFrameSize = 1u << 20;
// Bit 31 of a frame's stored-length field: the frame holds its content as it
// is, because the codec refused it (see docs/container.md).
inline constexpr std::uint32_t kPlainFrameFlag = 0x80000000u;

struct FileHeader {
    int version = kContainerVersion;
    int codec = 0;
    std::uint32_t frameSize = kDefaultFrameSize;
};

// One frame header, or the end mark when `rawLength` is 0 (then `storedLength`
// holds the frame count and `checksum` the total uncompressed size).
struct FrameHeader {
    std::uint32_t rawLength = 0;
    std::uint32_t storedLength = 0; // without the plain-frame flag
    std::uint64_t checksum = 0;
    bool plain = false;             // the stored bytes are the content itself
};

bool validFrameSize(std::uint64_t frameSize);

// The largest stored form a frame of a file with this frame size may have:
// twice the frame plus 64 KiB, well above what any codec writes, and the
// bound a reader checks before it allocates anything for a frame.
std::uint64_t storedBound(std::uint32_t frameSize);

void encodeFileHeader(const FileHeader& header, std::uint8_t out[kFileHeaderSize]);
// The problem with a file header, or nothing when it is sound (codec ids are
// checked for range only; whether the library has the codec is the caller's
// question).
std::optional<std::string> decodeFileHeader(const std::uint8_t in[kFileHeaderSize], FileHeader& header);

void encodeFrameHeader(const FrameHeader& frame, std::uint8_t out[kFrameHeaderSize]);
FrameHeader decodeFrameHeader(const std::uint8_t in[kFrameHeaderSize]);
// The end mark: the frame header's 16 bytes, then in version 2 the digest;
// `out` holds endMarkSize(version) bytes.
std::size_t endMarkSize(int version);
void encodeEndMark(int version, std::uint32_t frameCount, std::uint64_t totalRawSize, std::uint64_t digest,
                   std::uint8_t* out);

// The check value of a frame's uncompressed content. Version 1: XXH3-64 with
// seed 0, so it says nothing of the frame's place. Version 2: XXH3-64 seeded
// with the frame's index in its container (0 for the first frame), so that a
// frame moved, repeated or left out no longer matches where it stands.
std::uint64_t frameChecksum(int version, std::uint64_t index, const std::uint8_t* data, std::size_t length);

// The version-2 digest of a container: XXH3-64 (seed 0) of its frames' check
// values, each as 8 little-endian bytes, in file order. Ties the frames to
// their end mark, so that a frame taken from another container at the same
// index, or an end mark of another container, is found.
class FrameDigest {
public:
    FrameDigest();
    ~FrameDigest();
    FrameDigest(const FrameDigest&) = delete;
    FrameDigest& operator=(const FrameDigest&) = delete;

    void add(std::uint64_t checkValue);
    std::uint64_t value() const;

private:
    void* state; // XXH3_state_t, kept out of this header
};

} // namespace orvane_tool

#endif
