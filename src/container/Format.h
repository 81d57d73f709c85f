// The container's pieces (docs/container.md): a 12-byte file header, frames
// of at most `frameSize` content bytes each behind a 16-byte frame header, and
// an end mark (16 bytes in version 1, 24 in version 2). This file encodes and
// checks those pieces and computes their check values; reading and writing
// them in order is the reader's and the writer's job.
#ifndef ORVANE_CONTAINER_FORMAT_H
#define ORVANE_CONTAINER_FORMAT_H

#include <cstddef>
#include <cstdint>

#include <orvane/orvane.h>

namespace Orvane::Data::Container {

inline constexpr std::uint8_t kMagic[4] = {0x89, 'O', 'R', 'V'};
static_assert(sizeof(ORVANE_CONTAINER_MAGIC) - 1 == ORVANE_CONTAINER_MAGIC_SIZE && ORVANE_CONTAINER_MAGIC[0] == '\x89' &&
                  ORVANE_CONTAINER_MAGIC[1] == 'O' && ORVANE_CONTAINER_MAGIC[2] == 'R' && ORVANE_CONTAINER_MAGIC[3] == 'V',
              "the magic orvane.h names is the one written");
// The version written; every version from the oldest up to it is read.
inline constexpr std::uint8_t kContainerVersion = ORVANE_CONTAINER_VERSION;
inline constexpr std::uint8_t kOldestContainerVersion = 1;
inline constexpr std::uint8_t kChainContainerVersion = ORVANE_CONTAINER_VERSION_CHAIN;
inline constexpr std::uint8_t kNewestContainerVersion = kChainContainerVersion;
inline constexpr int kChainMax = ORVANE_CHAIN_MAX;
inline constexpr std::size_t kFileHeaderSize = 12;
inline constexpr std::size_t kFrameHeaderSize = 16; // the end mark starts the same way
// Version 2 ends the end mark with the container's digest (FrameDigest).
inline constexpr std::size_t kDigestSize = 8;
inline constexpr std::size_t kLargestEndMark = kFrameHeaderSize + kDigestSize;
inline constexpr std::uint32_t kMinFrameSize = ORVANE_FRAME_SIZE_MIN;
inline constexpr std::uint32_t kMaxFrameSize = ORVANE_FRAME_SIZE_MAX;
inline constexpr std::uint32_t kDefaultFrameSize = ORVANE_FRAME_SIZE_DEFAULT;
inline constexpr int kCodecCount = ORVANE_CODEC_COUNT;
// Bit 31 of a frame's stored-length field: the frame holds its content as it
// is, because the codec could not store it.
inline constexpr std::uint32_t kPlainFrameFlag = 0x80000000u;

// The codecs of a container, in the order they store a frame: the first
// stores the content, each further one the stored form before it.
struct Chain {
    int codecs[kChainMax] = {0, -1, -1, -1};
    int length = 1;

    int first() const { return codecs[0]; }
    // The container version that carries it: 3 for a chain, 2 for one codec.
    int version() const { return length > 1 ? kChainContainerVersion : kContainerVersion; }
    bool operator==(const Chain& other) const;
};

struct FileHeader {
    int version = kContainerVersion;
    Chain chain;
    std::uint32_t frameSize = kDefaultFrameSize;
};

// One frame header, or the end mark when `rawLength` is 0 (then `storedLength`
// holds the frame count and `checksum` the total content length).
struct FrameHeader {
    std::uint32_t rawLength = 0;
    std::uint32_t storedLength = 0; // without the plain-frame flag
    std::uint64_t checksum = 0;
    bool plain = false;             // the stored bytes are the content itself
};

bool validFrameSize(std::uint64_t frameSize);

// The largest stored form a frame of a container with this frame size may
// have: twice the frame plus 64 KiB, far above what any codec writes, and the
// bound a reader checks before it allocates anything for a frame.
std::uint64_t storedBound(std::uint32_t frameSize);

// The most a codec writes for `length` bytes: their capacity rules reserve at
// most 1.1 n + 388 bytes, or 8192. The writer keeps a frame plain rather than
// write more, which makes orvane_container_bound a promise.
std::uint64_t codecStoredBound(std::uint64_t length);

void encodeFileHeader(const FileHeader& header, std::uint8_t out[kFileHeaderSize]);

// The problem with a file header: its code (ORVANE_OK when the header is
// sound) and its message, `what` followed by `value` when `showValue`.
struct HeaderProblem {
    orvane_result code = ORVANE_OK;
    const char* what = "";
    std::uint32_t value = 0; // the offending byte or frame size
    bool showValue = false;
};
HeaderProblem decodeFileHeader(const std::uint8_t in[kFileHeaderSize], FileHeader& header);

void encodeFrameHeader(const FrameHeader& frame, std::uint8_t out[kFrameHeaderSize]);
FrameHeader decodeFrameHeader(const std::uint8_t in[kFrameHeaderSize]);
// The end mark: the frame header's 16 bytes, then in version 2 the digest.
std::size_t endMarkSize(int version);
void encodeEndMark(int version, std::uint32_t frameCount, std::uint64_t totalRawSize, std::uint64_t digest,
                   std::uint8_t out[kLargestEndMark]);

// The check value of a frame's content. Version 1: XXH3-64 with seed 0, so it
// says nothing of the frame's place. Version 2: XXH3-64 seeded with the
// frame's index in its container (0 for the first), so that a frame moved,
// repeated or left out no longer matches where it stands.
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

    void reset();
    void add(std::uint64_t checkValue);
    std::uint64_t value() const;

private:
    void* state; // XXH3_state_t, kept out of this header
};

} // namespace Orvane::Data::Container

#endif
