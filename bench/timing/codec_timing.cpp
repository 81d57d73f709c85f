// codec_timing: every codec of the library on a few generated inputs, timed
// with std::chrono alone, through the shared library as a host links it.
//
// The program needs nothing but the library and the C++ standard library, so
// the same source builds for Linux and for Windows (MinGW-w64, run under
// wine); compare.sh puts the three builds' tables side by side.
//
// The inputs are made from integer arithmetic only (our own generator, no
// <random> distributions, no floating point), so that every build times the
// very same bytes; each input's checksum is printed with the table.
//
//   codec_timing [--quick] [--seconds X] [--mib N] [--best] [--input NAME] [--codec NAME]
//
// Figures are MiB/s of uncompressed data in both directions; ratio is stored
// size / input size. Each input's first row is memcpy, for reference.

#include <orvane/compression/CompressionFactory.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Orvane::Data::Compression::Compression;
using Orvane::Data::Compression::CompressionFactory;
using Orvane::Data::Compression::CompressionType;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------- inputs

// xoshiro128** : small, fast, and the same on every platform.
class Generator {
public:
    explicit Generator(std::uint32_t seed)
    {
        std::uint64_t z = seed;
        for (auto& word : s) {
            // splitmix64 spreads the seed over the state.
            z += 0x9E3779B97F4A7C15ull;
            std::uint64_t x = z;
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
            word = static_cast<std::uint32_t>((x ^ (x >> 31)) >> 16);
        }
    }

    std::uint32_t next()
    {
        const std::uint32_t result = rotl(s[1] * 5u, 7) * 9u;
        const std::uint32_t t = s[1] << 9;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 11);
        return result;
    }

    // Uniform in [0, bound) (bound small against 2^32: the bias does not matter here).
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>((std::uint64_t{next()} * bound) >> 32); }

private:
    static std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
    std::uint32_t s[4] = {};
};

Bytes randomBytes(std::size_t length, std::uint32_t seed)
{
    Generator rng(seed);
    Bytes out(length);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng.next() >> 24);
    return out;
}

// Words with a Zipf-like choice (small indices much more common), in lines of
// about seventy characters ending in a comma or a full stop.
Bytes textLike(std::size_t length, std::uint32_t seed)
{
    static const char* const words[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be",
        "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have",
        "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her", "has",
        "there", "been", "if", "more", "when", "will", "would", "who", "so", "no", "compression",
        "buffer", "stream", "marker", "symbol", "const", "return", "std::uint32_t", "void"};
    constexpr std::uint64_t count = std::size(words);
    Generator rng(seed);
    Bytes out;
    out.reserve(length + 16);
    std::size_t lineLength = 0;
    while (out.size() < length) {
        // u^3 for u uniform in [0, 1), in 16-bit fixed point.
        const std::uint64_t u = rng.next() >> 16;
        const auto index = static_cast<std::size_t>((u * u * u * (count - 1)) >> 48);
        for (const char* w = words[index]; *w != '\0'; ++w)
            out.push_back(static_cast<std::uint8_t>(*w));
        lineLength += 5;
        if (lineLength > 70 || rng.below(29) == 0) {
            out.push_back(rng.below(5) == 0 ? '.' : ',');
            out.push_back('\n');
            lineLength = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(length);
    return out;
}

// Little-endian 32-bit samples of a slow signal: two near-sine oscillations
// (periods of about 800 and 50 samples, amplitudes 900 and 300) and a little
// noise, so neighbouring samples differ by a few units.
Bytes int32Samples(std::size_t length, std::uint32_t seed)
{
    Generator rng(seed);
    // Minsky's circle in 16.16 fixed point: exact integer steps, a closed orbit.
    std::int64_t slowX = std::int64_t{900} << 16, slowY = 0;
    std::int64_t fastX = std::int64_t{300} << 16, fastY = 0;
    Bytes out(length / 4 * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        slowX -= slowY >> 7;
        slowY += slowX >> 7;
        fastX -= fastY >> 3;
        fastY += fastX >> 3;
        // The sum of four uniform values in [-3, 3]: roughly normal, sigma 3.5.
        std::int64_t noise = 0;
        for (int k = 0; k < 4; ++k)
            noise += static_cast<std::int64_t>(rng.below(7)) - 3;
        const auto value = static_cast<std::int32_t>(((slowX + fastX) >> 16) + noise);
        const auto bits = static_cast<std::uint32_t>(value);
        for (std::size_t b = 0; b < 4; ++b)
            out[i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return out;
}

// Bitmap-like flat areas: long runs (64 to 4063 bytes) of 0xFF or of a random
// byte, with a short run of one to three bytes now and then.
Bytes runs(std::size_t length, std::uint32_t seed)
{
    Generator rng(seed);
    Bytes out;
    out.reserve(length);
    while (out.size() < length) {
        const auto value = static_cast<std::uint8_t>(rng.below(4) == 0 ? rng.next() >> 24 : 0xFF);
        const std::size_t run = rng.below(8) == 0 ? 1 + rng.below(3) : 64 + rng.below(4000);
        out.insert(out.end(), std::min(run, length - out.size()), value);
    }
    return out;
}

// Four letters at random, like a base sequence: two bits of information a byte.
Bytes bases(std::size_t length, std::uint32_t seed)
{
    Bytes out = randomBytes(length, seed);
    for (auto& b : out)
        b = static_cast<std::uint8_t>("ACGT"[b & 3]);
    return out;
}

std::uint32_t fnv1a(const Bytes& data)
{
    std::uint32_t h = 2166136261u;
    for (const std::uint8_t b : data)
        h = (h ^ b) * 16777619u;
    return h;
}

struct Input {
    const char* name;
    Bytes data;
};

std::vector<Input> makeInputs(std::size_t length)
{
    std::vector<Input> all;
    all.push_back({"text", textLike(length, 1)});
    all.push_back({"int32", int32Samples(length, 2)});
    all.push_back({"random", randomBytes(length, 3)});
    all.push_back({"runs", runs(length, 4)});
    all.push_back({"bases", bases(length, 5)});
    return all;
}

// -------------------------------------------------------------------- codecs

struct Codec {
    const char* name;
    CompressionType type;
};

// Not a codec: the row of a plain memcpy (both columns), for reference.
constexpr auto kCopy = static_cast<CompressionType>(-1);

constexpr Codec kCodecs[] = {
    {"memcpy", kCopy},
    {"RLE", Orvane::Data::Compression::TypeRLE},
    {"Huffman", Orvane::Data::Compression::TypeHuffman},
    {"HuffmanCompression", Orvane::Data::Compression::TypeHuffmanCompression},
    {"ShannonFano", Orvane::Data::Compression::TypeShannonFano},
    {"LZ", Orvane::Data::Compression::TypeLZ},
    {"Rice", Orvane::Data::Compression::TypeRice},
};

std::unique_ptr<Compression> makeCodec(CompressionType type)
{
    std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(type));
    if (!codec)
        throw std::runtime_error("the factory returned no codec");
    return codec;
}

// ------------------------------------------------------------------- timing

struct Settings {
    double seconds = 1.0;      // minimum time spent on each measurement
    std::size_t minCalls = 5;  // and at least this many timed calls
    std::size_t mib = 4;       // size of each input
    bool best = false;         // fastest call instead of the median
    std::string input, codec;  // only these, when given
};

// Calls op until both the time and the number of calls reach their minimum,
// after one untimed call; returns the median (or fastest) call's seconds.
template <typename Op>
double measure(const Settings& settings, Op op)
{
    op();
    std::vector<double> calls;
    const auto start = Clock::now();
    for (;;) {
        const auto t0 = Clock::now();
        op();
        const auto t1 = Clock::now();
        calls.push_back(std::chrono::duration<double>(t1 - t0).count());
        if (calls.size() >= settings.minCalls &&
            std::chrono::duration<double>(t1 - start).count() >= settings.seconds)
            break;
    }
    std::sort(calls.begin(), calls.end());
    return settings.best ? calls.front() : calls[calls.size() / 2];
}

struct Row {
    double ratio = 0, compress = 0, decompress = 0; // MiB/s
};

Row timeCodec(const Settings& settings, const Codec& codec, const Input& input)
{
    const auto* data = input.data.data();
    const auto length = static_cast<std::uint32_t>(input.data.size());
    // One encoder and one decoder, reused as a host would: their result
    // buffers are allocated on the first call, before timing starts.
    const auto encoder = makeCodec(codec.type);
    const auto decoder = makeCodec(codec.type);

    if (!encoder->Compress(data, length))
        throw std::runtime_error("Compress failed");
    const Bytes stored(encoder->GetResult(), encoder->GetResult() + encoder->GetSize());
    const auto storedLength = static_cast<std::uint32_t>(stored.size());
    auto checkDecoded = [&] {
        if (decoder->GetSize() != length || std::memcmp(decoder->GetResult(), data, length) != 0)
            throw std::runtime_error("the round trip does not give back the input");
    };
    if (!decoder->Decompress(stored.data(), storedLength))
        throw std::runtime_error("Decompress failed");
    checkDecoded();

    // The codecs sit behind the DLL boundary and write into their own
    // buffers, so no call can be optimised away; each one is still checked.
    const double compressSeconds = measure(settings, [&] {
        if (!encoder->Compress(data, length) || encoder->GetSize() != storedLength)
            throw std::runtime_error("Compress failed or changed its output");
    });
    const double decompressSeconds = measure(settings, [&] {
        if (!decoder->Decompress(stored.data(), storedLength))
            throw std::runtime_error("Decompress failed");
    });
    checkDecoded();
    if (std::memcmp(encoder->GetResult(), stored.data(), stored.size()) != 0)
        throw std::runtime_error("Compress changed its output between calls");

    const double mib = static_cast<double>(length) / (1024.0 * 1024.0);
    return {static_cast<double>(storedLength) / static_cast<double>(length), mib / compressSeconds,
            mib / decompressSeconds};
}

// The C run time's memcpy on the same input: the ceiling of a codec that only
// copies, and the measure of the run time each build copies with (the DLL's
// own copies and fills go through the same memcpy and memset).
Row timeCopy(const Settings& settings, const Input& input)
{
    Bytes copy(input.data.size());
    // Called through a volatile pointer, so that no call is elided or merged.
    void* (*volatile copyBytes)(void*, const void*, std::size_t) =
        [](void* to, const void* from, std::size_t length) { return std::memcpy(to, from, length); };
    const double seconds =
        measure(settings, [&] { copyBytes(copy.data(), input.data.data(), input.data.size()); });
    if (copy != input.data)
        throw std::runtime_error("memcpy gave other bytes");
    const double mib = static_cast<double>(input.data.size()) / (1024.0 * 1024.0);
    return {1.0, mib / seconds, mib / seconds};
}

const char* platformName()
{
#if defined(_WIN64)
    return "win64";
#elif defined(_WIN32)
    return "win32";
#elif defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__linux__) && defined(__i386__)
    return "linux-i686";
#else
    return "other";
#endif
}

void usage(std::FILE* to)
{
    std::fputs("usage: codec_timing [--quick] [--seconds X] [--mib N] [--best] [--input NAME] [--codec NAME]\n"
               "  --quick       a fast smoke run: 1 MiB inputs, 0.02 s and 1 call per measurement\n"
               "  --seconds X   minimum seconds per measurement (default 1)\n"
               "  --mib N       size of each input in MiB (default 4)\n"
               "  --best        report the fastest call instead of the median one\n"
               "  --input NAME  only this input (text, int32, random, runs, bases)\n"
               "  --codec NAME  only this codec (RLE, Huffman, HuffmanCompression, ShannonFano, LZ, Rice),\n"
               "                or memcpy, the reference row\n",
               to);
}

bool parse(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quick") {
            settings.seconds = 0.02;
            settings.minCalls = 1;
            settings.mib = 1;
        } else if (arg == "--seconds" && hasValue) {
            char* end = nullptr;
            settings.seconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(settings.seconds >= 0.0))
                return false;
        } else if (arg == "--mib" && hasValue) {
            char* end = nullptr;
            const unsigned long mib = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || mib == 0 || mib > 1024)
                return false;
            settings.mib = mib;
        } else if (arg == "--best") {
            settings.best = true;
        } else if (arg == "--input" && hasValue) {
            settings.input = argv[++i];
        } else if (arg == "--codec" && hasValue) {
            settings.codec = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (!parse(argc, argv, settings)) {
        usage(stderr);
        return 2;
    }

    try {
        const std::vector<Input> inputs = makeInputs(settings.mib << 20);
        std::printf("# codec_timing %s, %s %s, %zu MiB inputs, %s of >= %zu calls, >= %.2f s per measurement\n",
                    platformName(),
#if defined(__clang__)
                    "clang",
#else
                    "gcc",
#endif
                    __VERSION__, settings.mib, settings.best ? "fastest" : "median", settings.minCalls,
                    settings.seconds);
        for (const Input& input : inputs)
            std::printf("# input %-8s %9zu bytes fnv1a %08x\n", input.name, input.data.size(),
                        static_cast<unsigned>(fnv1a(input.data)));
        std::printf("%-8s %-19s %8s %15s %17s\n", "input", "codec", "ratio", "compress_MiB/s", "decompress_MiB/s");
        std::fflush(stdout);

        int failures = 0;
        std::size_t rows = 0;
        for (const Input& input : inputs) {
            if (!settings.input.empty() && settings.input != input.name)
                continue;
            for (const Codec& codec : kCodecs) {
                if (!settings.codec.empty() && settings.codec != codec.name)
                    continue;
                ++rows;
                try {
                    const Row row = codec.type == kCopy ? timeCopy(settings, input)
                                                        : timeCodec(settings, codec, input);
                    std::printf("%-8s %-19s %8.4f %15.1f %17.1f\n", input.name, codec.name, row.ratio,
                                row.compress, row.decompress);
                } catch (const std::exception& e) {
                    std::printf("%-8s %-19s FAILED: %s\n", input.name, codec.name, e.what());
                    ++failures;
                }
                std::fflush(stdout);
            }
        }
        if (rows == 0) {
            std::fprintf(stderr, "codec_timing: no input or codec of that name\n");
            return 2;
        }
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "codec_timing: %s\n", e.what());
        return 1;
    }
}
