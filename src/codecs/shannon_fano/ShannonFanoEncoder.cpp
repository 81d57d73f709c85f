// The Shannon-Fano encoder: the byte counts, the tree built from them and
// written in front of the codes, and the codes of the input bytes.
//
// Where the time goes
// - The tree description is a few hundred bits, written with the
//   single-bit step _SF_WriteBits.
// - The codes, almost all of the work, go through the prefix-code engine
//   (common/PrefixCode.h): whole codes into a 64-bit accumulator, with the
//   same bits as the single-bit steps; the tests and fuzzers compare them
//   with the bit-at-a-time reference.
#include <orvane/compression/ShannonFanoCompression.h>

#include <algorithm>
#include <cstring>

#include "common/ByteHistogram.h"
#include "common/PrefixCode.h"

namespace Orvane::Data::Compression {

namespace {

// Where the range first..last splits: the first part is first..split - 1.
// Weights are summed in 64 bits, so a table's counts may add up past 2^32.
template <typename CountAt>
std::uint32_t splitPoint(CountAt countAt, std::uint32_t first, std::uint32_t last,
                         std::uint64_t* firstWeight, std::uint64_t* total) noexcept
{
    std::uint64_t s = 0;
    for (std::uint32_t i = first; i <= last; ++i)
        s += countAt(i);
    const std::uint64_t h = (s + 1) / 2;
    std::uint64_t t = 0;
    std::uint32_t i = first;
    while (t < h && i < last)
        t += countAt(i++);
    *firstWeight = t;
    *total = s;
    return i;
}

// The whole code of table position `position`, replayed from the root: the
// code field keeps only its last 32 branches. A 1 branch into an internal node
// at least halves the weight and a 0 branch the number of values, so codes
// are at most about 40 bits for an input below 2^32 bytes (48 for any table
// of 32-bit counts), inside the 64 bits here and the engine's 56.
std::uint64_t wholeCodeOf(const std::uint64_t* counts, std::uint32_t last, std::uint32_t position) noexcept
{
    std::uint64_t code = 0;
    std::uint32_t first = 0;
    while (first != last) {
        std::uint64_t t, s;
        const std::uint32_t i =
            splitPoint([counts](std::uint32_t p) { return counts[p]; }, first, last, &t, &s);
        const std::uint32_t bit = position >= i ? 1 : 0;
        code = code << 1 | bit;
        if (bit != 0)
            first = i;
        else
            last = i - 1;
    }
    return code;
}

} // namespace

void ShannonFanoCompression::_SF_InitBitstream(sf_bitstream_t* stream, std::uint8_t* buf)
{
    stream->cursor = buf;
    stream->bit_offset = 0;
    stream->end = nullptr;
    stream->overrun = false;
}

void ShannonFanoCompression::_SF_WriteBits(sf_bitstream_t* stream, std::uint32_t x, std::uint32_t bits)
{
    for (std::uint32_t b = bits; b-- > 0;) {
        const unsigned shift = 7 - stream->bit_offset;
        const std::uint32_t kept = std::uint32_t{*stream->cursor} & ~(1u << shift);
        *stream->cursor = static_cast<std::uint8_t>(kept | ((x >> b) & 1u) << shift);
        stream->bit_offset = (stream->bit_offset + 1) & 7;
        if (stream->bit_offset == 0)
            ++stream->cursor;
    }
}

void ShannonFanoCompression::_SF_Hist(const std::uint8_t* in, sf_sym_t* sym, std::uint32_t in_size)
{
    const internal::ByteCounts counts = internal::countBytes(in, in_size);
    for (std::uint32_t v = 0; v < 256; ++v)
        sym[v] = sf_sym_t{static_cast<std::int32_t>(v), counts[v], 0, 0};
    // Stable, with a strict order on the count alone: the order of equal
    // counts is the input order (ascending byte value) on every platform.
    std::stable_sort(sym, sym + 256, [](const sf_sym_t& a, const sf_sym_t& b) { return a.count > b.count; });
}

void ShannonFanoCompression::_SF_MakeTree(sf_sym_t* sym, sf_bitstream_t* stream, std::uint32_t code,
                                          std::uint32_t depth, std::uint32_t first, std::uint32_t last)
{
    if (first == last) {
        _SF_WriteBits(stream, 1, 1);
        _SF_WriteBits(stream, static_cast<std::uint32_t>(sym[first].symbol), 8);
        sym[first].code = code;
        sym[first].code_length = depth;
        return;
    }
    _SF_WriteBits(stream, 0, 1);
    std::uint64_t t, s;
    const std::uint32_t i =
        splitPoint([sym](std::uint32_t p) { return std::uint64_t{sym[p].count}; }, first, last, &t, &s);
    if (t > 0) {
        _SF_WriteBits(stream, 1, 1);
        _SF_MakeTree(sym, stream, 2 * code, depth + 1, first, i - 1);
    } else {
        _SF_WriteBits(stream, 0, 1);
    }
    if (s - t > 0) {
        _SF_WriteBits(stream, 1, 1);
        _SF_MakeTree(sym, stream, 2 * code + 1, depth + 1, i, last);
    } else {
        _SF_WriteBits(stream, 0, 1);
    }
}

std::uint8_t* ShannonFanoCompression::_SF_WriteCodes(const sf_sym_t* sym, std::uint32_t last,
                                                    const std::uint8_t* in, std::uint32_t in_size,
                                                    sf_bitstream_t* stream, std::uint8_t* end)
{
    // Codes by byte value; the few longer than 32 bits are replayed in full.
    std::uint64_t counts[256] = {};
    for (std::uint32_t p = 0; p <= last; ++p)
        counts[p] = sym[p].count;
    std::uint64_t entries[256] = {};
    std::uint32_t longest = 0;
    for (std::uint32_t p = 0; p <= last; ++p) {
        const std::uint32_t length = sym[p].code_length;
        if (length == 0) // the filler entry of a single-value input
            continue;
        const std::uint64_t code = length > 32 ? wholeCodeOf(counts, last, p) : sym[p].code;
        entries[static_cast<std::uint32_t>(sym[p].symbol)] = internal::prefixCodeEntry(code, length);
        longest = std::max(longest, length);
    }
    return internal::writePrefixCodes(stream->cursor, stream->bit_offset, end, in, in_size, entries, longest);
}

std::int32_t ShannonFanoCompression::SF_Compress(const std::uint8_t* in, std::uint8_t* out, std::uint32_t in_size)
{
    // Compress reads the length back as unsigned 32 bits.
    return static_cast<std::int32_t>(_SF_Encode(in, in_size, out, kDoesNotFit));
}

std::uint64_t ShannonFanoCompression::_SF_Encode(const std::uint8_t* in, std::uint32_t in_size, std::uint8_t* out,
                                                 std::uint64_t capacity)
{
    if (in_size == 0)
        return 0;
    sf_sym_t sym[256];
    _SF_Hist(in, sym, in_size);
    std::uint32_t last = 255;
    while (last > 0 && sym[last].count == 0)
        --last;
    if (last == 0)
        last = 1;
    std::uint8_t tree[kMaxTreeBytes] = {};
    sf_bitstream_t stream;
    _SF_InitBitstream(&stream, tree);
    _SF_MakeTree(sym, &stream, 0, 0, 0, last);

    std::uint64_t codeBits = 0;
    for (std::uint32_t p = 0; p <= last; ++p)
        codeBits += std::uint64_t{sym[p].count} * sym[p].code_length;
    const auto treeWhole = static_cast<std::size_t>(stream.cursor - tree);
    const std::uint64_t treeBits = std::uint64_t{treeWhole} * 8 + stream.bit_offset;
    const std::uint64_t payload = (treeBits + codeBits + 7) / 8;
    if (payload > capacity)
        return kDoesNotFit;
    // The tree's last byte goes along with its bits; the codes overwrite the rest of it.
    std::memcpy(out, tree, treeWhole + (stream.bit_offset != 0 ? 1 : 0));
    stream.cursor = out + treeWhole;
    _SF_WriteCodes(sym, last, in, in_size, &stream, out + payload);
    return payload;
}

} // namespace Orvane::Data::Compression
