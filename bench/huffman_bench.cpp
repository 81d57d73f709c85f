// Huffman rows: both codecs, their stored forms in caller memory
// (huffman-stored, huffman-block-stored), and next to them the bit-at-a-time
// reference versions of the same code (same stored bytes), so the fast paths'
// gain shows in one run.
#include "BenchSupport.h"

#include <memory>
#include <stdexcept>

#include "compression/Huffman.h"
#include "compression/HuffmanCompression.h"
#include "compression/internal/HuffmanBlockCoder.h"
#include "compression/internal/HuffmanCoder.h"
#include "compression/internal/ByteOrder.h"
#include "orvane/orvane.h"
#include "support/HuffmanBlockReference.h"
#include "support/HuffmanReference.h"

using orvane_bench::Bytes;
namespace codec = Orvane::Data::Compression;

namespace {

const std::vector<std::string> kInputs = {"text", "cxx-headers", "elf", "random", "runs"};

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

void registerBitwiseHuffman()
{
    auto coder = std::make_shared<codec::HuffmanCoder>();
    orvane_bench::registerPair(
        "huffman-bitwise",
        [coder](const Bytes& in, Bytes& out) {
            const auto len = static_cast<std::uint32_t>(in.size());
            out.resize(codec::HuffmanCoder::MaxStreamLength(len));
            std::uint32_t size = 0;
            codec::HuffmanTestPeer::encodeBitwise(*coder, out.data(), &size, in.data(), len);
            return std::size_t{size};
        },
        [coder](const Bytes& stored, std::size_t size, Bytes& out) {
            out.resize(codec::internal::loadLE32(stored.data() + 8));
            std::uint32_t produced = 0;
            if (!codec::HuffmanTestPeer::decodeBitwise(*coder, out.data(), &produced, stored.data(),
                                                        static_cast<std::uint32_t>(size)))
                throw std::runtime_error("bitwise Huffman decode failed");
        },
        kInputs);
}

void registerBitwiseBlock()
{
    orvane_bench::registerPair(
        "huffman-block-bitwise",
        [](const Bytes& in, Bytes& out) {
            const auto len = static_cast<std::uint32_t>(in.size());
            out.resize(in.size() + 400);
            codec::internal::storeLE32(out.data(), len);
            codec::HuffmanBlockEncoder encoder(out.data() + 4);
            return std::size_t{codec::HuffmanCompressionTestPeer::encodeBitwise(encoder, in.data(), len) + 4u};
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            const std::uint32_t L = codec::internal::loadLE32(stored.data());
            out.resize(L);
            codec::HuffmanBlockDecoder decoder(stored.data() + 4, static_cast<std::uint32_t>(size - 4));
            if (decoder.ReadTree() < 0 || codec::HuffmanCompressionTestPeer::decodeBitwise(decoder, out.data(), L) != L)
                throw std::runtime_error("bitwise Huffman block decode failed");
        },
        kInputs);
}

const bool registered = [] {
    orvane_bench::registerCodec("huffman", [] { return std::make_unique<codec::Huffman>(); }, kInputs);
    orvane_bench::registerCodec("huffman-block", [] { return std::make_unique<codec::HuffmanCompression>(); },
                                kInputs);
    registerStored("huffman-stored", ORVANE_CODEC_HUFFMAN, kInputs);
    registerStored("huffman-block-stored", ORVANE_CODEC_HUFFMAN_BLOCK, kInputs);
    registerBitwiseHuffman();
    registerBitwiseBlock();
    return true;
}();

} // namespace
