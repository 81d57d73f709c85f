// The Shannon-Fano stored form in caller memory (common/BlockCodec.h): the
// block exactly as the class writes it, on the class's own steps, and the
// codec's row of the table (kShannonFanoCompressionCodec).
//
// Strict decoding
// - the tree as the encoder writes it (encoderTree), then the codes;
// - the payload ends with the byte that holds the last code bit, its fill
//   bits 0.
#include <orvane/compression/ShannonFanoCompression.h>

#include <algorithm>
#include <cstdint>

#include "common/BlockCodec.h"
#include "common/ByteHistogram.h"
#include "common/ByteOrder.h"
#include "common/PrefixCode.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

// The class's friend for the stored form: its steps are private and keep no
// state, and the stored form's functions, which have no object, call them
// through here as the class does.
struct ShannonFanoBlockSteps {
    using Node = ShannonFanoCompression::sf_treenode_struct;
    using Symbol = ShannonFanoCompression::sf_sym_t;
    static constexpr std::uint32_t kPoolSize = ShannonFanoCompression::kPoolSize;
    static constexpr std::uint32_t kMaxTreeBytes = ShannonFanoCompression::kMaxTreeBytes;
    static constexpr std::uint64_t kDoesNotFit = ShannonFanoCompression::kDoesNotFit;

    static std::uint64_t encode(const std::uint8_t* in, std::uint32_t in_size, std::uint8_t* out,
                                std::uint64_t capacity)
    {
        return ShannonFanoCompression::_SF_Encode(in, in_size, out, capacity);
    }
    static Node* readTree(Node* nodes, const std::uint8_t* in, std::uint32_t in_size, std::uint64_t* tree_bits,
                          std::uint32_t* node_count)
    {
        return ShannonFanoCompression::_SF_ReadTree(nodes, in, in_size, tree_bits, node_count);
    }
    static bool decodeCodes(const Node* nodes, const Node* root, const std::uint8_t* in, std::uint32_t in_size,
                            std::uint64_t tree_bits, std::uint8_t* out, std::uint32_t out_size, std::uint64_t* end_bit)
    {
        return ShannonFanoCompression::_SF_DecodeCodes(nodes, root, in, in_size, tree_bits, out, out_size, end_bit);
    }
};

} // namespace Orvane::Data::Compression

namespace Orvane::Data::Compression::internal {

namespace {

using Steps = ShannonFanoBlockSteps;
using Node = Steps::Node;

// Compress reserves max((110 len + 50) / 100 + 388, 8192) bytes in a 32-bit
// capacity: the longest input it takes, and so the longest here.
constexpr std::uint64_t kMaxInput = longestReservedInput(388);

// Working memory besides the symbol table, the tree buffer and the node pool,
// all on the stack: the code tables of the encoder (its byte counts apart,
// countingStack), the decoding tables' build stacks and the engine's later
// lanes of the decoder.
constexpr std::uint64_t kEncodeStack = 11 * 1024;
constexpr std::uint64_t kDecodeStack = 8 * 1024 + PrefixCodeDecoder::kLaneStack;

// The largest payload of n bytes over k <= min(n, 256) values, as a count of
// what the encoder's trees can be: 12k bits of tree at most, and each range
// splits into two smaller ones, so no code is longer than max(1, k - 1).
std::uint64_t mostPayload(std::uint64_t n) noexcept
{
    const std::uint64_t k = std::min<std::uint64_t>(n, 256);
    return (12 * k + n * std::max<std::uint64_t>(1, k == 0 ? 0 : k - 1) + 7) / 8;
}

// The class's reservation, which Compress writes into: the tree takes at
// most 3069 bits and the codes average at most 8.52 bits a byte. Below
// 8192 bytes the count of mostPayload is the smaller one.
std::uint64_t shannonFanoBound(std::uint64_t n) noexcept
{
    const std::uint64_t reserved = std::max<std::uint64_t>((110 * n + 50) / 100 + 388, 8192);
    return std::min(reserved, 4 + mostPayload(n));
}

// From the length prefix: L = 0 is the empty input's block of 4 bytes
// and nothing more; otherwise the payload holds a tree of 12 bits or
// more and a bit per byte at least, and no more than mostPayload(L).
orvane_result shannonFanoDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                                    std::uint64_t* size) noexcept
{
    if (n < 4)
        return ORVANE_ERROR_TRUNCATED;
    const std::uint32_t L = loadLE32(src);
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

orvane_result shannonFanoCompress(const std::uint8_t* src, std::size_t n, int, std::uint8_t* dst,
                                  std::size_t capacity, std::size_t* written) noexcept
{
    if (capacity < 4)
        return ORVANE_ERROR_DST_TOO_SMALL;
    const std::uint64_t payload = Steps::encode(src, static_cast<std::uint32_t>(n), dst + 4, capacity - 4);
    if (payload == Steps::kDoesNotFit)
        return ORVANE_ERROR_DST_TOO_SMALL;
    storeLE32(dst, static_cast<std::uint32_t>(n));
    *written = static_cast<std::size_t>(4 + payload);
    return ORVANE_OK;
}

// The tree as the encoder writes it: an internal root, one leaf per byte
// value, and an absent branch only where a single value leaves one, the
// root's 1 branch beside the leaf on its 0 branch. The decoder takes any
// tree, but these are the only ones any encoder of the format writes.
bool encoderTree(const Node* nodes, std::uint32_t count, const Node* root) noexcept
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
orvane_result shannonFanoDecompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                    std::size_t capacity, std::size_t* written) noexcept
{
    std::uint64_t size = 0;
    const orvane_result checked = shannonFanoDecodedSize(src, n, capacity, &size);
    if (checked != ORVANE_OK)
        return checked == ORVANE_ERROR_OVER_LIMIT ? ORVANE_ERROR_DST_TOO_SMALL : checked;
    if (size == 0) {
        *written = 0;
        return ORVANE_OK;
    }
    const auto L = static_cast<std::uint32_t>(size);
    const std::uint8_t* payload = src + 4;
    const auto payloadSize = static_cast<std::uint32_t>(n - 4);
    Node nodes[Steps::kPoolSize];
    std::uint64_t treeBits = 0;
    std::uint32_t count = 0;
    const Node* root = Steps::readTree(nodes, payload, payloadSize, &treeBits, &count);
    if (root == nullptr || !encoderTree(nodes, count, root))
        return ORVANE_ERROR_CORRUPT;
    std::uint64_t end = 0;
    if (!Steps::decodeCodes(nodes, root, payload, payloadSize, treeBits, dst, L, &end) ||
        payloadSize != (end + 7) / 8 || !zeroFrom(payload, payloadSize, end))
        return ORVANE_ERROR_CORRUPT;
    *written = L;
    return ORVANE_OK;
}

std::uint64_t shannonFanoCompressMemory(std::uint64_t n, int) noexcept
{
    return sizeof(Steps::Symbol) * 256 + Steps::kMaxTreeBytes + kEncodeStack + countingStack(n);
}

std::uint64_t shannonFanoDecompressMemory(std::uint64_t) noexcept
{
    return sizeof(Node) * Steps::kPoolSize + sizeof(PrefixCodeDecoder) + kDecodeStack;
}
} // namespace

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
    shannonFanoBound,
    shannonFanoDecodedSize,
    shannonFanoCompress,
    shannonFanoDecompress,
    shannonFanoCompressMemory,
    shannonFanoDecompressMemory,
    nullptr, // checked by decoding
};

} // namespace Orvane::Data::Compression::internal
