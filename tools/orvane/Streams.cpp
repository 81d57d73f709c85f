/*
 * Pushes each input file through a stream of the library, in pieces, and works out what that file
 * contributed. Compressing and decompressing share one loop, `pump`, while listing has its own,
 * which feeds the reader in tiny steps and jumps over stored forms. The writer and the reader
 * outlive a file and are reset for the next, so the totals are the difference between two
 * snapshots of the stream's counters, the first taken before any input goes in. A library error
 * leaves as a `Failure` naming the input. The last two functions choose the thread count and
 * memory budget used when the command line gives none.
 */
#include "Streams.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace orvane_tool {
namespace {

// Input is read, and output handed on, in pieces of this size; a listing
// reads small pieces, since it passes over the stored forms between headers.
constexpr std::size_t kPiece = 1u << 20;
constexpr std::size_t kListPiece = 4096;

// What the tool adds to the library's message: the option that changes it.
std::string advice(orvane_result result, bool writing)
{
    // A smaller frame size is suggested only for writing, because a container being read already
    // has its frame size fixed.
    if (result == ORVANE_ERROR_OVER_BUDGET)
        return writing ? " (see --memory); use a smaller --frame-size or a larger --memory" : " (see --memory)";
    if (result == ORVANE_ERROR_OVER_LIMIT && writing)
        return " (use a larger --frame-size)";
    return "";
}

// The struct is zeroed and given its own size before the call, so a field the call leaves alone
// reads as zero.
orvane_container_info writerInfo(const orvane_writer* writer)
{
    orvane_container_info info{};
    info.struct_size = sizeof info;
    orvane_writer_info(writer, &info);
    return info;
}

orvane_container_info readerInfo(const orvane_reader* reader)
{
    orvane_container_info info{};
    info.struct_size = sizeof info;
    orvane_reader_info(reader, &info);
    return info;
}

// The totals of one file: what the stream counted since `before`.
StreamTotals totalsSince(const orvane_container_info& before, const orvane_container_info& after)
{
    StreamTotals totals;
    // The stream may still describe an earlier file's container, so the codec, frame size and
    // version count only if the container counter moved. With 3 containers before and 3 after,
    // this file had none and they become -1, 0 and 0.
    totals.codec = after.containers > before.containers ? after.codec : -1;
    totals.frameSize = after.containers > before.containers ? after.frame_size : 0;
    totals.version = after.containers > before.containers ? after.version : 0;
    totals.containers = after.containers - before.containers;
    totals.frames = after.frames - before.frames;
    totals.rawBytes = after.content_bytes - before.content_bytes;
    totals.storedBytes = after.container_bytes - before.container_bytes;
    // A set of bits cannot be subtracted like the counters, so this is the stream's own set as it
    // stands; `list` makes a new reader for each file for that reason.
    totals.codecs = after.codecs;
    // A chain shorter than the maximum ends at a negative entry and a full one has no end mark, so
    // the index is tested first.
    for (int i = 0; i < ORVANE_CHAIN_MAX && after.chain[i] >= 0; ++i)
        totals.chain.push_back(after.chain[i]);
    return totals;
}

// Turns a failed result into an exception. An empty message falls back to the error's name, which
// is what the create calls rely on, having no stream yet to ask for a message.
void check(orvane_result result, const char* message, const InputFile& in, bool writing)
{
    if (result == ORVANE_OK)
        return;
    throw Failure(in.name() + ": " + (message[0] != '\0' ? message : orvane_error_name(result)) +
                  advice(result, writing));
}

// Pushes all of `in` through one stream, handing what comes out to `out`
// (when there is one), and `report`s the bytes in and out as it goes. After
// each piece, `skip` may pass over input unread.
template <typename Handle, typename Report, typename Skip>
void pump(Handle* stream,
          orvane_result (*call)(Handle*, orvane_out_buffer*, orvane_in_buffer*, orvane_directive, std::size_t*),
          const char* (*message)(const Handle*), InputFile& in, Sink* out, bool writing, Report report, Skip skip,
          bool skipsStored)
{
    const std::size_t piece = skipsStored ? kListPiece : kPiece;
    std::vector<std::uint8_t> input(piece);
    std::vector<std::uint8_t> output(piece);
    bool ended = false;
    while (!ended) {
        const std::size_t got = in.read(input.data(), input.size());
        // A short read is taken as the end of the input. An input of exactly 2 MiB therefore takes
        // three reads, the last returning 0 bytes and carrying the end directive.
        ended = got < input.size();
        orvane_in_buffer source{input.data(), got, 0};
        const orvane_directive directive = ended ? ORVANE_END : ORVANE_CONTINUE;
        for (;;) {
            orvane_out_buffer target{output.data(), output.size(), 0};
            std::size_t remaining = 0;
            const orvane_result result = call(stream, &target, &source, directive, &remaining);
            // Written before the result is checked, so content produced by a call that then fails
            // still reaches the output.
            if (out != nullptr && target.pos > 0)
                out->write(output.data(), target.pos);
            check(result, message(stream), in, writing);
            report();
            // At the end, the stream having nothing left to hand over is enough. Before that the
            // piece must also be used up and the output buffer not full, since a full buffer may
            // mean that more is waiting.
            if (remaining == 0 && (ended || (source.pos == source.size && target.pos < target.size)))
                break;
        }
        if (!ended)
            skip();
    }
}

template <typename Handle, typename Report>
void pump(Handle* stream,
          orvane_result (*call)(Handle*, orvane_out_buffer*, orvane_in_buffer*, orvane_directive, std::size_t*),
          const char* (*message)(const Handle*), InputFile& in, Sink* out, bool writing, Report report)
{
    pump(stream, call, message, in, out, writing, report, [] {}, false);
}

} // namespace

ContainerStreams::ContainerStreams(unsigned threadCount, std::uint64_t memoryBudget)
    : threads(threadCount), budget(memoryBudget)
{
}

// The class owns the three streams and cannot be copied, so each is freed here once.
ContainerStreams::~ContainerStreams()
{
    orvane_writer_free(writer);
    orvane_reader_free(reader);
    orvane_reader_free(lister);
}

// Starts from the library's defaults, so fields not set here keep them. The first codec has its
// own field, so the chain array gets at most one entry fewer than the maximum, with -1 in the
// unused places.
orvane_container_options ContainerStreams::options(const Encoding& encoding, bool headersOnly) const
{
    orvane_container_options chosen;
    orvane_container_options_init(&chosen);
    chosen.codec = encoding.codec;
    chosen.level = encoding.level;
    // The chain is the encoding's, in full: the defaults' own chain is the
    // tool's default only through Options.
    for (std::size_t i = 0; i + 1 < ORVANE_CHAIN_MAX; ++i)
        chosen.chain[i] = i < encoding.then.size() ? encoding.then[i] : -1;
    chosen.frame_size = encoding.frameSize;
    chosen.threads = threads;
    chosen.memory_budget = budget;
    chosen.headers_only = headersOnly ? 1 : 0;
    return chosen;
}

StreamTotals ContainerStreams::compress(InputFile& in, Sink& out, const Encoding& encoding, Progress& progress)
{
    // A writer keeps the encoding it was created with, so any difference in codec, chain, level or
    // frame size means a new one. The pointer is cleared at once because the test below and the
    // destructor both look at it.
    if (writer != nullptr && !(writerEncoding == encoding)) {
        orvane_writer_free(writer);
        writer = nullptr;
    }
    if (writer == nullptr) {
        const orvane_container_options chosen = options(encoding, false);
        check(orvane_writer_create(&chosen, &writer), "", in, true);
        // Recorded after the check, which throws on failure, so it describes a writer that exists.
        writerEncoding = encoding;
    } else {
        orvane_writer_reset(writer);
    }
    // Taken after the reset and before any input, so that the difference covers this file alone.
    const orvane_container_info before = writerInfo(writer);
    pump(writer, orvane_writer_stream, orvane_writer_message, in, &out, true, [&] {
        const StreamTotals sofar = totalsSince(before, writerInfo(writer));
        progress.update(sofar.rawBytes, sofar.storedBytes);
    });
    return totalsSince(before, writerInfo(writer));
}

// The reader is made once for the run with a default `Encoding` that just fills in the options.
// With `verifyOnly` the pump gets no sink and drops the content it is handed.
StreamTotals ContainerStreams::decompress(InputFile& in, Sink& out, bool verifyOnly, Progress& progress)
{
    if (reader == nullptr) {
        const orvane_container_options chosen = options(Encoding{}, false);
        check(orvane_reader_create(&chosen, &reader), "", in, false);
    } else {
        orvane_reader_reset(reader);
    }
    const orvane_container_info before = readerInfo(reader);
    pump(reader, orvane_reader_stream, orvane_reader_message, in, verifyOnly ? nullptr : &out, false, [&] {
        const StreamTotals sofar = totalsSince(before, readerInfo(reader));
        // The order is the reverse of `compress`: here the container is the input and the content
        // the output.
        progress.update(sofar.storedBytes, sofar.rawBytes);
    });
    return totalsSince(before, readerInfo(reader));
}

StreamTotals ContainerStreams::list(InputFile& in)
{
    // A lister per file: the codecs it reports are those since it was made.
    orvane_reader_free(lister);
    lister = nullptr;
    const orvane_container_options chosen = options(Encoding{}, true);
    check(orvane_reader_create(&chosen, &lister), "", in, false);
    const orvane_container_info before = readerInfo(lister);
    std::uint64_t containers = before.containers;
    std::vector<std::vector<int>> chains;
    // The reader reports the chain of the container read last, so it is
    // given at most this many bytes at a time outside a stored form: fewer
    // than a container header, so that no call begins two containers.
    constexpr std::size_t kHeaderStep = 8;
    std::vector<std::uint8_t> input(kListPiece);
    std::vector<std::uint8_t> output(kListPiece);
    bool ended = false;
    while (!ended) {
        const std::size_t got = in.read(input.data(), input.size());
        ended = got < input.size();
        std::size_t at = 0;
        for (;;) {
            const std::uint64_t storedLeft = orvane_reader_skippable(lister);
            // With no stored form pending, a step is at most 8 bytes. With 10000 stored bytes left
            // and 4096 in the buffer, the whole buffer goes in one step.
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(got - at, storedLeft > 0 ? storedLeft : kHeaderStep));
            // The end is announced with the final bytes of the final read, or with an empty step
            // when that read returned nothing.
            const bool last = ended && at + step == got;
            orvane_in_buffer source{input.data() + at, step, 0};
            orvane_out_buffer target{output.data(), output.size(), 0};
            std::size_t remaining = 0;
            const orvane_result result =
                orvane_reader_stream(lister, &target, &source, last ? ORVANE_END : ORVANE_CONTINUE, &remaining);
            at += source.pos;
            check(result, orvane_reader_message(lister), in, false);
            const orvane_container_info now = readerInfo(lister);
            // A higher count means this step completed a container's header, so the chain reported
            // now is that container's; it is kept if not seen before.
            if (now.containers != containers) {
                containers = now.containers;
                std::vector<int> chain;
                for (int i = 0; i < ORVANE_CHAIN_MAX && now.chain[i] >= 0; ++i)
                    chain.push_back(now.chain[i]);
                if (std::find(chains.begin(), chains.end(), chain) == chains.end())
                    chains.push_back(chain);
            }
            if (last ? remaining == 0 : at == got)
                break;
        }
        // The stored forms are passed over in the file, not read.
        if (!ended)
            if (const std::uint64_t unread = orvane_reader_skippable(lister); unread > 0)
                check(orvane_reader_skip(lister, in.skip(unread)), orvane_reader_message(lister), in, false);
    }
    StreamTotals totals = totalsSince(before, readerInfo(lister));
    totals.chains = std::move(chains);
    return totals;
}

unsigned defaultThreadCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, so a run confined to 4 of 64 gets 4 threads.
    // If the call fails, the machine's own count is used, which may be 0 when unknown and is then
    // raised to 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t defaultMemoryBudget()
{
    constexpr std::uint64_t least = 256ull << 20;
    constexpr std::uint64_t most = 1ull << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // `sysconf` returns -1 for a value it cannot tell, which must not reach the unsigned product
    // below.
    if (pages <= 0 || pageSize <= 0)
        return least;
    const std::uint64_t quarter = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
    // 2 GiB of memory gives 512 MiB, 8 GiB is held to 1 GiB, and 512 MiB is raised to 256 MiB.
    return std::clamp(quarter, least, most);
}

} // namespace orvane_tool
