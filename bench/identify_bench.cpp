// Identification of bare blobs: for every benchmark input, slices of several
// sizes stored by each codec, each blob identified. The time is that of
// orvane_identify over all of them; the counters say how often a blob was
// taken for another codec (parsed completely) and how often exactly, for
// RLE apart from the rest, and how often a blob's own codec was missed;
// and, from orvane_identify_codec over the same blobs and the LZ77 ones of
// every other level, how many were read back as their content, refused as
// ambiguous, or read as something else.
#include "BenchSupport.h"

#include <algorithm>

#include <benchmark/benchmark.h>

#include <orvane/orvane.h>

namespace {

struct Blob {
    orvane_codec codec;
    int level; // 0: the default
    orvane_bench::Bytes bytes;
    orvane_bench::Bytes content;
};

std::vector<Blob> blobsOf(const orvane_bench::Bytes& data)
{
    std::vector<Blob> blobs;
    for (std::size_t slice : {std::size_t{64}, std::size_t{4096}, std::size_t{65536}}) {
        for (std::size_t offset = 0; offset + slice <= data.size() && offset < 8 * slice; offset += slice) {
            for (int type = 0; type < ORVANE_CODEC_COUNT; ++type) {
                const auto codec = static_cast<orvane_codec>(type);
                for (int level = 0; level <= (codec == ORVANE_CODEC_LZ77 ? 9 : 0); ++level) {
                    if (level == 6)
                        continue; // the default, level 0
                    Blob blob{codec, level, orvane_bench::Bytes(orvane_compress_bound(codec, slice)),
                              orvane_bench::Bytes(data.begin() + offset, data.begin() + offset + slice)};
                    std::size_t size = 0;
                    if (orvane_compress(codec, level, blob.content.data(), slice, blob.bytes.data(),
                                        blob.bytes.size(), &size) != ORVANE_OK)
                        continue;
                    blob.bytes.resize(size);
                    blobs.push_back(std::move(blob));
                }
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
                    if (blob.level != 0)
                        continue; // the figures of the encoders' own forms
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
            // The rule, once, outside the timed loop.
            double back = 0, refused = 0, wrong = 0;
            for (const Blob& blob : blobs) {
                orvane_codec codec = ORVANE_CODEC_RLE;
                const orvane_result result =
                    orvane_identify_codec(blob.bytes.data(), blob.bytes.size(), 1u << 24, &codec);
                if (result == ORVANE_ERROR_AMBIGUOUS) {
                    refused += 1;
                    continue;
                }
                orvane_bench::Bytes content(blob.content.size());
                std::size_t size = 0;
                const bool same = result == ORVANE_OK &&
                                  orvane_decompress(codec, blob.bytes.data(), blob.bytes.size(), content.data(),
                                                    content.size(), &size) == ORVANE_OK &&
                                  size == content.size() && content == blob.content;
                (same ? back : wrong) += 1;
            }
            state.counters["blobs"] = static_cast<double>(
                std::count_if(blobs.begin(), blobs.end(), [](const Blob& blob) { return blob.level == 0; }));
            state.counters["auto_blobs"] = static_cast<double>(blobs.size());
            state.counters["auto_back"] = back;
            state.counters["auto_refused"] = refused;
            state.counters["auto_wrong"] = wrong;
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
