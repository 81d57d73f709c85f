/*
 * Turns a stream of input into a container: file header, compressed frames in input order, end
 * mark. Each round of the loop in run delivers staged bytes, retires the frame they belonged to,
 * stages the oldest frame if it is finished, and otherwise takes input or, at the end, drains the
 * ring. A call that stops for lack of output room or input leaves its place in the members, and
 * the next call carries on from there. Errors of the stream go through fail, which gives up the
 * frames in flight.
 */
#include "Writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace Orvane::Data::Container {

Writer::Writer(const Settings& chosen) : settings(chosen), workers(chosen.threads), ring(workers, chosen.memoryBudget)
{
}

orvane_result Writer::fail(orvane_result code, std::string what)
{
    ring.abandon();
    staged.clear();
    return problem.set(code, std::move(what));
}

void Writer::reset()
{
    ring.abandon();
    staged.clear();
    // The totals in counts are left alone, so they add up over the containers of this writer.
    digest.reset();
    problem.clear();
    phase = Phase::Start;
    filling = false;
    fill = 0;
    frameStaged = false;
    frames = content = written = 0;
}

orvane_result Writer::stream(orvane_out_buffer& out, orvane_in_buffer& in, bool end, std::size_t& remaining)
{
    remaining = 0;
    return guardedCall(*this, problem, [&] { return run(out, in, end, remaining); });
}

orvane_result Writer::run(orvane_out_buffer& out, orvane_in_buffer& in, bool end, std::size_t& remaining)
{
    const std::uint32_t frameSize = settings.frameSize;
    if (phase == Phase::Done) {
        if (in.pos < in.size)
            return fail(ORVANE_ERROR_INVALID_ARGUMENT, "input after the end of the container");
        return ORVANE_OK;
    }
    if (phase == Phase::Start) {
        const std::uint64_t need = compressMemoryNeed(settings.chain, frameSize, settings.level);
        // Checked before the file header is staged, so this failure comes without any output.
        if (need > ring.budget())
            return fail(ORVANE_ERROR_OVER_BUDGET, "a frame of " + sizeText(frameSize) + " needs " + sizeText(need) +
                                                      " of memory, more than the budget of " +
                                                      sizeText(ring.budget()));
        encodeFileHeader(FileHeader{settings.chain.version(), settings.chain, frameSize}, header);
        staged.add(header, kFileHeaderSize);
        ++counts.containers;
        counts.codec = settings.chain.first();
        counts.chain = settings.chain;
        // One bit for each codec: codecs 1 and 3 set the bits 2 and 8, together 10.
        for (int i = 0; i < settings.chain.length; ++i)
            counts.codecs |= 1u << settings.chain.codecs[i];
        counts.frameSize = frameSize;
        counts.version = settings.chain.version();
        phase = Phase::Frames;
    }
    for (;;) {
        counts.containerBytes += staged.deliver(out);
        if (!staged.empty()) {
            remaining = staged.left();
            return ORVANE_OK;
        }
        if (frameStaged) {
            // Runs once the last byte of the frame is delivered, and not before, because the
            // staged bytes come from its slot. Frames pass here in input order, and so do their
            // checksums into the digest.
            const FrameJob& job = ring.oldest();
            digest.add(job.header.checksum);
            counts.contentBytes += job.inputLength;
            ++counts.frames;
            ++written;
            ring.retire();
            frameStaged = false;
        }
        if (phase == Phase::Ending) {
            phase = Phase::Done;
            return ORVANE_OK;
        }
        if (!ring.idle() && workers.finished(ring.oldest())) {
            if (const orvane_result result = stageOldest(); result != ORVANE_OK)
                return result;
            continue;
        }
        if (in.pos < in.size) {
            if (!filling) {
                if (ring.full() || !ring.reserve(frameSize, codecCompressNeed(settings.chain, frameSize, settings.level))) {
                    // No input is taken in this round. The next one finds the oldest frame
                    // finished and stages it, and its retirement makes the room that was lacking.
                    workers.wait(ring.oldest());
                    continue;
                }
                filling = true;
                fill = 0;
                ring.next().input.resizeForOverwrite(frameSize);
            }
            // With frames of 1000 bytes, 900 already held and 300 offered, n is 100: the frame is
            // submitted, and the next round puts the other 200 into a new slot.
            const std::size_t n = std::min<std::size_t>(frameSize - fill, in.size - in.pos);
            std::memcpy(ring.next().input.data() + fill, static_cast<const std::uint8_t*>(in.src) + in.pos, n);
            fill += n;
            in.pos += n;
            if (fill == frameSize)
                submitFilling();
            continue;
        }
        // A partly filled frame stays in its slot for the next call, and frames still being
        // compressed are not waited for.
        if (!end)
            return ORVANE_OK;
        if (filling && fill > 0) {
            submitFilling();
            continue;
        }
        // From here on there is no input left to submit. Empty input gets here without any frame
        // and yields a header and an end mark that counts zero frames.
        filling = false;
        if (!ring.idle()) {
            workers.wait(ring.oldest());
            continue;
        }
        // The end mark takes the count as 32 bits, so 4294967295 frames still pass and one more is
        // refused.
        if (written > UINT32_MAX)
            return fail(ORVANE_ERROR_OVER_LIMIT, "too many frames for one container");
        // The buffer that held the file header can be reused, since nothing is staged at this
        // point.
        encodeEndMark(settings.chain.version(), static_cast<std::uint32_t>(written), content, digest.value(), header);
        staged.add(header, endMarkSize(settings.chain.version()));
        phase = Phase::Ending;
    }
}

void Writer::submitFilling()
{
    // The job is filled in completely before it is submitted, as a worker may begin it at once.
    // The counters move afterwards, so with full frames of 1000 bytes the third has index 2,
    // number 3 and offset 2000.
    FrameJob& job = ring.next();
    job.inputLength = fill;
    job.work = compressFrame;
    job.chain = settings.chain;
    job.level = settings.level;
    job.version = settings.chain.version();
    job.frameSize = settings.frameSize;
    job.index = frames;
    job.number = frames + 1;
    job.offset = content;
    ring.submit();
    filling = false;
    ++frames;
    content += fill;
}

orvane_result Writer::stageOldest()
{
    FrameJob& job = ring.oldest();
    // The message is put together from the job before fail abandons the ring that holds it.
    if (job.code != ORVANE_OK)
        return fail(job.code, "frame " + std::to_string(job.number) + " (input offset " + std::to_string(job.offset) +
                                  "): " + job.error);
    staged.add(job.headerBytes, kFrameHeaderSize);
    staged.add(job.result, job.resultLength);
    frameStaged = true;
    return ORVANE_OK;
}

} // namespace Orvane::Data::Container
