// The streaming reader: every container of one input, one after another.
// Headers are gathered as bytes arrive, each frame's stored form is copied
// into a slot the budget allows, the workers decode and check frames, and
// their content goes out in file order once its check value matched. A
// problem found while reading ahead is reported only after the frames before
// it, so that the first problem in the input is the one named.
#ifndef ORVANE_CONTAINER_READER_H
#define ORVANE_CONTAINER_READER_H

#include <optional>

#include "Budget.h"
#include "Format.h"
#include "Stream.h"
#include "Workers.h"

namespace Orvane::Data::Container {

class Reader {
public:
    explicit Reader(const Settings& settings);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    orvane_result stream(orvane_out_buffer& out, orvane_in_buffer& in, bool end, std::size_t& remaining);
    void reset();
    // Headers only: the stored bytes still to pass over, and passing over them unseen.
    std::uint64_t skippable() const;
    orvane_result skip(std::uint64_t count);

    const Totals& totals() const { return counts; }
    const SlotRing& slots() const { return ring; }
    const Failure& failure() const { return problem; }
    orvane_result fail(orvane_result code, std::string what);

private:
    enum class Phase { FileHeader, FrameHeader, Reserve, Stored, Skip, EndMarkRest, ContainerEnd, Done };

    // A problem met while reading: reported once the frames before it are out.
    struct ReadProblem {
        orvane_result code;
        std::string what;
        std::uint64_t stopAt; // frames numbered from here on are not delivered
    };

    orvane_result run(orvane_out_buffer& out, orvane_in_buffer& in, bool end, std::size_t& remaining);
    // Moves input into `gathered` until it holds `want` bytes; whether it does.
    bool gather(orvane_in_buffer& in, std::size_t want);
    void readFileHeader(bool end);
    void readFrameHeader(bool end);
    void reserveFrame();
    void readStored(orvane_in_buffer& in, bool end);
    void skipStored(orvane_in_buffer& in, bool end);
    void passOver(std::uint64_t count);
    void readEndMarkRest(bool end);
    void checkEndMark();
    orvane_result takeOldest();
    // A frame shorter than the frame size goes out only once the header after
    // it shows that it is its container's last.
    bool awaitingNextHeader();

    void problemAt(orvane_result code, std::string what, std::uint64_t stopAt = UINT64_MAX);
    std::string frameText(std::uint64_t frame, std::uint64_t at, const std::string& what) const;
    std::string offsetText(std::uint64_t at) const { return std::to_string(at); }

    const Settings settings;
    Workers workers;
    SlotRing ring;
    FrameDigest digest;
    Failure problem;
    Totals counts;
    Staged staged;
    std::optional<ReadProblem> readProblem;

    Phase phase = Phase::FileHeader;
    bool firstContainer = true;
    bool frameStaged = false;
    std::uint64_t offset = 0;      // input bytes consumed
    std::uint8_t gathered[kLargestEndMark] = {};
    std::size_t have = 0;          // bytes in `gathered`
    std::uint64_t pieceOffset = 0; // where the header being gathered starts

    FileHeader file;
    std::uint64_t frameNumber = 0; // frames met in the whole input, from 1
    std::uint64_t containerFrames = 0;
    std::uint64_t containerBytes = 0;
    FrameHeader pending;           // the frame whose stored form comes next
    std::uint64_t pendingOffset = 0;
    std::uint64_t pendingLeft = 0; // Skip: stored bytes still to pass
    bool shortSeen = false;        // the container's last frame so far is shorter than the frame size
    std::uint64_t shortNumber = 0;
    std::uint64_t shortOffset = 0;
    std::uint32_t shortLength = 0;
    bool endMarkSeen = false;      // the container's end mark has been read
    FrameHeader endMark;
    std::uint64_t endOffset = 0;
    std::optional<std::uint64_t> endDigest;
};

} // namespace Orvane::Data::Container

#endif
