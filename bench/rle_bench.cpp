// RLE rows: the class, and the stored form in caller memory beside it
// (rle-stored: orvane_compress into a bound-sized buffer, orvane_decompress
// in one pass into a buffer of the decoded size, as a host that knows its
// sizes calls them), and the size walk on its own.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

#include "compression/RLECompression.h"
#include "orvane/orvane.h"

namespace {

std::size_t storedCompress(const orvane_bench::Bytes& in, orvane_bench::Bytes& out)
{
    if (out.empty())
        out.resize(orvane_compress_bound(ORVANE_CODEC_RLE, in.size()));
    std::size_t stored = 0;
    if (orvane_compress(ORVANE_CODEC_RLE, 0, in.data(), in.size(), out.data(), out.size(), &stored) != ORVANE_OK)
        throw std::runtime_error("orvane_compress failed");
    return stored;
}

void storedDecompress(const orvane_bench::Bytes& stored, std::size_t size, orvane_bench::Bytes& out)
{
    if (out.empty()) {
        std::uint64_t decoded = 0;
        if (orvane_decoded_size(ORVANE_CODEC_RLE, stored.data(), size, ORVANE_NO_LIMIT, &decoded) != ORVANE_OK)
            throw std::runtime_error("orvane_decoded_size failed");
        out.resize(decoded);
    }
    std::size_t written = 0;
    if (orvane_decompress(ORVANE_CODEC_RLE, stored.data(), size, out.data(), out.size(), &written) != ORVANE_OK ||
        written != out.size())
        throw std::runtime_error("orvane_decompress failed");
}

// orvane_decoded_size alone: the walk the class makes before it decodes.
void registerSizeWalk(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const orvane_bench::Input* source = &orvane_bench::input(name);
        benchmark::RegisterBenchmark(("rle-stored/decoded-size/" + name).c_str(),
                                     [source](benchmark::State& state) {
                                         orvane_bench::Bytes stored;
                                         const std::size_t size = storedCompress(source->data, stored);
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

const bool registered = [] {
    orvane_bench::registerCodec("rle", [] { return std::make_unique<Orvane::Data::Compression::RLECompression>(); });
    orvane_bench::registerPair("rle-stored", storedCompress, storedDecompress);
    std::vector<std::string> names;
    for (const orvane_bench::Input& in : orvane_bench::inputs())
        names.push_back(in.name);
    registerSizeWalk(names);
    return true;
}();

} // namespace
