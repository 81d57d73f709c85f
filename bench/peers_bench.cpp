// The reference rows: memcpy and the peer libraries on the same inputs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <libdeflate.h>
#include <lz4.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY // ZSTD_compressSequences and its parameters
#include <zstd.h>

#include "BenchSupport.h"

using orvane_bench::Bytes;

namespace {

// Gives each peer library a pair of callbacks with one contract, so that their rows compare. The
// compress callback sizes out for the worst case, fills it and returns the bytes used, which can
// be fewer than out holds; the decompress callback must therefore go by its size argument, not by
// stored.size(), and leaves out at the decoded length. Contexts that a callback keeps are static
// per thread, so their creation falls on the first call. The rows are registered during static
// initialisation, before main runs them.
void registerZlib(int level)
{
    orvane_bench::registerPair(
        "zlib-" + std::to_string(level),
        [level](const Bytes& in, Bytes& out) {
            // size goes in as the capacity and comes back as the length written; with
            // compressBound as the capacity, compress2 cannot run out of room.
            uLongf size = compressBound(static_cast<uLong>(in.size()));
            out.resize(size);
            if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), level) != Z_OK)
                throw std::runtime_error("zlib compress failed");
            return std::size_t{size};
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            // A zlib stream does not record its decoded size, so room is made for twice the first
            // input. An input larger than that would end in the exception below; the last resize
            // trims out to the real length.
            out.resize(orvane_bench::inputs().front().data.size() * 2);
            uLongf outSize = static_cast<uLongf>(out.size());
            if (uncompress(out.data(), &outSize, stored.data(), static_cast<uLong>(size)) != Z_OK)
                throw std::runtime_error("zlib uncompress failed");
            out.resize(outSize);
        });
}

void registerLibdeflate(int level)
{
    orvane_bench::registerPair(
        "libdeflate-" + std::to_string(level),
        [level](const Bytes& in, Bytes& out) {
            // Allocated and freed inside the callback, so each call pays for the compressor's
            // set-up as well as for the compression, unlike the decompressor below, which is kept.
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            out.resize(libdeflate_zlib_compress_bound(c, in.size()));
            const std::size_t size = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
            libdeflate_free_compressor(c);
            return size;
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            static thread_local libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            out.resize(orvane_bench::inputs().front().data.size() * 2);
            // The decoded length is not known beforehand; passing a place for it lets libdeflate
            // accept output shorter than the buffer, where a null pointer would demand an exact
            // fill.
            std::size_t actual = 0;
            if (libdeflate_zlib_decompress(d, stored.data(), size, out.data(), out.size(), &actual) !=
                LIBDEFLATE_SUCCESS)
                throw std::runtime_error("libdeflate decompress failed");
            out.resize(actual);
        });
}

void registerZstd(int level)
{
    orvane_bench::registerPair(
        "zstd-" + std::to_string(level),
        [level](const Bytes& in, Bytes& out) {
            // One context per thread serves every level registered here, because all levels run
            // this same lambda body. That works since ZSTD_compressCCtx takes the level with each
            // call and keeps none from the call before.
            static thread_local ZSTD_CCtx* ctx = ZSTD_createCCtx();
            out.resize(ZSTD_compressBound(in.size()));
            const std::size_t size = ZSTD_compressCCtx(ctx, out.data(), out.size(), in.data(), in.size(), level);
            if (ZSTD_isError(size))
                throw std::runtime_error("zstd compress failed");
            return size;
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            static thread_local ZSTD_DCtx* ctx = ZSTD_createDCtx();
            // ZSTD_compressCCtx knows the whole input and writes its size into the frame header,
            // so the buffer can be made exact, without the guess that the zlib format needs.
            out.resize(ZSTD_getFrameContentSize(stored.data(), size));
            const std::size_t got = ZSTD_decompressDCtx(ctx, out.data(), out.size(), stored.data(), size);
            if (ZSTD_isError(got))
                throw std::runtime_error("zstd decompress failed");
        });
}

// zstd's entropy stage alone: every block of at most 128 KiB handed over as
// one sequence of literals only, with literal compression forced on, so that
// each block is one Huffman-coded literals section (zstd's own four-stream
// layout) and no match is searched. The peer of the library's prefix coders.
constexpr std::size_t kZstdBlock = 128u << 10;

// What a code over each block's byte histogram can reach at best, in bytes.
double orderZeroBytes(const Bytes& data)
{
    double bits = 0;
    for (std::size_t at = 0; at < data.size(); at += kZstdBlock) {
        const std::size_t n = std::min(kZstdBlock, data.size() - at);
        std::size_t counts[256] = {};
        for (std::size_t i = 0; i < n; ++i)
            ++counts[data[at + i]];
        // Each byte value costs its count times log2(n / count) bits. A block of 4 bytes with
        // counts 3 and 1 costs about 1.25 + 2 = 3.25 bits, or 0.41 bytes. Zero counts are skipped,
        // as their logarithm is not finite.
        for (const std::size_t c : counts)
            if (c != 0)
                bits -= static_cast<double>(c) * std::log2(static_cast<double>(c) / static_cast<double>(n));
    }
    return bits / 8;
}

void registerZstdHuffmanOnly()
{
    orvane_bench::registerPair(
        "zstd-huffman-only",
        [](const Bytes& in, Bytes& out) {
            // The parameters stay set on a context between calls, so they are set once, at
            // creation. This context is separate from the one in registerZstd.
            static thread_local ZSTD_CCtx* ctx = [] {
                ZSTD_CCtx* c = ZSTD_createCCtx();
                ZSTD_CCtx_setParameter(c, ZSTD_c_blockDelimiters, ZSTD_sf_explicitBlockDelimiters);
                ZSTD_CCtx_setParameter(c, ZSTD_c_literalCompressionMode, ZSTD_ps_enable);
                ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1);
                return c;
            }();
            // One literals-only sequence per block; with offset and match length
            // 0 it also closes its block.
            std::vector<ZSTD_Sequence> sequences;
            // The literal lengths must add up to the input size. For 300000 bytes they are 131072,
            // 131072 and 37856.
            for (std::size_t at = 0; at < in.size(); at += kZstdBlock)
                sequences.push_back({0, static_cast<unsigned>(std::min(kZstdBlock, in.size() - at)), 0, 0});
            out.resize(ZSTD_compressBound(in.size()));
            const std::size_t size = ZSTD_compressSequences(ctx, out.data(), out.size(), sequences.data(),
                                                            sequences.size(), in.data(), in.size());
            if (ZSTD_isError(size))
                throw std::runtime_error(std::string("zstd sequences compress failed: ") + ZSTD_getErrorName(size));
            return size;
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            static thread_local ZSTD_DCtx* ctx = ZSTD_createDCtx();
            // Read before the resize, after which out is no longer empty.
            const bool checking = out.empty();
            out.resize(ZSTD_getFrameContentSize(stored.data(), size));
            const std::size_t got = ZSTD_decompressDCtx(ctx, out.data(), out.size(), stored.data(), size);
            if (ZSTD_isError(got) || got != out.size())
                throw std::runtime_error("zstd sequences decompress failed");
            // Once, on the checking call: a size below the histograms' bound
            // would mean zstd found matches, above it by more than a bit per
            // byte (and the block headers) that the literals were not coded.
            if (checking) {
                const double bound = orderZeroBytes(out);
                // Rounds up, or one too many for an exact multiple, which only loosens the limit:
                // 262144 bytes give 3, so the stored size may exceed the bound by 32768 + 600
                // bytes.
                const double blocks = static_cast<double>(out.size() / kZstdBlock + 1);
                if (static_cast<double>(size) < bound ||
                    static_cast<double>(size) > bound + static_cast<double>(out.size()) / 8 + 200 * blocks)
                    throw std::runtime_error("zstd-huffman-only is not Huffman coding of the literals");
            }
        });
}

void registerLz4()
{
    orvane_bench::registerPair(
        "lz4",
        [](const Bytes& in, Bytes& out) {
            // An LZ4 block does not hold its decoded size, so 8 bytes in front carry it, in the
            // machine's own byte order. They count towards the stored size, and the decoder skips
            // them.
            out.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(in.size()))) + 8);
            const int size = LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                  reinterpret_cast<char*>(out.data() + 8),
                                                  static_cast<int>(in.size()), static_cast<int>(out.size() - 8));
            const std::uint64_t original = in.size();
            std::memcpy(out.data(), &original, 8);
            return static_cast<std::size_t>(size) + 8;
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            std::uint64_t original;
            std::memcpy(&original, stored.data(), 8);
            out.resize(original);
            if (LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data() + 8),
                                    reinterpret_cast<char*>(out.data()), static_cast<int>(size - 8),
                                    static_cast<int>(original)) < 0)
                throw std::runtime_error("lz4 decompress failed");
        });
}

void registerMemcpy()
{
    orvane_bench::registerPair(
        "memcpy",
        [](const Bytes& in, Bytes& out) {
            out.resize(in.size());
            std::memcpy(out.data(), in.data(), in.size());
            return in.size();
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            out.resize(size);
            std::memcpy(out.data(), stored.data(), size);
        });
}

// The value is never used for anything but to run these calls before main starts.
const bool registered = [] {
    registerMemcpy();
    registerZlib(1);
    registerZlib(6);
    registerLibdeflate(6);
    registerLz4();
    registerZstd(1);
    registerZstd(3);
    registerZstdHuffmanOnly();
    return true;
}();

} // namespace

// Defines main for the benchmark files, which only register rows; codec_timing.cpp has its own
// main and cannot be linked with this file.
BENCHMARK_MAIN();
