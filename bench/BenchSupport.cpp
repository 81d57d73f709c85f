#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/TestData.h"

namespace orvane_bench {

namespace {

constexpr std::size_t kInputSize = 4u << 20;

Bytes concatenatedFiles(const std::filesystem::path& dir, std::size_t limit)
{
    Bytes out;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (out.size() >= limit)
            break;
        Bytes b = orvane_test::readFile(file.string());
        out.insert(out.end(), b.begin(), b.end());
    }
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

Bytes largestElf(std::size_t limit)
{
    for (const char* path : {"/usr/bin/cmake", "/usr/bin/gdb", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                             "/usr/bin/bash"}) {
        Bytes b = orvane_test::readFile(path);
        if (b.size() >= limit / 2) {
            if (b.size() > limit)
                b.resize(limit);
            return b;
        }
    }
    return {};
}

// Stretches of period 2, 3, 4 and 7 (random units), one after the other.
Bytes shortPeriods(std::size_t limit)
{
    Bytes out;
    std::uint32_t seed = 20;
    for (std::size_t period : {2u, 3u, 4u, 7u}) {
        const Bytes unit = orvane_test::randomBytes(period, seed++);
        for (std::size_t i = 0; i < limit / 4; ++i)
            out.push_back(unit[i % period]);
    }
    out.resize(limit, 0);
    return out;
}

// Sparse binary records: a 4-byte sync word every 4 to 16 bytes, then mostly
// zero bytes with a random one now and then.
Bytes syncRecords(std::size_t limit)
{
    Bytes out;
    const Bytes noise = orvane_test::randomBytes(limit, 30);
    std::size_t k = 0;
    while (out.size() < limit) {
        out.insert(out.end(), {0xFA, 0xF3, 0x20, 0x01});
        for (std::size_t i = noise[k++ % limit] % 13; i > 0; --i) {
            const std::uint8_t b = noise[k++ % limit];
            out.push_back(b < 64 ? noise[k++ % limit] : 0);
        }
    }
    out.resize(limit);
    return out;
}

// Four letters at random, like a base sequence: few distinct bytes, so every
// short string recurs everywhere.
Bytes bases(std::size_t limit)
{
    Bytes out = orvane_test::randomBytes(limit, 40);
    for (auto& b : out)
        b = static_cast<std::uint8_t>("ACGT"[b & 3]);
    return out;
}

// Four-byte little-endian words built against a multiplicative hash of the
// kind match finders key their chains on: each is x times the inverse of the
// multiplier 2654435761 (mod 2^32) for a random x below 2^15, so the product,
// and with it the top 17 bits any table of up to 2^17 slots takes, is the
// same for every word. A finder that chains positions by that hash alone
// walks every earlier word at every word; the words themselves are random.
Bytes hashCollisions(std::size_t limit)
{
    constexpr std::uint32_t kMultiplier = 2654435761u;
    std::uint32_t inverse = kMultiplier; // Newton's iteration, 5 bits of precision more each time
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - kMultiplier * inverse;
    const Bytes noise = orvane_test::randomBytes(limit / 2 + 2, 50);
    Bytes out;
    out.reserve(limit);
    for (std::size_t i = 0; out.size() < limit; i += 2) {
        const std::uint32_t x = (std::uint32_t{noise[i]} << 8 | noise[i + 1]) & 0x7FFFu;
        const std::uint32_t word = x * inverse;
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    }
    out.resize(limit);
    return out;
}

// Bytes 0 and 1 at random: every short string recurs thousands of times in
// the window, and the longest matches are about 17 bytes long.
Bytes twoLetters(std::size_t limit)
{
    Bytes out = orvane_test::randomBytes(limit, 60);
    for (auto& b : out)
        b &= 1;
    return out;
}

// The Fibonacci word (a -> ab, b -> a): never periodic, yet every stretch
// recurs close behind it, so matches are as long as the window allows.
Bytes fibonacciWord(std::size_t limit)
{
    Bytes older = {'a'}, out = {'a', 'b'};
    while (out.size() < limit) {
        Bytes next = out;
        next.insert(next.end(), older.begin(), older.end());
        older = std::move(out);
        out = std::move(next);
    }
    out.resize(limit);
    return out;
}

// The Thue-Morse word (parity of the bits of i): no stretch repeats three
// times in a row, but every one recurs.
Bytes thueMorse(std::size_t limit)
{
    Bytes out(limit);
    for (std::size_t i = 0; i < limit; ++i)
        out[i] = static_cast<std::uint8_t>('0' + (std::popcount(i) & 1));
    return out;
}

// A binary de Bruijn sequence of order 22 (every 22-bit string once), bits
// as bytes 0 and 1, from the Lyndon words of lengths dividing 22 in order.
Bytes deBruijn(std::size_t limit)
{
    constexpr std::size_t kOrder = 22;
    Bytes out;
    std::vector<int> word = {-1};
    while (!word.empty() && out.size() < limit) {
        ++word.back();
        if (kOrder % word.size() == 0)
            out.insert(out.end(), word.begin(), word.end());
        const std::size_t length = word.size();
        while (word.size() < kOrder)
            word.push_back(word[word.size() - length]);
        while (!word.empty() && word.back() == 1)
            word.pop_back();
    }
    out.resize(limit, 0);
    return out;
}

// Mostly zero bytes, one in 64 random.
Bytes sparseBinary(std::size_t limit)
{
    Bytes out = orvane_test::randomBytes(limit, 61);
    const Bytes pick = orvane_test::randomBytes(limit, 65);
    for (std::size_t i = 0; i < limit; ++i)
        if (pick[i] % 64 != 0)
            out[i] = 0;
    return out;
}

// The text input as UTF-16LE: every other byte is 0.
Bytes utf16Text(std::size_t limit)
{
    const Bytes text = orvane_test::textLike(limit / 2, 62);
    Bytes out(limit, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        out[2 * i] = text[i];
    return out;
}

// Ascending 32-bit little-endian integers, small random steps apart.
Bytes sortedIntegers(std::size_t limit)
{
    const Bytes steps = orvane_test::randomBytes(limit / 4, 63);
    Bytes out;
    std::uint32_t value = 1000;
    for (const std::uint8_t step : steps) {
        value += step % 16;
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
    out.resize(limit, 0);
    return out;
}

// Random bytes with runs of one byte (4 to 300 long) every few hundred bytes.
Bytes runsInNoise(std::size_t limit)
{
    Bytes out = orvane_test::randomBytes(limit, 64);
    for (std::size_t i = 0; i + 4 < limit;) {
        const std::size_t run = std::min<std::size_t>(4 + (out[i + 1] | out[i + 2] << 8) % 297, limit - i);
        const std::size_t gap = 64 + 2u * out[i + 3];
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), run, out[i]);
        i += run + gap;
    }
    return out;
}

std::vector<Input> buildInputs()
{
    std::vector<Input> all = {
        {"text", orvane_test::textLike(kInputSize)},
        {"random", orvane_test::randomBytes(kInputSize)},
        {"runs", orvane_test::runHeavy(kInputSize)},
        {"int32", orvane_test::smallInt32Samples(kInputSize / 4)},
        {"periods", shortPeriods(kInputSize)},
        {"sync-binary", syncRecords(kInputSize)},
        {"bases", bases(kInputSize)},
        {"lz-collisions", hashCollisions(kInputSize)},
        {"two-letters", twoLetters(kInputSize)},
        {"fibonacci", fibonacciWord(kInputSize)},
        {"thue-morse", thueMorse(kInputSize)},
        {"de-bruijn", deBruijn(kInputSize)},
        {"sparse-binary", sparseBinary(kInputSize)},
        {"utf16-text", utf16Text(kInputSize)},
        {"sorted-int32", sortedIntegers(kInputSize)},
        {"runs-in-noise", runsInNoise(kInputSize)},
    };
    if (Bytes headers = concatenatedFiles("/usr/include/c++", kInputSize); headers.size() == kInputSize) {
        // A slice for encoders too slow to run on the whole set.
        all.push_back({"cxx-headers-256k", Bytes(headers.begin(), headers.begin() + (256u << 10))});
        all.push_back({"cxx-headers", std::move(headers)});
    }
    if (Bytes elf = largestElf(kInputSize); !elf.empty())
        all.push_back({"elf", std::move(elf)});
    return all;
}

} // namespace

const std::vector<Input>& inputs()
{
    static const std::vector<Input> all = buildInputs();
    return all;
}

const Input& input(const std::string& name)
{
    for (const Input& in : inputs())
        if (in.name == name)
            return in;
    throw std::out_of_range("no benchmark input named " + name);
}

void registerPair(const std::string& name, CompressFn compress, DecompressFn decompress,
                  const std::vector<std::string>& inputNames)
{
    for (const Input& in : inputs()) {
        if (!inputNames.empty() &&
            std::find(inputNames.begin(), inputNames.end(), in.name) == inputNames.end())
            continue;
        const Input* source = &in;
        benchmark::RegisterBenchmark((name + "/compress/" + in.name).c_str(),
                                     [source, compress](benchmark::State& state) {
                                         Bytes out;
                                         std::size_t stored = 0;
                                         for (auto _ : state) {
                                             stored = compress(source->data, out);
                                             benchmark::DoNotOptimize(out.data());
                                         }
                                         state.SetBytesProcessed(static_cast<std::int64_t>(
                                             state.iterations() * source->data.size()));
                                         state.counters["ratio"] = static_cast<double>(stored) /
                                                                   static_cast<double>(source->data.size());
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/decompress/" + in.name).c_str(),
                                     [source, compress, decompress](benchmark::State& state) {
                                         Bytes stored, out;
                                         const std::size_t size = compress(source->data, stored);
                                         decompress(stored, size, out);
                                         if (out != source->data) {
                                             state.SkipWithError("round trip mismatch");
                                             return;
                                         }
                                         for (auto _ : state) {
                                             decompress(stored, size, out);
                                             benchmark::DoNotOptimize(out.data());
                                         }
                                         state.SetBytesProcessed(static_cast<std::int64_t>(
                                             state.iterations() * source->data.size()));
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

std::size_t storedCompress(orvane_codec codec, const Bytes& in, Bytes& out)
{
    if (out.empty())
        out.resize(orvane_compress_bound(codec, in.size()));
    std::size_t stored = 0;
    if (orvane_compress(codec, 0, in.data(), in.size(), out.data(), out.size(), &stored) != ORVANE_OK)
        throw std::runtime_error("orvane_compress failed");
    return stored;
}

void storedDecompress(orvane_codec codec, const Bytes& stored, std::size_t size, Bytes& out)
{
    if (out.empty()) {
        std::uint64_t decoded = 0;
        if (orvane_decoded_size(codec, stored.data(), size, ORVANE_NO_LIMIT, &decoded) != ORVANE_OK)
            throw std::runtime_error("orvane_decoded_size failed");
        out.resize(decoded);
    }
    std::size_t written = 0;
    if (orvane_decompress(codec, stored.data(), size, out.data(), out.size(), &written) != ORVANE_OK ||
        written != out.size())
        throw std::runtime_error("orvane_decompress failed");
}

void registerStored(const std::string& name, orvane_codec codec, const std::vector<std::string>& inputNames)
{
    registerPair(
        name, [codec](const Bytes& in, Bytes& out) { return storedCompress(codec, in, out); },
        [codec](const Bytes& stored, std::size_t size, Bytes& out) { storedDecompress(codec, stored, size, out); },
        inputNames);
}

void registerCodec(const std::string& name,
                   std::function<std::unique_ptr<Orvane::Data::Compression::Compression>()> make,
                   const std::vector<std::string>& inputNames)
{
    // One encoder and one decoder object per row, reused across iterations as
    // a host would: the result buffer is allocated once.
    auto encoder = std::shared_ptr<Orvane::Data::Compression::Compression>(make());
    auto decoder = std::shared_ptr<Orvane::Data::Compression::Compression>(make());
    registerPair(
        name,
        [encoder](const Bytes& in, Bytes& out) {
            if (!encoder->Compress(in.data(), static_cast<std::uint32_t>(in.size())))
                throw std::runtime_error("Compress failed");
            // As for decoding: the stored bytes stay in the codec's buffer
            // while timing; they are copied out only when a caller needs them.
            if (out.empty())
                out.assign(encoder->GetResult(), encoder->GetResult() + encoder->GetSize());
            return std::size_t{encoder->GetSize()};
        },
        [decoder](const Bytes& stored, std::size_t size, Bytes& out) {
            if (!decoder->Decompress(stored.data(), static_cast<std::uint32_t>(size)))
                throw std::runtime_error("Decompress failed");
            // Timing stops at the codec's own result buffer; the copy happens
            // only on the checking call, when out is still empty.
            if (out.empty())
                out.assign(decoder->GetResult(), decoder->GetResult() + decoder->GetSize());
        },
        inputNames);
}

} // namespace orvane_bench
