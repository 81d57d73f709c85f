#include "Frames.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "Codecs.h"
#include "Container.h"

namespace orvane_tool {
namespace {

constexpr int kRiceCodec = 5;

// One frame on its way through a worker. Slots are reused, so their buffers
// keep their capacity from frame to frame.
struct FrameJob {
    std::vector<std::uint8_t> input;
    std::size_t inputLength = 0;
    std::vector<std::uint8_t> output;
    std::size_t outputLength = 0;
    FrameHeader header; // decompression: the header read from the file
    std::string error;  // empty when the frame went well
    bool done = false;
};

using FrameWork = std::function<void(Codec&, FrameJob&)>;

// A fixed set of threads, each with its own codec object, taking jobs from
// one queue. The caller waits for jobs in the order it submitted them.
class WorkerPool {
public:
    WorkerPool(unsigned threads, int codec, FrameWork frameWork) : work(std::move(frameWork))
    {
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back([this, codec] { run(codec); });
    }

    ~WorkerPool()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            queue.clear();
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(FrameJob& job)
    {
        job.done = false;
        job.error.clear();
        {
            std::lock_guard lock(mutex);
            queue.push_back(&job);
        }
        wake.notify_one();
    }

    void wait(FrameJob& job)
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return job.done; });
    }

private:
    void run(int codecId)
    {
        std::unique_ptr<Codec> codec;
        std::string setupError;
        try {
            codec = makeCodec(codecId);
            if (!codec)
                setupError = std::string("codec ") + codecName(codecId) + " is not available in this build";
        } catch (const std::bad_alloc&) {
            setupError = "out of memory";
        }
        for (;;) {
            FrameJob* job = nullptr;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                job = queue.front();
                queue.pop_front();
            }
            if (!setupError.empty()) {
                job->error = setupError;
            } else {
                try {
                    work(*codec, *job);
                } catch (const std::bad_alloc&) {
                    job->error = "out of memory";
                }
            }
            {
                std::lock_guard lock(mutex);
                job->done = true;
            }
            finished.notify_all();
        }
    }

    FrameWork work;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<FrameJob*> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};

// Each worker holds about two frames in flight (one being worked on, one
// waiting or being written), which bounds memory whatever the file size.
std::size_t slotCount(unsigned threads) { return 2 * static_cast<std::size_t>(threads); }

// A frame holding its content as it is, for the rare frame a codec cannot store.
void storePlain(FrameJob& job, std::uint32_t length, std::uint64_t checksum)
{
    job.output.resize(kFrameHeaderSize + length);
    encodeFrameHeader(FrameHeader{length, length, checksum, true}, job.output.data());
    std::memcpy(job.output.data() + kFrameHeaderSize, job.input.data(), length);
    job.outputLength = kFrameHeaderSize + length;
}

void compressFrame(Codec& codec, FrameJob& job, int codecId, std::uint32_t frameSize)
{
    const std::uint8_t* data = job.input.data();
    const std::uint32_t length = static_cast<std::uint32_t>(job.inputLength);
    const std::uint64_t checksum = frameChecksum(data, length);
    // A codec may refuse some inputs (the library leaves a few such choices to
    // each codec); the frame is then kept plain rather than failing the file.
    if (!codec.Compress(data, length)) {
        storePlain(job, length, checksum);
        return;
    }
    const std::uint32_t stored = codec.GetSize();
    if (stored == 0 || stored > storedBound(frameSize)) {
        storePlain(job, length, checksum);
        return;
    }
    job.output.resize(kFrameHeaderSize + stored);
    encodeFrameHeader(FrameHeader{length, stored, checksum, false}, job.output.data());
    std::memcpy(job.output.data() + kFrameHeaderSize, codec.GetResult(), stored);
    job.outputLength = kFrameHeaderSize + stored;

    // The Rice codec works on whole 32-bit words; a last frame with a partial
    // word is decoded again here, and kept plain if the codec cannot carry it.
    if (codecId == kRiceCodec && length % 4 != 0) {
        if (!codec.Decompress(job.output.data() + kFrameHeaderSize, stored) || codec.GetSize() != length ||
            std::memcmp(codec.GetResult(), data, length) != 0)
            storePlain(job, length, checksum);
    }
}

void decompressFrame(Codec& codec, FrameJob& job, int codecId, bool keepOutput)
{
    const std::uint8_t* stored = job.input.data();
    const std::uint32_t storedLength = job.header.storedLength;
    const std::uint32_t rawLength = job.header.rawLength;
    if (job.header.plain) {
        if (frameChecksum(stored, rawLength) != job.header.checksum) {
            job.error = "checksum mismatch";
            return;
        }
        if (keepOutput) {
            job.output.resize(rawLength);
            std::memcpy(job.output.data(), stored, rawLength);
        }
        job.outputLength = keepOutput ? rawLength : 0;
        return;
    }
    // Known before decoding, so that a hostile frame cannot make the codec reserve more than the frame may hold.
    const std::optional<std::uint64_t> decoded = decodedLength(codecId, stored, storedLength, rawLength);
    if (!decoded) {
        job.error = "stored form is corrupt";
        return;
    }
    if (*decoded != rawLength) {
        job.error = "stored form is corrupt (it does not decode to the frame's " + std::to_string(rawLength) + " bytes)";
        return;
    }
    if (!codec.Decompress(stored, storedLength)) {
        job.error = "stored form is corrupt";
        return;
    }
    if (codec.GetSize() != rawLength) {
        job.error = "stored form decodes to " + std::to_string(codec.GetSize()) + " bytes, the frame header says " +
                    std::to_string(rawLength);
        return;
    }
    if (frameChecksum(codec.GetResult(), rawLength) != job.header.checksum) {
        job.error = "checksum mismatch";
        return;
    }
    if (keepOutput) {
        job.output.resize(rawLength);
        std::memcpy(job.output.data(), codec.GetResult(), rawLength);
    }
    job.outputLength = keepOutput ? rawLength : 0;
}

// Reads the container's pieces and names the place of every problem.
class ContainerReader {
public:
    explicit ContainerReader(InputFile& input) : in(input) {}

    std::uint64_t offset() const { return position; }

    [[noreturn]] void fail(const std::string& problem) const { throw Failure(in.name() + ": " + problem); }
    [[noreturn]] void failFrame(std::uint64_t frame, std::uint64_t at, const std::string& problem) const
    {
        throw Failure(in.name() + ": frame " + std::to_string(frame) + " (offset " + std::to_string(at) +
                      "): " + problem);
    }

    std::size_t read(std::uint8_t* out, std::size_t length)
    {
        const std::size_t got = in.read(out, length);
        position += got;
        return got;
    }

    std::uint64_t skip(std::uint64_t length)
    {
        const std::uint64_t got = in.skip(length);
        position += got;
        return got;
    }

    // The file header of the first container, or of a following one; nothing at a clean end of input.
    std::optional<FileHeader> readFileHeader(bool first)
    {
        std::uint8_t bytes[kFileHeaderSize];
        const std::uint64_t at = position;
        const std::size_t got = read(bytes, kFileHeaderSize);
        if (got == 0 && !first)
            return std::nullopt;
        if (!first && (got < 4 || std::memcmp(bytes, kMagic, 4) != 0))
            fail("trailing data after the end mark (offset " + std::to_string(at) + ")");
        if (got < kFileHeaderSize) {
            if (got >= 4 && std::memcmp(bytes, kMagic, 4) != 0)
                fail("not an orvane file (bad magic)");
            fail(got == 0 ? "empty file, not an orvane file" : "truncated file header");
        }
        FileHeader header;
        if (const std::optional<std::string> problem = decodeFileHeader(bytes, header))
            fail(*problem);
        return header;
    }

    // The next frame header or the end mark; checks the lengths against the file header.
    FrameHeader readFrameHeader(const FileHeader& file, std::uint64_t frame)
    {
        std::uint8_t bytes[kFrameHeaderSize];
        const std::uint64_t at = position;
        const std::size_t got = read(bytes, kFrameHeaderSize);
        if (got == 0)
            fail("truncated: the end mark is missing after frame " + std::to_string(frame - 1));
        if (got < kFrameHeaderSize)
            failFrame(frame, at, "truncated frame header");
        const FrameHeader header = decodeFrameHeader(bytes);
        if (header.rawLength == 0)
            return header;
        if (header.rawLength > file.frameSize)
            failFrame(frame, at, "frame length " + std::to_string(header.rawLength) + " exceeds the frame size " +
                                     std::to_string(file.frameSize));
        if (header.storedLength == 0 || header.storedLength > storedBound(file.frameSize))
            failFrame(frame, at, "stored length " + std::to_string(header.storedLength) + " is out of bounds");
        if (header.plain && header.storedLength != header.rawLength)
            failFrame(frame, at, "plain frame of " + std::to_string(header.storedLength) + " stored bytes for " +
                                     std::to_string(header.rawLength));
        return header;
    }

    void checkEndMark(const FrameHeader& end, std::uint64_t frames, std::uint64_t rawBytes, std::uint64_t at) const
    {
        if (end.storedLength != frames)
            fail("end mark (offset " + std::to_string(at) + ") counts " + std::to_string(end.storedLength) +
                 " frames, the container holds " + std::to_string(frames));
        if (end.checksum != rawBytes)
            fail("end mark (offset " + std::to_string(at) + ") records " + std::to_string(end.checksum) +
                 " bytes, the frames hold " + std::to_string(rawBytes));
    }

private:
    InputFile& in;
    std::uint64_t position = 0;
};

// Reads a stored form in steps, so that a cut file claiming a large frame
// costs only as much memory as it really holds.
void readStored(ContainerReader& reader, FrameJob& job, std::uint32_t storedLength)
{
    constexpr std::size_t step = 1u << 20;
    job.inputLength = 0;
    while (job.inputLength < storedLength) {
        const std::size_t want = std::min<std::size_t>(step, storedLength - job.inputLength);
        if (job.input.size() < job.inputLength + want)
            job.input.resize(job.inputLength + want);
        const std::size_t got = reader.read(job.input.data() + job.inputLength, want);
        job.inputLength += got;
        if (got < want)
            break;
    }
}

} // namespace

unsigned defaultThreadCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

StreamTotals compressStream(InputFile& in, Sink& out, int codec, std::uint32_t frameSize, unsigned threads,
                            Progress& progress)
{
    StreamTotals totals;
    totals.codec = codec;
    totals.frameSize = frameSize;
    totals.containers = 1;

    std::uint8_t header[kFileHeaderSize];
    encodeFileHeader(FileHeader{codec, frameSize}, header);
    out.write(header, sizeof header);
    totals.storedBytes += sizeof header;

    std::vector<FrameJob> slots(slotCount(threads));
    WorkerPool pool(threads, codec, [codec, frameSize](Codec& c, FrameJob& job) { compressFrame(c, job, codec, frameSize); });

    std::uint64_t submitted = 0;
    std::uint64_t written = 0;
    bool inputEnded = false;
    for (;;) {
        while (!inputEnded && submitted - written < slots.size()) {
            FrameJob& job = slots[static_cast<std::size_t>(submitted % slots.size())];
            job.input.resize(frameSize);
            job.inputLength = in.read(job.input.data(), frameSize);
            if (job.inputLength < frameSize)
                inputEnded = true;
            if (job.inputLength == 0)
                break;
            pool.submit(job);
            ++submitted;
        }
        if (written == submitted)
            break;
        FrameJob& job = slots[static_cast<std::size_t>(written % slots.size())];
        pool.wait(job);
        if (!job.error.empty())
            throw Failure(in.name() + ": frame " + std::to_string(written + 1) + " (input offset " +
                          std::to_string(totals.rawBytes) + "): " + job.error);
        out.write(job.output.data(), job.outputLength);
        totals.rawBytes += job.inputLength;
        totals.storedBytes += job.outputLength;
        ++written;
        progress.update(totals.rawBytes, totals.storedBytes);
    }
    if (written > UINT32_MAX)
        throw Failure(in.name() + ": too many frames for one container (use a larger --frame-size)");
    totals.frames = written;

    std::uint8_t end[kFrameHeaderSize];
    encodeEndMark(static_cast<std::uint32_t>(written), totals.rawBytes, end);
    out.write(end, sizeof end);
    totals.storedBytes += sizeof end;
    return totals;
}

StreamTotals decompressStream(InputFile& in, Sink& out, unsigned threads, bool verifyOnly, Progress& progress)
{
    StreamTotals totals;
    ContainerReader reader(in);
    std::uint64_t frameNumber = 0; // counted over the whole input, from 1
    bool first = true;
    while (const std::optional<FileHeader> file = reader.readFileHeader(first)) {
        first = false;
        ++totals.containers;
        totals.codec = file->codec;
        totals.frameSize = file->frameSize;
        if (!codecAvailable(file->codec))
            reader.fail(std::string("codec ") + codecName(file->codec) + " is not available in this build");

        struct Pending {
            std::uint64_t number;
            std::uint64_t offset;
        };
        std::vector<FrameJob> slots(slotCount(threads));
        std::vector<Pending> places(slots.size());
        const int codec = file->codec;
        WorkerPool pool(threads, codec,
                        [codec, verifyOnly](Codec& c, FrameJob& job) { decompressFrame(c, job, codec, !verifyOnly); });

        std::uint64_t submitted = 0;
        std::uint64_t written = 0;
        std::uint64_t containerFrames = 0;
        std::uint64_t containerBytes = 0;
        bool ended = false;
        std::optional<FrameHeader> endMark;
        std::uint64_t endOffset = 0;
        // A damaged place found while reading is reported only after the
        // frames before it, so that the first problem in the file is the one named.
        std::optional<Failure> readFailure;
        for (;;) {
            while (!ended && !readFailure && submitted - written < slots.size()) {
                try {
                    const std::uint64_t at = reader.offset();
                    const FrameHeader header = reader.readFrameHeader(*file, frameNumber + 1);
                    if (header.rawLength == 0) {
                        endMark = header;
                        endOffset = at;
                        ended = true;
                        break;
                    }
                    ++frameNumber;
                    FrameJob& job = slots[static_cast<std::size_t>(submitted % slots.size())];
                    job.header = header;
                    readStored(reader, job, header.storedLength);
                    if (job.inputLength < header.storedLength)
                        reader.failFrame(frameNumber, at,
                                         "truncated frame (" + std::to_string(job.inputLength) + " of " +
                                             std::to_string(header.storedLength) + " stored bytes)");
                    places[static_cast<std::size_t>(submitted % slots.size())] = Pending{frameNumber, at};
                    pool.submit(job);
                    ++submitted;
                } catch (const Failure& failure) {
                    readFailure = failure;
                }
            }
            if (written == submitted)
                break;
            FrameJob& job = slots[static_cast<std::size_t>(written % slots.size())];
            pool.wait(job);
            if (!job.error.empty()) {
                const Pending& place = places[static_cast<std::size_t>(written % slots.size())];
                reader.failFrame(place.number, place.offset, job.error);
            }
            out.write(job.output.data(), job.outputLength);
            containerBytes += job.header.rawLength;
            totals.rawBytes += job.header.rawLength;
            ++containerFrames;
            ++written;
            progress.update(reader.offset(), totals.rawBytes);
        }
        if (readFailure)
            throw *readFailure;
        reader.checkEndMark(*endMark, containerFrames, containerBytes, endOffset);
        totals.frames += containerFrames;
    }
    totals.storedBytes = reader.offset();
    return totals;
}

StreamTotals listStream(InputFile& in)
{
    StreamTotals totals;
    ContainerReader reader(in);
    std::uint64_t frameNumber = 0;
    bool first = true;
    while (const std::optional<FileHeader> file = reader.readFileHeader(first)) {
        first = false;
        ++totals.containers;
        totals.codec = file->codec;
        totals.frameSize = file->frameSize;
        std::uint64_t containerFrames = 0;
        std::uint64_t containerBytes = 0;
        for (;;) {
            const std::uint64_t at = reader.offset();
            const FrameHeader header = reader.readFrameHeader(*file, frameNumber + 1);
            if (header.rawLength == 0) {
                reader.checkEndMark(header, containerFrames, containerBytes, at);
                break;
            }
            ++frameNumber;
            const std::uint64_t got = reader.skip(header.storedLength);
            if (got < header.storedLength)
                reader.failFrame(frameNumber, at,
                                 "truncated frame (" + std::to_string(got) + " of " +
                                     std::to_string(header.storedLength) + " stored bytes)");
            ++containerFrames;
            containerBytes += header.rawLength;
        }
        totals.frames += containerFrames;
        totals.rawBytes += containerBytes;
    }
    totals.storedBytes = reader.offset();
    return totals;
}

} // namespace orvane_tool
