// Identification of bare blobs: for every benchmark input, slices of several
// sizes stored by each codec, each blob identified. The time is that of
// orvane_identify over all of them; the counters say how often a blob was
// taken for another codec (parsed completely) and how often exactly, for
// RLE apart from the rest, and how often a blob's own codec was missed.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "orvane/orvane.h"

namespace {

struct Blob {
    orvane_codec codec;
    orvane_bench::Bytes bytes;
};

std::vector<Blob> blobsOf(const orvane_bench::Bytes& data)
{
    std::vector<Blob> blobs;
    for (std::size_t slice : {std::size_t{64}, std::size_t{4096}, std::size_t{65536}}) {
        for (std::size_t offset = 0; offset + slice <= data.size() && offset < 8 * slice; offset += slice) {
            for (int type = 0; type < ORVANE_CODEC_COUNT; ++type) {
                const auto codec = static_cast<orvane_codec>(type);
                Blob blob{codec, orvane_bench::Bytes(orvane_compress_bound(codec, slice))};
                std::size_t size = 0;
                if (orvane_compress(codec, 0, data.data() + offset, slice, blob.bytes.data(), blob.bytes.size(),
                                    &size) != ORVANE_OK)
                    continue;
                blob.bytes.resize(size);
                blobs.push_back(std::move(blob));
            }
        }
    }
    return blobs;
}

const bool registered = [] {
    for (const orvane_bench::Input& in : orvane_bench::inputs()) {
        const orvane_bench::Input* source = &in;
        benchmark::RegisterBenchmark(("identify/" + in.name).c_str(), [source](benchmark::State& state) {
            const std::vector<Blob> blobs = blobsOf(source->data);
            // [0]: taken for RLE, whose grammar takes almost any bytes; [1]: for any other codec.
            double pairs[2] = {}, parsed[2] = {}, exact[2] = {};
            double missed = 0;
            for (auto _ : state) {
                for (int i = 0; i < 2; ++i)
                    pairs[i] = parsed[i] = exact[i] = 0;
                missed = 0;
                for (const Blob& blob : blobs) {
                    orvane_candidate found[ORVANE_CODEC_COUNT];
                    std::size_t count = 0;
                    if (orvane_identify(blob.bytes.data(), blob.bytes.size(), 1u << 24, found, &count) != ORVANE_OK) {
                        state.SkipWithError("identification failed");
                        return;
                    }
                    bool own = false;
                    for (std::size_t i = 0; i < count; ++i) {
                        if (found[i].codec == blob.codec) {
                            own = true;
                            continue;
                        }
                        const int other = found[i].codec == ORVANE_CODEC_RLE ? 0 : 1;
                        parsed[other] += 1;
                        exact[other] += found[i].exact != 0;
                    }
                    missed += !own;
                    pairs[0] += blob.codec != ORVANE_CODEC_RLE;
                    pairs[1] += blob.codec == ORVANE_CODEC_RLE ? ORVANE_CODEC_COUNT - 1 : ORVANE_CODEC_COUNT - 2;
                }
            }
            state.counters["blobs"] = static_cast<double>(blobs.size());
            state.counters["rle_parse_%"] = pairs[0] > 0 ? 100 * parsed[0] / pairs[0] : 0;
            state.counters["rle_exact_%"] = pairs[0] > 0 ? 100 * exact[0] / pairs[0] : 0;
            state.counters["others_parse_%"] = pairs[1] > 0 ? 100 * parsed[1] / pairs[1] : 0;
            state.counters["others_exact_%"] = pairs[1] > 0 ? 100 * exact[1] / pairs[1] : 0;
            state.counters["own_missed"] = missed;
        })->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    return true;
}();

} // namespace
