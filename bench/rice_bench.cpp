// Rice rows: the codec, the bit-at-a-time reference coder it must beat, and
// the stored form in caller memory beside it (rice-stored: orvane_compress
// into a bound-sized buffer, the strict orvane_decompress into a buffer of
// the decoded size, as a host that knows its sizes calls them).
#include "BenchSupport.h"

#include <stdexcept>

#include <orvane/orvane.h>
#include "support/RiceReference.h"

namespace {

using Orvane::Data::Compression::RiceCompression;
using Peer = Orvane::Data::Compression::RiceCompressionTestPeer;

const bool registered = [] {
    orvane_bench::registerCodec("rice", [] { return std::make_unique<RiceCompression>(); }, {"int32", "random"});
    orvane_bench::registerStored("rice-stored", ORVANE_CODEC_RICE, {"int32", "random"});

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
