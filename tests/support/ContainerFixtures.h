// Containers made and read through orvane.h for the container tests: whole
// buffers at once, or pushed and pulled in pieces of a chosen size, and the
// frames of a container as spans, to reorder, repeat or drop them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <orvane/orvane.h>
#include "support/TestData.h"

namespace orvane_test {

// The defaults with one codec, `codec` alone at its default level (the
// defaults' chain and level dropped).
inline orvane_container_options containerOptions(int codec, std::uint32_t frameSize, std::uint32_t threads = 0,
                                                 std::uint64_t budget = ORVANE_MEMORY_BUDGET_DEFAULT)
{
    orvane_container_options options;
    orvane_container_options_init(&options);
    options.codec = codec;
    options.chain[0] = -1;
    options.level = 0;
    options.frame_size = frameSize;
    options.threads = threads;
    options.memory_budget = budget;
    return options;
}

// After a failure, output still holds the bytes pulled up to then, so tests can check what was
// delivered before the error.
struct StreamOutcome {
    orvane_result result = ORVANE_OK;
    Bytes output;
    std::string message;
    orvane_container_info info{};
};

// Runs a writer (or reader) over `input`, pushing `pushSize` bytes and
// pulling into `pullSize` bytes at a time, the last push with ORVANE_END.
template <typename Handle, typename Stream, typename Message, typename Info>
StreamOutcome pushThrough(Handle* handle, Stream stream, Message message, Info info, const Bytes& input,
                          std::size_t pushSize, std::size_t pullSize)
{
    StreamOutcome outcome;
    // At least one byte, so that data() is a real pointer even when pullSize is 0; the stream is
    // still offered pullSize bytes.
    std::vector<std::uint8_t> pull(std::max<std::size_t>(pullSize, 1));
    std::size_t at = 0;
    for (;;) {
        const std::size_t piece = std::min(pushSize, input.size() - at);
        // With 10 bytes pushed 4 at a time the pieces are 4, 4 and 2, and the third is last; with
        // 8 bytes it is the second. An empty input gives one empty last push. For other inputs
        // pushSize must be above 0, or `at` never advances.
        const bool last = at + piece == input.size();
        // Declared outside the inner loop so that in.pos carries over from call to call; the
        // output buffer starts afresh each time.
        orvane_in_buffer in{input.data() + at, piece, 0};
        std::size_t remaining = 0;
        for (;;) {
            orvane_out_buffer out{pull.data(), pullSize, 0};
            outcome.result = stream(handle, &out, &in, last ? ORVANE_END : ORVANE_CONTINUE, &remaining);
            // Appended before the result is looked at, so the output of a failing call is kept.
            outcome.output.insert(outcome.output.end(), pull.begin(), pull.begin() + static_cast<long>(out.pos));
            if (outcome.result != ORVANE_OK)
                break;
            // The last push is repeated until nothing remains. An earlier one is done when its
            // input is used up, nothing remains and the output buffer was not filled, since a full
            // buffer may mean that more is waiting.
            if (last ? remaining == 0 : in.pos == in.size && remaining == 0 && out.pos < out.size)
                break;
        }
        at += in.pos;
        if (outcome.result != ORVANE_OK || last)
            break;
    }
    // Message and info are copied here because the caller frees the handle right afterwards.
    outcome.message = message(handle);
    // outcome.info starts zeroed, so its size has to be filled in before the call.
    outcome.info.struct_size = sizeof outcome.info;
    info(handle, &outcome.info);
    return outcome;
}

inline StreamOutcome writeStream(const orvane_container_options& options, const Bytes& input, std::size_t pushSize,
                                 std::size_t pullSize)
{
    orvane_writer* writer = nullptr;
    // Any creation failure is reported as ORVANE_ERROR_INVALID_ARGUMENT, whatever the code was;
    // the message tells it apart from a stream error.
    if (orvane_writer_create(&options, &writer) != ORVANE_OK)
        return {ORVANE_ERROR_INVALID_ARGUMENT, {}, "create failed", {}};
    StreamOutcome outcome = pushThrough(writer, orvane_writer_stream, orvane_writer_message, orvane_writer_info,
                                        input, pushSize, pullSize);
    orvane_writer_free(writer);
    return outcome;
}

inline StreamOutcome readStream(const orvane_container_options& options, const Bytes& input, std::size_t pushSize,
                                std::size_t pullSize)
{
    orvane_reader* reader = nullptr;
    if (orvane_reader_create(&options, &reader) != ORVANE_OK)
        return {ORVANE_ERROR_INVALID_ARGUMENT, {}, "create failed", {}};
    StreamOutcome outcome = pushThrough(reader, orvane_reader_stream, orvane_reader_message, orvane_reader_info,
                                        input, pushSize, pullSize);
    orvane_reader_free(reader);
    return outcome;
}

inline StreamOutcome readAll(const Bytes& container, std::uint32_t threads = 0,
                             std::uint64_t budget = ORVANE_MEMORY_BUDGET_DEFAULT)
{
    // One more than the size, so the push size is not 0 even for an empty container; pushThrough
    // trims it, and everything goes in with a single ORVANE_END push. Output is pulled 65536 bytes
    // at a time.
    return readStream(containerOptions(0, ORVANE_FRAME_SIZE_DEFAULT, threads, budget), container, container.size() + 1,
                      1u << 16);
}

// The one-shot writer, into a buffer of orvane_container_bound bytes.
inline Bytes compressWhole(const orvane_container_options& options, const Bytes& input)
{
    Bytes out(orvane_container_bound(input.size(), options.frame_size));
    std::size_t size = 0;
    // The result code is dropped: a failure comes back as an empty vector.
    if (orvane_container_compress(&options, input.data(), input.size(), out.data(), out.size(), &size) != ORVANE_OK)
        return {};
    out.resize(size);
    return out;
}

// Needs four bytes from `at` on. Each byte is widened before the shift, so the top one can't
// overflow a signed int. The bytes 10 01 00 00 in hex give 0x110, or 272.
inline std::uint32_t loadLE32At(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The frames of a container holding one container: header and stored form of
// each, as (offset, length).
inline std::vector<std::pair<std::size_t, std::size_t>> frameSpans(const Bytes& container)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t at = 12;
    // Stops at a first word of 0, which is the end mark, or when fewer than 16 bytes are left for
    // a header.
    while (at + 16 <= container.size() && loadLE32At(container, at) != 0) {
        // The top bit of the second word is not part of the length. 0x80000064 gives 100 stored
        // bytes and a span of 116, so a frame at 12 is followed by one at 128.
        const std::size_t length = 16 + (loadLE32At(container, at + 4) & 0x7fffffffu);
        spans.emplace_back(at, length);
        at += length;
    }
    return spans;
}

// The container's file header, its frames `order` (from 0) in that order, and its end mark.
inline Bytes rebuild(const Bytes& container, std::initializer_list<std::size_t> order)
{
    const auto spans = frameSpans(container);
    // The end mark starts right after the last frame, so there must be at least one frame;
    // everything from there on is copied.
    const std::size_t endAt = spans.back().first + spans.back().second;
    Bytes out(container.begin(), container.begin() + 12);
    // Frames are copied unchanged, and a number may occur twice or not at all: {0, 0, 2} repeats
    // the first and drops the second. Each must be below the number of frames.
    for (const std::size_t n : order)
        out.insert(out.end(), container.begin() + static_cast<long>(spans[n].first),
                   container.begin() + static_cast<long>(spans[n].first + spans[n].second));
    out.insert(out.end(), container.begin() + static_cast<long>(endAt), container.end());
    return out;
}

} // namespace orvane_test
