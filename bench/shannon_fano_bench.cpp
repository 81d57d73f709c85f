// Shannon-Fano rows: the codec, its stored form in caller memory
// (shannon-fano-stored), and the bit-at-a-time reference coder.
#include "BenchSupport.h"

#include <stdexcept>

#include "orvane/orvane.h"
#include "support/ShannonFanoReference.h"

namespace {

// The stored form in caller memory: orvane_compress into a bound-sized
// buffer and the strict orvane_decompress into one of the decoded size, as a
// host that knows its sizes calls them.
void registerStored(const std::string& name, orvane_codec codec, const std::vector<std::string>& inputs)
{
    orvane_bench::registerPair(
        name,
        [codec](const orvane_bench::Bytes& in, orvane_bench::Bytes& out) {
            if (out.empty())
                out.resize(orvane_compress_bound(codec, in.size()));
            std::size_t stored = 0;
            if (orvane_compress(codec, 0, in.data(), in.size(), out.data(), out.size(), &stored) != ORVANE_OK)
                throw std::runtime_error("orvane_compress failed");
            return stored;
        },
        [codec](const orvane_bench::Bytes& stored, std::size_t size, orvane_bench::Bytes& out) {
            if (out.empty()) {
                std::uint64_t decoded = 0;
                if (orvane_decoded_size(codec, stored.data(), size, ORVANE_NO_LIMIT, &decoded) != ORVANE_OK)
                    throw std::runtime_error("orvane_decoded_size failed");
                out.resize(decoded);
            }
            std::size_t written = 0;
            if (orvane_decompress(codec, stored.data(), size, out.data(), out.size(), &written) != ORVANE_OK ||
                written != out.size())
                throw std::runtime_error("orvane_decompress failed");
        },
        inputs);
}

using Orvane::Data::Compression::ShannonFanoCompression;
using Peer = Orvane::Data::Compression::ShannonFanoCompressionTestPeer;

const bool registered = [] {
    orvane_bench::registerCodec("shannon-fano", [] { return std::make_unique<ShannonFanoCompression>(); },
                                {"text", "cxx-headers", "elf", "random"});
    registerStored("shannon-fano-stored", ORVANE_CODEC_SHANNON_FANO, {"text", "cxx-headers", "elf", "random"});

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
