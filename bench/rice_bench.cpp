// Rice rows: the codec, and the bit-at-a-time reference coder it must beat.
#include "BenchSupport.h"

#include "support/RiceReference.h"

namespace {

using Orvane::Data::Compression::RiceCompression;
using Peer = Orvane::Data::Compression::RiceCompressionTestPeer;

const bool registered = [] {
    orvane_bench::registerCodec("rice", [] { return std::make_unique<RiceCompression>(); }, {"int32", "random"});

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
