// Streams of frames: the container read and written frame by frame, with the
// frames themselves compressed, decompressed and checked on worker threads and
// written in input order, so that the output is the same for any thread count.
#ifndef ORVANE_TOOL_FRAMES_H
#define ORVANE_TOOL_FRAMES_H

#include <cstdint>
#include <vector>

#include "FileIO.h"
#include "Progress.h"

namespace orvane_tool {

struct StreamTotals {
    int codec = -1;               // the codec of the last container read or written
    std::uint32_t frameSize = 0;  // likewise its frame size
    std::uint64_t frames = 0;
    std::uint64_t rawBytes = 0;   // uncompressed content
    std::uint64_t storedBytes = 0; // the container, headers included
    unsigned containers = 0;
};

// Writes one container holding all of `in`.
StreamTotals compressStream(InputFile& in, Sink& out, int codec, std::uint32_t frameSize, unsigned threads,
                            Progress& progress);

// Reads every container of `in` (concatenated containers one after another),
// checks every frame and writes the content to `out`. With `verifyOnly` the
// content is checked and dropped.
StreamTotals decompressStream(InputFile& in, Sink& out, unsigned threads, bool verifyOnly, Progress& progress);

// Reads the headers of every container and frame of `in`, skipping the
// stored forms unread; checks the structure but not the checksums.
StreamTotals listStream(InputFile& in);

unsigned defaultThreadCount();

} // namespace orvane_tool

#endif
