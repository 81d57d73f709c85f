// Rice rows: the codec, the bit-at-a-time reference coder it must beat, and
// the stored form in caller memory beside it (rice-stored: orvane_compress
// into a bound-sized buffer, the strict orvane_decompress into a buffer of
// the decoded size, as a host that knows its sizes calls them).
#include "BenchSupport.h"

#include <stdexcept>

#include "orvane/orvane.h"
#include "support/RiceReference.h"

namespace {

using Orvane::Data::Compression::RiceCompression;
using Peer = Orvane::Data::Compression::RiceCompressionTestPeer;

std::size_t storedCompress(const orvane_bench::Bytes& in, orvane_bench::Bytes& out)
{
    if (out.empty())
        out.resize(orvane_compress_bound(ORVANE_CODEC_RICE, in.size()));
    std::size_t stored = 0;
    if (orvane_compress(ORVANE_CODEC_RICE, 0, in.data(), in.size(), out.data(), out.size(), &stored) != ORVANE_OK)
        throw std::runtime_error("orvane_compress failed");
    return stored;
}

void storedDecompress(const orvane_bench::Bytes& stored, std::size_t size, orvane_bench::Bytes& out)
{
    if (out.empty()) {
        std::uint64_t decoded = 0;
        if (orvane_decoded_size(ORVANE_CODEC_RICE, stored.data(), size, ORVANE_NO_LIMIT, &decoded) != ORVANE_OK)
            throw std::runtime_error("orvane_decoded_size failed");
        out.resize(decoded);
    }
    std::size_t written = 0;
    if (orvane_decompress(ORVANE_CODEC_RICE, stored.data(), size, out.data(), out.size(), &written) != ORVANE_OK ||
        written != out.size())
        throw std::runtime_error("orvane_decompress failed");
}

const bool registered = [] {
    orvane_bench::registerCodec("rice", [] { return std::make_unique<RiceCompression>(); }, {"int32", "random"});
    orvane_bench::registerPair("rice-stored", storedCompress, storedDecompress, {"int32", "random"});

    // The same payload, one bit per call; the payload alone (no block around it).
    auto coder = std::make_shared<RiceCompression>();
    orvane_bench::registerPair(
        "rice-bitwise",
        [coder](const orvane_bench::Bytes& in, orvane_bench::Bytes& out) {
            out.resize(in.size() + 1);
            return static_cast<std::size_t>(Peer::referenceCompress(
                *coder, in.data(), out.data(), static_cast<std::uint32_t>(in.size()), Peer::kSigned32));
        },
        [coder](const orvane_bench::Bytes& stored, std::size_t size, orvane_bench::Bytes& out) {
            out.resize(orvane_bench::input("int32").data.size());
            Peer::referenceUncompress(*coder, stored.data(), out.data(), static_cast<std::uint32_t>(size),
                                      static_cast<std::uint32_t>(out.size()), Peer::kSigned32);
        },
        {"int32"});
    return true;
}();

} // namespace
