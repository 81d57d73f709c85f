// Files through the library's container streams: the tool reads its inputs
// in pieces, pushes them through one writer or reader of orvane.h and writes
// what comes out. The streams of a run are made once and serve every file,
// so their worker threads start with the first frame and stay.
#ifndef ORVANE_TOOL_STREAMS_H
#define ORVANE_TOOL_STREAMS_H

#include <cstdint>
#include <vector>

#include "FileIO.h"
#include "Progress.h"
#include <orvane/orvane.h>

namespace orvane_tool {

struct StreamTotals {
    int codec = -1;                // the codec of the last container read or written
    std::uint32_t frameSize = 0;   // likewise its frame size
    int version = 0;               // likewise its container version
    std::uint64_t frames = 0;
    std::uint64_t rawBytes = 0;    // uncompressed content
    std::uint64_t storedBytes = 0; // the container, headers included
    std::uint64_t containers = 0;
    std::uint32_t codecs = 0; // list: bit (1 << c) for every codec c of the file's containers
    std::vector<int> chain;   // the last container's codecs, in the order they store a frame
    std::vector<std::vector<int>> chains; // list: the chain of each container, each chain once
};

// How a container is written: its codec, the codec's level (0: its
// default) and the frame size.
struct Encoding {
    int codec = ORVANE_CODEC_LZ77;
    std::vector<int> then; // the chain's further codecs, each over the stored form before it
    int level = 0;
    std::uint32_t frameSize = ORVANE_FRAME_SIZE_DEFAULT;
    bool operator==(const Encoding&) const = default;
};

class ContainerStreams {
public:
    ContainerStreams(unsigned threads, std::uint64_t memoryBudget);
    ~ContainerStreams();
    ContainerStreams(const ContainerStreams&) = delete;
    ContainerStreams& operator=(const ContainerStreams&) = delete;

    // Writes one container holding all of `in`.
    StreamTotals compress(InputFile& in, Sink& out, const Encoding& encoding, Progress& progress);
    // Reads every container of `in`, checks every frame and writes the
    // content to `out`; with `verifyOnly` the content is checked and dropped.
    StreamTotals decompress(InputFile& in, Sink& out, bool verifyOnly, Progress& progress);
    // Reads the headers of every container and frame of `in`: the structure
    // and the version-2 digests, not the content.
    StreamTotals list(InputFile& in);

private:
    orvane_container_options options(const Encoding& encoding, bool headersOnly) const;

    unsigned threads;
    std::uint64_t budget;
    orvane_writer* writer = nullptr;
    Encoding writerEncoding;
    orvane_reader* reader = nullptr;
    orvane_reader* lister = nullptr;
};

unsigned defaultThreadCount();
// A quarter of the machine's memory, kept between 256 MiB and 1 GiB.
std::uint64_t defaultMemoryBudget();
inline constexpr std::uint64_t kMinMemoryBudget = ORVANE_MEMORY_BUDGET_MIN;

inline bool validFrameSize(std::uint64_t frameSize)
{
    return frameSize >= ORVANE_FRAME_SIZE_MIN && frameSize <= ORVANE_FRAME_SIZE_MAX && frameSize % 4 == 0;
}

} // namespace orvane_tool

#endif
