// Shannon-Fano block: the 4-byte little-endian length L, then one bit stream
// (each byte filled from bit 7 down, fill bits 0):
//   the tree in pre-order: a leaf is 1 and its byte value in 8 bits; an
//   internal node is 0, then for its 0 branch and then its 1 branch either
//   1 and the subtree or 0 for an absent branch;
//   then the code of each input byte, root branch first.
// The tree: byte values sorted by falling count (stable, so equal counts stay
// in ascending byte order), split again and again into a first part holding
// at least half of the weight (branch 0) and the rest (branch 1). A single
// byte value gives an internal node whose 0 branch is its leaf.
//
// Speed: the tree description is a few hundred bits and is written and read
// with the single-bit steps. The codes, which are almost all of the work, go
// a machine word at a time. The encoder shifts codes into a 64-bit
// accumulator, two bytes' codes at a time when no code is longer than 28
// bits, and stores whole bytes with one 8-byte store. The decoder builds,
// per call and on the stack, a table indexed by the next 11 bits of the
// stream: each entry holds the leaf those bits reach and how many of them
// its code takes, or the internal node reached after all 11 bits, from which
// the rare longer codes continue four bits per lookup (DeepCodeSteps.h), or
// notes that the bits lead into an absent branch. A second table, made from
// the first, holds two leaves where both codes fit in the 11 bits. A lookup walks exactly the
// branches the tree walk takes, so both give the same bytes; the tests and
// fuzzers compare them.
#include "ShannonFanoCompression.h"

#include <algorithm>

#include "internal/ByteHistogram.h"
#include "internal/DeepCodeSteps.h"
#include "internal/ByteOrder.h"
#include "internal/MsbBitStream.h"
#include "internal/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

using internal::BitReader;
using internal::BitWriter;

constexpr unsigned kTableBits = 11;

struct TableEntry {
    enum Kind : std::uint8_t { Leaf, Deeper, Absent };
    std::uint16_t target; // byte value of a leaf, or the step row of the node reached
    std::uint8_t length;  // bits taken
    Kind kind;
};

// One or two leaves reached within the table's bits; count 0 when the first
// code is not a leaf there.
struct PairEntry {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t length; // bits of both codes
    std::uint8_t count;
};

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

// A code longer than 32 bits, as up to eight 32-bit chunks, root branch first.
struct LongCode {
    std::uint32_t chunks[8];
};

// Replays the splits from the root down to table position `position`.
void longCodeOf(const std::uint64_t* counts, std::uint32_t last, std::uint32_t position,
                LongCode* code) noexcept
{
    std::fill(std::begin(code->chunks), std::end(code->chunks), 0u);
    std::uint32_t first = 0;
    std::uint32_t depth = 0;
    while (first != last) {
        std::uint64_t t, s;
        const std::uint32_t i =
            splitPoint([counts](std::uint32_t p) { return counts[p]; }, first, last, &t, &s);
        const std::uint32_t bit = position >= i ? 1 : 0;
        code->chunks[depth / 32] = code->chunks[depth / 32] << 1 | bit;
        ++depth;
        if (bit != 0)
            first = i;
        else
            last = i - 1;
    }
}

} // namespace

ShannonFanoCompression::~ShannonFanoCompression() = default;

bool ShannonFanoCompression::IsType(CompressionType type) const
{
    return type == TypeShannonFano;
}

void ShannonFanoCompression::_CheckBuffer(std::uint32_t n)
{
    internal::reserveExactly(buffer, capacity, size, n);
}

void ShannonFanoCompression::_SF_InitBitstream(sf_bitstream_t* stream, std::uint8_t* buf)
{
    stream->cursor = buf;
    stream->bit_offset = 0;
    stream->end = nullptr;
    stream->overrun = false;
}

void ShannonFanoCompression::_SF_InitBitstream(sf_bitstream_t* stream, const std::uint8_t* buf,
                                               std::uint32_t bytes)
{
    // A reading cursor never writes through its pointer.
    stream->cursor = const_cast<std::uint8_t*>(buf);
    stream->bit_offset = 0;
    stream->end = buf + bytes;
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

std::uint32_t ShannonFanoCompression::_SF_ReadBit(sf_bitstream_t* stream)
{
    if (stream->end != nullptr && stream->cursor >= stream->end) {
        stream->overrun = true;
        return 0;
    }
    const std::uint32_t bit = (std::uint32_t{*stream->cursor} >> (7 - stream->bit_offset)) & 1u;
    stream->bit_offset = (stream->bit_offset + 1) & 7;
    if (stream->bit_offset == 0)
        ++stream->cursor;
    return bit;
}

std::uint32_t ShannonFanoCompression::_SF_Read8Bits(sf_bitstream_t* stream)
{
    const std::ptrdiff_t needed = stream->bit_offset == 0 ? 1 : 2;
    if (stream->end != nullptr && stream->end - stream->cursor < needed) {
        stream->overrun = true;
        return 0;
    }
    std::uint32_t value = static_cast<std::uint32_t>(stream->cursor[0]) << stream->bit_offset;
    if (stream->bit_offset != 0)
        value |= static_cast<std::uint32_t>(stream->cursor[1]) >> (8 - stream->bit_offset);
    ++stream->cursor;
    return value & 0xFF;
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

ShannonFanoCompression::sf_treenode_struct*
ShannonFanoCompression::_SF_RecoverTree(sf_treenode_struct* nodes, sf_bitstream_t* stream,
                                        std::uint32_t* nodenum)
{
    if (*nodenum >= kPoolSize)
        return nullptr;
    sf_treenode_struct* node = &nodes[(*nodenum)++];
    node->zero_child = nullptr;
    node->one_child = nullptr;
    node->symbol = -1;
    if (_SF_ReadBit(stream) != 0) {
        node->symbol = static_cast<std::int32_t>(_SF_Read8Bits(stream));
    } else {
        if (_SF_ReadBit(stream) != 0 && (node->zero_child = _SF_RecoverTree(nodes, stream, nodenum)) == nullptr)
            return nullptr;
        if (_SF_ReadBit(stream) != 0 && (node->one_child = _SF_RecoverTree(nodes, stream, nodenum)) == nullptr)
            return nullptr;
    }
    return stream->overrun ? nullptr : node;
}

ShannonFanoCompression::sf_treenode_struct*
ShannonFanoCompression::_SF_ReadTree(sf_treenode_struct* nodes, const std::uint8_t* in, std::uint32_t in_size,
                                     std::uint64_t* tree_bits)
{
    sf_bitstream_t stream;
    _SF_InitBitstream(&stream, in, in_size);
    std::uint32_t nodenum = 0;
    sf_treenode_struct* root = _SF_RecoverTree(nodes, &stream, &nodenum);
    *tree_bits = static_cast<std::uint64_t>(stream.cursor - in) * 8 + stream.bit_offset;
    return root;
}

std::uint8_t* ShannonFanoCompression::_SF_WriteCodes(const sf_sym_t* sym, std::uint32_t last,
                                                    const std::uint8_t* in, std::uint32_t in_size,
                                                    sf_bitstream_t* stream, std::uint8_t* end)
{
    // Codes by byte value; the few longer than 32 bits are rebuilt in full.
    std::uint32_t code[256] = {};
    std::uint32_t length[256] = {};
    LongCode longCodes[256];
    std::uint64_t counts[256] = {};
    for (std::uint32_t p = 0; p <= last; ++p)
        counts[p] = sym[p].count;
    for (std::uint32_t p = 0; p <= last; ++p) {
        const auto v = static_cast<std::uint32_t>(sym[p].symbol);
        code[v] = sym[p].code;
        length[v] = sym[p].code_length;
        if (sym[p].code_length > 32)
            longCodeOf(counts, last, p, &longCodes[v]);
    }
    // While 16 bytes of room remain, codes go into a register accumulator
    // followed by one unconditional 8-byte store: two at a time when no code
    // is longer than 28 bits (so that two fit 56), otherwise one at a time.
    std::uint8_t* next = stream->cursor;
    std::uint64_t pending = stream->bit_offset == 0 ? 0 : std::uint64_t{*next} >> (8 - stream->bit_offset);
    unsigned used = stream->bit_offset; // bits of pending not yet past `next`, < 8 between codes
    std::uint32_t i = 0;
    std::uint32_t longest = 0;
    std::uint64_t packed[256]; // length << 32 | code
    for (std::uint32_t v = 0; v < 256; ++v) {
        longest = std::max(longest, length[v]);
        packed[v] = std::uint64_t{length[v]} << 32 | code[v];
    }
    if (longest <= 28) {
        for (; in_size - i >= 2 && end - next >= 16; i += 2) {
            const std::uint64_t a = packed[in[i]];
            const std::uint64_t b = packed[in[i + 1]];
            const auto lengthB = static_cast<unsigned>(b >> 32);
            const auto both = static_cast<unsigned>(a >> 32) + lengthB;
            pending = (pending << both) | (a & 0xFFFFFFFFu) << lengthB | (b & 0xFFFFFFFFu);
            used += both; // at most 7 + 56; 0 only for bytes without a code
            internal::storeBE64(next, (pending << 1) << (63 - used));
            next += used >> 3;
            used &= 7;
        }
    }
    for (; i < in_size && end - next >= 16; ++i) {
        const std::uint32_t v = in[i];
        const std::uint32_t bits = length[v];
        if (bits - 1 >= 32) [[unlikely]] // longer than 32 bits (or no code at all)
            break;
        pending = (pending << bits) | code[v];
        used += bits; // 1 to 7 + 32
        internal::storeBE64(next, pending << (64 - used));
        next += used >> 3;
        used &= 7;
    }
    // The last codes, and every code from the first one longer than 32 bits on.
    BitWriter writer(next, end, used);
    for (; i < in_size; ++i) {
        const std::uint32_t v = in[i];
        const std::uint32_t bits = length[v];
        if (bits <= 32) {
            writer.put(code[v], bits);
        } else {
            const LongCode& c = longCodes[v];
            for (std::uint32_t chunk = 0; chunk < bits / 32; ++chunk)
                writer.put(c.chunks[chunk], 32);
            if (bits % 32 != 0)
                writer.put(c.chunks[bits / 32], bits % 32);
        }
    }
    return writer.finish();
}

std::int32_t ShannonFanoCompression::SF_Compress(const std::uint8_t* in, std::uint8_t* out, std::uint32_t in_size)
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
    sf_bitstream_t stream;
    _SF_InitBitstream(&stream, out);
    _SF_MakeTree(sym, &stream, 0, 0, 0, last);

    std::uint64_t codeBits = 0;
    for (std::uint32_t p = 0; p <= last; ++p)
        codeBits += std::uint64_t{sym[p].count} * sym[p].code_length;
    const std::uint64_t treeBits = static_cast<std::uint64_t>(stream.cursor - out) * 8 + stream.bit_offset;
    const std::uint64_t payload = (treeBits + codeBits + 7) / 8;
    _SF_WriteCodes(sym, last, in, in_size, &stream, out + payload);
    // Compress reads the length back as unsigned 32 bits.
    return static_cast<std::int32_t>(payload);
}

bool ShannonFanoCompression::SF_Uncompress(const std::uint8_t* in, std::uint8_t* out, std::uint32_t in_size,
                                           std::uint32_t out_size)
{
    if (in_size == 0)
        return out_size == 0;
    sf_treenode_struct nodes[kPoolSize];
    std::uint64_t treeBits = 0;
    const sf_treenode_struct* root = _SF_ReadTree(nodes, in, in_size, &treeBits);
    if (root == nullptr)
        return false;
    if (root->symbol >= 0) { // a lone leaf: every byte is its value, no bits taken
        std::fill(out, out + out_size, static_cast<std::uint8_t>(root->symbol));
        return true;
    }

    // Codes longer than the table go on through rows of four-bit steps, made
    // for the nodes the table ends in (a chain of one-child nodes has 510
    // internal nodes at most, each with at most one row).
    using Steps = internal::DeepCodeSteps<4, kPoolSize>;
    Steps steps;
    auto branchOf = [&nodes](std::uint32_t at, std::uint32_t bit) {
        const sf_treenode_struct* child = bit != 0 ? nodes[at].one_child : nodes[at].zero_child;
        if (child == nullptr)
            return internal::TreeBranch{internal::TreeBranch::Absent, 0};
        if (child->symbol >= 0)
            return internal::TreeBranch{internal::TreeBranch::Leaf, static_cast<std::uint16_t>(child->symbol)};
        return internal::TreeBranch{internal::TreeBranch::Inner, static_cast<std::uint16_t>(child - nodes)};
    };

    TableEntry table[1u << kTableBits];
    // Fills the entries whose first `depth` bits are `prefix`, below `node`.
    auto fill = [&](auto&& self, const sf_treenode_struct* node, unsigned depth, std::uint32_t prefix) -> void {
        const std::uint32_t from = prefix << (kTableBits - depth);
        const std::uint32_t count = 1u << (kTableBits - depth);
        if (node == nullptr) {
            std::fill(table + from, table + from + count, TableEntry{0, 0, TableEntry::Absent});
        } else if (node->symbol >= 0) {
            std::fill(table + from, table + from + count,
                      TableEntry{static_cast<std::uint16_t>(node->symbol), static_cast<std::uint8_t>(depth),
                                 TableEntry::Leaf});
        } else if (depth == kTableBits) {
            const std::uint32_t row = steps.addRows(static_cast<std::uint32_t>(node - nodes), branchOf);
            table[from] = TableEntry{static_cast<std::uint16_t>(row), kTableBits, TableEntry::Deeper};
        } else {
            self(self, node->zero_child, depth + 1, prefix << 1);
            self(self, node->one_child, depth + 1, prefix << 1 | 1);
        }
    };
    fill(fill, root->zero_child, 1, 0);
    fill(fill, root->one_child, 1, 1);

    // Two codes per lookup where they fit the table's bits together, as in
    // text, where codes are mostly 3 to 6 bits long.
    PairEntry pairs[1u << kTableBits];
    for (std::uint32_t index = 0; index < (1u << kTableBits); ++index) {
        const TableEntry& e = table[index];
        PairEntry& p = pairs[index];
        p = PairEntry{0, 0, 0, 0};
        if (e.kind != TableEntry::Leaf)
            continue;
        p = PairEntry{static_cast<std::uint8_t>(e.target), 0, e.length, 1};
        const TableEntry& then = table[(index << e.length) & ((1u << kTableBits) - 1)];
        if (then.kind == TableEntry::Leaf && then.length <= kTableBits - e.length)
            p = PairEntry{static_cast<std::uint8_t>(e.target), static_cast<std::uint8_t>(then.target),
                          static_cast<std::uint8_t>(e.length + then.length), 2};
    }

    // The window holds the upcoming bits at its top; up to 46 of them are
    // taken from one load before the window is loaded again, so a lookup
    // never reaches past the 57 bits a load provides.
    const std::uint64_t streamBits = std::uint64_t{in_size} * 8;
    BitReader reader(in, in_size, treeBits);
    std::uint64_t window = reader.peek();
    unsigned taken = 0;
    for (std::uint32_t i = 0; i < out_size;) {
        if (taken > 57 - kTableBits) {
            reader.skip(taken);
            window = reader.peek();
            taken = 0;
        }
        const PairEntry p = pairs[window >> (64 - kTableBits)];
        if (p.count != 0 && out_size - i >= 2) [[likely]] {
            // A lone code leaves a placeholder in out[i + 1], which the next code overwrites.
            out[i] = p.first;
            out[i + 1] = p.second;
            i += p.count;
            window <<= p.length;
            taken += p.length;
            continue;
        }
        const TableEntry e = table[window >> (64 - kTableBits)];
        if (e.kind == TableEntry::Leaf) [[likely]] {
            out[i++] = static_cast<std::uint8_t>(e.target);
            window <<= e.length;
            taken += e.length;
            continue;
        }
        if (e.kind == TableEntry::Absent)
            return false;
        // A code longer than the table: on from the node it ends in, a step at
        // a time, from the bits left in the window and then from the stream.
        const Steps::End end = steps.walk(
            e.target, window << kTableBits, 57 - taken - kTableBits, reader.position() + taken + kTableBits,
            branchOf, [in, in_size](std::uint64_t at) { return BitReader(in, in_size, at).peek(); });
        if (end.kind == internal::TreeBranch::Absent)
            return false;
        out[i++] = end.symbol;
        const std::uint32_t length = kTableBits + end.length;
        if (taken + length <= 57) {
            window <<= length;
            taken += length;
        } else {
            reader.skip(taken + length);
            window = reader.peek();
            taken = 0;
        }
        // Past the end the window reads zeros, which may lead to the deepest
        // leaf again and again: a long code must end inside the stream.
        if (reader.position() + taken > streamBits)
            return false;
    }
    reader.skip(taken);
    return reader.withinBytes();
}

bool ShannonFanoCompression::Compress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    const std::uint64_t scaled = (std::uint64_t{110} * len + 50) / 100 + 388;
    const std::uint64_t wanted = scaled > 8192 ? scaled : 8192;
    if (!internal::fitsCapacity(wanted))
        return false;
    _CheckBuffer(static_cast<std::uint32_t>(wanted));
    internal::storeLE32(buffer, len);
    size = 4 + static_cast<std::uint32_t>(SF_Compress(data, buffer + 4, len));
    return true;
}

bool ShannonFanoCompression::Decompress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    if (len < 4)
        return false;
    const std::uint32_t L = internal::loadLE32(data);
    if (L == 0) {
        size = 0;
        return false;
    }
    const std::uint8_t* payload = data + 4;
    const std::uint32_t payloadSize = len - 4;
    if (payloadSize == 0)
        return false;
    {
        // Refused before the result buffer is touched: a tree that does not
        // read, or too few bits left for one per byte.
        sf_treenode_struct nodes[kPoolSize];
        std::uint64_t treeBits = 0;
        const sf_treenode_struct* root = _SF_ReadTree(nodes, payload, payloadSize, &treeBits);
        if (root == nullptr)
            return false;
        if (root->symbol < 0 && std::uint64_t{payloadSize} * 8 - treeBits < L)
            return false;
    }
    _CheckBuffer(L);
    if (!SF_Uncompress(payload, buffer, payloadSize, L)) {
        size = 0;
        return false;
    }
    size = L;
    return true;
}

} // namespace Orvane::Data::Compression
