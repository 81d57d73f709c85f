/*
 * Maps and unmaps the whole pages behind frame buffers and keeps a process-wide count of the bytes
 * held. Both calls go through the page source set at that moment, so pages mapped by one source
 * are unmapped by whichever is current at release. The source and the count are atomic, but a
 * buffer's own fields are not, so one buffer belongs to one thread at a time.
 */
#include "FrameBuffer.h"

#include <atomic>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Orvane::Data::Container {
namespace {

void* systemMap(std::size_t bytes)
{
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, while a page source must return null.
    return pages == MAP_FAILED ? nullptr : pages;
#endif
}

void systemUnmap(void* pages, std::size_t bytes)
{
#ifdef _WIN32
    (void)bytes;
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, bytes);
#endif
}

constexpr PageSource kSystemPages{systemMap, systemUnmap};
std::atomic<const PageSource*> g_source{&kSystemPages};
std::atomic<std::uint64_t> g_held{0};

} // namespace

void setPageSource(const PageSource* source) { g_source.store(source != nullptr ? source : &kSystemPages); }

std::size_t pageSize()
{
    static const std::size_t size = [] {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
#else
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
#endif
    }();
    return size;
}

std::uint64_t frameBufferBytes() { return g_held.load(std::memory_order_relaxed); }

void FrameBuffer::reserve(std::size_t bytes)
{
    if (bytes <= mapped)
        return;
    const std::size_t page = pageSize();
    if (bytes > SIZE_MAX - (page - 1))
        throw std::bad_alloc();
    // With 4096-byte pages, 5000 becomes 9095 / 4096 * 4096 = 8192.
    const std::size_t rounded = (bytes + page - 1) / page * page;
    auto* grown = static_cast<std::uint8_t*>(g_source.load()->map(rounded));
    // The old pages are still in place here, so a failed growth leaves the buffer as it was.
    if (grown == nullptr)
        throw std::bad_alloc();
    g_held.fetch_add(rounded, std::memory_order_relaxed);
    if (length > 0)
        std::memcpy(grown, pages, length);
    // release() zeroes the length, so it is saved first.
    const std::size_t kept = length;
    release();
    pages = grown;
    mapped = rounded;
    length = kept;
}

void FrameBuffer::swap(FrameBuffer& other) noexcept
{
    // The pages only change owner, so the global count stays as it is.
    std::uint8_t* const otherPages = other.pages;
    const std::size_t otherLength = other.length, otherMapped = other.mapped;
    other.pages = pages;
    other.length = length;
    other.mapped = mapped;
    pages = otherPages;
    length = otherLength;
    mapped = otherMapped;
}

void FrameBuffer::release() noexcept
{
    if (pages != nullptr) {
        g_source.load()->unmap(pages, mapped);
        g_held.fetch_sub(mapped, std::memory_order_relaxed);
    }
    pages = nullptr;
    length = 0;
    mapped = 0;
}

} // namespace Orvane::Data::Container
