// A copy of some bytes placed at the very end of a mapped region, with an
// inaccessible page right behind it: reading one byte too far faults at once,
// in every build, sanitizers or not.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace orvane_test {

// Maps whole pages plus one more, makes the last page inaccessible and copies the bytes so that
// their end touches it. The constructor does all the work in a fixed order: map writable, close
// the guard page, copy, then make the data pages read-only. Page size, mapping and protection come
// from static helpers with one version for Windows and one for POSIX.
class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::uint8_t* data, std::size_t length) : length_(length)
    {
        const std::size_t page = pageSize();
        // Rounds up to whole pages. With 4096-byte pages, 5000 bytes take 2 data pages and 3
        // mapped ones, and begin_ lies 3192 bytes into the region. A length of 0 maps the guard
        // page alone, with begin_ at its start, so even the first byte faults.
        const std::size_t dataPages = (length + page - 1) / page;
        mapped_ = (dataPages + 1) * page;
        region_ = static_cast<std::uint8_t*>(map(mapped_));
        protect(region_ + dataPages * page, page, false);
        begin_ = region_ + dataPages * page - length;
        if (length != 0)
            std::memcpy(begin_, data, length);
        // The bytes are only read by the code under test.
        if (dataPages != 0)
            protect(region_, dataPages * page, true);
    }
    explicit GuardedBuffer(const std::vector<std::uint8_t>& bytes) : GuardedBuffer(bytes.data(), bytes.size()) {}
    ~GuardedBuffer() { unmap(region_, mapped_); }
    // A copy would share the region, and both destructors would unmap it.
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    const std::uint8_t* data() const { return begin_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(length_); }

private:
#if defined(_WIN32)
    static std::size_t pageSize()
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static void* map(std::size_t bytes)
    {
        void* region = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (region == nullptr)
            throw std::runtime_error("VirtualAlloc failed");
        return region;
    }
    // readable: read-only; otherwise no access at all (PAGE_NOACCESS).
    static void protect(void* at, std::size_t bytes, bool readable)
    {
        // VirtualProtect fails without a place to store the previous protection, though it is not
        // used here.
        DWORD previous = 0;
        if (!VirtualProtect(at, bytes, readable ? PAGE_READONLY : PAGE_NOACCESS, &previous))
            throw std::runtime_error("VirtualProtect failed");
    }
    // MEM_RELEASE frees the whole reservation and requires a size of 0 and the base address, hence
    // region_ and not begin_.
    static void unmap(void* region, std::size_t) { VirtualFree(region, 0, MEM_RELEASE); }
#else
    static std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
    static void* map(std::size_t bytes)
    {
        void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not a null pointer.
        if (region == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        return region;
    }
    static void protect(void* at, std::size_t bytes, bool readable)
    {
        if (mprotect(at, bytes, readable ? PROT_READ : PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
    }
    static void unmap(void* region, std::size_t bytes) { munmap(region, bytes); }
#endif

    std::uint8_t* region_ = nullptr;
    std::uint8_t* begin_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t length_ = 0;
};

} // namespace orvane_test
