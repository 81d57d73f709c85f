// Shannon-Fano rows: the codec, its stored form in caller memory
// (shannon-fano-stored), and the bit-at-a-time reference coder.
#include "BenchSupport.h"

#include <stdexcept>

#include <orvane/orvane.h>
#include "support/ShannonFanoReference.h"

namespace {

using Orvane::Data::Compression::ShannonFanoCompression;
using Peer = Orvane::Data::Compression::ShannonFanoCompressionTestPeer;

const bool registered = [] {
    orvane_bench::registerCodec("shannon-fano", [] { return std::make_unique<ShannonFanoCompression>(); },
                                {"text", "cxx-headers", "elf", "random"});
    orvane_bench::registerStored("shannon-fano-stored", ORVANE_CODEC_SHANNON_FANO,
                                 {"text", "cxx-headers", "elf", "random"});

    // The same payload, one bit per call; the payload alone (no block around it).
    auto coder = std::make_shared<ShannonFanoCompression>();
    orvane_bench::registerPair(
        "shannon-fano-bitwise",
        [coder](const orvane_bench::Bytes& in, orvane_bench::Bytes& out) {
            out.resize(in.size() + in.size() / 10 + 400);
            return static_cast<std::size_t>(
                Peer::referenceCompress(*coder, in.data(), out.data(), static_cast<std::uint32_t>(in.size())));
        },
        [coder](const orvane_bench::Bytes& stored, std::size_t size, orvane_bench::Bytes& out) {
            out.resize(orvane_bench::input("text").data.size());
            Peer::referenceUncompress(*coder, stored.data(), out.data(), static_cast<std::uint32_t>(size),
                                      static_cast<std::uint32_t>(out.size()));
        },
        {"text"});
    return true;
}();

} // namespace
