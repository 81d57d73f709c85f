/*
 * Measures codecs on whole files held in memory and prints one row per file and codec to standard
 * output. Each file is read once, then cut into frames that go through compression and
 * decompression for the requested number of rounds, with every decompressed frame compared to its
 * source. The speeds come from the median round, so one disturbed round shifts them little. A
 * failure ends the work on that file only, and the exit status becomes 1.
 */
#include "Bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Codecs.h"
#include "FileIO.h"

namespace orvane_tool {
namespace {

using Clock = std::chrono::steady_clock;

// Grows the buffer by 1 MiB ahead of each read and takes a short read as the end of input; the
// final resize cuts off the unfilled tail.
std::vector<std::uint8_t> readFile(const std::string& path)
{
    InputFile in(path);
    std::vector<std::uint8_t> data;
    std::size_t size = 0;
    for (;;) {
        data.resize(size + (1u << 20));
        const std::size_t got = in.read(data.data() + size, 1u << 20);
        size += got;
        if (got < (1u << 20))
            break;
    }
    data.resize(size);
    return data;
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value, hence at
// least one round: 3, 1, 2 gives 2, and 4, 1, 2, 3 gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The seconds cover all frames of the file in one round, not a single frame.
struct Measured {
    std::uint64_t stored = 0;
    double compressSeconds = 0;
    double decompressSeconds = 0;
};

// One codec over one file in frames; throws Failure when the codec refuses a
// frame or the round trip differs.
Measured measure(Codec& codec, const char* name, const std::string& file, const std::vector<std::uint8_t>& data,
                 std::uint32_t frameSize, unsigned rounds)
{
    // Rounds up, so a short last frame counts: 2500 bytes in frames of 1000 make 3 frames, the
    // last of 500. The frame size must not be 0.
    const std::size_t frameCount = (data.size() + frameSize - 1) / frameSize;
    std::vector<std::vector<std::uint8_t>> stored(frameCount);
    std::vector<double> compressTimes;
    std::vector<double> decompressTimes;
    Measured result;
    for (unsigned round = 0; round < rounds; ++round) {
        double compressSeconds = 0;
        double decompressSeconds = 0;
        for (std::size_t frame = 0; frame < frameCount; ++frame) {
            const std::size_t offset = frame * frameSize;
            const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(frameSize, data.size() - offset));
            const Clock::time_point start = Clock::now();
            const bool ok = codec.Compress(data.data() + offset, length);
            compressSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            if (!ok)
                throw Failure(file + ": codec " + name + " refused frame " + std::to_string(frame + 1));
            // Copied after the clock has stopped, because the same codec object goes on to the
            // next frame while the decompression pass still needs this one.
            stored[frame].assign(codec.GetResult(), codec.GetResult() + codec.GetSize());
        }
        for (std::size_t frame = 0; frame < frameCount; ++frame) {
            const std::size_t offset = frame * frameSize;
            const std::size_t length = std::min<std::size_t>(frameSize, data.size() - offset);
            const Clock::time_point start = Clock::now();
            const bool ok = codec.Decompress(stored[frame].data(), static_cast<std::uint32_t>(stored[frame].size()));
            decompressSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            // The size is compared first, so memcmp runs only when the result has the full frame
            // length. The check is outside the timed span.
            if (!ok || codec.GetSize() != length || std::memcmp(codec.GetResult(), data.data() + offset, length) != 0)
                throw Failure(file + ": codec " + name + ": round trip failed at frame " + std::to_string(frame + 1));
        }
        compressTimes.push_back(compressSeconds);
        decompressTimes.push_back(decompressSeconds);
    }
    // Each round replaces the stored forms, so this sums the last round alone.
    for (const std::vector<std::uint8_t>& form : stored)
        result.stored += form.size();
    result.compressSeconds = median(compressTimes);
    result.decompressSeconds = median(decompressTimes);
    return result;
}

// Megabytes are 10^6 bytes: 50,000,000 bytes in 0.25 s give 200. A time too short for the clock to
// register gives 0 instead of a division by zero.
double megabytesPerSecond(std::size_t bytes, double seconds)
{
    return seconds <= 0 ? 0.0 : static_cast<double>(bytes) / seconds / 1e6;
}

} // namespace

int runBenchmark(const Options& options)
{
    if (options.files.empty()) {
        std::fprintf(stderr, "orvane: -b needs the files to measure\n");
        return 1;
    }
    std::vector<int> codecs;
    if (options.codecGiven) {
        codecs.push_back(options.codec);
    } else {
        for (const CodecInfo& codec : codecTable())
            codecs.push_back(codec.id);
    }

    // The widths are fixed before the first row: the file column fits the
    // longest name given, and the speed columns, in MB/s under their
    // headings, take numbers far past any memory's speed.
    int fileWidth = 4;
    for (const std::string& file : options.files)
        fileWidth = std::max(fileWidth, static_cast<int>(file.size()));
    std::printf("%-14s %-*s %12s %12s %10s %15s %15s  %s\n", "Codec", fileWidth, "File", "Size", "Stored", "Ratio",
                "Compress MB/s", "Decompress MB/s", "Check");
    int status = 0;
    for (const std::string& file : options.files) {
        try {
            const std::vector<std::uint8_t> data = readFile(file);
            // With no bytes there would be no frames, and the ratio below would be 0 / 0.
            if (data.empty())
                throw Failure(file + ": empty file, nothing to measure");
            for (int id : codecs) {
                std::unique_ptr<Codec> codec = makeCodec(id);
                const Measured m = measure(*codec, codecName(id), file, data, options.frameSize, options.rounds);
                // The ratio is original over stored, so 1000 bytes stored in 250 show 4.000. "ok"
                // can be fixed text because measure throws on any mismatch.
                std::printf("%-14s %-*s %12zu %12llu %10.3f %15.1f %15.1f  %s\n", codecName(id), fileWidth,
                            file.c_str(), data.size(), static_cast<unsigned long long>(m.stored),
                            static_cast<double>(data.size()) / static_cast<double>(m.stored),
                            megabytesPerSecond(data.size(), m.compressSeconds),
                            megabytesPerSecond(data.size(), m.decompressSeconds), "ok");
                std::fflush(stdout);
            }
        } catch (const Failure& failure) {
            // Rows already printed for this file stay, and its remaining codecs are skipped.
            // Flushing first keeps those rows ahead of the message.
            std::fflush(stdout);
            std::fprintf(stderr, "orvane: %s\n", failure.what());
            status = 1;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "orvane: %s: out of memory\n", file.c_str());
            status = 1;
        }
    }
    return status;
}

} // namespace orvane_tool
