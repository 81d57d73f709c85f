#include "StoredSize.h"

#include <cstring>

#include "Format.h"

namespace Orvane::Data::Container {
namespace {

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

std::optional<std::uint64_t> decodedLength(int codec, const std::uint8_t* stored, std::size_t length,
                                           std::uint64_t limit)
{
    switch (codec) {
    case ORVANE_CODEC_RLE:
        return rleDecodedLength(stored, length, limit);
    case ORVANE_CODEC_HUFFMAN: // "HUFF", the symbol count, then the content length
        if (length < 12)
            return std::nullopt;
        return loadLE32(stored + 8);
    case ORVANE_CODEC_HUFFMAN_BLOCK:
    case ORVANE_CODEC_SHANNON_FANO:
    case ORVANE_CODEC_LZ77:
    case ORVANE_CODEC_RICE: // the length-prefixed block
        if (length < 4)
            return std::nullopt;
        return loadLE32(stored);
    default:
        return std::nullopt;
    }
}

} // namespace Orvane::Data::Container
