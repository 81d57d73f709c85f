// What a container stream really holds, measured beside its own count: the
// frame buffers' pages and the heap, on streams whose frame sizes change from
// container to container, and running out of memory at every allocation the
// stream makes, its page mappings included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>

#include "container/FrameBuffer.h"
#include <orvane/orvane.h>
#include "support/ContainerFixtures.h"
#include "support/FailingAllocator.h"
#include "support/TestData.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

using namespace orvane_test;
namespace Container = Orvane::Data::Container;

std::atomic<std::int64_t> g_mapped{0};
std::atomic<std::int64_t> g_mappedPeak{0};
std::atomic<std::int64_t> g_refused{0};

void* countedMap(std::size_t bytes)
{
    if (!allocationAllowed()) {
        g_refused.fetch_add(1);
        return nullptr;
    }
#ifdef _WIN32
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        pages = nullptr;
#endif
    if (pages != nullptr) {
        const std::int64_t now = g_mapped.fetch_add(static_cast<std::int64_t>(bytes)) + static_cast<std::int64_t>(bytes);
        std::int64_t peak = g_mappedPeak.load();
        while (now > peak && !g_mappedPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return pages;
}

void countedUnmap(void* pages, std::size_t bytes)
{
    g_mapped.fetch_sub(static_cast<std::int64_t>(bytes));
#ifdef _WIN32
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, bytes);
#endif
}

constexpr Container::PageSource kCountedPages{countedMap, countedUnmap};

// Frame buffers take their pages from the counted source for the test's scope.
class CountedPages {
public:
    CountedPages()
    {
        Container::setPageSource(&kCountedPages);
        g_mappedPeak.store(g_mapped.load());
        resetPeakBytesInUse();
    }
    ~CountedPages() { Container::setPageSource(nullptr); }
    CountedPages(const CountedPages&) = delete;
    CountedPages& operator=(const CountedPages&) = delete;

    static std::int64_t mapped() { return g_mapped.load(); }
    static std::int64_t mappedPeak() { return g_mappedPeak.load(); }
    static std::int64_t refused() { return g_refused.load(); }
};

// Reads a whole input through a small window, keeping none of the content:
// how many bytes came out, and the reader's own count.
struct Drained {
    orvane_result result = ORVANE_OK;
    std::uint64_t length = 0;
    orvane_container_info info{};
};
Drained drain(const Bytes& container, std::uint32_t threads, std::uint64_t budget)
{
    Drained drained;
    const orvane_container_options options = containerOptions(0, ORVANE_FRAME_SIZE_DEFAULT, threads, budget);
    orvane_reader* reader = nullptr;
    drained.result = orvane_reader_create(&options, &reader);
    if (drained.result != ORVANE_OK)
        return drained;
    Bytes window(64 * 1024);
    orvane_in_buffer in{container.data(), container.size(), 0};
    for (std::size_t remaining = 1; remaining > 0 && drained.result == ORVANE_OK;) {
        orvane_out_buffer out{window.data(), window.size(), 0};
        drained.result = orvane_reader_stream(reader, &out, &in, ORVANE_END, &remaining);
        drained.length += out.pos;
    }
    drained.info.struct_size = sizeof drained.info;
    orvane_reader_info(reader, &drained.info);
    orvane_reader_free(reader);
    return drained;
}

// A block of random bytes repeated: the RLE stage leaves it as large as it
// was, and LZ77 then stores that in a few hundred bytes, so that a small
// container holds frames whose chain needs a large buffer between its codecs.
Bytes repeatedBlock(std::size_t length)
{
    std::mt19937 random(7);
    Bytes block(1024);
    for (std::uint8_t& byte : block)
        byte = static_cast<std::uint8_t>(random());
    Bytes out;
    out.reserve(length);
    while (out.size() < length)
        out.insert(out.end(), block.begin(), block.end());
    out.resize(length);
    return out;
}

orvane_container_options rleThenLz(std::uint32_t frameSize, std::uint32_t threads = 0,
                                   std::uint64_t budget = ORVANE_MEMORY_BUDGET_DEFAULT)
{
    orvane_container_options options = containerOptions(ORVANE_CODEC_RLE, frameSize, threads, budget);
    options.chain[0] = ORVANE_CODEC_LZ77;
    return options;
}

} // namespace

// Containers of large frames alternate with containers of small ones: every
// slot that held a large frame must give back all it held (the buffer between
// the chain's codecs too) when a small frame takes it, so that what the
// process holds for frames stays within the budget, and the stream's own
// count never says less than its buffers really hold.
TEST(ContainerMemory, AlternatingFrameSizesStayWithinTheBudget)
{
    constexpr std::uint32_t kLarge = 2u << 20;
    const Bytes large = compressWhole(rleThenLz(kLarge), repeatedBlock(3 * kLarge));
    const Bytes small = compressWhole(rleThenLz(1024), Bytes(16 * 1024, 0));
    ASSERT_LT(large.size(), 16u * 1024);
    Bytes hostile;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round)
        hostile = concat({hostile, large, small});

    constexpr std::uint64_t kBudget = 12u << 20; // two large frames in flight at most
    for (const std::uint32_t threads : {1u, 16u}) {
        SCOPED_TRACE(threads);
        CountedPages pages;
        const std::int64_t heapBefore = bytesInUse();
        const Drained read = drain(hostile, threads, kBudget);
        ASSERT_EQ(read.result, ORVANE_OK) << orvane_error_name(read.result);
        EXPECT_EQ(read.length, kRounds * (3 * kLarge + 16 * 1024));
        EXPECT_LE(read.info.memory_peak, kBudget);
        // The buffers never held more than the stream counted.
        EXPECT_LE(static_cast<std::uint64_t>(CountedPages::mappedPeak()), read.info.memory_peak);
        EXPECT_LE(static_cast<std::uint64_t>(CountedPages::mappedPeak()), kBudget);
        // Beside them the heap holds only the stream's bookkeeping and the
        // codecs' small tables.
        EXPECT_LT(peakBytesInUse() - heapBefore, 2 << 20) << "frame buffers on the heap";
        EXPECT_EQ(CountedPages::mapped(), 0) << "pages kept after the stream ended";
    }
}

// Pushes `input` through a new writer or reader in pieces, with the
// allocation failure armed only while the library works: the output goes
// into room reserved beforehand.
struct Pushed {
    orvane_result result = ORVANE_OK;
    bool created = false;
    Bytes output;
};
Pushed pushWithFailure(bool writing, const orvane_container_options& options, const Bytes& input,
                       std::int64_t successes)
{
    Pushed pushed;
    pushed.output.resize(4 * input.size() + 4096);
    std::size_t produced = 0;
    {
        AllocationFailure fail(successes);
        orvane_writer* writer = nullptr;
        orvane_reader* reader = nullptr;
        pushed.result = writing ? orvane_writer_create(&options, &writer) : orvane_reader_create(&options, &reader);
        pushed.created = pushed.result == ORVANE_OK;
        for (std::size_t at = 0; pushed.created && pushed.result == ORVANE_OK && at <= input.size();) {
            const std::size_t piece = std::min<std::size_t>(900, input.size() - at);
            const bool last = at + piece == input.size();
            orvane_in_buffer in{input.data() + at, piece, 0};
            std::size_t remaining = 0;
            do {
                orvane_out_buffer out{pushed.output.data() + produced, std::min<std::size_t>(500, pushed.output.size() - produced), 0};
                pushed.result = writing ? orvane_writer_stream(writer, &out, &in, last ? ORVANE_END : ORVANE_CONTINUE, &remaining)
                                        : orvane_reader_stream(reader, &out, &in, last ? ORVANE_END : ORVANE_CONTINUE, &remaining);
                produced += out.pos;
            } while (pushed.result == ORVANE_OK && (remaining > 0 || in.pos < in.size));
            at += in.pos;
            if (last)
                break;
        }
        orvane_writer_free(writer);
        orvane_reader_free(reader);
    }
    pushed.output.resize(produced);
    return pushed;
}

// Every allocation a stream makes, the mapping of a frame buffer's pages
// included, can fail: the stream then fails with ORVANE_ERROR_OUT_OF_MEMORY
// (or its creation does), and nothing it took is kept.
TEST(ContainerMemory, RunningOutOfMemoryAnywhereIsAResult)
{
    CountedPages pages;
    const Bytes input = concat({textLike(5000, 3), runHeavy(3000, 4)});
    const orvane_container_options options = rleThenLz(2048);
    const Bytes container = compressWhole(options, input);
    const std::int64_t refusedBefore = CountedPages::refused();
    for (const bool writing : {true, false}) {
        SCOPED_TRACE(writing ? "writing" : "reading");
        for (int k = 0;; ++k) {
            ASSERT_LT(k, 400);
            const std::int64_t heapBefore = bytesInUse();
            const std::int64_t mappedBefore = CountedPages::mapped();
            const Pushed pushed = pushWithFailure(writing, options, writing ? input : container, k);
            EXPECT_EQ(bytesInUse() - static_cast<std::int64_t>(pushed.output.capacity()), heapBefore)
                << "heap kept after failure " << k;
            EXPECT_EQ(CountedPages::mapped(), mappedBefore) << "pages kept after failure " << k;
            if (pushed.result == ORVANE_OK) {
                EXPECT_EQ(pushed.output, writing ? container : input);
                break;
            }
            EXPECT_EQ(pushed.result, ORVANE_ERROR_OUT_OF_MEMORY) << k << ": " << orvane_error_name(pushed.result);
        }
    }
    EXPECT_GT(CountedPages::refused(), refusedBefore) << "no page mapping was made to fail";
}
