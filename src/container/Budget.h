// The memory budget of one stream and the ring of frame slots it bounds.
//
// What is counted
//   - The frames in flight hold memory: a frame being read holds its stored
//     form and the codec's result (plus the codec's own tables), a frame
//     being written its input, the codec's result and working memory.
//   - A slot keeps its buffers for the next frame, and they are counted as
//     long as it does.
//
// When a frame may go
//   - A frame is submitted only when what every slot then holds fits the
//     budget; idle slots give back what they hold when it does not, and the
//     stream writes the oldest frame in flight and tries again.
//   - One frame always proceeds, so large frames run fewer at a time whatever
//     the thread count.
#ifndef ORVANE_CONTAINER_BUDGET_H
#define ORVANE_CONTAINER_BUDGET_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FrameJob.h"
#include "common/BlockCodec.h"
#include "Workers.h"

namespace Orvane::Data::Container {

// The codecs' working memory while decoding (tables on the stack or the
// heap, the HUFF stream's coder of about 95 KiB the largest): what the
// decoder of any codec may take, since a reader learns the codec from the
// file.
inline constexpr std::uint64_t kCodecSlack = 128 * 1024;

// The most each stored form of a chain can take for `length` bytes of
// content: sizes[0] is the content, sizes[i + 1] the bound of codec i over
// sizes[i]. A codec number that names no codec gives 0.
inline void chainSizes(const Chain& chain, std::uint64_t length, std::uint64_t sizes[kChainMax + 1])
{
    sizes[0] = length;
    for (int i = 0; i < chain.length; ++i) {
        const Compression::internal::BlockCodec* codec = Compression::internal::blockCodec(chain.codecs[i]);
        sizes[i + 1] = codec == nullptr ? 0 : codec->bound(sizes[i]);
    }
}

// Compressing n bytes, each codec writes into an output of its bound (a
// chain's stored forms between its codecs are counted whole) and takes its
// own working memory besides (for LZ77 its match index, at the higher levels
// a tree and the parse's tables).
inline std::uint64_t codecCompressNeed(const Chain& chain, std::uint64_t length, int level)
{
    std::uint64_t sizes[kChainMax + 1];
    chainSizes(chain, length, sizes);
    std::uint64_t outputs = 0, working = 0;
    for (int i = 0; i < chain.length; ++i) {
        const Compression::internal::BlockCodec* codec = Compression::internal::blockCodec(chain.codecs[i]);
        if (codec == nullptr)
            continue;
        outputs += sizes[i + 1];
        const int own = level >= codec->minLevel && level <= codec->maxLevel ? level : 0;
        working = std::max(working, codec->compressMemory(sizes[i], own));
    }
    return outputs + working;
}
// Decompressing, the output holds the frame's content, and a chain's stored
// forms between its codecs take at most their bounds.
inline std::uint64_t codecDecompressNeed(const Chain& chain, std::uint64_t rawLength)
{
    std::uint64_t sizes[kChainMax + 1];
    chainSizes(chain, rawLength, sizes);
    std::uint64_t between = 0;
    for (int i = 1; i < chain.length; ++i)
        between += sizes[i];
    return rawLength + between + kCodecSlack;
}

// The most one frame of this frame size needs while it is compressed, and
// while a frame a codec wrote for it is decompressed.
inline std::uint64_t compressMemoryNeed(const Chain& chain, std::uint32_t frameSize, int level)
{
    return frameSize + codecCompressNeed(chain, frameSize, level);
}
inline std::uint64_t decompressMemoryNeed(const Chain& chain, std::uint32_t frameSize)
{
    return codecStoredBound(frameSize) + codecDecompressNeed(chain, frameSize);
}

// The slots: a ring in which the frames written..submitted-1 are in flight
// and the others idle.
class SlotRing {
public:
    SlotRing(Workers& workers, std::uint64_t budget);
    // A stream that stops early leaves frames in flight; the workers are
    // done with them before the slots go.
    ~SlotRing() { abandon(); }
    SlotRing(const SlotRing&) = delete;
    SlotRing& operator=(const SlotRing&) = delete;

    FrameJob& next() { return slots[static_cast<std::size_t>(submitted % slots.size())]; }
    FrameJob& oldest() { return slots[static_cast<std::size_t>(written % slots.size())]; }
    bool full() const { return submitted - written == slots.size(); }
    bool idle() const { return submitted == written; }
    std::uint64_t budget() const { return limit; }

    // Makes the next slot ready for a frame needing `inputNeed` bytes of input
    // and `codecNeed` bytes for the codec's output and working memory (0: no
    // codec call), or says that the oldest frame must be written first.
    bool reserve(std::uint64_t inputNeed, std::uint64_t codecNeed);

    void submit();             // the next slot's job, to the workers
    void retire() { ++written; } // the oldest frame is written
    // Takes every frame in flight back from the workers, unwritten.
    void abandon();

    // What the slots hold now by the stream's count, and the most they held at once.
    std::uint64_t held() const;
    std::uint64_t peak() const { return highest; }

    std::uint64_t submitted = 0;
    std::uint64_t written = 0;
    Workers& workers;

private:
    template <typename Holds>
    FrameJob* idleHolding(Holds holds);
    bool inFlight(const FrameJob& slot) const;
    bool fits(const FrameJob& job, std::uint64_t inputNeed, std::uint64_t codecNeed) const;
    bool commit(FrameJob& job, std::uint64_t inputNeed, std::uint64_t codecNeed);

    std::uint64_t limit;
    std::uint64_t highest = 0;
    std::vector<FrameJob> slots;
};

} // namespace Orvane::Data::Container

#endif
