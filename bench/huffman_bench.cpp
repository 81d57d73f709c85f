// Huffman rows: both codecs, their stored forms in caller memory
// (huffman-stored, huffman-block-stored), and next to them the bit-at-a-time
// reference versions of the same code (same stored bytes), so the fast paths'
// gain shows in one run.
#include "BenchSupport.h"

#include <memory>
#include <stdexcept>

#include <orvane/compression/Huffman.h>
#include <orvane/compression/HuffmanCompression.h>
#include "codecs/huffman_block/HuffmanBlockDecoder.h"
#include "codecs/huffman_block/HuffmanBlockEncoder.h"
#include "codecs/huffman/HuffmanCoder.h"
#include "common/ByteOrder.h"
#include <orvane/orvane.h>
#include "support/HuffmanBlockReference.h"
#include "support/HuffmanReference.h"

using orvane_bench::Bytes;
namespace codec = Orvane::Data::Compression;

namespace {

// Two of these inputs, cxx-headers and elf, exist only where their source files are found;
// registerPair walks the inputs that were built, so a name without one yields no row. This list
// must stay above registered, whose initialiser reads it.
const std::vector<std::string> kInputs = {"text", "cxx-headers", "elf", "random", "runs"};

void registerBitwiseHuffman()
{
    // Both rows capture this one coder, and the shared pointer keeps it alive as long as the
    // registered callbacks.
    auto coder = std::make_shared<codec::HuffmanCoder>();
    orvane_bench::registerPair(
        "huffman-bitwise",
        [coder](const Bytes& in, Bytes& out) {
            const auto len = static_cast<std::uint32_t>(in.size());
            // Sized for the longest stream and not trimmed afterwards, so only the returned size
            // tells where the stored bytes end. Later iterations find the size unchanged and do
            // not allocate.
            out.resize(codec::HuffmanCoder::MaxStreamLength(len));
            std::uint32_t size = 0;
            codec::HuffmanTestPeer::encodeBitwise(*coder, out.data(), &size, in.data(), len);
            return std::size_t{size};
        },
        [coder](const Bytes& stored, std::size_t size, Bytes& out) {
            // The stream carries its decoded length as a little-endian word at byte 8. The output
            // must get exactly that size, since registerPair compares whole vectors.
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
            // The encoder's count leaves out the length prefix: 1000 encoded bytes are reported as
            // 1004, and the decoding side takes the 4 off again.
            return std::size_t{codec::HuffmanCompressionTestPeer::encodeBitwise(encoder, in.data(), len) + 4u};
        },
        [](const Bytes& stored, std::size_t size, Bytes& out) {
            const std::uint32_t L = codec::internal::loadLE32(stored.data());
            out.resize(L);
            codec::HuffmanBlockDecoder decoder(stored.data() + 4, static_cast<std::uint32_t>(size - 4));
            // The tree comes first in the block, so ReadTree has to succeed before any symbol is
            // decoded.
            if (decoder.ReadTree() < 0 || codec::HuffmanCompressionTestPeer::decodeBitwise(decoder, out.data(), L) != L)
                throw std::runtime_error("bitwise Huffman block decode failed");
        },
        kInputs);
}

// Initialising this constant registers the rows during static initialisation.
const bool registered = [] {
    orvane_bench::registerCodec("huffman", [] { return std::make_unique<codec::Huffman>(); }, kInputs);
    orvane_bench::registerCodec("huffman-block", [] { return std::make_unique<codec::HuffmanCompression>(); },
                                kInputs);
    orvane_bench::registerStored("huffman-stored", ORVANE_CODEC_HUFFMAN, kInputs);
    orvane_bench::registerStored("huffman-block-stored", ORVANE_CODEC_HUFFMAN_BLOCK, kInputs);
    registerBitwiseHuffman();
    registerBitwiseBlock();
    return true;
}();

} // namespace
