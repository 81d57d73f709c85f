// LZ77 encoder levels, one row each ("lz-1" to "lz-9"), on every input; each
// stored form is the length-prefixed block and decodes through
// LZCompression::Decompress.
#include "BenchSupport.h"

#include <stdexcept>
#include <string>

#include <orvane/compression/LZCompression.h>
#include "codecs/lz/LZLevels.h"

namespace {

using Orvane::Data::Compression::LZCompression;
namespace lz = Orvane::Data::Compression::internal;

void registerLevel(int level)
{
    // The lambda below captures this pointer by value, so the decoder outlives this function and
    // its instance is reused by every decode of this level's row.
    auto decoder = std::make_shared<LZCompression>();
    orvane_bench::registerPair(
        "lz-" + std::to_string(level),
        [level](const orvane_bench::Bytes& in, orvane_bench::Bytes& out) {
            const auto n = static_cast<std::uint32_t>(in.size());
            // Four bytes for the length prefix, then the level encoder's worst-case size.
            out.resize(4 + static_cast<std::size_t>(lz::lzLevelBound(n)));
            // The length goes out low byte first: n = 0x00012345 is stored as 45 23 01 00.
            for (int i = 0; i < 4; ++i)
                out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
            // The capacity leaves out the prefix, because the encoder starts writing at offset 4.
            const lz::LZLevelResult r = lz::lzCompressLevel(level, in.data(), n, out.data() + 4,
                                                            static_cast<std::uint32_t>(out.size() - 4));
            if (r.status != lz::LZLevelStatus::ok)
                throw std::runtime_error("lzCompressLevel failed");
            // out keeps its bound-sized length; only this return value tells how many bytes are
            // valid, prefix included.
            return std::size_t{4} + r.size;
        },
        [decoder](const orvane_bench::Bytes& stored, std::size_t size, orvane_bench::Bytes& out) {
            if (!decoder->Decompress(stored.data(), static_cast<std::uint32_t>(size)))
                throw std::runtime_error("Decompress failed");
            // A buffer that already holds data is left alone, so repeated calls with it skip this
            // copy.
            if (out.empty())
                out.assign(decoder->GetResult(), decoder->GetResult() + decoder->GetSize());
        });
}

const bool registered = [] {
    for (int level = lz::kLZLevelMin; level <= lz::kLZLevelMax; ++level)
        registerLevel(level);
    return true;
}();

} // namespace
