// The streaming writer: one container per stream. Input fills a slot frame by
// frame; a full frame goes to the workers; finished frames are written in
// input order, so the bytes do not depend on the thread count.
#ifndef ORVANE_CONTAINER_WRITER_H
#define ORVANE_CONTAINER_WRITER_H

#include "Budget.h"
#include "Format.h"
#include "Stream.h"
#include "Workers.h"

namespace Orvane::Data::Container {

class Writer {
public:
    explicit Writer(const Settings& settings);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    orvane_result stream(orvane_out_buffer& out, orvane_in_buffer& in, bool end, std::size_t& remaining);
    void reset();

    const Totals& totals() const { return counts; }
    const SlotRing& slots() const { return ring; }
    const Failure& failure() const { return problem; }
    // Records a failure from outside the stream's own steps (out of memory).
    orvane_result fail(orvane_result code, std::string what);

private:
    enum class Phase { Start, Frames, Ending, Done };

    orvane_result run(orvane_out_buffer& out, orvane_in_buffer& in, bool end, std::size_t& remaining);
    void submitFilling();
    orvane_result stageOldest();

    const Settings settings;
    Workers workers; // before the ring, which hands its jobs back on the way out
    SlotRing ring;
    FrameDigest digest;
    Failure problem;
    Totals counts;
    Staged staged;

    Phase phase = Phase::Start;
    bool filling = false;       // the next slot is reserved and takes input
    std::size_t fill = 0;       // how much it holds
    bool frameStaged = false;   // the oldest frame is in `staged`
    std::uint64_t frames = 0;   // frames of this container submitted
    std::uint64_t content = 0;  // content bytes of this container submitted
    std::uint64_t written = 0;  // frames of this container written
    std::uint8_t header[kLargestEndMark] = {};
};

} // namespace Orvane::Data::Container

#endif
