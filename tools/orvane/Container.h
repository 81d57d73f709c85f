// The orvane container (docs/container.md): a 12-byte file header, frames of
// at most `frameSize` uncompressed bytes each with a 16-byte frame header, and
// a 16-byte end mark. This file only encodes and checks those headers; reading
// and writing them is the stream code's job.
#ifndef ORVANE_TOOL_CONTAINER_H
#define ORVANE_TOOL_CONTAINER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane_tool {

inline constexpr std::uint8_t kMagic[4] = {0x89, 'O', 'R', 'V'};
inline constexpr std::uint8_t kContainerVersion = 1;
inline constexpr std::size_t kFileHeaderSize = 12;
inline constexpr std::size_t kFrameHeaderSize = 16; // the end mark has the same size
inline constexpr std::uint32_t kMinFrameSize = 1024;
inline constexpr std::uint32_t kMaxFrameSize = 64u << 20;
inline constexpr std::uint32_t kDefaultFrameSize = 1u << 20;
// Bit 31 of a frame's stored-length field: the frame holds its content as it
// is, because the codec refused it (see docs/container.md).
inline constexpr std::uint32_t kPlainFrameFlag = 0x80000000u;

struct FileHeader {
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
void encodeEndMark(std::uint32_t frameCount, std::uint64_t totalRawSize, std::uint8_t out[kFrameHeaderSize]);

// The checksum of a frame's uncompressed content: XXH3-64 with seed 0.
std::uint64_t frameChecksum(const std::uint8_t* data, std::size_t length);

} // namespace orvane_tool

#endif
