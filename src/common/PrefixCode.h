// Prefix codes over bytes, written and read most significant bit first: the
// machinery the Huffman stream (type 1), the Huffman block (type 2) and the
// Shannon-Fano block (type 3) share. Each codec keeps its own tree, its own
// stream layout and its own bit-at-a-time steps; it hands this engine either
// a code (per byte value: code word and length) or a tree (per internal node:
// its two branches), and nothing of its own types.
//
// What a code must be
//   - A prefix code, written root branch first into bit streams that fill
//     each byte from bit 7 down.
//   - Writing: every code word at most kMaxWriteBits (56) bits long. Huffman
//     codes of an input below 2^32 bytes are at most 45 bits (a code d bits
//     long needs a total count of Fibonacci(d + 2)); a Shannon-Fano code at
//     most about 40 (each 1 branch into an internal node halves the weight,
//     each 0 branch halves the number of values).
//   - Reading: a tree of at most kMaxNodes node numbers, internal nodes
//     below kMaxNodes, of any depth; a branch may be absent (Shannon-Fano
//     accepts that), and a code that leads there, or that does not end
//     inside the stream's bytes, ends the decoding.
//
// Writing
//   - Each code is an entry: the word at the top of 64 bits, its length in
//     the low 6 bits.
//   - Codes are ORed into a 64-bit accumulator behind the bits still pending
//     (fewer than 8), and whole bytes go out with one 8-byte store; the
//     store's surplus bytes are 0 and are written again by the next one.
//   - As many codes share a store as always fit 56 bits (four to eight, by
//     the longest code); past 14 bits a group of four is tested and, when it
//     does not fit, stored a code at a time.
//   - The last bytes go one by one, so nothing is written at or past the end
//     the caller gives.
//
// Reading: three layers of tables
//   1. A first-code table indexed by the next B bits (B = 12, or the depth of
//      the tree's deepest branch when that is smaller), filled by walking the
//      tree's first B levels: each entry is the leaf those bits reach and the
//      length of its code, an absent branch met on the way, or, when the bits
//      end at an internal node, that node's step row (layer 3).
//   2. The multi-code table, made from the first: each entry holds as many
//      whole codes (up to four) as the B bits determine: their total length
//      and their count as two bytes, and beside them, in a table of its own,
//      their symbols in one 32-bit word stored with one 4-byte store. A
//      following code is taken only when the first-code entry of
//      the bits behind the earlier codes (filled up with 0 bits) is a leaf no
//      longer than the bits that are really known, so it is the code those
//      known bits begin with, whatever follows them.
//   3. For codes longer than B bits, rows of five-bit steps from the internal
//      node the table ends in (DeepCodeSteps.h), so that even a caterpillar
//      255 levels deep costs one lookup per five bits.
//   Every entry is what the walk one branch per bit reaches from the same
//   bits, so the tables give exactly the bytes of the bitwise decoders, and
//   they stop where those do: at an absent branch, and before the first code
//   that ends past the last byte.
//
// The decoding loop
//   - A 64-bit window whose top bits are the next ones to read. Each round
//     refills it without a branch (the word at the next byte is loaded a
//     round ahead, so the load does not wait on the codes just taken), then
//     takes four table entries, each shifting the window by its length.
//   - A special entry (length and count 0) moves nothing, so the entries
//     after it meet it again and only the round's last one is tested: then a
//     code that ends within one step of its row (five bits past the table) is
//     taken there and then, a longer one goes to the step rows, an absent
//     branch ends the decoding.
//   - Near the end of the bytes or of the output a code at a time is taken
//     from a window read without going past the bytes (zeros beyond them).
//
// Lanes (decodeLanes)
//   - Each lookup waits on the one before (its bits start where that one's
//     codes end), so one such loop is bound by the latency of a load and two
//     shifts per entry, whatever the processor's width.
//   - Long streams therefore run up to three of them at once: each later lane
//     starts further on, at a guessed bit, and is taken up where the lane
//     before it, a code at a time, meets one of its round starts.
//   - A prefix code falls back into step within a few codes of wherever it is
//     started; a stretch where it does not (codes of one length, started off
//     their boundaries) is decoded again by the single lane, so the bytes
//     never depend on the guess.
//   - The lanes are rounds of the same loop over the same tables, so
//     everything above holds for each. With three, the loop's shifts, adds
//     and tests, not its chains, are what bound it: hence the entry's two
//     bytes loaded apart rather than one word unpacked, and lanes that count
//     their rounds ahead.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_PREFIX_CODE_H
#define ORVANE_DATA_INTERNAL_PREFIX_CODE_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ByteOrder.h"
#include "DeepCodeSteps.h"
#include "MsbBitStream.h"

namespace Orvane::Data::Compression::internal {

// ------------------------------------------------------------------ writing

constexpr std::uint32_t kMaxWriteBits = 56;

// A code as writePrefixCodes takes it: word (its low `length` bits) at the
// top, length (1 to kMaxWriteBits) below.
constexpr std::uint64_t prefixCodeEntry(std::uint64_t word, std::uint32_t length) noexcept
{
    return word << (64 - length) | length;
}

namespace prefix_code_detail {

// The code words at the top of 64 bits and their lengths, apart: a code then
// costs a shift and an OR, its length an add.
struct SplitCodes {
    std::uint64_t word[256];
    std::uint8_t length[256];
};

// Groups of G codes between two 8-byte stores, from `i` while 36 bytes of room
// remain. Unless `Checked`, G codes never take more than 56 bits together;
// a checked group of four that does goes out a code at a time.
template <unsigned G, bool Checked>
inline void writeGroups(std::uint8_t*& o, std::uint64_t& acc, unsigned& bits, std::uint32_t& i, std::uint8_t* end,
                        const std::uint8_t* data, std::uint32_t len, const SplitCodes& codes) noexcept
{
    const auto flush = [&] {
        storeBE64(o, acc);
        o += bits >> 3;
        acc <<= bits & ~7u;
        bits &= 7;
    };
    const auto add = [&](std::uint8_t v) {
        acc |= codes.word[v] >> bits;
        bits += codes.length[v];
    };
    // At most 56 bits per store, or four stores of their own: at most 28
    // bytes forward, and 8 written from there.
    while (end - o >= 36 && len - i >= G) {
        const std::uint8_t* in = data + i;
        i += G;
        if constexpr (Checked) {
            if (unsigned{codes.length[in[0]]} + codes.length[in[1]] + codes.length[in[2]] + codes.length[in[3]] > 56) {
                for (unsigned k = 0; k < G; ++k) {
                    add(in[k]);
                    flush();
                }
                continue;
            }
        }
        for (unsigned k = 0; k < G; ++k)
            add(in[k]);
        flush();
    }
}

} // namespace prefix_code_detail

// Writes the codes of the len bytes at data from `o`, whose top `usedBits`
// bits (0 to 7) already hold the stream's earlier bits; the rest of that byte
// is overwritten. `end` is one past the last byte the codes reach (the caller
// knows their total length); nothing at or past it is written. `longest` is
// the longest code's length. The last byte's fill bits are 0. Returns one past
// the last byte written.
inline std::uint8_t* writePrefixCodes(std::uint8_t* o, unsigned usedBits, std::uint8_t* end,
                                      const std::uint8_t* data, std::uint32_t len,
                                      const std::uint64_t* entries, std::uint32_t longest) noexcept
{
    using namespace prefix_code_detail;
    SplitCodes codes;
    for (unsigned v = 0; v < 256; ++v) {
        codes.word[v] = entries[v] & ~std::uint64_t{63};
        codes.length[v] = static_cast<std::uint8_t>(entries[v] & 63);
    }
    std::uint64_t acc = usedBits != 0 ? std::uint64_t{*o} >> (8 - usedBits) << (64 - usedBits) : 0;
    unsigned bits = usedBits;
    std::uint32_t i = 0;
    // As many codes per store as always fit 56 bits: text's codes are rarely
    // longer than 11 bits, five to a store.
    if (longest <= 7)
        writeGroups<8, false>(o, acc, bits, i, end, data, len, codes);
    else if (longest <= 9)
        writeGroups<6, false>(o, acc, bits, i, end, data, len, codes);
    else if (longest <= 11)
        writeGroups<5, false>(o, acc, bits, i, end, data, len, codes);
    else if (longest <= 14)
        writeGroups<4, false>(o, acc, bits, i, end, data, len, codes);
    else
        writeGroups<4, true>(o, acc, bits, i, end, data, len, codes);
    for (; i < len; ++i) {
        acc |= codes.word[data[i]] >> bits;
        bits += codes.length[data[i]];
        while (bits >= 8) {
            *o++ = static_cast<std::uint8_t>(acc >> 56);
            acc <<= 8;
            bits -= 8;
        }
    }
    if (bits != 0)
        *o++ = static_cast<std::uint8_t>(acc >> 56);
    return o;
}

// ------------------------------------------------------------------ reading

class PrefixCodeDecoder {
public:
    // The stack a decode call takes beside the object: the later lanes'
    // output, decoded ahead before it is copied into place.
    static constexpr std::uint64_t kLaneStack = 2 * 16384;

    // Node numbers a tree may use (256 leaves and 255 internal nodes, or a
    // chain of 510 internal nodes with one branch each).
    static constexpr std::uint32_t kMaxNodes = 511;
    static constexpr unsigned kTableBits = 12;

    struct Result {
        std::uint32_t produced;   // codes decoded
        std::uint64_t endPosition; // the bit after the last of them
    };

    // Takes the tree below internal node `root`; branchOf(node, bit) gives
    // node's branch for the bit as a TreeBranch. Every node number, and every
    // internal node reached, is below kMaxNodes, and no node is reached twice.
    // `codes` is about how many codes will be decoded: a table of fewer bits
    // than the 12 pays when there are few of them and the tree is shallow.
    template <typename BranchOf>
    void build(std::uint32_t root, std::uint32_t codes, BranchOf&& branchOf) noexcept;

    // Decodes up to `count` codes from bit `position` of the `size` bytes at
    // `stream` into out, which has room for `count` bytes. Stops early before
    // a code that leads into an absent branch or ends past the last byte.
    Result decode(const std::uint8_t* stream, std::uint32_t size, std::uint64_t position, std::uint8_t* out,
                  std::uint32_t count) const noexcept;

private:
    // A branch as stored here: the kind in bits 14-15, the target below.
    static constexpr std::uint16_t pack(TreeBranch b) noexcept
    {
        return static_cast<std::uint16_t>(static_cast<unsigned>(b.kind) << 14 | (b.target & 0x3FF));
    }
    static constexpr TreeBranch unpack(std::uint16_t v) noexcept
    {
        return TreeBranch{static_cast<TreeBranch::Kind>(v >> 14), static_cast<std::uint16_t>(v & 0x3FF)};
    }
    auto branches() const noexcept
    {
        return [this](std::uint32_t node, std::uint32_t bit) { return unpack(branch_[node][bit]); };
    }

    // First-code entry: the kind in bits 14-15; a leaf's symbol in bits 0-7
    // and its length in bits 8-11; an absent branch's depth in bits 8-11; a
    // longer code's step row in bits 0-9.
    static constexpr std::uint16_t kFirstLeaf = 0;
    static constexpr std::uint16_t kFirstDeep = 1u << 14;
    static constexpr std::uint16_t kFirstAbsent = 2u << 14;

    // Multi-code entry: the bits its codes take and their count, two bytes
    // loaded apart, so that taking an entry costs loads rather than the
    // shifts and masks of a packed word (the loop is bound by its ALU work as
    // much as by its chain of lookups). A special entry (a longer code or an
    // absent branch) is {0, 0}: it moves nothing, so every later lookup of
    // the round meets it again and only the round's last count is tested;
    // what it stands for is in first_. Its symbols beside it, in stream order
    // (one plain 4-byte store on the little-endian hosts ByteOrder.h admits),
    // are 0 for a special entry.
    struct Entry {
        std::uint8_t bits;
        std::uint8_t count;
    };
    static constexpr unsigned kMaxCodesPerEntry = 4;
    static constexpr unsigned kStepBits = 5;

    // A place in the stream of the word-at-a-time loop (see decode).
    struct Lane {
        const std::uint8_t* p; // the byte where the bit after the window's valid ones starts
        std::uint64_t window;  // the next bits at the top; below the valid ones 0 or the stream's own
        std::uint32_t valid;   // 0 to 63
        std::uint8_t* out;     // where the next code's byte goes
        std::uint16_t special; // the first-code entry of the code that stopped the lane
        std::uint64_t position(const std::uint8_t* stream) const noexcept
        {
            return static_cast<std::uint64_t>(p - stream) * 8 - valid;
        }
    };
    // A lane at bit `pos`; the 16 bytes from byte pos / 8 on are in the stream.
    static Lane startLane(const std::uint8_t* stream, std::uint64_t pos, std::uint8_t* out) noexcept;
    // One refill and up to four entries, and a code that ends one step past
    // the table; the 8 bytes at lane.p are in the stream and 16 bytes of room
    // are at lane.out. False when a special entry stops the lane. FullTable:
    // the table has kTableBits bits (a shift by a constant).
    template <bool FullTable>
    [[gnu::always_inline]] bool round(Lane& lane) const noexcept;
    // One code from the lane's window when the first table holds it whole
    // (false otherwise, the lane still at that code); the 8 bytes at lane.p
    // are in the stream.
    bool single(Lane& lane) const noexcept;
    // One code at `pos` from a window that reads nothing past the bytes;
    // false at an absent branch or a code that ends past the bytes.
    bool decodeOne(const std::uint8_t* stream, std::uint32_t size, std::uint64_t& pos, std::uint8_t* out,
                   std::uint32_t& o) const noexcept;
    // Codes of the stretches ahead decoded by two more lanes (or one, when
    // there is no room for two) alongside the first; false when there was no
    // room for a second lane or the first lane stopped at once.
    bool decodeLanes(const std::uint8_t* stream, std::uint32_t size, std::uint64_t& pos, std::uint8_t* out,
                     std::uint32_t& o, std::uint32_t count) const noexcept;

    static constexpr std::uint32_t kScratch = kLaneStack / 2; // each later lane's bytes
    static constexpr std::uint32_t kLaneCodes = kScratch - 1024; // each lane's share, about
    static constexpr std::uint32_t kRecords = 64;              // a later lane's round starts kept

    // A later lane's round start as the lane held it: its bit position is
    // worked out only when the lane before looks for it.
    struct Start {
        const std::uint8_t* p;
        const std::uint8_t* out;
        std::uint32_t valid;
        std::uint64_t position(const std::uint8_t* stream) const noexcept
        {
            return static_cast<std::uint64_t>(p - stream) * 8 - valid;
        }
    };
    // A lane of decodeLanes with its bounds: it takes rounds while p is at
    // most pStop and out at most outStop.
    struct Run {
        Lane lane;
        const std::uint8_t* pStop;
        const std::uint8_t* outStop;
        bool runs;    // may take another round
        bool stopped; // a special entry stopped it
        // The rounds it can take, each starting inside its bounds (a round
        // moves p by at most 7 bytes and out by at most 16).
        std::ptrdiff_t roundsLeft() const noexcept
        {
            if (lane.p > pStop || lane.out > outStop)
                return 0;
            return std::min((pStop - lane.p) / 7, (outStop - lane.out) / 16) + 1;
        }
    };
    // One round of r; false, with r stopped, where a special entry stops it.
    [[gnu::always_inline]] bool roundOf(Run& r) const noexcept;
    // One round of r, keeping its start first when `starts` has room.
    [[gnu::always_inline]] void roundKept(Run& r, Start* starts, std::uint32_t& kept) const noexcept;
    // Rounds of the lanes still running, by turns, in blocks counted ahead
    // until one of them ends.
    [[gnu::always_inline]] void runBlocks(Run& x) const noexcept;
    [[gnu::always_inline]] void runBlocks(Run& x, Run& y) const noexcept;
    [[gnu::always_inline]] void runBlocks(Run& x, Run& y, Run& z) const noexcept;
    enum class Join { Met, Missed, Broken };
    // From x, a code at a time written at out + o, to the first of y's round
    // starts it meets; y's codes from there are copied behind, and x goes on
    // from y's end. Missed: x met none of them (pos and o are where x
    // stands); Broken: the stream ended or broke first.
    Join join(const std::uint8_t* stream, std::uint32_t size, std::uint64_t& pos, std::uint8_t* out,
              std::uint32_t& o, std::uint32_t count, Lane& x, const Start* starts, std::uint32_t kept,
              const Lane& y) const noexcept;

    // The round's tables first: their addresses are the object's plus the index.
    Entry entries_[1u << kTableBits];
    std::uint32_t symbols_[1u << kTableBits];
    std::uint16_t first_[1u << kTableBits];
    std::uint16_t branch_[kMaxNodes][2];
    unsigned tableBits_ = 0;
    DeepCodeSteps<kStepBits, kMaxNodes> deep_;
};

template <typename BranchOf>
void PrefixCodeDecoder::build(std::uint32_t root, std::uint32_t codes, BranchOf&& branchOf) noexcept
{
    // The tree's branches, and the depth of its deepest branch that is not
    // an internal node: the table needs no more bits than that.
    std::uint32_t deepest = 1;
    {
        struct Pending {
            std::uint16_t node, depth;
        };
        Pending stack[kMaxNodes];
        std::uint32_t top = 0;
        stack[top++] = {static_cast<std::uint16_t>(root), 0};
        while (top > 0) {
            const Pending p = stack[--top];
            for (std::uint32_t bit = 0; bit < 2; ++bit) {
                const TreeBranch b = branchOf(p.node, bit);
                branch_[p.node][bit] = pack(b);
                if (b.kind == TreeBranch::Inner)
                    stack[top++] = {b.target, static_cast<std::uint16_t>(p.depth + 1)};
                else
                    deepest = std::max<std::uint32_t>(deepest, p.depth + 1u);
            }
        }
    }
    // Beyond the deepest branch the entries only gain codes per lookup, which
    // repays the larger table's making once there are many codes to read.
    const unsigned bits = codes >= (1u << kTableBits)
                              ? kTableBits
                              : static_cast<unsigned>(std::min<std::uint32_t>(kTableBits, deepest));
    tableBits_ = bits;
    deep_.clear();
    const auto branchOfStored = branches();

    // Layer 1: the first B levels, depth first.
    {
        struct Pending {
            std::uint32_t node, code, depth;
        };
        Pending stack[2 * kTableBits + 2];
        std::uint32_t top = 0;
        stack[top++] = {root, 0, 0};
        while (top > 0) {
            const Pending p = stack[--top];
            for (std::uint32_t bit = 0; bit < 2; ++bit) {
                const TreeBranch b = unpack(branch_[p.node][bit]);
                const std::uint32_t code = p.code * 2 + bit;
                const std::uint32_t d = p.depth + 1;
                if (b.kind == TreeBranch::Inner && d < bits) {
                    stack[top++] = {b.target, code, d};
                    continue;
                }
                std::uint16_t entry;
                if (b.kind == TreeBranch::Leaf)
                    entry = static_cast<std::uint16_t>(kFirstLeaf | d << 8 | (b.target & 0xFF));
                else if (b.kind == TreeBranch::Absent)
                    entry = static_cast<std::uint16_t>(kFirstAbsent | d << 8);
                else
                    entry = static_cast<std::uint16_t>(kFirstDeep | deep_.addRows(b.target, branchOfStored));
                const std::uint32_t from = code << (bits - d);
                std::fill(first_ + from, first_ + from + (1u << (bits - d)), entry);
            }
        }
    }

    // Layer 2: as many whole codes per entry as its bits determine.
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::uint32_t prefix = 0; prefix <= mask; ++prefix) {
        const std::uint32_t f = first_[prefix];
        if ((f & 0xC000) != kFirstLeaf) {
            entries_[prefix] = Entry{0, 0};
            symbols_[prefix] = 0;
            continue;
        }
        std::uint32_t taken = (f >> 8) & 0xF;
        std::uint32_t symbols = f & 0xFF;
        std::uint32_t n = 1;
        while (n < kMaxCodesPerEntry && taken < bits) {
            const std::uint32_t next = first_[(prefix << taken) & mask];
            const std::uint32_t length = (next >> 8) & 0xF;
            if ((next & 0xC000) != kFirstLeaf || taken + length > bits)
                break;
            symbols |= (next & 0xFFu) << (8 * n);
            taken += length;
            ++n;
        }
        entries_[prefix] = Entry{static_cast<std::uint8_t>(taken), static_cast<std::uint8_t>(n)};
        symbols_[prefix] = symbols;
    }
}

inline PrefixCodeDecoder::Lane PrefixCodeDecoder::startLane(const std::uint8_t* stream, std::uint64_t pos,
                                                              std::uint8_t* out) noexcept
{
    const std::uint8_t* p = stream + (pos >> 3);
    // The first refill ORs the same bits in again.
    return Lane{p + 7, loadBE64(p) << (pos & 7), static_cast<std::uint32_t>(56 - (pos & 7)), out, 0};
}

template <bool FullTable>
inline bool PrefixCodeDecoder::round(Lane& lane) const noexcept
{
    const unsigned bits = FullTable ? kTableBits : tableBits_;
    lane.window |= loadBE64(lane.p) >> lane.valid;
    lane.p += (63u - lane.valid) >> 3;
    lane.valid |= 56;
    std::uint32_t count = 0;
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<std::uint32_t>(lane.window >> (64 - bits));
        const Entry e = entries_[i];
        std::memcpy(lane.out, &symbols_[i], 4);
        lane.out += e.count;
        lane.window <<= e.bits;
        lane.valid -= e.bits;
        count = e.count;
    }
    if (count != 0) [[likely]]
        return true;
    // A code just past the table ends within one step of its row, in the
    // bits still in the window (20 or more).
    const std::uint16_t f = first_[lane.window >> (64 - bits)];
    if ((f & 0xC000) == kFirstDeep) {
        const auto step =
            deep_.step(f & 0x3FFu, static_cast<std::uint32_t>((lane.window << bits) >> (64 - kStepBits)));
        if (step.kind == TreeBranch::Leaf) {
            *lane.out++ = step.symbol;
            lane.window <<= bits + step.length;
            lane.valid -= bits + step.length;
            return true;
        }
    }
    lane.special = f;
    return false;
}

inline bool PrefixCodeDecoder::single(Lane& lane) const noexcept
{
    lane.window |= loadBE64(lane.p) >> lane.valid;
    lane.p += (63u - lane.valid) >> 3;
    lane.valid |= 56;
    const std::uint16_t f = first_[lane.window >> (64 - tableBits_)];
    if ((f & 0xC000) != kFirstLeaf)
        return false;
    *lane.out++ = static_cast<std::uint8_t>(f);
    const unsigned length = (f >> 8) & 0xFu;
    lane.window <<= length;
    lane.valid -= length;
    return true;
}

inline bool PrefixCodeDecoder::decodeOne(const std::uint8_t* stream, std::uint32_t size, std::uint64_t& pos,
                                         std::uint8_t* out, std::uint32_t& o) const noexcept
{
    const unsigned bits = tableBits_;
    const auto peekAt = [stream, size](std::uint64_t at) { return BitReader(stream, size, at).peek(); };
    const std::uint64_t window = peekAt(pos);
    const std::uint32_t f = first_[window >> (64 - bits)];
    std::uint64_t length;
    std::uint8_t symbol;
    if ((f & 0xC000) == kFirstLeaf) {
        length = (f >> 8) & 0xF;
        symbol = static_cast<std::uint8_t>(f);
    } else if ((f & 0xC000) == kFirstDeep) {
        const auto end = deep_.walk(f & 0x3FF, window << bits, 57 - bits, pos + bits, branches(), peekAt);
        if (end.kind != TreeBranch::Leaf)
            return false;
        length = bits + end.length;
        symbol = end.symbol;
    } else {
        return false;
    }
    if (pos + length > std::uint64_t{size} * 8)
        return false;
    out[o++] = symbol;
    pos += length;
    return true;
}

inline bool PrefixCodeDecoder::roundOf(Run& r) const noexcept
{
    if (round<true>(r.lane))
        return true;
    r.runs = false;
    r.stopped = true;
    return false;
}

inline void PrefixCodeDecoder::roundKept(Run& r, Start* starts, std::uint32_t& kept) const noexcept
{
    if (!r.runs)
        return;
    if (starts != nullptr && kept < kRecords)
        starts[kept++] = {r.lane.p, r.lane.out, r.lane.valid};
    r.runs = roundOf(r) && r.roundsLeft() != 0;
}

inline void PrefixCodeDecoder::runBlocks(Run& x) const noexcept
{
    for (std::ptrdiff_t n = x.roundsLeft(); n > 0; --n)
        if (!roundOf(x))
            return;
    x.runs = x.roundsLeft() != 0;
}

inline void PrefixCodeDecoder::runBlocks(Run& x, Run& y) const noexcept
{
    for (std::ptrdiff_t n = std::min(x.roundsLeft(), y.roundsLeft()); n > 0; --n)
        if (!roundOf(x) || !roundOf(y))
            break;
    x.runs = x.runs && x.roundsLeft() != 0;
    y.runs = y.runs && y.roundsLeft() != 0;
}

inline void PrefixCodeDecoder::runBlocks(Run& x, Run& y, Run& z) const noexcept
{
    for (std::ptrdiff_t n = std::min({x.roundsLeft(), y.roundsLeft(), z.roundsLeft()}); n > 0; --n)
        if (!roundOf(x) || !roundOf(y) || !roundOf(z))
            break;
    x.runs = x.runs && x.roundsLeft() != 0;
    y.runs = y.runs && y.roundsLeft() != 0;
    z.runs = z.runs && z.roundsLeft() != 0;
}

inline PrefixCodeDecoder::Join PrefixCodeDecoder::join(const std::uint8_t* stream, std::uint32_t size,
                                                       std::uint64_t& pos, std::uint8_t* out, std::uint32_t& o,
                                                       std::uint32_t count, Lane& x, const Start* starts,
                                                       std::uint32_t kept, const Lane& y) const noexcept
{
    const std::uint8_t* const lastRefill = stream + size - 8;
    bool inLane = true; // x is at pos; otherwise decodeOne goes on from pos alone
    std::uint32_t k = 0;
    for (;;) {
        if (inLane) {
            pos = x.position(stream);
            o = static_cast<std::uint32_t>(x.out - out);
        }
        while (k < kept && starts[k].position(stream) < pos)
            ++k;
        if (k == kept)
            return Join::Missed;
        if (starts[k].position(stream) == pos)
            break;
        if (o == count)
            return Join::Broken;
        if (inLane && x.p <= lastRefill && single(x))
            continue;
        if (!decodeOne(stream, size, pos, out, o))
            return Join::Broken;
        inLane = (pos >> 3) + 16 <= size;
        if (inLane)
            x = startLane(stream, pos, out + o);
    }
    const auto n = static_cast<std::uint32_t>(y.out - starts[k].out);
    if (n > count - o)
        return Join::Missed;
    std::memcpy(out + o, starts[k].out, n);
    o += n;
    x = y;
    x.out = out + o;
    pos = x.position(stream);
    return Join::Met;
}

// Up to three lanes: the first (A) goes on from pos, the second (B) starts
// at a bit further on, where about kLaneCodes codes of average length would
// end, as if a code began there, and the third (C) as far again; B and C
// decode into scratch buffers of their own. The rounds of the lanes
// alternate, so that the processor works on their chains of lookups at
// once. A prefix code falls back into step after a few codes from wherever
// it is started, so when A, a code at a time from just before B's start,
// reaches a bit where B began a round, every code B took from there on is
// the stream's own: they are copied behind A's, and B, taken up the same way
// by C, goes on as A did. When a lane meets none of the round starts the
// next one kept, the next one's codes are dropped and the single lane
// decodes that stretch itself.
inline bool PrefixCodeDecoder::decodeLanes(const std::uint8_t* stream, std::uint32_t size, std::uint64_t& pos,
                                           std::uint8_t* out, std::uint32_t& o, std::uint32_t count) const noexcept
{
    const std::uint64_t totalBits = std::uint64_t{size} * 8;
    const std::uint64_t gap = (totalBits - pos) * kLaneCodes / (count - o);
    const std::uint64_t bStart = pos + gap;
    const std::uint64_t cStart = bStart + gap;
    // Each later lane needs room for its codes, and bytes enough past its
    // start for its first rounds and the wait of the lane before it.
    if (tableBits_ != kTableBits || count - o < 2 * kScratch + 16 || gap < 1024 ||
        (bStart >> 3) + 2 * (gap >> 3) + 64 > size)
        return false;
    const bool three = count - o >= 3 * kScratch + 16 && (cStart >> 3) + 2 * (gap >> 3) + 64 <= size;

    std::uint8_t scratch[2][kScratch];
    Start starts[2][kRecords];
    std::uint32_t kept[2] = {0, 0};
    const std::uint8_t* const lastRefill = stream + size - 8;
    // A lane's window refills stop 9 bytes short of the next one's start: it
    // then stands 24 to about 135 bits before it.
    Run a{startLane(stream, pos, out + o), stream + (bStart >> 3) - 9, out + count - 16, true, false};
    Run b{startLane(stream, bStart, scratch[0]), three ? stream + (cStart >> 3) - 9 : lastRefill,
          scratch[0] + kScratch - 16, true, false};
    Run c{three ? startLane(stream, cStart, scratch[1]) : Lane{}, lastRefill, scratch[1] + kScratch - 16, three,
          false};
    // The first rounds keep the later lanes' starts; the rest run in blocks.
    for (std::uint32_t r = 0; r < kRecords && (a.runs || b.runs || c.runs) && !a.stopped; ++r) {
        roundKept(a, nullptr, kept[0]);
        roundKept(b, starts[0], kept[0]);
        roundKept(c, starts[1], kept[1]);
    }
    // A special entry of A's (a longer code) is the single lane's to take;
    // the later lanes' codes are dropped.
    while (!a.stopped && a.runs && b.runs && c.runs)
        runBlocks(a, b, c);
    while (!a.stopped && a.runs && b.runs)
        runBlocks(a, b);
    while (!a.stopped && a.runs && c.runs)
        runBlocks(a, c);
    while (!a.stopped && a.runs)
        runBlocks(a);
    const std::uint32_t from = o;
    pos = a.lane.position(stream);
    o = static_cast<std::uint32_t>(a.lane.out - out);
    if (a.stopped)
        return o != from;
    while (b.runs && c.runs)
        runBlocks(b, c);
    while (b.runs)
        runBlocks(b);
    while (c.runs)
        runBlocks(c);

    Lane x = a.lane;
    const Join ab = join(stream, size, pos, out, o, count, x, starts[0], kept[0], b.lane);
    if (ab != Join::Met)
        return ab == Join::Missed;
    // C follows on only from where B ran into its stop.
    if (!three || b.stopped || b.lane.p <= b.pStop)
        return true;
    return join(stream, size, pos, out, o, count, x, starts[1], kept[1], c.lane) != Join::Broken;
}

inline PrefixCodeDecoder::Result PrefixCodeDecoder::decode(const std::uint8_t* stream, std::uint32_t size,
                                                           std::uint64_t position, std::uint8_t* out,
                                                           std::uint32_t count) const noexcept
{
    const std::uint64_t totalBits = std::uint64_t{size} * 8;
    const unsigned bits = tableBits_;
    const auto peekAt = [stream, size](std::uint64_t at) { return BitReader(stream, size, at).peek(); };
    std::uint64_t pos = position;
    std::uint32_t o = 0;
    std::uint32_t pairFrom = 0; // after a pair that could not be made, a lane's share of codes alone

    // A round takes at most 4 x 12 bits (the window holds 56 or more after a
    // refill) and writes at most 16 bytes (four stores of 4 from o + 12 on).
    while (count - o >= 16 && (pos >> 3) + 16 <= size) {
        if (o >= pairFrom && count - o >= 2 * kScratch + 16) {
            if (decodeLanes(stream, size, pos, out, o, count))
                continue;
            pairFrom = o + kLaneCodes;
            if (count - o < 16 || (pos >> 3) + 16 > size)
                break;
        }
        const std::uint8_t* const lastRefill = stream + size - 8;
        // Alone while a pair cannot be made, and 16 bytes short of the end.
        std::uint8_t* const alone =
            out + (count - o < 2 * kScratch + 16 ? count - 16 : std::min(count - 16, pairFrom));
        Lane a = startLane(stream, pos, out + o);
        bool special = false;
        do {
            if (!round<false>(a)) {
                special = true;
                break;
            }
        } while (a.p <= lastRefill && a.out < alone);
        pos = a.position(stream);
        o = static_cast<std::uint32_t>(a.out - out);
        if (!special)
            continue;
        if ((a.special & 0xC000) != kFirstDeep)
            return {o, pos};
        // A longer code: on from the table's node with the bits left in the window.
        const auto end = deep_.walk(a.special & 0x3FFu, a.window << bits,
                                    a.valid - bits, pos + bits, branches(), peekAt);
        if (end.kind != TreeBranch::Leaf || pos + bits + end.length > totalBits)
            return {o, pos};
        out[o++] = end.symbol;
        pos += bits + end.length;
    }

    // The last codes, one at a time, from windows that read nothing past the bytes.
    while (o < count && decodeOne(stream, size, pos, out, o)) {
    }
    return {o, pos};
}

} // namespace Orvane::Data::Compression::internal

#endif
