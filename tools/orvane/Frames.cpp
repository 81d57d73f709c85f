#include "Frames.h"

#include <sched.h>
#include <unistd.h>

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
#include "Bytes.h"
#include "Container.h"

namespace orvane_tool {
namespace {

constexpr int kRiceCodec = 5;

// What a codec object and its tables take beyond the result buffer.
constexpr std::uint64_t kCodecSlack = 64 * 1024;

// Compressing a frame of n bytes, a codec holds its result buffer (at most
// 1.1 n + 388 bytes, or 8192) and working memory of up to about n more; no
// codec was seen to touch more than 2.05 n in all.
std::uint64_t codecCompressNeed(std::uint64_t length) { return 2 * length + length / 8 + kCodecSlack + 8192; }

// Decompressing, the codec's result buffer holds the frame's content.
std::uint64_t codecDecompressNeed(std::uint64_t rawLength) { return rawLength + kCodecSlack; }

// The largest stored form any of the codecs writes for a frame of this size
// (their capacity rules reserve at most 1.1 F + 388 bytes, or 8192).
std::uint64_t codecStoredBound(std::uint32_t frameSize) { return frameSize + frameSize / 10 + 8192; }

std::string sizeText(std::uint64_t bytes)
{
    if (bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return humanSize(static_cast<double>(bytes));
}

// One frame on its way through a worker, in a slot of the stream's ring.
// Slots are reused, so their input buffer and codec object keep what they
// hold from frame to frame; the stream counts what they hold against its
// memory budget.
struct FrameJob {
    void (*work)(FrameJob&) = nullptr;

    // The frame, set by the stream before the job is submitted.
    int codecId = 0;
    int version = kContainerVersion;
    std::uint32_t frameSize = 0;
    std::uint64_t index = 0;  // its place in its container, from 0
    std::uint64_t number = 0; // its number across the whole input, from 1
    std::uint64_t offset = 0; // decompression: where its header starts
    std::vector<std::uint8_t> input;
    std::size_t inputLength = 0;
    FrameHeader header; // decompression: as read from the file; compression: as written

    // What the slot holds between frames.
    std::unique_ptr<Codec> codec;
    int codecMade = -1;              // the codec id of `codec`
    std::uint64_t codecCharge = 0;   // the memory counted for it

    // The worker's result: compression writes `headerBytes` then the result;
    // decompression the result alone. The result lies in the input or in the
    // codec's buffer and stays valid until the slot's next job.
    std::uint8_t headerBytes[kFrameHeaderSize] = {};
    const std::uint8_t* result = nullptr;
    std::size_t resultLength = 0;
    std::string error; // empty when the frame went well
    bool done = false;

    std::uint64_t charge() const { return input.capacity() + codecCharge; }

    void release()
    {
        std::vector<std::uint8_t>().swap(input);
        codec.reset();
        codecMade = -1;
        codecCharge = 0;
    }
};

// The codec the job's frame needs, made on first use in its slot.
Codec* jobCodec(FrameJob& job)
{
    if (!job.codec || job.codecMade != job.codecId) {
        job.codec.reset();
        job.codec = makeCodec(job.codecId);
        job.codecMade = job.codecId;
        if (!job.codec) {
            job.error = std::string("codec ") + codecName(job.codecId) + " is not available in this build";
            return nullptr;
        }
    }
    return job.codec.get();
}

} // namespace

// A fixed number of threads taking jobs from one queue, started with the
// first job. The caller waits for jobs in the order it submitted them.
struct FrameWorkers::Pool {
    explicit Pool(unsigned threads) : count(std::max(1u, threads)) {}

    ~Pool()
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

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void submit(FrameJob& job)
    {
        if (workers.size() < count) {
            workers.reserve(count);
            while (workers.size() < count)
                workers.emplace_back([this] { run(); });
        }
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

    // Takes a job back that no worker has begun, or waits for it to end:
    // afterwards no worker touches it.
    void withdraw(FrameJob& job)
    {
        std::unique_lock lock(mutex);
        const auto queued = std::find(queue.begin(), queue.end(), &job);
        if (queued != queue.end()) {
            queue.erase(queued);
            job.done = true;
            return;
        }
        finished.wait(lock, [&] { return job.done; });
    }

    void run()
    {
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
            try {
                job->work(*job);
            } catch (const std::bad_alloc&) {
                job->error = "out of memory";
            }
            {
                std::lock_guard lock(mutex);
                job->done = true;
            }
            finished.notify_all();
        }
    }

    const unsigned count;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<FrameJob*> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};

FrameWorkers::FrameWorkers(unsigned threads, std::uint64_t memoryBudget)
    : workers(std::make_unique<Pool>(threads)), budget(memoryBudget)
{
}

FrameWorkers::~FrameWorkers() = default;

unsigned FrameWorkers::threads() const { return workers->count; }
std::uint64_t FrameWorkers::memoryBudget() const { return budget; }

std::uint64_t compressMemoryNeed(std::uint32_t frameSize) { return frameSize + codecCompressNeed(frameSize); }

std::uint64_t decompressMemoryNeed(std::uint32_t frameSize)
{
    return codecStoredBound(frameSize) + codecDecompressNeed(frameSize);
}

namespace {

// The stream's slots: a ring in which the frames written..submitted-1 are in
// flight and the others idle. A frame is submitted only when what every slot
// then holds fits the budget; idle slots give back what they hold when it does
// not, and the caller writes the oldest frame in flight and tries again.
class SlotRing {
public:
    explicit SlotRing(FrameWorkers& frameWorkers)
        : workers(frameWorkers), slots(2 * static_cast<std::size_t>(frameWorkers.threads()))
    {
    }

    // A stream that stops early (a damaged frame, a failed write) leaves
    // frames in flight; the workers are done with them before the slots go.
    ~SlotRing()
    {
        for (; written < submitted; ++written)
            workers.pool().withdraw(oldest());
    }

    SlotRing(const SlotRing&) = delete;
    SlotRing& operator=(const SlotRing&) = delete;

    FrameJob& next() { return slots[static_cast<std::size_t>(submitted % slots.size())]; }
    FrameJob& oldest() { return slots[static_cast<std::size_t>(written % slots.size())]; }
    bool full() const { return submitted - written == slots.size(); }
    bool idle() const { return submitted == written; }

    // Makes the next slot ready for a frame needing `inputNeed` bytes of input
    // and `codecNeed` bytes in a codec of `codecId` (0: no codec call), or
    // says that the oldest frame must be written first.
    bool reserve(std::uint64_t inputNeed, std::uint64_t codecNeed, int codecId)
    {
        FrameJob& job = next();
        // A slot whose buffers are far larger than this frame needs gives them back.
        const auto tooLarge = [](std::uint64_t held, std::uint64_t need) { return held > 4 * need + (64u << 10); };
        if (tooLarge(job.input.capacity(), inputNeed))
            std::vector<std::uint8_t>().swap(job.input);
        if (job.codec && (job.codecMade != codecId || (codecNeed > 0 && tooLarge(job.codecCharge, codecNeed)))) {
            job.codec.reset();
            job.codecMade = -1;
            job.codecCharge = 0;
        }
        // Buffers that already suffice, held by an idle slot, move to this one
        // rather than being made anew.
        if (job.input.capacity() < inputNeed)
            if (FrameJob* donor = idleHolding([&](const FrameJob& slot) {
                    return slot.input.capacity() >= inputNeed && !tooLarge(slot.input.capacity(), inputNeed);
                }))
                job.input.swap(donor->input);
        if (codecNeed > 0 && (!job.codec || job.codecCharge < codecNeed))
            if (FrameJob* donor = idleHolding([&](const FrameJob& slot) {
                    return slot.codec && slot.codecMade == codecId && slot.codecCharge >= codecNeed &&
                           !tooLarge(slot.codecCharge, codecNeed);
                })) {
                std::swap(job.codec, donor->codec);
                std::swap(job.codecMade, donor->codecMade);
                std::swap(job.codecCharge, donor->codecCharge);
            }
        if (fits(job, inputNeed, codecNeed))
            return commit(job, inputNeed, codecNeed);
        for (FrameJob& slot : slots)
            if (!inFlight(slot))
                slot.release();
        if (fits(job, inputNeed, codecNeed) || idle())
            return commit(job, inputNeed, codecNeed);
        return false;
    }

    std::uint64_t submitted = 0;
    std::uint64_t written = 0;

private:
    template <typename Holds>
    FrameJob* idleHolding(Holds holds)
    {
        FrameJob& job = next();
        for (FrameJob& slot : slots)
            if (&slot != &job && !inFlight(slot) && holds(slot))
                return &slot;
        return nullptr;
    }

    bool inFlight(const FrameJob& slot) const
    {
        const std::size_t place = static_cast<std::size_t>(&slot - slots.data());
        const std::uint64_t count = submitted - written;
        const std::size_t first = static_cast<std::size_t>(written % slots.size());
        return (place + slots.size() - first) % slots.size() < count;
    }

    bool fits(const FrameJob& job, std::uint64_t inputNeed, std::uint64_t codecNeed) const
    {
        std::uint64_t held = 0;
        for (const FrameJob& slot : slots)
            if (&slot != &job)
                held += slot.charge();
        const std::uint64_t input = std::max<std::uint64_t>(job.input.capacity(), inputNeed);
        const std::uint64_t codec = std::max(job.codecCharge, codecNeed);
        return held + input + codec <= workers.memoryBudget();
    }

    bool commit(FrameJob& job, std::uint64_t inputNeed, std::uint64_t codecNeed)
    {
        job.input.reserve(static_cast<std::size_t>(inputNeed));
        job.codecCharge = std::max(job.codecCharge, codecNeed);
        return true;
    }

    FrameWorkers& workers;
    std::vector<FrameJob> slots;
};

// A frame holding its content as it is, for the rare frame a codec cannot store.
void storePlain(FrameJob& job, std::uint32_t length, std::uint64_t checksum)
{
    job.header = FrameHeader{length, length, checksum, true};
    encodeFrameHeader(job.header, job.headerBytes);
    job.result = job.input.data();
    job.resultLength = length;
}

void compressFrame(FrameJob& job)
{
    const std::uint8_t* data = job.input.data();
    const std::uint32_t length = static_cast<std::uint32_t>(job.inputLength);
    const std::uint64_t checksum = frameChecksum(job.version, job.index, data, length);
    Codec* codec = jobCodec(job);
    if (!codec)
        return;
    // A codec may refuse some inputs (the library leaves a few such choices to
    // each codec); the frame is then kept plain rather than failing the file.
    if (!codec->Compress(data, length)) {
        storePlain(job, length, checksum);
        return;
    }
    const std::uint32_t stored = codec->GetSize();
    if (stored == 0 || stored > storedBound(job.frameSize)) {
        storePlain(job, length, checksum);
        return;
    }
    // The Rice codec works on whole 32-bit words; a last frame with a partial
    // word is decoded again here, and kept plain if the codec cannot carry it.
    if (job.codecId == kRiceCodec && length % 4 != 0) {
        std::unique_ptr<Codec> check = makeCodec(job.codecId);
        if (!check || !check->Decompress(codec->GetResult(), stored) || check->GetSize() != length ||
            std::memcmp(check->GetResult(), data, length) != 0) {
            storePlain(job, length, checksum);
            return;
        }
    }
    job.header = FrameHeader{length, stored, checksum, false};
    encodeFrameHeader(job.header, job.headerBytes);
    job.result = codec->GetResult();
    job.resultLength = stored;
}

// For a version-2 frame whose content does not match its check value: the
// index in its container that it would match, looked for near its own place.
// Costs only on the failure path, and at most 1 GiB of hashing.
std::optional<std::uint64_t> placeOf(const FrameJob& job, const std::uint8_t* content, std::uint32_t length)
{
    constexpr std::uint64_t kReach = 256;
    const std::uint64_t tries = std::min<std::uint64_t>(2 * kReach, (1ull << 30) / std::max<std::uint32_t>(length, 1));
    std::uint64_t tried = 0;
    for (std::uint64_t distance = 1; distance <= kReach && tried < tries; ++distance) {
        for (const bool later : {true, false}) {
            if (!later && distance > job.index)
                continue;
            const std::uint64_t index = later ? job.index + distance : job.index - distance;
            ++tried;
            if (frameChecksum(job.version, index, content, length) == job.header.checksum)
                return index;
        }
    }
    return std::nullopt;
}

void checkContent(FrameJob& job, const std::uint8_t* content, std::uint32_t length)
{
    if (frameChecksum(job.version, job.index, content, length) == job.header.checksum)
        return;
    job.error = "checksum mismatch";
    if (job.version >= 2) {
        if (const std::optional<std::uint64_t> place = placeOf(job, content, length))
            job.error += ": this is frame " + std::to_string(job.number - job.index + *place) +
                         "'s content (frames reordered, repeated or left out)";
    }
}

void decompressFrame(FrameJob& job)
{
    const std::uint8_t* stored = job.input.data();
    const std::uint32_t storedLength = job.header.storedLength;
    const std::uint32_t rawLength = job.header.rawLength;
    if (job.header.plain) {
        checkContent(job, stored, rawLength);
        job.result = stored;
        job.resultLength = rawLength;
        return;
    }
    // Known before decoding, so that a hostile frame cannot make the codec reserve more than the frame may hold.
    const std::optional<std::uint64_t> decoded = decodedLength(job.codecId, stored, storedLength, rawLength);
    if (!decoded) {
        job.error = "stored form is corrupt";
        return;
    }
    if (*decoded != rawLength) {
        job.error = "stored form is corrupt (it does not decode to the frame's " + std::to_string(rawLength) + " bytes)";
        return;
    }
    Codec* codec = jobCodec(job);
    if (!codec)
        return;
    if (!codec->Decompress(stored, storedLength)) {
        job.error = "stored form is corrupt";
        return;
    }
    if (codec->GetSize() != rawLength) {
        job.error = "stored form decodes to " + std::to_string(codec->GetSize()) + " bytes, the frame header says " +
                    std::to_string(rawLength);
        return;
    }
    checkContent(job, codec->GetResult(), rawLength);
    job.result = codec->GetResult();
    job.resultLength = rawLength;
}

// Reads the container's pieces and names the place of every problem.
class ContainerReader {
public:
    explicit ContainerReader(InputFile& input) : in(input) {}

    std::uint64_t offset() const { return position; }

    Failure failure(const std::string& problem) const { return Failure(in.name() + ": " + problem); }
    Failure frameFailure(std::uint64_t frame, std::uint64_t at, const std::string& problem) const
    {
        return failure("frame " + std::to_string(frame) + " (offset " + std::to_string(at) + "): " + problem);
    }
    [[noreturn]] void fail(const std::string& problem) const { throw failure(problem); }
    [[noreturn]] void failFrame(std::uint64_t frame, std::uint64_t at, const std::string& problem) const
    {
        throw frameFailure(frame, at, problem);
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

    // The next frame header or the end mark; checks the lengths against the
    // file header, and that the frame before it was a full one.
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

    // A frame shorter than the frame size must be the container's last: the
    // error for the short frame `frame` at `at` when a further frame follows it.
    Failure shortFrame(std::uint64_t frame, std::uint64_t at, std::uint32_t rawLength, std::uint32_t frameSize) const
    {
        return frameFailure(frame, at,
                            "holds " + std::to_string(rawLength) + " bytes, fewer than the frame size " +
                                std::to_string(frameSize) + ", but is not the container's last frame");
    }

    // The rest of the end mark that starts at `at`: the digest of version 2.
    std::optional<std::uint64_t> readEndMarkRest(const FileHeader& file, std::uint64_t at)
    {
        if (file.version < 2)
            return std::nullopt;
        std::uint8_t bytes[kDigestSize];
        if (read(bytes, kDigestSize) < kDigestSize)
            fail("truncated end mark (offset " + std::to_string(at) + ")");
        return loadLE64(bytes);
    }

    void checkEndMark(const FrameHeader& end, std::optional<std::uint64_t> digest, std::uint64_t frames,
                      std::uint64_t rawBytes, const FrameDigest& frameDigest, std::uint64_t at) const
    {
        if (end.storedLength != frames)
            fail("end mark (offset " + std::to_string(at) + ") counts " + std::to_string(end.storedLength) +
                 " frames, the container holds " + std::to_string(frames));
        if (end.checksum != rawBytes)
            fail("end mark (offset " + std::to_string(at) + ") records " + std::to_string(end.checksum) +
                 " bytes, the frames hold " + std::to_string(rawBytes));
        if (digest && *digest != frameDigest.value())
            fail("end mark (offset " + std::to_string(at) +
                 "): the digest does not match the container's frames (frames from another container?)");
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

std::string budgetAdvice(std::uint64_t need, std::uint64_t budget)
{
    return "needs " + sizeText(need) + " of memory, more than the budget of " + sizeText(budget) + " (see --memory)";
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

std::uint64_t defaultMemoryBudget()
{
    constexpr std::uint64_t least = 256ull << 20;
    constexpr std::uint64_t most = 1ull << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return least;
    const std::uint64_t quarter = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
    return std::clamp(quarter, least, most);
}

StreamTotals compressStream(InputFile& in, Sink& out, int codec, std::uint32_t frameSize, FrameWorkers& workers,
                            Progress& progress)
{
    const std::uint64_t need = compressMemoryNeed(frameSize);
    if (need > workers.memoryBudget())
        throw Failure(in.name() + ": a frame of " + sizeText(frameSize) + " " + budgetAdvice(need, workers.memoryBudget()) +
                      "; use a smaller --frame-size or a larger --memory");

    StreamTotals totals;
    totals.codec = codec;
    totals.frameSize = frameSize;
    totals.version = kContainerVersion;
    totals.containers = 1;

    std::uint8_t header[kFileHeaderSize];
    encodeFileHeader(FileHeader{kContainerVersion, codec, frameSize}, header);
    out.write(header, sizeof header);
    totals.storedBytes += sizeof header;

    SlotRing ring(workers);
    FrameDigest digest;
    bool inputEnded = false;
    for (;;) {
        while (!inputEnded && !ring.full() && ring.reserve(frameSize, codecCompressNeed(frameSize), codec)) {
            FrameJob& job = ring.next();
            job.input.resize(frameSize);
            job.inputLength = in.read(job.input.data(), frameSize);
            if (job.inputLength < frameSize)
                inputEnded = true;
            if (job.inputLength == 0)
                break;
            job.work = compressFrame;
            job.codecId = codec;
            job.version = kContainerVersion;
            job.frameSize = frameSize;
            job.index = ring.submitted;
            job.number = ring.submitted + 1;
            workers.pool().submit(job);
            ++ring.submitted;
        }
        if (ring.idle())
            break;
        FrameJob& job = ring.oldest();
        workers.pool().wait(job);
        if (!job.error.empty())
            throw Failure(in.name() + ": frame " + std::to_string(job.number) + " (input offset " +
                          std::to_string(totals.rawBytes) + "): " + job.error);
        out.write(job.headerBytes, kFrameHeaderSize);
        out.write(job.result, job.resultLength);
        digest.add(job.header.checksum);
        totals.rawBytes += job.inputLength;
        totals.storedBytes += kFrameHeaderSize + job.resultLength;
        ++ring.written;
        progress.update(totals.rawBytes, totals.storedBytes);
    }
    if (ring.written > UINT32_MAX)
        throw Failure(in.name() + ": too many frames for one container (use a larger --frame-size)");
    totals.frames = ring.written;

    std::uint8_t end[kFrameHeaderSize + kDigestSize];
    encodeEndMark(kContainerVersion, static_cast<std::uint32_t>(ring.written), totals.rawBytes, digest.value(), end);
    out.write(end, endMarkSize(kContainerVersion));
    totals.storedBytes += endMarkSize(kContainerVersion);
    return totals;
}

StreamTotals decompressStream(InputFile& in, Sink& out, FrameWorkers& workers, bool verifyOnly, Progress& progress)
{
    StreamTotals totals;
    ContainerReader reader(in);
    SlotRing ring(workers);
    const std::uint64_t budget = workers.memoryBudget();
    std::uint64_t frameNumber = 0; // counted over the whole input, from 1
    bool first = true;
    while (const std::optional<FileHeader> file = reader.readFileHeader(first)) {
        first = false;
        ++totals.containers;
        totals.codec = file->codec;
        totals.frameSize = file->frameSize;
        totals.version = file->version;
        if (!codecAvailable(file->codec))
            reader.fail(std::string("codec ") + codecName(file->codec) + " is not available in this build");
        if (decompressMemoryNeed(file->frameSize) > budget)
            reader.fail("frame size " + std::to_string(file->frameSize) + ": a frame " +
                        budgetAdvice(decompressMemoryNeed(file->frameSize), budget));

        std::uint64_t containerFrames = 0; // read so far
        std::uint64_t containerBytes = 0;
        FrameDigest digest;
        std::optional<FrameHeader> endMark;
        std::optional<std::uint64_t> endDigest;
        std::uint64_t endOffset = 0;
        // The frame header read but not yet submitted, for want of memory.
        std::optional<FrameHeader> pending;
        std::uint64_t pendingOffset = 0;
        // The container's last frame so far, when shorter than the frame size.
        std::optional<FrameHeader> shortFrame;
        std::uint64_t shortNumber = 0;
        std::uint64_t shortOffset = 0;
        // A damaged place found while reading is reported only after the
        // frames before it, so that the first problem in the file is the one
        // named; frames from `stopAt` on are not written.
        std::optional<Failure> readFailure;
        std::uint64_t stopAt = UINT64_MAX;
        for (;;) {
            while (!endMark && !readFailure && !ring.full()) {
                try {
                    if (!pending) {
                        const std::uint64_t at = reader.offset();
                        const FrameHeader header = reader.readFrameHeader(*file, frameNumber + 1);
                        if (header.rawLength == 0) {
                            endDigest = reader.readEndMarkRest(*file, at);
                            endMark = header;
                            endOffset = at;
                            break;
                        }
                        if (shortFrame) {
                            stopAt = shortNumber;
                            throw reader.shortFrame(shortNumber, shortOffset, shortFrame->rawLength, file->frameSize);
                        }
                        if (header.rawLength < file->frameSize) {
                            shortFrame = header;
                            shortNumber = frameNumber + 1;
                            shortOffset = at;
                        }
                        ++frameNumber;
                        if (containerFrames == UINT32_MAX)
                            reader.failFrame(frameNumber, at, "more frames than a container may hold");
                        pending = header;
                        pendingOffset = at;
                        const std::uint64_t need =
                            header.storedLength + (header.plain ? 0 : codecDecompressNeed(header.rawLength));
                        if (need > budget)
                            reader.failFrame(frameNumber, at, budgetAdvice(need, budget));
                    }
                    const std::uint64_t codecNeed = pending->plain ? 0 : codecDecompressNeed(pending->rawLength);
                    if (!ring.reserve(pending->storedLength, codecNeed, file->codec))
                        break;
                    FrameJob& job = ring.next();
                    job.header = *pending;
                    readStored(reader, job, pending->storedLength);
                    if (job.inputLength < pending->storedLength)
                        reader.failFrame(frameNumber, pendingOffset,
                                         "truncated frame (" + std::to_string(job.inputLength) + " of " +
                                             std::to_string(pending->storedLength) + " stored bytes)");
                    job.work = decompressFrame;
                    job.codecId = file->codec;
                    job.version = file->version;
                    job.frameSize = file->frameSize;
                    job.index = containerFrames;
                    job.number = frameNumber;
                    job.offset = pendingOffset;
                    digest.add(pending->checksum);
                    containerBytes += pending->rawLength;
                    ++containerFrames;
                    pending.reset();
                    workers.pool().submit(job);
                    ++ring.submitted;
                } catch (const Failure& failure) {
                    readFailure = failure;
                }
            }
            if (ring.idle())
                break;
            FrameJob& job = ring.oldest();
            workers.pool().wait(job);
            if (!job.error.empty())
                reader.failFrame(job.number, job.offset, job.error);
            if (job.number >= stopAt) {
                // The frames after this one are dropped unwritten: only the failure is left to report.
                while (!ring.idle()) {
                    workers.pool().wait(ring.oldest());
                    ++ring.written;
                }
                break;
            }
            if (!verifyOnly)
                out.write(job.result, job.resultLength);
            totals.rawBytes += job.header.rawLength;
            ++totals.frames;
            ++ring.written;
            progress.update(reader.offset(), totals.rawBytes);
        }
        if (readFailure)
            throw *readFailure;
        reader.checkEndMark(*endMark, endDigest, containerFrames, containerBytes, digest, endOffset);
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
        totals.version = file->version;
        std::uint64_t containerFrames = 0;
        std::uint64_t containerBytes = 0;
        FrameDigest digest;
        std::optional<FrameHeader> shortFrame;
        std::uint64_t shortOffset = 0;
        for (;;) {
            const std::uint64_t at = reader.offset();
            const FrameHeader header = reader.readFrameHeader(*file, frameNumber + 1);
            if (header.rawLength == 0) {
                const std::optional<std::uint64_t> endDigest = reader.readEndMarkRest(*file, at);
                reader.checkEndMark(header, endDigest, containerFrames, containerBytes, digest, at);
                break;
            }
            if (shortFrame)
                throw reader.shortFrame(frameNumber, shortOffset, shortFrame->rawLength, file->frameSize);
            ++frameNumber;
            if (header.rawLength < file->frameSize) {
                shortFrame = header;
                shortOffset = at;
            }
            const std::uint64_t got = reader.skip(header.storedLength);
            if (got < header.storedLength)
                reader.failFrame(frameNumber, at,
                                 "truncated frame (" + std::to_string(got) + " of " +
                                     std::to_string(header.storedLength) + " stored bytes)");
            digest.add(header.checksum);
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
