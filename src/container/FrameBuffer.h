// A frame-sized byte buffer held in pages of its own.
//
// Why not the C library's heap:
// - Frame buffers are large, and their sizes change from container to
//   container of one stream. After a large block is freed, the heap raises
//   its own threshold for giving blocks separate mappings, so that later
//   blocks of that size come from the arena of the thread that asked for
//   them, and a freed block stays in that arena. With many worker threads
//   the process then keeps several budgets' worth of freed frames.
// - A buffer mapped on its own goes back to the system when it is released
//   or outgrown, so what the stream's budget counts is what the process
//   holds.
//
// Growing keeps the contents; bytes beyond them are those of a fresh mapping
// (zero) or of an earlier frame, never uninitialised memory, and the stream
// reads only what it or a codec wrote.
#ifndef ORVANE_CONTAINER_FRAME_BUFFER_H
#define ORVANE_CONTAINER_FRAME_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace Orvane::Data::Container {

class FrameBuffer {
public:
    FrameBuffer() = default;
    ~FrameBuffer() { release(); }
    FrameBuffer(FrameBuffer&& other) noexcept { swap(other); }
    FrameBuffer& operator=(FrameBuffer&& other) noexcept
    {
        FrameBuffer(static_cast<FrameBuffer&&>(other)).swap(*this);
        return *this;
    }
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    std::uint8_t* data() { return pages; }
    const std::uint8_t* data() const { return pages; }
    std::size_t size() const { return length; }
    // Whole pages: what the buffer really holds.
    std::size_t capacity() const { return mapped; }

    // At least `bytes` of capacity, the contents kept; throws std::bad_alloc
    // when the pages cannot be had.
    void reserve(std::size_t bytes);
    void resize(std::size_t bytes)
    {
        reserve(bytes);
        length = bytes;
    }
    // The same for a buffer about to be written whole: when it must grow, the
    // old pages go before the new ones are mapped, so that the two are never
    // held at once.
    void reserveForOverwrite(std::size_t bytes)
    {
        if (bytes > mapped)
            release();
        reserve(bytes);
    }
    void resizeForOverwrite(std::size_t bytes)
    {
        reserveForOverwrite(bytes);
        length = bytes;
    }
    void swap(FrameBuffer& other) noexcept;
    // Gives the pages back to the system.
    void release() noexcept;

private:
    std::uint8_t* pages = nullptr;
    std::size_t length = 0;
    std::size_t mapped = 0;
};

// Where frame buffers get their pages: the system's own, unless a test has
// put a source in its place (to make a mapping fail as it makes operator new
// fail elsewhere, and to count what is held). `map` returns null on failure.
struct PageSource {
    void* (*map)(std::size_t bytes);
    void (*unmap)(void* pages, std::size_t bytes);
};
void setPageSource(const PageSource* source); // nullptr: the system's again
// The system's page size, to which capacities are rounded.
std::size_t pageSize();
// Bytes all frame buffers of the process hold now.
std::uint64_t frameBufferBytes();

} // namespace Orvane::Data::Container

#endif
