/*
 * Turns container bytes into frame content in one loop, run(), where each pass first empties the
 * staged output, then takes the oldest finished frame, and only then reads a further piece of
 * input. The phase names the piece expected next: a file header, then frame headers with their
 * slots and stored bytes, until an end mark leads back to a file header. Reading errors wait in
 * readProblem while the ring drains, whereas fail() ends the stream at once. With headersOnly set,
 * stored bytes are passed over and no job is submitted.
 */
#include "Reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "common/ByteOrder.h"

namespace Orvane::Data::Container {
namespace {

// A need of 96 MiB against a budget of 64 MiB gives "needs 96 MiB of memory, more than the budget
// of 64 MiB"; callers put the frame in front.
std::string budgetText(std::uint64_t need, std::uint64_t budget)
{
    return "needs " + sizeText(need) + " of memory, more than the budget of " + sizeText(budget);
}

} // namespace

// What a reading step did: moved on, waits for more input, or waits for the
// oldest frame in flight to free its slot.
enum class Step { Progress, NeedInput, Blocked };

// The ring is built on workers, so workers must stay declared before it in the class: members are
// initialized in declaration order and destroyed in reverse.
Reader::Reader(const Settings& chosen) : settings(chosen), workers(chosen.threads), ring(workers, chosen.memoryBudget)
{
}

// Staged pieces point at a job's result, so they are dropped together with the ring's work.
// Failure::set() keeps the first failure, so a later call returns that earlier code and not the
// one passed in.
orvane_result Reader::fail(orvane_result code, std::string what)
{
    ring.abandon();
    staged.clear();
    frameStaged = false;
    return problem.set(code, std::move(what));
}

// Clearing problem is what lets stream() run again after a failure. endMarkSeen may keep its
// value, because awaitingNextHeader() tests shortSeen first and readFileHeader() clears both.
void Reader::reset()
{
    ring.abandon();
    staged.clear();
    digest.reset();
    problem.clear();
    readProblem.reset();
    phase = Phase::FileHeader;
    firstContainer = true;
    frameStaged = false;
    offset = 0;
    have = 0;
    frameNumber = containerFrames = containerBytes = 0;
    shortSeen = false;
    endDigest.reset();
}

// Keeps the first problem and drops later ones. With the default stopAt, UINT64_MAX, the frames in
// flight are still delivered; a smaller number makes takeOldest() stop at that frame.
void Reader::problemAt(orvane_result code, std::string what, std::uint64_t stopAt)
{
    if (!readProblem)
        readProblem = ReadProblem{code, std::move(what), stopAt};
}

std::string Reader::frameText(std::uint64_t frame, std::uint64_t at, const std::string& what) const
{
    return "frame " + std::to_string(frame) + " (offset " + std::to_string(at) + "): " + what;
}

orvane_result Reader::stream(orvane_out_buffer& out, orvane_in_buffer& in, bool end, std::size_t& remaining)
{
    remaining = 0;
    return guardedCall(*this, problem, [&] { return run(out, in, end, remaining); });
}

bool Reader::gather(orvane_in_buffer& in, std::size_t want)
{
    // The inner min keeps the unsigned subtraction from wrapping when have already exceeds want.
    // With want 8, have 3 and 20 input bytes, n is min(5, 20) = 5.
    const std::size_t n = std::min(want - std::min(want, have), in.size - in.pos);
    // Leaving here also keeps memcpy from being called with a null src when the input is empty.
    if (n == 0)
        return have >= want;
    std::memcpy(gathered + have, static_cast<const std::uint8_t*>(in.src) + in.pos, n);
    have += n;
    in.pos += n;
    offset += n;
    counts.containerBytes += n;
    return have >= want;
}

orvane_result Reader::run(orvane_out_buffer& out, orvane_in_buffer& in, bool end, std::size_t& remaining)
{
    // With end true no phase asks for more input, so the loop then returns only on full output, on
    // a failure or in Done.
    for (;;) {
        staged.deliver(out);
        if (!staged.empty()) {
            remaining = staged.left();
            return ORVANE_OK;
        }
        // The slot is retired only after its last byte was copied out, because staged still points
        // at the job's result until then.
        if (frameStaged) {
            ++counts.frames;
            counts.contentBytes += ring.oldest().header.rawLength;
            ring.retire();
            frameStaged = false;
        }
        if (!ring.idle() && workers.finished(ring.oldest()) && !awaitingNextHeader()) {
            if (const orvane_result result = takeOldest(); result != ORVANE_OK)
                return result;
            continue;
        }
        // Once a problem is noted, no further input is read. The loop waits for each frame in
        // flight and delivers it above, then fails when the ring is idle.
        if (readProblem) {
            if (ring.idle())
                return fail(readProblem->code, readProblem->what);
            workers.wait(ring.oldest());
            continue;
        }
        const std::size_t before = in.pos;
        Step step = Step::Progress;
        switch (phase) {
        case Phase::FileHeader:
            if (have == 0)
                pieceOffset = offset;
            gather(in, kFileHeaderSize);
            // After a first container, a single byte that departs from the magic already settles
            // that this is trailing data. At the start of the input the verdict waits for four
            // bytes.
            if (!firstContainer && have > 0 && std::memcmp(gathered, kMagic, std::min<std::size_t>(have, 4)) != 0) {
                problemAt(ORVANE_ERROR_TRAILING_DATA,
                          "trailing data after the end mark (offset " + std::to_string(pieceOffset) + ")");
                break;
            }
            if (have >= 4 && std::memcmp(gathered, kMagic, 4) != 0) {
                problemAt(ORVANE_ERROR_NOT_CONTAINER, "not an orvane file (bad magic)");
                break;
            }
            if (have < kFileHeaderSize && !end) {
                step = Step::NeedInput;
                break;
            }
            readFileHeader(end);
            break;
        case Phase::FrameHeader:
            if (have == 0)
                pieceOffset = offset;
            if (!gather(in, kFrameHeaderSize) && !end) {
                step = Step::NeedInput;
                break;
            }
            readFrameHeader(end);
            break;
        case Phase::Reserve:
            reserveFrame();
            if (phase == Phase::Reserve)
                step = Step::Blocked;
            break;
        case Phase::Stored:
            readStored(in, end);
            if (phase == Phase::Stored && !readProblem)
                step = Step::NeedInput;
            break;
        case Phase::Skip:
            skipStored(in, end);
            if (phase == Phase::Skip && !readProblem)
                step = Step::NeedInput;
            break;
        case Phase::EndMarkRest:
            if (!gather(in, kDigestSize) && !end) {
                step = Step::NeedInput;
                break;
            }
            readEndMarkRest(end);
            break;
        case Phase::ContainerEnd:
            // The end mark is compared only after the frames before it have gone out, so a bad
            // frame is named before a mismatch that follows it.
            if (!ring.idle()) {
                step = Step::Blocked;
                break;
            }
            checkEndMark();
            break;
        case Phase::Done:
            // Done is entered only when a call with end true found nothing after a container, so
            // later input contradicts the caller's own word.
            if (in.pos < in.size)
                return fail(ORVANE_ERROR_INVALID_ARGUMENT, "input after the end of the stream");
            return ORVANE_OK;
        }
        if (step == Step::Blocked) {
            workers.wait(ring.oldest());
            continue;
        }
        // If this pass did consume input, another pass follows, which gives frames finished
        // meanwhile a chance to go out before the call returns.
        if (step == Step::NeedInput && in.pos == before)
            return ORVANE_OK;
    }
}

void Reader::readFileHeader(bool end)
{
    if (have < kFileHeaderSize) { // the input ends here
        (void)end;
        // No bytes after a complete container is the regular end of the input. One to three bytes
        // that match the magic so far are still trailing data; from four on it counts as a
        // truncated header.
        if (!firstContainer && have == 0) {
            phase = Phase::Done;
            return;
        }
        if (!firstContainer && have < 4)
            problemAt(ORVANE_ERROR_TRAILING_DATA,
                      "trailing data after the end mark (offset " + std::to_string(pieceOffset) + ")");
        else if (have == 0)
            problemAt(ORVANE_ERROR_NOT_CONTAINER, "empty file, not an orvane file");
        else
            problemAt(ORVANE_ERROR_TRUNCATED, "truncated file header");
        return;
    }
    have = 0;
    FileHeader header;
    const HeaderProblem bad = decodeFileHeader(gathered, header);
    if (bad.code != ORVANE_OK) {
        problemAt(bad.code, std::string(bad.what) + (bad.showValue ? std::to_string(bad.value) : std::string()));
        return;
    }
    file = header;
    ++counts.containers;
    counts.codec = file.chain.first();
    counts.chain = file.chain;
    // Sets one bit per codec and keeps those of earlier containers: codecs 1 and 3 give 2 | 8 =
    // 10.
    for (int i = 0; i < file.chain.length; ++i)
        counts.codecs |= 1u << file.chain.codecs[i];
    counts.frameSize = file.frameSize;
    counts.version = file.version;
    containerFrames = containerBytes = 0;
    digest.reset();
    shortSeen = false;
    endMarkSeen = false;
    endDigest.reset();
    phase = Phase::FrameHeader;
    // Checked against the largest frame the header permits, before any frame is read. Reading
    // headers only decodes nothing, so the budget does not matter there.
    if (!settings.headersOnly && decompressMemoryNeed(file.chain, file.frameSize) > ring.budget())
        problemAt(ORVANE_ERROR_OVER_BUDGET, "frame size " + std::to_string(file.frameSize) + ": a frame " +
                                                budgetText(decompressMemoryNeed(file.chain, file.frameSize), ring.budget()));
}

void Reader::readFrameHeader(bool end)
{
    (void)end;
    const std::uint64_t at = pieceOffset;
    const std::uint64_t number = frameNumber + 1;
    if (have < kFrameHeaderSize) { // the input ends here
        if (have == 0)
            problemAt(ORVANE_ERROR_TRUNCATED,
                      "truncated: the end mark is missing after frame " + std::to_string(frameNumber));
        else
            problemAt(ORVANE_ERROR_TRUNCATED, frameText(number, at, "truncated frame header"));
        return;
    }
    have = 0;
    const FrameHeader header = decodeFrameHeader(gathered);
    // A raw length of zero marks the end mark, whose other fields change meaning: storedLength is
    // the frame count and checksum the total of content bytes. From version 2 on, a digest
    // follows.
    if (header.rawLength == 0) {
        endMarkSeen = true;
        endMark = header;
        endOffset = at;
        phase = file.version >= 2 ? Phase::EndMarkRest : Phase::ContainerEnd;
        return;
    }
    if (header.rawLength > file.frameSize) {
        problemAt(ORVANE_ERROR_OVER_LIMIT, frameText(number, at,
                                                     "frame length " + std::to_string(header.rawLength) +
                                                         " exceeds the frame size " + std::to_string(file.frameSize)));
        return;
    }
    if (header.storedLength == 0 || header.storedLength > storedBound(file.frameSize)) {
        problemAt(ORVANE_ERROR_OVER_LIMIT,
                  frameText(number, at, "stored length " + std::to_string(header.storedLength) + " is out of bounds"));
        return;
    }
    if (header.plain && header.storedLength != header.rawLength) {
        problemAt(ORVANE_ERROR_CORRUPT, frameText(number, at,
                                                  "plain frame of " + std::to_string(header.storedLength) +
                                                      " stored bytes for " + std::to_string(header.rawLength)));
        return;
    }
    // A frame shorter than the frame size must be its container's last.
    if (shortSeen) {
        // The blame goes to the short frame, not to the one just read. With frame size 100 and
        // lengths 100, 40, 100, the third header shows that frame 2 is misplaced; stopAt 2 lets
        // frame 1 out and holds frame 2 back.
        problemAt(ORVANE_ERROR_FRAME_OUT_OF_PLACE,
                  frameText(shortNumber, shortOffset,
                            "holds " + std::to_string(shortLength) + " bytes, fewer than the frame size " +
                                std::to_string(file.frameSize) + ", but is not the container's last frame"),
                  shortNumber);
        return;
    }
    if (header.rawLength < file.frameSize) {
        shortSeen = true;
        shortNumber = number;
        shortOffset = at;
        shortLength = header.rawLength;
    }
    frameNumber = number;
    // containerFrames counts the frames completed before this one, so a container may hold
    // 4294967295 and the next is refused.
    if (containerFrames == UINT32_MAX) {
        problemAt(ORVANE_ERROR_OVER_LIMIT, frameText(number, at, "more frames than a container may hold"));
        return;
    }
    pending = header;
    pendingOffset = at;
    if (settings.headersOnly) {
        pendingLeft = header.storedLength;
        phase = Phase::Skip;
        return;
    }
    // A plain frame needs no codec memory, only room for its stored bytes. A need above the whole
    // budget must end here: reserveFrame() could never succeed, however many older frames were
    // retired.
    const std::uint64_t need = header.storedLength + (header.plain ? 0 : codecDecompressNeed(file.chain, header.rawLength));
    if (need > ring.budget()) {
        problemAt(ORVANE_ERROR_OVER_BUDGET, frameText(number, at, budgetText(need, ring.budget())));
        return;
    }
    phase = Phase::Reserve;
}

void Reader::reserveFrame()
{
    const std::uint64_t codecNeed = pending.plain ? 0 : codecDecompressNeed(file.chain, pending.rawLength);
    // Leaving the phase at Reserve tells run() to wait for the oldest frame; delivering and
    // retiring it frees a slot and memory, and the reservation is tried again.
    if (ring.full() || !ring.reserve(pending.storedLength, codecNeed))
        return;
    FrameJob& job = ring.next();
    job.header = pending;
    job.inputLength = 0;
    phase = Phase::Stored;
}

// The stored form is copied as it arrives, so that a cut input claiming a
// large frame costs only as much memory as it really holds.
void Reader::readStored(orvane_in_buffer& in, bool end)
{
    FrameJob& job = ring.next();
    const std::size_t storedLength = pending.storedLength;
    const std::size_t n = std::min(storedLength - job.inputLength, in.size - in.pos);
    if (n > 0) {
        // inputLength, not input.size(), says how much belongs to this frame. For 1000 stored
        // bytes arriving as 400 and 700, the buffer grows to 400, then 1000, and 100 bytes stay in
        // the input for the next header.
        if (job.input.size() < job.inputLength + n)
            job.input.resize(job.inputLength + n);
        std::memcpy(job.input.data() + job.inputLength, static_cast<const std::uint8_t*>(in.src) + in.pos, n);
        job.inputLength += n;
        in.pos += n;
        offset += n;
        counts.containerBytes += n;
    }
    if (job.inputLength < storedLength) {
        if (end && in.pos == in.size)
            problemAt(ORVANE_ERROR_TRUNCATED, frameText(frameNumber, pendingOffset,
                                                        "truncated frame (" + std::to_string(job.inputLength) +
                                                            " of " + std::to_string(storedLength) + " stored bytes)"));
        return;
    }
    job.work = decompressFrame;
    job.chain = file.chain;
    job.version = file.version;
    job.frameSize = file.frameSize;
    // index counts from 0 within the container, number from 1 over the whole input: after a
    // container of 5 frames, the third frame of the next has index 2 and number 8.
    job.index = containerFrames;
    job.number = frameNumber;
    job.offset = pendingOffset;
    // Added here, in file order, so the digest does not depend on the order in which workers
    // finish.
    digest.add(pending.checksum);
    containerBytes += pending.rawLength;
    ++containerFrames;
    phase = Phase::FrameHeader;
    // Submitting comes last, since the job's fields must be complete before a worker takes it.
    ring.submit();
}

void Reader::skipStored(orvane_in_buffer& in, bool end)
{
    const std::uint64_t n = std::min<std::uint64_t>(pendingLeft, in.size - in.pos);
    in.pos += static_cast<std::size_t>(n);
    passOver(n);
    if (pendingLeft > 0 && end && in.pos == in.size)
        problemAt(ORVANE_ERROR_TRUNCATED,
                  frameText(frameNumber, pendingOffset,
                            "truncated frame (" + std::to_string(pending.storedLength - pendingLeft) + " of " +
                                std::to_string(pending.storedLength) + " stored bytes)"));
}

void Reader::passOver(std::uint64_t count)
{
    pendingLeft -= count;
    offset += count;
    counts.containerBytes += count;
    // The frame is counted when the last byte is passed, as no job will do it later. A call with a
    // count of 0 is harmless only while bytes are left, which holds throughout the Skip phase.
    if (pendingLeft > 0)
        return;
    digest.add(pending.checksum);
    containerBytes += pending.rawLength;
    ++containerFrames;
    ++counts.frames;
    counts.contentBytes += pending.rawLength;
    phase = Phase::FrameHeader;
}

std::uint64_t Reader::skippable() const
{
    return phase == Phase::Skip && !readProblem && !problem.failed() ? pendingLeft : 0;
}

orvane_result Reader::skip(std::uint64_t count)
{
    if (problem.failed())
        return problem.result();
    if (count > skippable())
        return fail(ORVANE_ERROR_INVALID_ARGUMENT, "skipped more than the reader may pass over");
    // Outside the Skip phase a count of 0 must not reach passOver(): with pendingLeft at 0 it
    // would count the previous frame again and change the phase.
    if (count > 0)
        passOver(count);
    return ORVANE_OK;
}

void Reader::readEndMarkRest(bool end)
{
    (void)end;
    if (have < kDigestSize) {
        problemAt(ORVANE_ERROR_TRUNCATED, "truncated end mark (offset " + std::to_string(endOffset) + ")");
        return;
    }
    have = 0;
    endDigest = Compression::internal::loadLE64(gathered);
    phase = Phase::ContainerEnd;
}

void Reader::checkEndMark()
{
    const std::string at = "end mark (offset " + std::to_string(endOffset) + ")";
    // An end mark recording 3 frames after only 2 were read is reported here. The byte total comes
    // next and the digest last, which is compared only if the container carried one.
    if (endMark.storedLength != containerFrames)
        problemAt(ORVANE_ERROR_FRAME_OUT_OF_PLACE, at + " counts " + std::to_string(endMark.storedLength) +
                                                       " frames, the container holds " +
                                                       std::to_string(containerFrames));
    else if (endMark.checksum != containerBytes)
        problemAt(ORVANE_ERROR_FRAME_OUT_OF_PLACE, at + " records " + std::to_string(endMark.checksum) +
                                                       " bytes, the frames hold " + std::to_string(containerBytes));
    else if (endDigest && *endDigest != digest.value())
        problemAt(ORVANE_ERROR_FRAME_OUT_OF_PLACE,
                  at + ": the digest does not match the container's frames (frames from another container?)");
    // Set even after a mismatch, since run() looks at readProblem before it reads on.
    phase = Phase::FileHeader;
    firstContainer = false;
}

bool Reader::awaitingNextHeader()
{
    // Each test prevents an endless wait: after the end mark or a noted problem no further header
    // will come, and holding the finished frame back would keep the ring from draining.
    return shortSeen && !endMarkSeen && !readProblem && ring.oldest().number == shortNumber;
}

orvane_result Reader::takeOldest()
{
    FrameJob& job = ring.oldest();
    // The frame's own error goes first, as it lies earlier in the input than whatever was found
    // while reading ahead.
    if (job.code != ORVANE_OK)
        return fail(job.code, frameText(job.number, job.offset, job.error));
    if (readProblem && job.number >= readProblem->stopAt)
        return fail(readProblem->code, readProblem->what);
    staged.add(job.result, job.resultLength);
    frameStaged = true;
    return ORVANE_OK;
}

} // namespace Orvane::Data::Container
