// orvane: the command line. Parses the arguments into Options and hands them
// to the file actions or the benchmark; all file work lives elsewhere.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "Actions.h"
#include "Bench.h"
#include "Codecs.h"
#include "FileIO.h"
#include "HeapPolicy.h"
#include "Options.h"
#include "Streams.h"

namespace {

using namespace orvane_tool;

// "65536", "64K", "1M", "2G" (binary units).
std::optional<std::uint64_t> parseSize(const std::string& text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    std::size_t used = 0;
    std::uint64_t value = 0;
    try {
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string unit = text.substr(used);
    unsigned shift = 0;
    if (unit == "K" || unit == "k" || unit == "KiB")
        shift = 10;
    else if (unit == "M" || unit == "m" || unit == "MiB")
        shift = 20;
    else if (unit == "G" || unit == "g" || unit == "GiB")
        shift = 30;
    else if (!unit.empty())
        return std::nullopt;
    if (value > (UINT64_MAX >> 31))
        return std::nullopt;
    return value << shift;
}

const char* const kExamples = R"(
Examples:
  orvane FILE              compress FILE to FILE.orv (FILE is kept; --rm removes it)
  orvane -d FILE.orv       restore FILE
  orvane -m rle -c FILE    compress to standard output
  tar c dir | orvane > dir.tar.orv   and   orvane -dc dir.tar.orv | tar x
  orvane -t FILE.orv       check every frame's checksum, write nothing
  orvane -l FILE.orv       codec, frames, sizes and ratio
  orvane -b FILES...       every codec's ratio and speed on FILES
Exit status: 0 on success, 1 when anything failed.
unorvane is orvane -d, orvanecat is orvane -dc.)";

// The program's name without its directory: "unorvane" and "orvanecat",
// links to the same program, decompress as gunzip and zcat do.
std::string invokedAs(const char* path)
{
    const std::string name = path != nullptr ? path : "orvane";
    const std::size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0)
        base.resize(base.size() - 4);
    return base;
}

} // namespace

int main(int argc, char** argv)
{
    holdStandardDescriptors();
    initialiseFileHandling();
    returnLargeBlocksToTheSystem();

    Options options;
    bool decompress = false, compress = false, test = false, list = false, bench = false, keep = false;
    const std::string name = invokedAs(argc > 0 ? argv[0] : nullptr);
    if (name == "unorvane" || name == "orvanecat")
        decompress = true;
    if (name == "orvanecat")
        options.toStdout = true;
    std::string codecText, frameSizeText, memoryText;
    unsigned threads = 0;

    CLI::App app{"orvane: lossless file compression with the Orvane Data codecs.\n"
                 "Files are written in the orvane container: frames of the input, each with an XXH3 check value\n"
                 "of its content and its place (docs/container.md).",
                 "orvane"};
    app.set_version_flag("-V,--version", std::string("orvane ") + orvane_version_string() +
                                             " (writes container version 2, 3 for a chain of codecs; reads versions 1 to 3)");
    app.add_flag("-z,--compress", compress, "Compress (the default)");
    app.add_flag("-d,--decompress", decompress, "Decompress");
    app.add_flag("-t,--test", test, "Check a compressed file's every frame; write nothing");
    app.add_flag("-l,--list", list, "Show codec, frames, sizes and ratio of compressed files");
    app.add_flag("-b,--bench", bench, "Benchmark the codecs (or the one given by -m) on FILES");
    app.add_flag("-c,--stdout", options.toStdout, "Write to standard output; keep the input");
    app.add_option("-o,--output", options.output, "Write to FILE (one input only; - is standard output)");
    app.add_flag("-k,--keep", keep, "Keep the input file (the default)");
    app.add_flag("--rm", options.removeInput,
                 "Remove the input file once the output is complete (kept if it changed while read)");
    app.add_flag("-f,--force", options.force,
                 "Overwrite existing output files (a device or FIFO given by -o is written in place; a link,\n"
                 "device or FIFO at a name derived from the input is replaced, never written through)");
    app.add_option("-m,--codec", codecText,
                   "Codec by name or number (default: lz); see the list below. A chain such as\n"
                   "lz+huffman-block stores each frame by the first, that by the next (up to 4).\n"
                   "With --raw -d or -t, auto finds the codec of the stored form");
    // -1 ... -9: the LZ77 encoder's level, shown in help as one line (--fast).
    int level = 0;
    for (int n = 1; n <= 9; ++n)
        app.add_flag_callback("-" + std::to_string(n), [&level, n] { level = n; })->group("");
    app.add_flag_callback("--fast", [&level] { level = 1; },
                          "Same as -1, the fastest of the lz levels -1 ... -9 (default 6, the codec's own\n"
                          "search; -9 or --best the smallest)");
    app.add_flag_callback("--best", [&level] { level = 9; }, "Same as -9, the smallest lz level");
    app.add_option("-T,--threads", threads, "Worker threads, 0 = all cores (default)")->check(CLI::Range(0, 1024));
    app.add_option("--frame-size", frameSizeText,
                   "Uncompressed bytes per frame, 1K to 64M, a multiple of 4 (default 1M)");
    app.add_option("--memory", memoryText,
                   "Memory the frames in flight may hold, e.g. 512M or 2G (default: a quarter of RAM,\n"
                   "256M to 1G); fewer frames run at once when they are large");
    app.add_flag("-r,--recursive", options.recursive,
                 "Directories: every file under them, one by one, the output beside each\n"
                 "(decompressing: the files ending in .orv)");
    app.add_flag("--raw", options.raw, "Read or write one bare stored form (no container; whole input in memory)");
    app.add_option("--rounds", options.rounds, "Benchmark rounds, the median is shown (default 5)")
        ->check(CLI::Range(1, 1000));
    app.add_flag("-v,--verbose", options.verbose, "Report each file (more detail with -l)");
    app.add_flag("-q,--quiet", options.quiet, "No progress line or summary; -qq: no error messages either");
    app.add_option("files", options.files, "Input files; none or - is standard input");
    app.footer("\n" + codecHelp() + kExamples);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return app.exit(error);
        std::fprintf(stderr, "orvane: %s (see orvane --help)\n", error.what());
        return 1;
    }

    if (!codecText.empty()) {
        // One codec, or a chain "lz+huffman-block": each over the stored form of the one before.
        std::vector<int> chain;
        for (std::size_t start = 0;;) {
            const std::size_t plus = codecText.find('+', start);
            const std::string part = codecText.substr(start, plus == std::string::npos ? plus : plus - start);
            const std::optional<int> codec = parseCodec(part);
            if (!codec) {
                std::string names;
                for (const CodecInfo& known : codecTable())
                    names += std::string(codecName(known.id)) + ", ";
                names += "auto, ";
                std::fprintf(stderr, "orvane: unknown codec '%s' (%sor 0-%d)\n", part.c_str(), names.c_str(),
                             kCodecCount - 1);
                return 1;
            }
            chain.push_back(*codec);
            if (plus == std::string::npos)
                break;
            start = plus + 1;
        }
        if (chain.size() > 1 && (chain.size() > ORVANE_CHAIN_MAX || options.raw ||
                                 std::find(chain.begin(), chain.end(), kAutoCodec) != chain.end())) {
            std::fprintf(stderr, "orvane: a chain takes 2 to %d codecs by name or number, and no --raw\n",
                         ORVANE_CHAIN_MAX);
            return 1;
        }
        options.codec = chain[0];
        options.then.assign(chain.begin() + 1, chain.end());
        options.codecGiven = true;
    }
    if (options.codec == kAutoCodec && !(options.raw && (decompress || test))) {
        std::fprintf(stderr, "orvane: -m auto identifies a bare stored form: use it with --raw and -d or -t\n");
        return 1;
    }
    if (level != 0) {
        // The level is for every codec of the chain that takes levels.
        int highest = 0;
        orvane_codec_levels(static_cast<orvane_codec>(options.codec), nullptr, &highest, nullptr);
        for (int next : options.then) {
            int its = 0;
            orvane_codec_levels(static_cast<orvane_codec>(next), nullptr, &its, nullptr);
            highest = std::max(highest, its);
        }
        if (highest == 0) {
            std::fprintf(stderr, "orvane: codec %s has no levels (-1 ... -9 choose the lz level)\n",
                         chainName(options).c_str());
            return 1;
        }
        options.level = level;
    }
    if (!frameSizeText.empty()) {
        const std::optional<std::uint64_t> size = parseSize(frameSizeText);
        if (!size || !validFrameSize(*size)) {
            std::fprintf(stderr, "orvane: invalid frame size '%s' (1K to 64M, a multiple of 4)\n", frameSizeText.c_str());
            return 1;
        }
        options.frameSize = static_cast<std::uint32_t>(*size);
    }
    options.memoryBudget = defaultMemoryBudget();
    if (!memoryText.empty()) {
        const std::optional<std::uint64_t> size = parseSize(memoryText);
        if (!size || *size < kMinMemoryBudget) {
            std::fprintf(stderr, "orvane: invalid memory budget '%s' (a size such as 512M or 2G, at least 1M)\n",
                         memoryText.c_str());
            return 1;
        }
        options.memoryBudget = *size;
    }
    options.threads = threads == 0 ? defaultThreadCount() : threads;
    if (keep)
        options.removeInput = false; // as with zstd, -k wins over --rm

    if (static_cast<int>(decompress) + static_cast<int>(test) + static_cast<int>(list) + static_cast<int>(bench) +
            static_cast<int>(compress) > 1 &&
        !(decompress && test)) {
        std::fprintf(stderr, "orvane: choose one of -z, -d, -t, -l and -b\n");
        return 1;
    }
    if (options.raw && !options.codecGiven && (decompress || test)) {
        std::fprintf(stderr, "orvane: --raw needs -m CODEC to decompress: a bare stored form does not name its codec\n");
        return 1;
    }
    if (bench)
        return runBenchmark(options);
    options.mode = list ? Mode::List : test ? Mode::Test : decompress ? Mode::Decompress : Mode::Compress;
    return runFiles(options);
}
