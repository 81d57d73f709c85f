// RLE rows: the class, and the stored form in caller memory beside it
// (rle-stored: orvane_compress into a bound-sized buffer, orvane_decompress
// in one pass into a buffer of the decoded size, as a host that knows its
// sizes calls them), the size walk on its own, and the class decoding with
// a new object per stream (rle-fresh: as a host that takes a codec from the
// factory for each call; every call sizes, allocates and decodes).
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

#include <orvane/compression/RLECompression.h>
#include <orvane/orvane.h>

namespace {

// orvane_decoded_size alone: the walk the class makes before it decodes.
void registerSizeWalk(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const orvane_bench::Input* source = &orvane_bench::input(name);
        benchmark::RegisterBenchmark(("rle-stored/decoded-size/" + name).c_str(),
                                     [source](benchmark::State& state) {
                                         orvane_bench::Bytes stored;
                                         const std::size_t size =
                                             orvane_bench::storedCompress(ORVANE_CODEC_RLE, source->data, stored);
                                         std::uint64_t decoded = 0;
                                         for (auto _ : state) {
                                             if (orvane_decoded_size(ORVANE_CODEC_RLE, stored.data(), size,
                                                                     ORVANE_NO_LIMIT, &decoded) != ORVANE_OK)
                                                 throw std::runtime_error("orvane_decoded_size failed");
                                             benchmark::DoNotOptimize(decoded);
                                         }
                                         if (decoded != source->data.size())
                                             state.SkipWithError("decoded size mismatch");
                                         state.SetBytesProcessed(static_cast<std::int64_t>(
                                             state.iterations() * source->data.size()));
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

// A new decoder object per iteration, so no buffer is kept between calls.
void registerFreshDecoder(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const orvane_bench::Input* source = &orvane_bench::input(name);
        benchmark::RegisterBenchmark(("rle-fresh/decompress/" + name).c_str(),
                                     [source](benchmark::State& state) {
                                         Orvane::Data::Compression::RLECompression encoder;
                                         const auto n = static_cast<std::uint32_t>(source->data.size());
                                         if (!encoder.Compress(source->data.data(), n))
                                             throw std::runtime_error("Compress failed");
                                         const orvane_bench::Bytes stored(encoder.GetResult(),
                                                                          encoder.GetResult() + encoder.GetSize());
                                         for (auto _ : state) {
                                             Orvane::Data::Compression::RLECompression decoder;
                                             if (!decoder.Decompress(stored.data(),
                                                                     static_cast<std::uint32_t>(stored.size())) ||
                                                 decoder.GetSize() != n)
                                                 throw std::runtime_error("Decompress failed");
                                             benchmark::DoNotOptimize(decoder.GetResult());
                                         }
                                         state.SetBytesProcessed(static_cast<std::int64_t>(
                                             state.iterations() * source->data.size()));
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = [] {
    orvane_bench::registerCodec("rle", [] { return std::make_unique<Orvane::Data::Compression::RLECompression>(); });
    orvane_bench::registerStored("rle-stored", ORVANE_CODEC_RLE);
    std::vector<std::string> names;
    for (const orvane_bench::Input& in : orvane_bench::inputs())
        names.push_back(in.name);
    registerSizeWalk(names);
    registerFreshDecoder(names);
    return true;
}();

} // namespace
