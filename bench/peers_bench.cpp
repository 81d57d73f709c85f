// The reference rows: memcpy and the peer libraries on the same inputs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>

#include <libdeflate.h>
#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include "BenchSupport.h"

using orvane_bench::Bytes;

namespace {

void registerZlib(int level)
{
    orvane_bench::registerPair(
        "zlib-" + std::to_string(level),
        [level](const Bytes& in, Bytes& out) {
            uLongf size = compressBound(static_cast<uLong>(in.size()));
            out.resize(size);
            if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), level) != Z_OK)
                throw std::runtime_error("zlib compress failed");
            return std::size_t{size};
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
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
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            out.resize(libdeflate_zlib_compress_bound(c, in.size()));
            const std::size_t size = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
            libdeflate_free_compressor(c);
            return size;
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            static thread_local libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            out.resize(orvane_bench::inputs().front().data.size() * 2);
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
            static thread_local ZSTD_CCtx* ctx = ZSTD_createCCtx();
            out.resize(ZSTD_compressBound(in.size()));
            const std::size_t size = ZSTD_compressCCtx(ctx, out.data(), out.size(), in.data(), in.size(), level);
            if (ZSTD_isError(size))
                throw std::runtime_error("zstd compress failed");
            return size;
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            static thread_local ZSTD_DCtx* ctx = ZSTD_createDCtx();
            out.resize(ZSTD_getFrameContentSize(stored.data(), size));
            const std::size_t got = ZSTD_decompressDCtx(ctx, out.data(), out.size(), stored.data(), size);
            if (ZSTD_isError(got))
                throw std::runtime_error("zstd decompress failed");
        });
}

void registerLz4()
{
    orvane_bench::registerPair(
        "lz4",
        [](const Bytes& in, Bytes& out) {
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

const bool registered = [] {
    registerMemcpy();
    registerZlib(1);
    registerZlib(6);
    registerLibdeflate(6);
    registerLz4();
    registerZstd(1);
    registerZstd(3);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
