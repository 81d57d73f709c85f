// Decoding of codes longer than a tree decoder's first table, a few bits per
// step instead of one.
//
// Why
//   The prefix-code decoder (PrefixCode.h) resolves the first bits of a code
//   with one lookup; a longer code leaves that table at an internal node and
//   goes on from there. Walking the rest of it one branch per bit costs a
//   dependent load per bit, which on a degenerate tree (a caterpillar of
//   depth 255, or a chain of one-child nodes) makes every byte cost hundreds
//   of loads.
//
// Rows
//   - Each internal node where such a walk can start a step has a row,
//     indexed by the next StepBits bits: where the walk along them ends,
//     which is a leaf (its byte value and the bits its code takes in this
//     step), an absent branch (a broken stream), or the internal node reached
//     after all StepBits bits, given by its own row.
//   - A walk then takes one load per StepBits bits and reaches the very leaf,
//     at the very bit, that the walk one bit at a time reaches.
//
// Which nodes have rows
//   - Only the nodes a walk can reach at a step boundary from the nodes the
//     first table ends in, so a tree whose codes all fit that table costs
//     nothing here.
//   - Each internal node has at most one row (the subtrees below distinct
//     table entries are disjoint, and inside one subtree a node is reached by
//     one path only), so MaxRows, the largest number of internal nodes, is
//     never exceeded.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_DEEP_CODE_STEPS_H
#define ORVANE_DATA_INTERNAL_DEEP_CODE_STEPS_H

#include <cstdint>
#include <cstring>

namespace Orvane::Data::Compression::internal {

// A branch of a decoding tree as the rows see it: an internal node (its
// index in the decoder's tree), a leaf (its byte value), or nothing.
struct TreeBranch {
    enum Kind : std::uint8_t { Inner, Leaf, Absent };
    Kind kind;
    std::uint16_t target;
};

template <unsigned StepBits, std::uint32_t MaxRows>
class DeepCodeSteps {
    static_assert(StepBits >= 1 && StepBits <= 8, "a step takes 1 to 8 bits");
    static_assert(MaxRows <= 1024, "row numbers take 10 bits");
    static_assert((MaxRows << StepBits) * 2 <= 0x8000, "row offsets take 15 bits");

public:
    // Where a walk ended: a leaf or an absent branch, and the bits it took.
    struct End {
        TreeBranch::Kind kind;
        std::uint8_t symbol;
        std::uint32_t length;
    };

    void clear() noexcept { used = 0; }

    // One step of row `row` by its next StepBits bits (`index`): a leaf, an
    // absent branch, or (kind Inner, length the row) the row the walk goes on from.
    End step(std::uint32_t row, std::uint32_t index) const noexcept
    {
        const std::uint16_t entry = rows[(row << StepBits) + index];
        if ((entry & kEnd) == 0)
            return {TreeBranch::Inner, 0, entry / kRowBytes};
        return ended(entry, 0);
    }

    // Makes the rows a walk from internal node `node` needs: its own and, over
    // and over, those of the internal nodes reached after whole steps.
    // branchOf(node, bit) returns node's branch for the bit as a TreeBranch.
    // Returns node's row, which walk() starts from.
    template <typename BranchOf>
    std::uint32_t addRows(std::uint32_t node, BranchOf&& branchOf) noexcept
    {
        struct Pending {
            std::uint16_t node, row;
        };
        Pending pending[MaxRows];
        std::uint32_t top = 0;
        const std::uint32_t first = used++;
        pending[top++] = {static_cast<std::uint16_t>(node), static_cast<std::uint16_t>(first)};
        while (top > 0) {
            const Pending p = pending[--top];
            rowNode[p.row] = p.node;
            std::uint16_t* row = rows + (std::uint32_t{p.row} << StepBits);
            // Depth first over the step's levels: a leaf or an absent branch
            // fills the patterns that share its path, an internal node after
            // the last level gets a row of its own.
            auto fill = [&](auto&& self, std::uint32_t at, unsigned depth, std::uint32_t prefix) -> void {
                for (std::uint32_t bit = 0; bit < 2; ++bit) {
                    const TreeBranch branch = branchOf(at, bit);
                    const unsigned d = depth + 1;
                    const std::uint32_t pattern = prefix << 1 | bit;
                    if (branch.kind != TreeBranch::Inner) {
                        const auto entry = static_cast<std::uint16_t>(
                            kEnd | (branch.kind == TreeBranch::Absent ? kAbsent : 0) | d << kLengthShift |
                            (branch.target & 0xFF));
                        const std::uint32_t from = pattern << (StepBits - d);
                        for (std::uint32_t i = 0; i < (1u << (StepBits - d)); ++i)
                            row[from + i] = entry;
                    } else if (d == StepBits) {
                        const std::uint32_t next = used++;
                        row[pattern] = static_cast<std::uint16_t>(next * kRowBytes);
                        pending[top++] = {branch.target, static_cast<std::uint16_t>(next)};
                    } else {
                        self(self, branch.target, d, pattern);
                    }
                }
            };
            fill(fill, p.node, 0, 0);
        }
        return first;
    }

    // Walks a code on from `row`. `window` holds the code's next bits at its
    // top, `valid` of them; they start at bit `position` of the stream, and
    // peekAt(p) returns the 57 or more bits from p on at the top of a word,
    // zeros past the end of the stream. The bits the walk takes are counted
    // from `position`; the caller checks the end against the stream's length.
    //
    // The first step goes a branch at a time through branchOf (as in
    // addRows): most long codes end a bit or two past the first table, and a
    // walk whose length the processor predicts lets it start on the next code
    // before this one's last load is in. From there on, a row per step: an
    // internal node's entry is its row's byte offset, so that each load's
    // address is that entry plus bits already at hand, and the chain of
    // loads is nothing but loads.
    // Kept out of line: inlined, it crowds the decoders' table loops.
    template <typename BranchOf, typename PeekAt>
    [[gnu::noinline]] End walk(std::uint32_t row, std::uint64_t window, unsigned valid, std::uint64_t position,
             BranchOf&& branchOf, PeekAt&& peekAt) const noexcept
    {
        const auto* const base = reinterpret_cast<const std::uint8_t*>(rows);
        std::uint32_t offset = row * kRowBytes;
        std::uint32_t taken = 0;
        if (valid >= StepBits) {
            const std::uint16_t next = load(base + offset + 2 * (window >> (64 - StepBits)));
            std::uint32_t node = rowNode[row];
            for (unsigned depth = 1; depth <= StepBits; ++depth) {
                const TreeBranch branch = branchOf(node, static_cast<std::uint32_t>(window >> 63));
                if (branch.kind != TreeBranch::Inner)
                    return {branch.kind, static_cast<std::uint8_t>(branch.target), depth};
                node = branch.target;
                window <<= 1;
            }
            offset = next;
            valid -= StepBits;
            taken = StepBits;
        }
        for (;;) {
            for (; valid >= StepBits; valid -= StepBits) {
                const std::uint16_t entry = load(base + offset + 2 * (window >> (64 - StepBits)));
                if (entry & kEnd)
                    return ended(entry, taken);
                offset = entry;
                window <<= StepBits;
                taken += StepBits;
            }
            window = peekAt(position + taken);
            valid = 57;
        }
    }

private:
    // Entry: the byte offset of an internal node's row (bit 15 clear), or,
    // with bit 15 set, a leaf (bits 0-7 its byte value) or an absent branch
    // (bit 14), bits 10-13 then the bits the step takes up to it.
    static constexpr std::uint16_t kEnd = 0x8000;
    static constexpr std::uint16_t kAbsent = 0x4000;
    static constexpr unsigned kLengthShift = 10;
    static constexpr std::uint32_t kRowBytes = 2u << StepBits;

    static End ended(std::uint16_t entry, std::uint32_t taken) noexcept
    {
        return {(entry & kAbsent) != 0 ? TreeBranch::Absent : TreeBranch::Leaf, static_cast<std::uint8_t>(entry & 0xFF),
                taken + ((entry >> kLengthShift) & 0xFu)};
    }
    static std::uint16_t load(const std::uint8_t* at) noexcept
    {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }

    std::uint16_t rows[MaxRows << StepBits];
    std::uint16_t rowNode[MaxRows]; // the internal node each row starts from
    std::uint32_t used = 0;
};

} // namespace Orvane::Data::Compression::internal

#endif
