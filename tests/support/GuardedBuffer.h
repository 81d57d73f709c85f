// A copy of some bytes placed at the very end of a mapped region, with an
// inaccessible page right behind it: reading one byte too far faults at once,
// in every build, sanitizers or not.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace orvane_test {

class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::uint8_t* data, std::size_t length) : length_(length)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t dataPages = (length + page - 1) / page;
        mapped_ = (dataPages + 1) * page;
        void* region = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        region_ = static_cast<std::uint8_t*>(region);
        if (mprotect(region_ + dataPages * page, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        begin_ = region_ + dataPages * page - length;
        if (length != 0)
            std::memcpy(begin_, data, length);
        // The bytes are only read by the code under test.
        mprotect(region_, dataPages * page, PROT_READ);
    }
    explicit GuardedBuffer(const std::vector<std::uint8_t>& bytes) : GuardedBuffer(bytes.data(), bytes.size()) {}
    ~GuardedBuffer() { munmap(region_, mapped_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    const std::uint8_t* data() const { return begin_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(length_); }

private:
    std::uint8_t* region_ = nullptr;
    std::uint8_t* begin_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t length_ = 0;
};

} // namespace orvane_test
