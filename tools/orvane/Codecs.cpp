#include "Codecs.h"

#include <array>
#include <cstring>

#include "Bytes.h"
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

// The RLE stream: the marker byte, then tokens. A byte other than the marker
// stands for itself; the marker starts a run token of 2, 3 or 4 bytes.
std::optional<std::uint64_t> rleDecodedLength(const std::uint8_t* s, std::size_t n, std::uint64_t limit)
{
    if (n < 2)
        return std::nullopt;
    const std::uint8_t marker = s[0];
    std::uint64_t total = 0;
    std::size_t pos = 1;
    while (pos < n) {
        const void* next = std::memchr(s + pos, marker, n - pos);
        if (next == nullptr) {
            total += n - pos;
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - s);
        total += at - pos;
        if (at + 1 >= n)
            return std::nullopt;
        const std::uint8_t count = s[at + 1];
        if (count <= 2) {
            total += count + 1u;
            pos = at + 2;
        } else if (count < 128) {
            if (at + 2 >= n)
                return std::nullopt;
            total += count + 1u;
            pos = at + 3;
        } else {
            if (at + 3 >= n)
                return std::nullopt;
            total += (count - 128u) * 256u + s[at + 2] + 1u;
            pos = at + 4;
        }
        if (total > limit)
            return total;
    }
    return total;
}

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
    return std::unique_ptr<Codec>(CompressionFactory::NewCompression(static_cast<CompressionType>(id)));
}

bool codecAvailable(int id) { return makeCodec(id) != nullptr; }

std::optional<std::uint64_t> decodedLength(int id, const std::uint8_t* stored, std::size_t length,
                                           std::uint64_t limit)
{
    switch (id) {
    case 0:
        return rleDecodedLength(stored, length, limit);
    case 1: // "HUFF", symbol count, then the uncompressed length
        if (length < 12)
            return std::nullopt;
        return loadLE32(stored + 8);
    case 2:
    case 3:
    case 4:
    case 5: // the length-prefixed block
        if (length < 4)
            return std::nullopt;
        return loadLE32(stored);
    default:
        return std::nullopt;
    }
}

std::string codecHelp()
{
    std::string text = "Codecs (-m NAME or NUMBER):\n";
    for (const CodecInfo& codec : kCodecs) {
        std::string line = "  " + std::to_string(codec.id) + "  " + codec.name;
        line.resize(22, ' ');
        text += line + codec.goodFor;
        if (!codecAvailable(codec.id))
            text += " [not in this build]";
        text += '\n';
    }
    return text;
}

} // namespace orvane_tool
