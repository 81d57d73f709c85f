// What the writer and the reader share: their settings, their totals, the
// bytes they have ready for the caller's output buffer, and the first failure
// of a stream, which every later call reports again.
#ifndef ORVANE_CONTAINER_STREAM_H
#define ORVANE_CONTAINER_STREAM_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>

#include "Format.h"
#include <orvane/orvane.h>

namespace Orvane::Data::Container {

struct Settings {
    Chain chain = Chain{{ORVANE_CODEC_LZ77, -1, -1, -1}, 1};
    std::uint32_t frameSize = ORVANE_FRAME_SIZE_DEFAULT;
    unsigned threads = 0;
    std::uint64_t memoryBudget = ORVANE_MEMORY_BUDGET_DEFAULT;
    bool headersOnly = false;
    int level = 0; // for every codec of the chain that takes levels; 0 is each one's default
};

struct Totals {
    int codec = -1;
    std::uint32_t frameSize = 0;
    int version = 0;
    std::uint64_t containers = 0;
    std::uint64_t frames = 0;
    std::uint64_t contentBytes = 0;
    std::uint64_t containerBytes = 0;
    std::uint32_t codecs = 0; // bit (1 << c) for every codec c seen
    Chain chain{{-1, -1, -1, -1}, 0}; // of the last container; none before any
};

// Up to two pieces of bytes waiting for the caller's output buffer: a header
// and a frame's stored form, or a frame's content.
class Staged {
public:
    void add(const std::uint8_t* data, std::size_t length)
    {
        if (length > 0)
            pieces[count++] = Piece{data, length};
    }
    bool empty() const { return next == count; }
    std::size_t left() const
    {
        std::size_t total = 0;
        for (unsigned i = next; i < count; ++i)
            total += pieces[i].length;
        return total;
    }
    // Copies what fits into `out`; returns how many bytes went.
    std::size_t deliver(orvane_out_buffer& out);
    void clear() { next = count = 0; }

private:
    struct Piece {
        const std::uint8_t* data;
        std::size_t length;
    };
    Piece pieces[2] = {};
    unsigned count = 0;
    unsigned next = 0;
};

// The first failure of a stream.
class Failure {
public:
    bool failed() const { return code != ORVANE_OK; }
    orvane_result result() const { return code; }
    const std::string& message() const { return text; }
    orvane_result set(orvane_result failure, std::string what)
    {
        if (code == ORVANE_OK) {
            code = failure;
            text = std::move(what);
        }
        return code;
    }
    void clear()
    {
        code = ORVANE_OK;
        text.clear();
    }

private:
    orvane_result code = ORVANE_OK;
    std::string text;
};

// One call of a stream: a failure met before is reported again; running out
// of memory or a worker thread that cannot start becomes the stream's
// failure, through its fail(), which also drops the work in flight.
template <typename Stream, typename Run>
orvane_result guardedCall(Stream& stream, const Failure& problem, Run&& run)
{
    if (problem.failed())
        return problem.result();
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return stream.fail(ORVANE_ERROR_OUT_OF_MEMORY, "out of memory");
    } catch (const std::system_error& error) {
        return stream.fail(ORVANE_ERROR_SYSTEM, std::string("cannot start a worker thread: ") + error.what());
    }
}

// "64 MiB" for whole MiB, "134.5 MiB", "512 B".
std::string sizeText(std::uint64_t bytes);

} // namespace Orvane::Data::Container

#endif
