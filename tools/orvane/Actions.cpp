#include "Actions.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Codecs.h"
#include <orvane/orvane.h>
#include "FileIO.h"
#include "Progress.h"
#include "Streams.h"

namespace orvane_tool {
namespace {

// The size test must come first: for a text shorter than the suffix the subtraction would wrap
// around and compare would throw. A text equal to the suffix counts as ending in it.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string baseName(const std::string& path)
{
    // Without a slash the whole path is the name; "a/b.txt" gives "b.txt", and a path ending in a
    // slash gives an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare stored form is one codec call over the whole input, so it must fit
// the codecs' 32-bit lengths and is held in memory whole, within the memory
// budget: reading stops, and the input is refused, as soon as it passes
// `budget`. Every capacity the buffer has but the limit itself is at most
// half the limit (a regular file's size, or doubling from a fraction of it),
// so that moving it, old buffer and new held at once, stays within the limit
// too; it is filled piece by piece, so what it holds is what was read.
std::vector<std::uint8_t> readWhole(InputFile& in, std::uint64_t budget)
{
    constexpr std::size_t piece = 1u << 20;
    const bool byBudget = budget < UINT32_MAX - 1;
    const std::size_t limit = static_cast<std::size_t>(byBudget ? budget : UINT32_MAX - 1);
    std::size_t capacity = limit;
    if (in.status()) {
        if (static_cast<std::uint64_t>(in.status()->st_size) < limit / 2)
            capacity = static_cast<std::size_t>(in.status()->st_size) + 1; // its end seen by the first read
    } else {
        while (capacity > piece)
            capacity /= 2;
    }
    std::vector<std::uint8_t> data;
    data.reserve(capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            if (size == limit) {
                std::uint8_t more = 0;
                if (in.read(&more, 1) == 0)
                    break;
                throw Failure(in.name() + (byBudget ? ": too large for one stored form within the memory budget (--memory)"
                                                    : ": too large for one stored form (4 GiB at most)"));
            }
            std::size_t next = limit;
            while (next / 2 >= 2 * capacity)
                next /= 2;
            capacity = next;
            data.reserve(capacity); // exactly this: growing by resize alone could pass the limit
        }
        const std::size_t want = std::min(piece, capacity - size);
        data.resize(size + want);
        const std::size_t got = in.read(data.data() + size, want);
        size += got;
        if (got < want)
            break;
    }
    data.resize(size);
    return data;
}

// Byte counts as the action sees them: bytesIn is what was read and bytesOut what was written, so
// stored and raw sizes swap places between compressing and decompressing.
struct Result {
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
};

// A bare stored form through the library's own functions: written into a
// buffer of the codec's bound, read with its decoded size known (and held to
// the memory budget) before the output is allocated, and refused unless it
// is the codec's stored form exactly.
Result rawCompress(InputFile& in, Sink& out, int codecId, int level, std::uint64_t budget)
{
    const std::vector<std::uint8_t> data = readWhole(in, budget);
    const auto codec = static_cast<orvane_codec>(codecId);
    const std::size_t bound = orvane_compress_bound(codec, data.size());
    if (bound == 0 || bound > budget - data.size())
        throw Failure(in.name() + ": too large for one " + codecName(codecId) + " stored form within the memory budget");
    std::vector<std::uint8_t> stored(bound);
    std::size_t size = 0;
    const orvane_result result =
        orvane_compress(codec, level, data.data(), data.size(), stored.data(), stored.size(), &size);
    if (result != ORVANE_OK)
        throw Failure(in.name() + ": codec " + codecName(codecId) + " refused the input" +
                      (data.empty() ? " (empty)" : std::string(" (") + orvane_error_name(result) + ")"));
    out.write(stored.data(), size);
    return {data.size(), size};
}

// -m auto: the codec whose stored form `data` is, by the library's rule
// (orvane_identify_codec). A refusal names the codecs that read it. The
// rule holds two readings at once to compare them: each gets half of what
// the budget leaves beside the input.
int identifyCodec(const InputFile& in, const std::vector<std::uint8_t>& data, std::uint64_t budget, bool verbose)
{
    const std::uint64_t limit = (budget - data.size()) / 2;
    orvane_codec codec = ORVANE_CODEC_RLE;
    const orvane_result result = orvane_identify_codec(data.data(), data.size(), limit, &codec);
    orvane_candidate found[ORVANE_CODEC_COUNT];
    std::size_t count = 0;
    if ((result == ORVANE_OK && verbose) || result == ORVANE_ERROR_AMBIGUOUS)
        orvane_identify(data.data(), data.size(), limit, found, &count);
    const auto exactness = [](const orvane_candidate& c) {
        return c.exact != 0 ? "" : " (not as its encoder writes it by default)";
    };
    switch (result) {
    case ORVANE_OK:
        if (verbose) {
            const auto chosen =
                std::find_if(found, found + count, [codec](const orvane_candidate& c) { return c.codec == codec; });
            std::fprintf(stderr, "%s: identified as a stored form of %s%s\n", in.name().c_str(), codecName(codec),
                         chosen != found + count ? exactness(*chosen) : "");
        }
        return codec;
    case ORVANE_ERROR_AMBIGUOUS: {
        std::string names;
        for (std::size_t i = 0; i < count; ++i)
            names += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + codecName(found[i].codec) +
                     exactness(found[i]);
        throw Failure(in.name() + ": could be a stored form of " + names + ", of different contents; choose one with -m");
    }
    case ORVANE_ERROR_CORRUPT:
        throw Failure(in.name() + ": not a stored form of any codec");
    case ORVANE_ERROR_OVER_LIMIT:
        throw Failure(in.name() + ": could be a stored form that decodes to more than the memory budget allows (--memory)");
    default:
        throw Failure(in.name() + ": " + orvane_error_name(result));
    }
}

Result rawDecompress(InputFile& in, Sink& out, int codecId, std::uint64_t budget, bool verbose)
{
    const std::vector<std::uint8_t> data = readWhole(in, budget);
    if (codecId == kAutoCodec)
        codecId = identifyCodec(in, data, budget, verbose);
    const auto codec = static_cast<orvane_codec>(codecId);
    const std::string notValid = in.name() + ": not a valid " + codecName(codecId) + " stored form";
    std::uint64_t claimed = 0;
    orvane_result result = orvane_decoded_size(codec, data.data(), data.size(), budget - data.size(), &claimed);
    if (result == ORVANE_ERROR_OVER_LIMIT)
        throw Failure(in.name() + ": decodes to more than the memory budget allows (--memory)");
    if (result != ORVANE_OK)
        throw Failure(notValid + " (" + orvane_error_name(result) + ")");
    std::vector<std::uint8_t> content(static_cast<std::size_t>(claimed));
    std::size_t size = 0;
    result = orvane_decompress(codec, data.data(), data.size(), content.data(), content.size(), &size);
    if (result != ORVANE_OK)
        throw Failure(notValid + " (" + orvane_error_name(result) + ")");
    out.write(content.data(), size);
    return {data.size(), size};
}

class FileRunner {
public:
    // The options are kept by reference, so they must outlive the runner.
    explicit FileRunner(const Options& opts) : options(opts), streams(opts.threads, opts.memoryBudget) {}

    void compress(const std::string& path)
    {
        InputFile in(path);
        const bool toStdout = writesStdout(in);
        if (!in.isStdin() && !toStdout && !options.output && endsWith(path, kSuffix) && !options.force)
            throw Failure(path + ": already has the " + kSuffix + " suffix; unchanged (use -f)");
        if (toStdout && stdoutIsTerminal() && !options.force)
            throw Failure("refusing to write compressed data to a terminal (use -o FILE, redirect, or -f)");
        refuseNamingAStream(in, toStdout);
        const std::string target = toStdout ? std::string() : options.output.value_or(path + kSuffix);
        const Result result = produce(in, target, false, [&](Sink& sink, Progress& progress) {
            if (options.raw)
                return rawCompress(in, sink, options.codec, options.level, options.memoryBudget);
            const StreamTotals totals =
                streams.compress(in, sink, Encoding{options.codec, options.then, options.level, options.frameSize},
                                 progress);
            return Result{totals.rawBytes, totals.storedBytes};
        });
        count(result);
        if (summarise()) {
            const double percent = result.bytesIn == 0 ? 0.0 : 100.0 * static_cast<double>(result.bytesOut) /
                                                                 static_cast<double>(result.bytesIn);
            std::fprintf(stderr, "%s: %.1f%% (%" PRIu64 " => %" PRIu64 " bytes, %s, %s)\n", in.name().c_str(), percent,
                         result.bytesIn, result.bytesOut, chainName(options).c_str(),
                         toStdout ? "(stdout)" : target.c_str());
        }
    }

    void decompress(const std::string& path)
    {
        InputFile in(path);
        refuseTerminalInput(in);
        const bool toStdout = writesStdout(in);
        refuseNamingAStream(in, toStdout);
        std::string target;
        if (!toStdout) {
            if (options.output) {
                target = *options.output;
            } else {
                if (!endsWith(path, kSuffix) || path.size() == std::strlen(kSuffix) || endsWith(path, "/.orv"))
                    throw Failure(path + ": unknown suffix, expected " + kSuffix + " (use -o FILE or -c)");
                target = path.substr(0, path.size() - std::strlen(kSuffix));
            }
        }
        // With -f to standard output, what is not a container passes through
        // unchanged, as zcat -f has it; a container followed by other bytes
        // is still refused at those bytes.
        const bool passThrough = options.force && toStdout && !options.raw && !startsAsContainer(in);
        const Result result = produce(in, target, !options.noSparse, [&](Sink& sink, Progress& progress) {
            if (passThrough)
                return copyThrough(in, sink, progress);
            if (options.raw)
                return rawDecompress(in, sink, options.codec, options.memoryBudget, options.verbose > 0);
            const StreamTotals totals = streams.decompress(in, sink, false, progress);
            return Result{totals.storedBytes, totals.rawBytes};
        });
        count(result);
        if (summarise())
            std::fprintf(stderr, "%s: %" PRIu64 " => %" PRIu64 " bytes, %s\n", in.name().c_str(), result.bytesIn,
                         result.bytesOut, toStdout ? "(stdout)" : target.c_str());
    }

    void test(const std::string& path)
    {
        InputFile in(path);
        refuseTerminalInput(in);
        NullSink sink;
        Progress progress(options.quiet == 0 && !options.noProgress, baseName(in.name()), inputSize(in));
        if (options.raw) {
            rawDecompress(in, sink, options.codec, options.memoryBudget, options.verbose > 0);
        } else {
            streams.decompress(in, sink, true, progress);
        }
        progress.finish();
        if (options.verbose > 0)
            std::fprintf(stderr, "%s: OK\n", in.name().c_str());
    }

    void list(const std::string& path)
    {
        if (options.raw)
            throw Failure("--list reads the container; a bare stored form has nothing to list");
        InputFile in(path);
        refuseTerminalInput(in);
        const StreamTotals totals = streams.list(in);
        listRow(totals, humanSize(totals.frameSize), in.name());
        listed.frames += totals.frames;
        listed.storedBytes += totals.storedBytes;
        listed.rawBytes += totals.rawBytes;
        listed.containers += totals.containers;
        for (const std::vector<int>& chain : totals.chains)
            if (std::find(listed.chains.begin(), listed.chains.end(), chain) == listed.chains.end())
                listed.chains.push_back(chain);
        ++listedFiles;
        if (options.verbose > 0)
            rows.push_back({"", "", std::to_string(totals.frameSize), std::to_string(totals.storedBytes),
                            std::to_string(totals.rawBytes), "",
                            "(bytes; " + std::to_string(totals.containers) + " container" +
                                (totals.containers == 1 ? "" : "s") + ", the last of version " +
                                std::to_string(totals.version) + ")"});
    }

    // After the last file: the totals row of -l, and the totals line of -v,
    // when there were several files.
    void finish()
    {
        if (listedFiles > 1)
            listRow(listed, "", "(" + std::to_string(listedFiles) + " files)");
        printRows();
        if (options.verbose > 0 && moved.files > 1)
            std::fprintf(stderr, "%" PRIu64 " files: %" PRIu64 " => %" PRIu64 " bytes\n", moved.files, moved.bytesIn,
                         moved.bytesOut);
    }

private:
    // One row of -l: the chain of each container ("lz+huffman-block", and
    // "lz+huffman-block,lz" for a file of two containers with different
    // chains, each chain once, in the order they come), frames, sizes, ratio.
    void listRow(const StreamTotals& totals, const std::string& frameSize, const std::string& name)
    {
        std::string codecs;
        for (const std::vector<int>& chain : totals.chains) {
            codecs += codecs.empty() ? "" : ",";
            for (std::size_t i = 0; i < chain.size(); ++i)
                codecs += (i == 0 ? "" : "+") + std::string(codecName(chain[i]));
        }
        if (codecs.empty())
            codecs = "-";
        const double ratio =
            totals.storedBytes == 0 ? 0.0 : static_cast<double>(totals.rawBytes) / static_cast<double>(totals.storedBytes);
        char ratioText[32];
        std::snprintf(ratioText, sizeof ratioText, "%.3f", ratio);
        rows.push_back({codecs, std::to_string(totals.frames), frameSize,
                        humanSize(static_cast<double>(totals.storedBytes)),
                        humanSize(static_cast<double>(totals.rawBytes)), ratioText, name});
    }

    // The listing, once every file is read: each column as wide as its
    // widest cell, so that long chains keep the columns after them aligned.
    // The codec column is aligned left, the numbers right, the file last.
    void printRows()
    {
        if (rows.empty())
            return;
        rows.insert(rows.begin(), {"Codec", "Frames", "Frame size", "Compressed", "Uncompressed", "Ratio", "File"});
        std::size_t width[6] = {};
        for (const Row& row : rows)
            for (std::size_t c = 0; c < 6; ++c)
                width[c] = std::max(width[c], row[c].size());
        for (const Row& row : rows) {
            std::string line = row[0] + std::string(width[0] - row[0].size(), ' ');
            for (std::size_t c = 1; c < 6; ++c)
                line += std::string(width[c] - row[c].size() + 1, ' ') + row[c];
            line += "  " + row[6];
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            std::printf("%s\n", line.c_str());
        }
        rows.clear();
        std::fflush(stdout);
    }

    // The line about each file: at -v, and on a terminal unless -q (as zstd does).
    bool summarise() const { return options.verbose > 0 || (options.quiet == 0 && stderrIsTerminal()); }

    // Called after produce has returned, so only files whose output is complete are counted.
    void count(const Result& result)
    {
        ++moved.files;
        moved.bytesIn += result.bytesIn;
        moved.bytesOut += result.bytesOut;
    }

    static std::uint64_t inputSize(const InputFile& in)
    {
        // 0 stands for an unknown size, as for a pipe, and is what the progress display is then
        // given.
        return in.status() ? static_cast<std::uint64_t>(in.status()->st_size) : 0;
    }

    bool writesStdout(const InputFile& in) const
    {
        // -o decides before anything else: "-" is standard output and any other name is a file,
        // even with -c or with standard input as the source. Without -o, data from standard input
        // goes to standard output.
        if (options.output)
            return *options.output == "-";
        return options.toStdout || in.isStdin();
    }

    static bool startsAsContainer(InputFile& in)
    {
        const std::vector<std::uint8_t> start = in.peek(ORVANE_CONTAINER_MAGIC_SIZE);
        return start.size() == ORVANE_CONTAINER_MAGIC_SIZE &&
               std::memcmp(start.data(), ORVANE_CONTAINER_MAGIC, ORVANE_CONTAINER_MAGIC_SIZE) == 0;
    }

    static Result copyThrough(InputFile& in, Sink& out, Progress& progress)
    {
        std::vector<std::uint8_t> piece(1u << 20);
        std::uint64_t total = 0;
        for (;;) {
            const std::size_t got = in.read(piece.data(), piece.size());
            out.write(piece.data(), got);
            total += got;
            progress.update(total, total);
            if (got < piece.size())
                return {total, total};
        }
    }

    // A pipe or device given by name has no name to put the output beside.
    void refuseNamingAStream(const InputFile& in, bool toStdout) const
    {
        if (!in.isStdin() && !in.status() && !toStdout && !options.output)
            throw Failure(in.name() + ": not a regular file, so no output name follows from it (use -c or -o FILE)");
    }

    static void refuseTerminalInput(const InputFile& in)
    {
        if (in.isStdin() && in.isTerminal())
            throw Failure("refusing to read compressed data from a terminal");
    }

    // Runs `work` into standard output or into a temporary that becomes
    // `target` once complete; removes the input afterwards when --rm asked.
    // `target` is the name -o gave, or one derived from the input's. With
    // `sparse`, zeros are left as holes in a new regular file.
    template <typename Work>
    Result produce(InputFile& in, const std::string& target, bool sparse, Work work)
    {
        Progress progress(options.quiet == 0 && !options.noProgress, baseName(in.name()), inputSize(in));
        if (target.empty()) {
            StdoutSink sink;
            const Result result = work(sink, progress);
            progress.finish();
            return result;
        }
        if (in.status() && sameFile(target, *in.status()))
            throw Failure(target + ": is the input file itself");
        // -o /dev/null needs no -f: nothing there is lost by writing to it.
        bool overwrite = options.force || (options.output && isNullDevice(target));
        if (!overwrite && pathExists(target)) {
            // Someone at a terminal is asked, as gzip and zstd do; without one
            // to answer (or with -q, or the input on standard input) it stays.
            if (options.quiet > 0 || in.isStdin() || !stdinIsTerminal() || !stderrIsTerminal())
                throw Failure(target + ": already exists; not overwritten (use -f)");
            if (!confirmOverwrite(target))
                throw Failure(target + ": not overwritten");
            overwrite = true;
        }
        OutputFile out(target, overwrite, options.output.has_value());
        if (sparse)
            out.makeSparse();
        const Result result = work(out, progress);
        progress.finish();
        out.commit(in.status());
        if (options.removeInput && in.status()) {
            // Checked just before the unlink: what another process appended
            // while the input was read (a log, say) would be in neither file.
            if (in.changedSinceOpened())
                throw Failure(in.name() + ": changed while it was read; not removed (" + target +
                              " holds what was read)");
            removeFile(in.name());
        }
        return result;
    }

    const Options& options;
    ContainerStreams streams; // one set of threads for every file of the run
    using Row = std::array<std::string, 7>;
    std::vector<Row> rows; // the listing, printed by finish()
    StreamTotals listed; // every file listed so far
    int listedFiles = 0;
    struct Moved {
        std::uint64_t files = 0, bytesIn = 0, bytesOut = 0;
    } moved; // every file compressed or decompressed so far
};

} // namespace

// A file's failure, unless -qq.
static void report(const Options& options, const std::string& what)
{
    if (options.quiet < 2)
        std::fprintf(stderr, "orvane: %s\n", what.c_str());
}

// With -r, a directory stands for the regular files under it (symbolic links
// under it are passed over silently, as zstd does), in name order: every one when compressing except those
// already compressed, those ending in the suffix otherwise.
std::vector<std::string> expandDirectories(const Options& options)
{
    std::vector<std::string> files;
    for (const std::string& given : options.files) {
        std::error_code error;
        // A link named here is not walked into without -f: the loop of
        // runFiles skips it with a warning.
        if (!options.recursive || given == "-" || !std::filesystem::is_directory(given, error) ||
            (!options.force && isLinkToFile(given))) {
            files.push_back(given);
            continue;
        }
        std::vector<std::string> found;
        for (auto it = std::filesystem::recursive_directory_iterator(given, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file(error) || it->is_symlink(error))
                continue;
            const std::string path = it->path().string();
            if (endsWith(path, kSuffix) == (options.mode == Mode::Compress))
                continue;
            found.push_back(path);
        }
        if (error)
            throw Failure(given + ": " + error.message());
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

int runFiles(const Options& options)
{
    std::vector<std::string> files;
    try {
        files = expandDirectories(options);
    } catch (const Failure& failure) {
        report(options, failure.what());
        return 1;
    }
    if (options.files.empty())
        files.push_back("-");
    if (options.output && files.size() > 1 && options.mode != Mode::Test && options.mode != Mode::List) {
        std::fprintf(stderr, "orvane: -o names one output; give one input file\n");
        return 1;
    }
    FileRunner runner(options);
    int status = 0;
    for (const std::string& file : files) {
        try {
            // A symbolic link named on the command line is skipped, as zstd
            // does: with -f its target is read (and --rm removes the link).
            if (!options.force && file != "-" && isLinkToFile(file))
                throw Failure(file + ": is a symbolic link; skipped (use -f to read its target)");
            switch (options.mode) {
            case Mode::Compress:
                runner.compress(file);
                break;
            case Mode::Decompress:
                runner.decompress(file);
                break;
            case Mode::Test:
                runner.test(file);
                break;
            case Mode::List:
                runner.list(file);
                break;
            case Mode::Bench:
                break;
            }
        } catch (const Failure& failure) {
            std::fflush(stdout);
            report(options, failure.what());
            status = 1;
        } catch (const std::bad_alloc&) {
            report(options, file + ": out of memory");
            status = 1;
        } catch (const std::exception& error) { // e.g. no thread could be started
            report(options, file + ": " + error.what());
            status = 1;
        }
    }
    runner.finish();
    return status;
}

} // namespace orvane_tool
