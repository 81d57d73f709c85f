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
// through the prefix-code engine (internal/PrefixCode.h): whole codes into a
// 64-bit accumulator, and up to four codes per table lookup on the way back,
// with the same bits as the single-bit steps (absent branches included); the
// tests and fuzzers compare them with the bit-at-a-time reference.
//
// The stored form in caller memory (internal/BlockCodec.h, at the end of
// this file) runs on the same steps as the class.
#include <orvane/compression/ShannonFanoCompression.h>

#include <algorithm>
#include <cstring>

#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "common/PrefixCode.h"
#include "common/ResultBuffer.h"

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
                                     std::uint64_t* tree_bits, std::uint32_t* node_count)
{
    sf_bitstream_t stream;
    _SF_InitBitstream(&stream, in, in_size);
    std::uint32_t nodenum = 0;
    sf_treenode_struct* root = _SF_RecoverTree(nodes, &stream, &nodenum);
    *tree_bits = static_cast<std::uint64_t>(stream.cursor - in) * 8 + stream.bit_offset;
    if (node_count != nullptr)
        *node_count = nodenum;
    return root;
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
    if (root->symbol >= 0) {
        _SF_DecodeLoneLeaf(root, out, out_size);
        return true;
    }
    return _SF_DecodeCodes(nodes, root, in, in_size, treeBits, out, out_size);
}

void ShannonFanoCompression::_SF_DecodeLoneLeaf(const sf_treenode_struct* leaf, std::uint8_t* out,
                                                std::uint32_t out_size)
{
    std::fill(out, out + out_size, static_cast<std::uint8_t>(leaf->symbol));
}

bool ShannonFanoCompression::_SF_DecodeCodes(const sf_treenode_struct* nodes, const sf_treenode_struct* root,
                                             const std::uint8_t* in, std::uint32_t in_size, std::uint64_t tree_bits,
                                             std::uint8_t* out, std::uint32_t out_size, std::uint64_t* end_bit)
{
    // The pool's nodes by position; a null branch is an absent one.
    internal::PrefixCodeDecoder tables;
    tables.build(static_cast<std::uint32_t>(root - nodes), out_size, [nodes](std::uint32_t at, std::uint32_t bit) {
        const sf_treenode_struct* child = bit != 0 ? nodes[at].one_child : nodes[at].zero_child;
        if (child == nullptr)
            return internal::TreeBranch{internal::TreeBranch::Absent, 0};
        if (child->symbol >= 0)
            return internal::TreeBranch{internal::TreeBranch::Leaf, static_cast<std::uint16_t>(child->symbol)};
        return internal::TreeBranch{internal::TreeBranch::Inner, static_cast<std::uint16_t>(child - nodes)};
    });
    const auto decoded = tables.decode(in, in_size, tree_bits, out, out_size);
    if (end_bit != nullptr)
        *end_bit = decoded.endPosition;
    return decoded.produced == out_size;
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

// ------------------------------------------------------------ the stored form

namespace {

// Compress reserves max((110 len + 50) / 100 + 388, 8192) bytes in a 32-bit
// capacity: the longest input it takes, and so the longest here.
constexpr std::uint64_t kMaxInput = internal::longestReservedInput(388);

// Working memory besides the symbol table, the tree buffer and the node pool,
// all on the stack: the code tables of the encoder (its byte counts apart,
// countingStack), the decoding tables' build stacks and the engine's later
// lanes of the decoder.
constexpr std::uint64_t kEncodeStack = 11 * 1024;
constexpr std::uint64_t kDecodeStack = 8 * 1024 + internal::PrefixCodeDecoder::kLaneStack;

// The largest payload of n bytes over k <= min(n, 256) values, as a count of
// what the encoder's trees can be: 12k bits of tree at most, and each range
// splits into two smaller ones, so no code is longer than max(1, k - 1).
std::uint64_t mostPayload(std::uint64_t n) noexcept
{
    const std::uint64_t k = std::min<std::uint64_t>(n, 256);
    return (12 * k + n * std::max<std::uint64_t>(1, k == 0 ? 0 : k - 1) + 7) / 8;
}

} // namespace

struct ShannonFanoBlockSteps {
    using Node = ShannonFanoCompression::sf_treenode_struct;

    // The class's reservation, which Compress writes into: the tree takes at
    // most 3069 bits and the codes average at most 8.52 bits a byte. Below
    // 8192 bytes the count of mostPayload is the smaller one.
    static std::uint64_t bound(std::uint64_t n) noexcept
    {
        const std::uint64_t reserved = std::max<std::uint64_t>((110 * n + 50) / 100 + 388, 8192);
        return std::min(reserved, 4 + mostPayload(n));
    }

    // From the length prefix: L = 0 is the empty input's block of 4 bytes
    // and nothing more; otherwise the payload holds a tree of 12 bits or
    // more and a bit per byte at least, and no more than mostPayload(L).
    static orvane_result decodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                                     std::uint64_t* size) noexcept
    {
        if (n < 4)
            return ORVANE_ERROR_TRUNCATED;
        const std::uint32_t L = internal::loadLE32(src);
        const std::uint64_t payload = n - 4;
        if (L == 0 && payload != 0)
            return ORVANE_ERROR_CORRUPT;
        if (L != 0 && payload < (12 + std::uint64_t{L} + 7) / 8)
            return ORVANE_ERROR_TRUNCATED;
        if (payload > mostPayload(L))
            return ORVANE_ERROR_CORRUPT;
        if (L > limit)
            return ORVANE_ERROR_OVER_LIMIT;
        *size = L;
        return ORVANE_OK;
    }

    static orvane_result compress(const std::uint8_t* src, std::size_t n, int, std::uint8_t* dst,
                                  std::size_t capacity, std::size_t* written) noexcept
    {
        if (capacity < 4)
            return ORVANE_ERROR_DST_TOO_SMALL;
        const std::uint64_t payload =
            ShannonFanoCompression::_SF_Encode(src, static_cast<std::uint32_t>(n), dst + 4, capacity - 4);
        if (payload == ShannonFanoCompression::kDoesNotFit)
            return ORVANE_ERROR_DST_TOO_SMALL;
        internal::storeLE32(dst, static_cast<std::uint32_t>(n));
        *written = static_cast<std::size_t>(4 + payload);
        return ORVANE_OK;
    }

    // The tree as the encoder writes it: an internal root, one leaf per byte
    // value, and an absent branch only where a single value leaves one, the
    // root's 1 branch beside the leaf on its 0 branch. The decoder takes any
    // tree, but these are the only ones any encoder of the format writes.
    static bool encoderTree(const Node* nodes, std::uint32_t count, const Node* root) noexcept
    {
        if (root->symbol >= 0)
            return false;
        std::uint32_t seen[8] = {};
        std::uint32_t leaves = 0, absent = 0;
        for (std::uint32_t p = 0; p < count; ++p) {
            const Node& node = nodes[p];
            if (node.symbol < 0) {
                absent += (node.zero_child == nullptr ? 1u : 0u) + (node.one_child == nullptr ? 1u : 0u);
                continue;
            }
            const auto v = static_cast<std::uint32_t>(node.symbol);
            if ((seen[v >> 5] >> (v & 31) & 1u) != 0)
                return false;
            seen[v >> 5] |= 1u << (v & 31);
            ++leaves;
        }
        if (leaves == 1)
            return absent == 1 && root->one_child == nullptr && root->zero_child != nullptr &&
                   root->zero_child->symbol >= 0;
        return absent == 0;
    }

    // The tree as above, then the codes, and the payload ends with the byte
    // that holds the last code bit, the fill bits behind it 0.
    static orvane_result decompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                    std::size_t capacity, std::size_t* written) noexcept
    {
        std::uint64_t size = 0;
        const orvane_result checked = decodedSize(src, n, capacity, &size);
        if (checked != ORVANE_OK)
            return checked == ORVANE_ERROR_OVER_LIMIT ? ORVANE_ERROR_DST_TOO_SMALL : checked;
        if (size == 0) {
            *written = 0;
            return ORVANE_OK;
        }
        const auto L = static_cast<std::uint32_t>(size);
        const std::uint8_t* payload = src + 4;
        const auto payloadSize = static_cast<std::uint32_t>(n - 4);
        Node nodes[ShannonFanoCompression::kPoolSize];
        std::uint64_t treeBits = 0;
        std::uint32_t count = 0;
        const Node* root = ShannonFanoCompression::_SF_ReadTree(nodes, payload, payloadSize, &treeBits, &count);
        if (root == nullptr || !encoderTree(nodes, count, root))
            return ORVANE_ERROR_CORRUPT;
        std::uint64_t end = 0;
        if (!ShannonFanoCompression::_SF_DecodeCodes(nodes, root, payload, payloadSize, treeBits, dst, L, &end) ||
            payloadSize != (end + 7) / 8 || !internal::zeroFrom(payload, payloadSize, end))
            return ORVANE_ERROR_CORRUPT;
        *written = L;
        return ORVANE_OK;
    }

    static std::uint64_t compressMemory(std::uint64_t n, int) noexcept
    {
        return sizeof(ShannonFanoCompression::sf_sym_t) * 256 + ShannonFanoCompression::kMaxTreeBytes + kEncodeStack +
               internal::countingStack(n);
    }

    static std::uint64_t decompressMemory(std::uint64_t) noexcept
    {
        return sizeof(Node) * ShannonFanoCompression::kPoolSize + sizeof(internal::PrefixCodeDecoder) + kDecodeStack;
    }
};

} // namespace Orvane::Data::Compression

namespace Orvane::Data::Compression::internal {

// maxInput: what Compress takes, 3,904,515,370 bytes (its reservation must
// fit 32 bits); bound: the smaller of that reservation and
// 4 + ceil((12 k + n max(1, k - 1)) / 8) for k = min(n, 256).
const BlockCodec kShannonFanoCompressionCodec = {
    ORVANE_CODEC_SHANNON_FANO,
    "shannon-fano",
    0,
    0,
    0,
    kMaxInput,
    ShannonFanoBlockSteps::bound,
    ShannonFanoBlockSteps::decodedSize,
    ShannonFanoBlockSteps::compress,
    ShannonFanoBlockSteps::decompress,
    ShannonFanoBlockSteps::compressMemory,
    ShannonFanoBlockSteps::decompressMemory,
    nullptr, // checked by decoding
};

} // namespace Orvane::Data::Compression::internal
