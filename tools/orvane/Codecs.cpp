/*
 * Maps codec ids to names, help text and codec objects, and parses a choice back to an id. One
 * constant table supplies ids and descriptions; names come from the library at each lookup, so
 * parsing and help agree.
 */
#include "Codecs.h"

#include <array>
#include <stdexcept>

#include <orvane/compression/CompressionFactory.h>

namespace orvane_tool {
namespace {

using Orvane::Data::Compression::CompressionFactory;
using Orvane::Data::Compression::CompressionType;

// What each codec is good for, in --help; the names are the library's.
constexpr std::array<CodecInfo, kCodecCount> kCodecs{{
    {ORVANE_CODEC_RLE, "long runs of equal bytes (bitmaps, sparse tables); fastest"},
    {ORVANE_CODEC_HUFFMAN, "skewed byte statistics with little repetition; self-describing HUFF stream"},
    {ORVANE_CODEC_HUFFMAN_BLOCK, "like huffman with a smaller header; good on short frames"},
    {ORVANE_CODEC_SHANNON_FANO, "like huffman-block, with Shannon-Fano codes"},
    {ORVANE_CODEC_LZ77, "general files: text, source code, documents (the default's first; slow to compress)"},
    {ORVANE_CODEC_RICE, "arrays of small 32-bit integers (counters, deltas, samples)"},
}};

} // namespace

// Views static storage, so the span stays valid for the whole run.
std::span<const CodecInfo> codecTable() { return kCodecs; }

const char* codecName(int id)
{
    const char* name = orvane_codec_name(static_cast<orvane_codec>(id));
    // Callers append the name to strings, where a null pointer would be undefined behaviour.
    return name != nullptr ? name : "unknown";
}

std::optional<int> parseCodec(std::string_view text)
{
    if (text == "auto")
        return kAutoCodec;
    // Single digits only: with six codecs "5" gives 5, while "6" and "05" go on to the name
    // search.
    if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kCodecCount)
        return text[0] - '0';
    for (const CodecInfo& codec : kCodecs)
        if (text == codecName(codec.id))
            return codec.id;
    return std::nullopt;
}

std::unique_ptr<Codec> makeCodec(int id)
{
    // Owned from here on; the caller gets a non-null codec or an exception.
    std::unique_ptr<Codec> codec(CompressionFactory::NewCompression(static_cast<CompressionType>(id)));
    if (!codec) // the factory makes every codec the table names
        throw std::invalid_argument("no codec " + std::to_string(id));
    return codec;
}

std::string codecHelp()
{
    std::string text = "Codecs (-m NAME or NUMBER):\n";
    for (const CodecInfo& codec : kCodecs) {
        std::string line = "  " + std::to_string(codec.id) + "  " + codecName(codec.id);
        // The prefix takes 5 characters, so a 3-letter name gains 14 spaces; one over 17 would be
        // cut.
        line.resize(22, ' ');
        text += line + codec.goodFor + '\n';
    }
    return text;
}

} // namespace orvane_tool
