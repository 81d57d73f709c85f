// orvane: the command line. Parses the arguments into Options and hands them
// to the file actions or the benchmark; all file work lives elsewhere.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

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
    // `std::stoull` would accept leading spaces and a sign, and would wrap "-1" to a huge number,
    // so the text must begin with a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    std::size_t used = 0;
    std::uint64_t value = 0;
    try {
        // Throws when the number does not fit in 64 bits; `used` is left at the first character
        // after the digits, where the unit starts.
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
    // The bound is 2^33 - 1 whatever the unit, so that the largest shift, 30, cannot push bits out
    // of the 64. "64K" passes and becomes 64 << 10, which is 65536.
    if (value > (UINT64_MAX >> 31))
        return std::nullopt;
    return value << shift;
}

// Closes the help text. The exit statuses it names must agree with `main`, which returns 2 for a
// refused level flag and 1 for its other refusals.
const char* const kExamples = R"(
Examples:
  orvane FILE              compress FILE to FILE.orv (FILE is kept; --rm removes it)
  orvane -d FILE.orv       restore FILE
  orvane -m rle -c FILE    compress to standard output
  tar c dir | orvane > dir.tar.orv   and   orvane -dc dir.tar.orv | tar x
  orvane -t FILE.orv       check every frame's checksum, write nothing
  orvane -l FILE.orv       codec, frames, sizes and ratio
  orvane -b FILES...       every codec's ratio and speed on FILES
Exit status: 0 on success, 1 when anything failed, 2 for a level flag refused.
unorvane is orvane -d, orvanecat is orvane -dc.)";

// The level flags, taken out of the argument vector before CLI11 sees it:
// CLI11 would read -10 as -1 -0 and -19 as -1 -9. A run of digits in a
// cluster of short flags is one whole number ("-k19f" is level 19 with -k
// and -f), so that a level out of range is refused rather than misread.
struct LevelFlags {
    int level = 0;      // the last level given; 0: none
    // Tells "-0" apart from no level flag at all, since `level` is 0 in both cases.
    bool given = false;
    std::string text;   // that flag as written, for messages
    std::string error;  // a flag refused outright
};

// Must name the long options that `main` registers with a separate value. If one were absent here,
// a value after it such as "-5" would be taken out as a level flag instead of being left for the
// option.
bool takesValue(const std::string& longName)
{
    for (const char* name : {"--output", "--codec", "--threads", "--frame-size", "--memory", "--rounds"})
        if (longName == name)
            return true;
    return false;
}

// Rewrites `args` without the level flags and returns what they said. It has to follow the same
// rules as the parser on which arguments are values, because text that looks like a level may be a
// file name or an option's value.
LevelFlags takeLevelFlags(std::vector<std::string>& args)
{
    LevelFlags flags;
    std::vector<std::string> kept;
    bool valueNext = false, positional = false;
    // Called for each level flag in turn, so the last one given wins and its text is the one
    // quoted in a refusal.
    const auto set = [&flags](long value, const std::string& text) {
        flags.level = static_cast<int>(value);
        flags.given = true;
        flags.text = text;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Passed through untouched: the program's name, the value of the option before, whatever
        // follows "--", a lone "-" for standard input, and plain file names.
        if (i == 0 || valueNext || positional || arg.size() < 2 || arg[0] != '-') {
            valueNext = false;
            kept.push_back(arg);
            continue;
        }
        // From here on arguments are file names, so a file called "-9" can be given after "--".
        if (arg == "--") {
            positional = true;
            kept.push_back(arg);
            continue;
        }
        if (arg[1] == '-') {
            // Without a '=' the search finds nothing and the name is the whole argument, which is
            // why equal sizes below mean that no value is attached.
            const std::string name = arg.substr(0, arg.find('='));
            if (name == "--fast" || name == "--best") {
                // The first such error is the one kept. The loop still runs on to the end, and
                // `main` reports the error before parsing anything.
                if (name.size() != arg.size() && flags.error.empty())
                    flags.error = arg + ": " + name + " takes no value (" + name + " is " +
                                  (name == "--fast" ? "-1" : "-9") + "; -1 ... -9 choose the level)";
                set(name == "--fast" ? 1 : 9, name);
                continue;
            }
            // "--memory=2G" carries its value with it, while "--memory 2G" makes the next argument
            // a value that must not be searched for digits.
            valueNext = name.size() == arg.size() && takesValue(name);
            kept.push_back(arg);
            continue;
        }
        // A cluster of short flags: -o, -m and -T take the rest as their value,
        // or the next argument when nothing follows them.
        std::string rest = "-";
        // `rest` collects the letters of the cluster and leaves the digits out: "-k19f" sets level
        // 19 and goes on to the parser as "-kf".
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const char c = arg[at];
            if (c >= '0' && c <= '9') {
                std::size_t end = at;
                while (end < arg.size() && arg[end] >= '0' && arg[end] <= '9')
                    ++end;
                // More than four digits are never converted, so `std::stol` cannot overflow and
                // throw; 99999 stands in for them and the range check refuses it later.
                const std::string digits = arg.substr(at, end - at);
                // Beyond four digits it is out of range whatever it is.
                set(digits.size() > 4 ? 99999 : std::stol(digits), "-" + digits);
                // Set to the last digit, because the loop's own increment then moves to the
                // character after the number.
                at = end - 1;
                continue;
            }
            rest += c;
            // The rest of the argument is this option's value and is copied as it is, so the 4 in
            // "-T4" is a thread count and not a level. With nothing after the letter, the next
            // argument is the value.
            if (c == 'o' || c == 'm' || c == 'T') {
                if (at + 1 == arg.size())
                    valueNext = true;
                rest += arg.substr(at + 1);
                break;
            }
        }
        // A flag made of digits alone, such as "-9", leaves just "-" here. Passing that on would
        // name standard input as a file.
        if (rest.size() > 1)
            kept.push_back(rest);
    }
    // Replaced only after the loop, since `arg` refers into the old vector during it.
    args = std::move(kept);
    return flags;
}

// The level against the codecs that would use it: it must be one that at
// least one codec of the chain takes (the container gives it to each codec
// that takes it, and the others keep their one encoding), as the library
// refuses it otherwise. The text is the refusal, empty when it is taken.
std::string refuseLevel(const LevelFlags& flags, const Options& options)
{
    std::vector<int> chain{options.codec};
    chain.insert(chain.end(), options.then.begin(), options.then.end());
    std::string takers;
    for (int codec : chain) {
        // Start at 0, and a `most` still 0 after the call marks a codec without levels, which has
        // no say in the matter.
        int least = 0, most = 0;
        orvane_codec_levels(static_cast<orvane_codec>(codec), &least, &most, nullptr);
        if (most == 0)
            continue;
        // One codec that takes the level is enough, even if others in the chain have a different
        // range or none.
        if (flags.level >= least && flags.level <= most)
            return "";
        // Builds the list for the refusal, one entry for each codec that has levels but not this
        // one, as in "lz takes -1 ... -9".
        takers += std::string(takers.empty() ? "" : ", ") + codecName(codec) + " takes -" + std::to_string(least) +
                  " ... -" + std::to_string(most);
    }
    // Reached when no codec accepted the level. An empty list means that none has levels at all,
    // which gets a message of its own, worded for a single codec or for a chain.
    if (takers.empty())
        return flags.text + ": " + (chain.size() == 1 ? "codec " : "no codec of ") + chainName(options) +
               (chain.size() == 1 ? " has no levels" : " has levels") + " (-1 ... -9 choose the lz level)";
    return flags.text + ": no such level (" + takers + ")";
}

// What the default writes and what each level costs, measured with
// orvane -c -T 1 on one x86-64 core; the manual page has the same table.
const char* const kDefaultCurve = R"(
Default output: lz at level 2, each frame's lz stored form coded again by huffman-block
(-m lz+huffman-block -2): the smallest that compresses no slower than lz alone, the
default before 1.3. -1 ... -9 choose its lz level. One core, 64 MiB of text (/usr/share/doc)
and of x86-64 programs (/usr/bin):
  level        text: ratio   MB/s    binaries: ratio   MB/s
  -1                  4.03    262                2.03    210
  -2 (default)        4.54     73                2.23     42
  -3                  4.86     52                2.29     29
  -4                  4.98     40                2.33     24
  -5                  5.09     29                2.35     18
  -6                  4.60     48                2.24     29   (lz's own search)
  -7                  5.38    4.5                2.43    4.4
  -8                  5.41    4.6                2.43    4.1
  -9                  5.42    3.6                2.43    3.9
  -m lz               3.82     50                1.93     29
Decompression: about 650 to 750 MB/s on text, 420 to 450 MB/s on binaries, at every level.
A chain writes container version 3, which readers older than chains cannot read; -m lz
writes version 2.)";

// The program's name without its directory: "unorvane" and "orvanecat",
// links to the same program, decompress as gunzip and zcat do.
std::string invokedAs(const char* path)
{
    // The path is null when the program was started with an empty argument vector; the usual name
    // then stands in.
    const std::string name = path != nullptr ? path : "orvane";
    const std::size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // The length test leaves a file named just ".exe" alone instead of cutting it down to an empty
    // name.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0)
        base.resize(base.size() - 4);
    return base;
}

} // namespace

// Runs in fixed stages: the name it was called by presets some flags, the level flags are taken
// out, CLI11 parses what is left, and the texts are then turned into values and checked against
// each other. Nothing reaches the file actions or the benchmark until those checks have passed.
int main(int argc, char** argv)
{
    holdStandardDescriptors();
    initialiseFileHandling();
    // Set before any worker thread exists, so that it already holds for the first block one of
    // them asks for.
    returnLargeBlocksToTheSystem();

    Options options;
    bool decompress = false, compress = false, test = false, list = false, bench = false, keep = false;
    const std::string name = invokedAs(argc > 0 ? argv[0] : nullptr);
    // Presets the same variables the flags below are bound to, and an absent flag leaves its
    // variable alone. "unorvane -t" therefore arrives with both decompress and test set, a pair
    // the mode check has to accept.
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
                                             " (writes container version 3 for the default and any chain of codecs, 2 for one codec;\n"
                                             "reads versions 1 to 3)");
    app.add_flag("-z,--compress", compress, "Compress (the default)");
    app.add_flag("-d,--decompress", decompress, "Decompress");
    app.add_flag("-t,--test", test, "Check a compressed file's every frame; write nothing");
    app.add_flag("-l,--list", list, "Show codec, frames, sizes and ratio of compressed files");
    app.add_flag("-b,--bench", bench, "Benchmark the codecs (or the one given by -m) on FILES");
    app.add_flag("-c,--stdout", options.toStdout, "Write to standard output; keep the input");
    app.add_option("-o,--output", options.output, "Write to FILE (one input only; - is standard output; /dev/null needs no -f)");
    app.add_flag("-k,--keep", keep, "Keep the input file (the default)");
    app.add_flag("--rm", options.removeInput,
                 "Remove the input file once the output is complete (kept if it changed while read)");
    app.add_flag("-f,--force", options.force,
                 "Overwrite existing output files (a device or FIFO given by -o is written in place; a link,\n"
                 "device or FIFO at a name derived from the input is replaced, never written through);\n"
                 "with -dc, input that is not a container is copied through unchanged. Without -f, a\n"
                 "terminal is asked before an output is overwritten, and symbolic links named as inputs\n"
                 "are skipped");
    // An untouched second copy for the help text, so the defaults it shows come from the library
    // like those actually used, and the preset made for "orvanecat" plays no part.
    const Options defaults;
    const std::string defaultChain = chainName(defaults);
    const std::string defaultLevel = std::to_string(defaults.level);
    app.add_option("-m,--codec", codecText,
                   "Codec by name or number, or a chain such as lz+huffman-block, which stores each\n"
                   "frame by the first, that by the next (up to 4); see the list below. Default: " +
                       defaultChain + " -" + defaultLevel +
                       ",\nwith --raw its first codec alone. With --raw -d or -t, auto finds the codec of the\n"
                       "stored form");
    // -1 ... -9, --fast and --best are read by takeLevelFlags; these two are
    // here for --help.
    app.add_flag("--fast")->description("Same as -1, the fastest of the lz levels -1 ... -9 (default " + defaultLevel +
                                        " without -m, the level of\nthe default's lz; 6, the codec's own search, with a "
                                        "-m naming lz; -9 or --best the\nsmallest); a level no codec of -m takes is "
                                        "refused");
    app.add_flag("--best")->description("Same as -9, the smallest lz level");
    app.add_option("-T,--threads", threads, "Worker threads, 0 = all cores (default)")->check(CLI::Range(0, 1024));
    app.add_option("--frame-size", frameSizeText,
                   "Uncompressed bytes per frame, 1K to 64M, a multiple of 4 (default 1M)");
    app.add_option("--memory", memoryText,
                   "Memory the frames in flight may hold, e.g. 512M or 2G (default: a quarter of RAM,\n"
                   "256M to 1G); fewer frames run at once when they are large");
    app.add_flag("-r,--recursive", options.recursive,
                 "Directories: every file under them, one by one, the output beside each\n"
                 "(decompressing: the files ending in .orv)");
    app.add_flag("--no-sparse", options.noSparse,
                 "Decompressing to a file, write blocks of zeros too (by default they are left as holes;\n"
                 "standard output and devices always get every byte)");
    app.add_flag("--raw", options.raw, "Read or write one bare stored form (no container; whole input in memory)");
    app.add_option("--rounds", options.rounds, "Benchmark rounds, the median is shown (default 5)")
        ->check(CLI::Range(1, 1000));
    app.add_flag("-v,--verbose", options.verbose, "Report each file (more detail with -l)");
    // Bound to an integer, so the flag counts how often it is given and "-qq" makes 2.
    app.add_flag("-q,--quiet", options.quiet, "No progress line or summary; -qq: no error messages either");
    app.add_flag("--no-progress", options.noProgress,
                 "No progress line (shown only on a terminal anyway); the summary stays");
    app.add_option("files", options.files, "Input files; none or - is standard input");
    app.footer("\n" + codecHelp() + kDefaultCurve + "\n" + kExamples);

    std::vector<std::string> args(argv, argv + argc);
    // Has to come before the parse, which would split a number such as -19 into single digits.
    const LevelFlags levels = takeLevelFlags(args);
    if (!levels.error.empty()) {
        std::fprintf(stderr, "orvane: %s\n", levels.error.c_str());
        return 2;
    }
    // These pointers lead into the strings of `args`, which must stay unchanged until the parse is
    // over.
    std::vector<const char*> kept;
    for (const std::string& arg : args)
        kept.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(kept.size()), kept.data());
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version, with exit code 0; `exit` prints their text
        // and they count as success.
        if (error.get_exit_code() == 0)
            return app.exit(error);
        std::fprintf(stderr, "orvane: %s (see orvane --help)\n", error.what());
        return 1;
    }

    if (!codecText.empty()) {
        // One codec, or a chain "lz+huffman-block": each over the stored form of the one before.
        std::vector<int> chain;
        // For "lz+huffman-block" the first round finds the plus at 2 and takes "lz", and the
        // second starts at 3, finds no plus and takes the remainder.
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
        // These limits concern chains alone: a single codec may go with --raw, and auto may stand
        // by itself, subject to the check further down.
        if (chain.size() > 1 && (chain.size() > ORVANE_CHAIN_MAX || options.raw ||
                                 std::find(chain.begin(), chain.end(), kAutoCodec) != chain.end())) {
            std::fprintf(stderr, "orvane: a chain takes 2 to %d codecs by name or number, and no --raw\n",
                         ORVANE_CHAIN_MAX);
            return 1;
        }
        options.codec = chain[0];
        options.then.assign(chain.begin() + 1, chain.end());
        options.level = 0; // a codec or chain named by -m starts at its codecs' own default levels
        options.codecGiven = true;
    }
    if (options.raw && !options.codecGiven) {
        // A bare stored form is one codec's: the default chain's first, at
        // its own default level, as the codec classes write it.
        options.then.clear();
        options.level = 0;
    }
    // Identifying a codec needs a stored form to look at, so auto is refused for anything but
    // checking or restoring a bare one.
    if (options.codec == kAutoCodec && !(options.raw && (decompress || test))) {
        std::fprintf(stderr, "orvane: -m auto identifies a bare stored form: use it with --raw and -d or -t\n");
        return 1;
    }
    // Comes after the codec choices above, both because the level is judged against the final
    // chain and because those branches set the level to 0 and would wipe out one stored earlier.
    if (levels.given) {
        const std::string refusal = refuseLevel(levels, options);
        if (!refusal.empty()) {
            std::fprintf(stderr, "orvane: %s\n", refusal.c_str());
            return 2;
        }
        options.level = levels.level;
    }
    if (!frameSizeText.empty()) {
        const std::optional<std::uint64_t> size = parseSize(frameSizeText);
        // The range is tested on the 64-bit value, so a huge size is refused here and cannot be
        // cut down to a plausible one by the 32-bit cast below.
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
    // 0 stands for all cores and is resolved here, so the options carry the actual number of
    // threads.
    options.threads = threads == 0 ? defaultThreadCount() : threads;
    if (keep)
        options.removeInput = false; // as with zstd, -k wins over --rm

    // Adds up the mode flags, and more than one is refused unless decompress and test are both
    // set, which "-dt" and "unorvane -t" produce.
    if (static_cast<int>(decompress) + static_cast<int>(test) + static_cast<int>(list) + static_cast<int>(bench) +
            static_cast<int>(compress) > 1 &&
        !(decompress && test)) {
        std::fprintf(stderr, "orvane: choose one of -z, -d, -t, -l and -b\n");
        return 1;
    }
    // Compressing with --raw can fall back on the default's first codec, but reading needs to be
    // told. "-m auto" counts as given and passes.
    if (options.raw && !options.codecGiven && (decompress || test)) {
        std::fprintf(stderr, "orvane: --raw needs -m CODEC to decompress: a bare stored form does not name its codec\n");
        return 1;
    }
    if (bench)
        return runBenchmark(options);
    // Test is looked at before decompress, so that with both set the file is checked and nothing
    // is restored.
    options.mode = list ? Mode::List : test ? Mode::Test : decompress ? Mode::Decompress : Mode::Compress;
    return runFiles(options);
}
