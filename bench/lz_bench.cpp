// LZ77 rows: the library's encoder on every input, the stored form in caller
// memory beside it (lz-stored: orvane_compress at the default level into a
// bound-sized buffer, the strict orvane_decompress into a buffer of the
// decoded size, as a host that knows its sizes calls them), and the
// exhaustive search the encoder reproduces byte for byte on a 256 KB slice
// (it takes seconds there).
#include "BenchSupport.h"

#include <stdexcept>

#include <orvane/compression/LZCompression.h>
#include <orvane/orvane.h>
#include "support/LZExhaustive.h"

namespace {

using Orvane::Data::Compression::LZCompression;

const bool registered = [] {
    orvane_bench::registerCodec("lz", [] { return std::make_unique<LZCompression>(); });
    orvane_bench::registerStored("lz-stored", ORVANE_CODEC_LZ77);

    auto decoder = std::make_shared<LZCompression>();
    orvane_bench::registerPair(
        "lz-exhaustive",
        [](const orvane_bench::Bytes& in, orvane_bench::Bytes& out) {
            const auto n = static_cast<std::uint32_t>(in.size());
            out.resize(4 + in.size() + in.size() / 256 + 1);
            for (int i = 0; i < 4; ++i)
                out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
            return std::size_t{4} + orvane_test::lzExhaustivePayload(in.data(), n, out.data() + 4);
        },
        [decoder](const orvane_bench::Bytes& stored, std::size_t size, orvane_bench::Bytes& out) {
            if (!decoder->Decompress(stored.data(), static_cast<std::uint32_t>(size)))
                throw std::runtime_error("Decompress failed");
            if (out.empty())
                out.assign(decoder->GetResult(), decoder->GetResult() + decoder->GetSize());
        },
        {"cxx-headers-256k"});
    return true;
}();

} // namespace
