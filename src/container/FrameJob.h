// One frame on its way through a worker: what the stream sets before it
// submits the frame, what the slot keeps from frame to frame (its input and
// output buffers), and what the work leaves for the stream to write.
#ifndef ORVANE_CONTAINER_FRAME_JOB_H
#define ORVANE_CONTAINER_FRAME_JOB_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Format.h"
#include "FrameBuffer.h"
#include <orvane/orvane.h>

namespace Orvane::Data::Container {

struct FrameJob {
    void (*work)(FrameJob&) = nullptr;

    // The frame, set by the stream before the job is submitted.
    Chain chain;
    int level = 0; // writing: for every codec of the chain that takes levels, 0 each one's default
    int version = kContainerVersion;
    std::uint32_t frameSize = 0;
    std::uint64_t index = 0;  // its place in its container, from 0
    std::uint64_t number = 0; // its number across the whole input, from 1
    std::uint64_t offset = 0; // reading: where its header starts; writing: where its content starts
    FrameBuffer input;
    std::size_t inputLength = 0;
    FrameHeader header; // reading: as read; writing: as written

    // What the slot holds between frames: the codec's output (the stored form
    // when writing, the content when reading) and the memory counted for it
    // and for the codec's working memory during the call.
    // `codecCharge` covers both codec buffers, so they are given back and
    // handed on together.
    FrameBuffer output;
    FrameBuffer between; // a chain's stored forms between its codecs
    std::uint64_t codecCharge = 0;

    // The work's result: writing gives `headerBytes` then the result, reading
    // the result alone. The result lies in the input or in the output and
    // stays valid until the slot's next job.
    std::uint8_t headerBytes[kFrameHeaderSize] = {};
    const std::uint8_t* result = nullptr;
    std::size_t resultLength = 0;
    orvane_result code = ORVANE_OK; // and `error` says what went wrong
    std::string error;
    bool done = false;

    // Counted: the input's pages and what was set aside for the codec. Only
    // the stream's thread reads it; a worker may be resizing the codec's
    // buffers of a frame in flight meanwhile, within what was set aside.
    std::uint64_t charge() const { return input.capacity() + codecCharge; }
    // For an idle slot: the count covers at least what its buffers hold.
    void settleCharge()
    {
        codecCharge = std::max<std::uint64_t>(codecCharge, output.capacity() + between.capacity());
    }

    void releaseCodecBuffers()
    {
        output.release();
        between.release();
        codecCharge = 0;
    }
    void swapCodecBuffers(FrameJob& other)
    {
        output.swap(other.output);
        between.swap(other.between);
        std::swap(codecCharge, other.codecCharge);
    }
    void release()
    {
        input.release();
        releaseCodecBuffers();
    }

    void fail(orvane_result failure, std::string what)
    {
        code = failure;
        error = std::move(what);
    }
};

// The work of a frame: compression of `input` into `headerBytes` and
// `result`, or decompression and the check of its content.
void compressFrame(FrameJob& job);
void decompressFrame(FrameJob& job);

} // namespace Orvane::Data::Container

#endif
