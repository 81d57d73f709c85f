/*
 * Bounds the memory of one stream's frames and hands out the ring slots they run in. For each
 * frame, reserve() readies the next slot within the limit, then submit() passes it to the workers
 * and advances the ring. When reserve() returns false, the caller has to write and retire the
 * oldest frame before trying again. The amount held is summed afresh from the slots each time, not
 * kept as a running total.
 */
#include "Budget.h"

#include <algorithm>

namespace Orvane::Data::Container {

SlotRing::SlotRing(Workers& pool, std::uint64_t budget)
    : workers(pool), limit(budget), slots(2 * static_cast<std::size_t>(std::max(1u, pool.threads())))
{
}

void SlotRing::submit()
{
    workers.submit(next());
    // Advances only after the hand-over, because next() picks its slot from this count.
    ++submitted;
}

void SlotRing::abandon()
{
    // Goes oldest first and ends with both counts equal, so the ring is idle and a second call
    // does nothing.
    for (; written < submitted; ++written)
        workers.withdraw(oldest());
}

std::uint64_t SlotRing::held() const
{
    std::uint64_t total = 0;
    for (const FrameJob& slot : slots)
        total += slot.charge();
    return total;
}

namespace {

// A frame's codec buffers are whole pages: what is set aside for them covers
// the rounding of both.
std::uint64_t paged(std::uint64_t codecNeed) { return codecNeed == 0 ? 0 : codecNeed + 2 * pageSize(); }

} // namespace

// Needs a ring that is not full: on a full one, next() is the oldest frame's slot, still in
// flight.
bool SlotRing::reserve(std::uint64_t inputNeed, std::uint64_t unpagedCodecNeed)
{
    const std::uint64_t codecNeed = paged(unpagedCodecNeed);
    FrameJob& job = next();
    job.settleCharge();
    // A slot whose buffers are far larger than this frame needs gives them back.
    const auto tooLarge = [](std::uint64_t held, std::uint64_t need) { return held > 4 * need + (64u << 10); };
    // For a need of 100 KiB the cut-off is 464 KiB.
    if (tooLarge(job.input.capacity(), inputNeed))
        job.input.release();
    if (codecNeed > 0 && tooLarge(job.codecCharge, codecNeed))
        job.releaseCodecBuffers();
    // Buffers that already suffice, held by an idle slot, move to this one
    // rather than being made anew.
    if (job.input.capacity() < inputNeed)
        if (FrameJob* donor = idleHolding([&](const FrameJob& slot) {
                return slot.input.capacity() >= inputNeed && !tooLarge(slot.input.capacity(), inputNeed);
            }))
            job.input.swap(donor->input);
    if (codecNeed > 0 && job.codecCharge < codecNeed)
        if (FrameJob* donor = idleHolding([&](const FrameJob& slot) {
                return slot.codecCharge >= codecNeed && !tooLarge(slot.codecCharge, codecNeed);
            }))
            job.swapCodecBuffers(*donor);
    job.settleCharge();
    if (fits(job, inputNeed, codecNeed))
        return commit(job, inputNeed, codecNeed);
    for (FrameJob& slot : slots)
        if (!inFlight(slot))
            slot.release();
    // With nothing in flight there is no frame to wait for, so this one proceeds even above the
    // limit.
    if (fits(job, inputNeed, codecNeed) || idle())
        return commit(job, inputNeed, codecNeed);
    return false;
}

template <typename Holds>
FrameJob* SlotRing::idleHolding(Holds holds)
{
    FrameJob& job = next();
    for (FrameJob& slot : slots)
        if (&slot != &job && !inFlight(slot) && holds(slot))
            return &slot;
    return nullptr;
}

bool SlotRing::inFlight(const FrameJob& slot) const
{
    const std::size_t place = static_cast<std::size_t>(&slot - slots.data());
    const std::uint64_t count = submitted - written;
    const std::size_t first = static_cast<std::size_t>(written % slots.size());
    // With 8 slots, written 6 and submitted 9, slot 0 gives (0 + 8 - 6) % 8 = 2, below 3, so it is
    // in flight; slot 1 gives 3 and is idle.
    return (place + slots.size() - first) % slots.size() < count;
}

bool SlotRing::fits(const FrameJob& job, std::uint64_t inputNeed, std::uint64_t codecNeed) const
{
    std::uint64_t others = 0;
    for (const FrameJob& slot : slots)
        if (&slot != &job)
            others += slot.charge();
    const std::uint64_t input = std::max<std::uint64_t>(job.input.capacity(), inputNeed);
    // A larger buffer stays with the slot, so it counts in full.
    const std::uint64_t codec = std::max(job.codecCharge, codecNeed);
    return others + input + codec <= limit;
}

bool SlotRing::commit(FrameJob& job, std::uint64_t inputNeed, std::uint64_t codecNeed)
{
    job.input.reserveForOverwrite(static_cast<std::size_t>(inputNeed));
    job.codecCharge = std::max(job.codecCharge, codecNeed);
    highest = std::max(highest, held());
    return true;
}

} // namespace Orvane::Data::Container
