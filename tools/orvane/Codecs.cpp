#include "Codecs.h"

#include <array>
#include <stdexcept>

#include "compression/CompressionFactory.h"

namespace orvane_tool {
namespace {

using Orvane::Data::Compression::CompressionFactory;
using Orvane::Data::Compression::CompressionType;

constexpr std::array<CodecInfo, kCodecCount> kCodecs{{
    {0, "rle", "long runs of equal bytes (bitmaps, sparse tables); fastest"},
    {1, "huffman", "skewed byte statistics with little repetition; self-describing HUFF stream"},
    {2, "huffman-block", "like huffman with a smaller header; good on short frames"},
    {3, "shannon-fano", "like huffman-block, with Shannon-Fano codes"},
    {4, "lz", "general files: text, source code, documents (default; slow to compress)"},
    {5, "rice", "arrays of small 32-bit integers (counters, deltas, samples)"},
}};

} // namespace

std::span<const CodecInfo> codecTable() { return kCodecs; }

const char* codecName(int id)
{
    return id >= 0 && id < kCodecCount ? kCodecs[static_cast<std::size_t>(id)].name : "unknown";
}

std::optional<int> parseCodec(std::string_view text)
{
    if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kCodecCount)
        return text[0] - '0';
    for (const CodecInfo& codec : kCodecs)
        if (text == codec.name)
            return codec.id;
    return std::nullopt;
}

std::unique_ptr<Codec> makeCodec(int id)
{
    std::unique_ptr<Codec> codec(CompressionFactory::NewCompression(static_cast<CompressionType>(id)));
    if (!codec) // the factory makes every codec the table names
        throw std::invalid_argument("no codec " + std::to_string(id));
    return codec;
}

std::string codecHelp()
{
    std::string text = "Codecs (-m NAME or NUMBER):\n";
    for (const CodecInfo& codec : kCodecs) {
        std::string line = "  " + std::to_string(codec.id) + "  " + codec.name;
        line.resize(22, ' ');
        text += line + codec.goodFor + '\n';
    }
    return text;
}

} // namespace orvane_tool
