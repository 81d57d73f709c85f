// The orvane container reader on arbitrary files: it must report every
// damage as a Failure, never crash, read out of bounds or allocate beyond its
// per-frame bound. A second pass compresses the input with RLE into a
// container (tiny frames, so that many frames occur) and checks that it reads
// back to the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Progress quiet(false, "");
    {
        MemoryFile file(data, size);
        InputFile in(file.path());
        MemorySink out;
        try {
            const StreamTotals totals = decompressStream(in, out, 1, false, quiet);
            orvane_fuzz::require(totals.rawBytes == out.bytes.size());
        } catch (const Failure&) {
        }
    }
    {
        MemoryFile file(data, size);
        InputFile in(file.path());
        try {
            listStream(in);
        } catch (const Failure&) {
        }
    }

    MemorySink container;
    {
        MemoryFile file(data, size);
        InputFile in(file.path());
        compressStream(in, container, 0, kMinFrameSize, 2, quiet);
    }
    MemoryFile stored(container.bytes.data(), container.bytes.size());
    InputFile in(stored.path());
    MemorySink back;
    decompressStream(in, back, 2, false, quiet);
    orvane_fuzz::require(back.bytes.size() == size && (size == 0 || std::memcmp(back.bytes.data(), data, size) == 0));
    return 0;
}
