// The orvane container reader on arbitrary files: it must report every
// damage as a Failure, never crash, read out of bounds or allocate beyond its
// memory budget. The input is read as it is and, when it starts like a
// container, once more with its version byte turned to the other version, so
// that both versions' checks see every shape of file. A second pass
// compresses the input with RLE into a container (tiny frames, so that many
// frames occur) and checks that it reads back to the same bytes, and that
// moving one of its frames is found.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tools/orvane/Bytes.h"
#include "tools/orvane/Container.h"
#include "tools/orvane/FileIO.h"
#include "tools/orvane/Frames.h"
#include "tools/orvane/Progress.h"

namespace {

using namespace orvane_tool;

class MemorySink final : public Sink {
public:
    void write(const std::uint8_t* data, std::size_t length) override { bytes.insert(bytes.end(), data, data + length); }
    std::vector<std::uint8_t> bytes;
};

// The bytes as a file the tool can open by name.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : fd(::memfd_create("orvane-fuzz", 0))
    {
        orvane_fuzz::require(fd >= 0);
        orvane_fuzz::require(::write(fd, data, size) == static_cast<ssize_t>(size));
        orvane_fuzz::require(::lseek(fd, 0, SEEK_SET) == 0);
    }
    ~MemoryFile() { ::close(fd); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }

private:
    int fd;
};


// Reads `bytes` as a file: every failure is a Failure, and what a read that
// succeeds writes is what it counts.
void readAny(const std::uint8_t* bytes, std::size_t size, FrameWorkers& workers, Progress& quiet)
{
    {
        MemoryFile file(bytes, size);
        InputFile in(file.path());
        MemorySink out;
        try {
            const StreamTotals totals = decompressStream(in, out, workers, false, quiet);
            orvane_fuzz::require(totals.rawBytes == out.bytes.size());
        } catch (const Failure&) {
        }
    }
    {
        MemoryFile file(bytes, size);
        InputFile in(file.path());
        try {
            listStream(in);
        } catch (const Failure&) {
        }
    }
}

// Whether reading `bytes` fails.
bool readFails(const std::vector<std::uint8_t>& bytes, FrameWorkers& workers, Progress& quiet)
{
    MemoryFile file(bytes.data(), bytes.size());
    InputFile in(file.path());
    MemorySink out;
    try {
        decompressStream(in, out, workers, true, quiet);
    } catch (const Failure&) {
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Progress quiet(false, "");
    // A budget that holds a few of the largest frames, as a small machine's default does.
    FrameWorkers workers(2, 256u << 20);
    readAny(data, size, workers, quiet);
    if (size > 4 && std::memcmp(data, kMagic, 4) == 0 && (data[4] == 1 || data[4] == 2)) {
        std::vector<std::uint8_t> other(data, data + size);
        other[4] = data[4] == 1 ? 2 : 1;
        readAny(other.data(), other.size(), workers, quiet);
    }

    MemorySink container;
    {
        MemoryFile file(data, size);
        InputFile in(file.path());
        compressStream(in, container, 0, kMinFrameSize, workers, quiet);
    }
    {
        MemoryFile stored(container.bytes.data(), container.bytes.size());
        InputFile in(stored.path());
        MemorySink back;
        decompressStream(in, back, workers, false, quiet);
        orvane_fuzz::require(back.bytes.size() == size &&
                             (size == 0 || std::memcmp(back.bytes.data(), data, size) == 0));
    }

    // With two frames or more, the first frame moved to the end: no longer
    // the same container, and a version-2 reader must say so.
    if (size > kMinFrameSize) {
        const std::vector<std::uint8_t>& bytes = container.bytes;
        const std::size_t first = kFileHeaderSize;
        const std::size_t firstLength = kFrameHeaderSize + (loadLE32(&bytes[first + 4]) & ~kPlainFrameFlag);
        const std::size_t end = bytes.size() - endMarkSize(kContainerVersion);
        std::vector<std::uint8_t> moved(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first));
        moved.insert(moved.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first + firstLength),
                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
        moved.insert(moved.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first),
                     bytes.begin() + static_cast<std::ptrdiff_t>(first + firstLength));
        moved.insert(moved.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
        orvane_fuzz::require(readFails(moved, workers, quiet));
    }
    return 0;
}
