/*
 * Replaces global allocation operators so that tests can make a chosen allocation fail and can
 * measure memory use. The new operators go through allocate, which first asks takeAllocation for a
 * permit and then updates the counters; the delete operators go through release, which takes the
 * block's bytes off again. The state is process-wide and atomic, so an armed failure is shared by
 * all threads.
 */
#include "support/FailingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> g_remaining{-1}; // -1: never fail
std::atomic<std::int64_t> g_count{0};
std::atomic<std::int64_t> g_bytes{0};
std::atomic<std::int64_t> g_peak{0};

bool takeAllocation()
{
    std::int64_t remaining = g_remaining.load(std::memory_order_relaxed);
    while (remaining >= 0) {
        if (remaining == 0)
            return false;
        // A failed exchange reloads remaining, so the loop decides again on the current value.
        // Armed with 2, two calls step it to 1 and 0 and succeed; 0 is not decremented, so later
        // calls keep failing until the counter is set anew.
        if (g_remaining.compare_exchange_weak(remaining, remaining - 1))
            break;
    }
    return true;
}

// A small header in front of each block records its size for bytesInUse().
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t bytes)
{
    if (!takeAllocation())
        return nullptr;
    // malloc aligns for max_align_t, and a header as long as that alignment keeps the returned
    // address aligned too. A request for 0 bytes still yields a non-null address.
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
    if (block == nullptr)
        return nullptr;
    *reinterpret_cast<std::size_t*>(block) = bytes;
    g_count.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t now = g_bytes.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed) +
                             static_cast<std::int64_t>(bytes);
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop also ends once another thread has stored a value
    // at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return block + kHeader;
}

void release(void* memory) noexcept
{
    if (memory == nullptr)
        return;
    auto* block = static_cast<unsigned char*>(memory) - kHeader;
    g_bytes.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)),
                      std::memory_order_relaxed);
    std::free(block);
}

void* allocateOrThrow(std::size_t bytes)
{
    void* memory = allocate(bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

} // namespace

namespace orvane_test {

void failAllocationsAfter(std::int64_t successes) { g_remaining.store(successes); }
void stopFailingAllocations() { g_remaining.store(-1); }
std::int64_t allocationCount() { return g_count.load(); }
std::int64_t bytesInUse() { return g_bytes.load(); }
std::int64_t peakBytesInUse() { return g_peak.load(); }
void resetPeakBytesInUse() { g_peak.store(g_bytes.load()); }
bool allocationAllowed() { return takeAllocation(); }

} // namespace orvane_test

void* operator new(std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
// The size argument can be ignored because release reads the size from the header.
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
