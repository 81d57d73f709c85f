// Streams of frames: the container read and written frame by frame, with the
// frames themselves compressed, decompressed and checked on worker threads and
// written in input order, so that the output is the same for any thread count.
#ifndef ORVANE_TOOL_FRAMES_H
#define ORVANE_TOOL_FRAMES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "FileIO.h"
#include "Progress.h"

namespace orvane_tool {

struct StreamTotals {
    int codec = -1;               // the codec of the last container read or written
    std::uint32_t frameSize = 0;  // likewise its frame size
    int version = 0;              // likewise its container version
    std::uint64_t frames = 0;
    std::uint64_t rawBytes = 0;   // uncompressed content
    std::uint64_t storedBytes = 0; // the container, headers included
    unsigned containers = 0;
};

// The worker threads and the memory budget of a whole run, shared by every
// stream of it: the threads start with the first frame that needs one and
// serve every container and file after it. The budget bounds the memory the
// frames in flight hold (their input, the codec's result and working memory);
// fewer frames are in flight when frames are large, and one always proceeds.
class FrameWorkers {
public:
    FrameWorkers(unsigned threads, std::uint64_t memoryBudget);
    ~FrameWorkers();
    FrameWorkers(const FrameWorkers&) = delete;
    FrameWorkers& operator=(const FrameWorkers&) = delete;

    unsigned threads() const;
    std::uint64_t memoryBudget() const;

    struct Pool;
    Pool& pool() { return *workers; }

private:
    std::unique_ptr<Pool> workers;
    std::uint64_t budget;
};

// Writes one container holding all of `in`.
StreamTotals compressStream(InputFile& in, Sink& out, int codec, std::uint32_t frameSize, FrameWorkers& workers,
                            Progress& progress);

// Reads every container of `in` (concatenated containers one after another),
// checks every frame and writes the content to `out`. With `verifyOnly` the
// content is checked and dropped.
StreamTotals decompressStream(InputFile& in, Sink& out, FrameWorkers& workers, bool verifyOnly, Progress& progress);

// Reads the headers of every container and frame of `in`, skipping the
// stored forms unread; checks the structure (and a version-2 container's
// digest, which needs only the headers) but not the frames' content.
StreamTotals listStream(InputFile& in);

// The memory one frame of this frame size needs at most while it is
// compressed, and while a frame a codec wrote for it is decompressed.
std::uint64_t compressMemoryNeed(std::uint32_t frameSize);
std::uint64_t decompressMemoryNeed(std::uint32_t frameSize);

unsigned defaultThreadCount();
// A quarter of the machine's memory, kept between 256 MiB and 1 GiB.
std::uint64_t defaultMemoryBudget();
inline constexpr std::uint64_t kMinMemoryBudget = 1u << 20;

} // namespace orvane_tool

#endif
