// The match finder of levels 7 to 9: a binary tree per 4-byte hash bucket.
//
// How it works: see the comment on BinaryTree below (each new position
// becomes its bucket's root; the walk down splits the tree and meets, for
// every length, the nearest position that matches at least that far).
//
// Why: the optimal parse prices a reference of every length at every
// position, and a reference's cost depends on its distance only through the
// distance's byte count, so it needs for each length the nearest match. A
// hash chain gives that only after walking every candidate; the tree gives
// all of them along one root-to-leaf path, at 8 bytes per window position.
//
// Included by LZLevels.cpp only: its contents keep the internal linkage they
// had there, so the parse loops see all of it.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_BINARY_TREE_H
#define ORVANE_DATA_INTERNAL_LZ_BINARY_TREE_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "LZHash.h"
#include "LZTokens.h"

namespace Orvane::Data::Compression::internal {

namespace {

// Earlier positions, each a node of a binary search tree of its 4-byte hash
// bucket, ordered by the bytes that follow it. A new position becomes the
// root: the walk down from the old root splits the tree into the nodes below
// and above it, and every node it meets is older than the one before. A node
// is on that path exactly when no newer position lies between it and p in
// the order, so for every length the nearest position matching at least that
// far is met, and matches come out longer and farther one after another.
// The walk stops after a number of nodes, past the window, or at a node that
// matches nice-length bytes, which p then replaces in the tree.
class BinaryTree {
public:
    BinaryTree(const std::uint8_t* in, std::uint32_t n, std::uint32_t windowLog)
        : in_(in), n_(n), hashBits_(hashBitsFor(n, 20)),
          roots_(std::size_t{1} << hashBits_, kNone), ringMask_((1u << std::min(ceilLog2(n), windowLog)) - 1),
          children_(2 * (std::size_t{ringMask_} + 1))
    {
    }

    struct Match {
        std::uint32_t length;
        std::uint32_t distance;
    };

    // Enters p (4 bytes or more before the end); with `matches`, stores the
    // matches of 4 bytes or more found on the way, longer and farther each,
    // and returns their count.
    std::uint32_t enter(std::uint32_t p, std::uint32_t nodes, std::uint32_t niceLength, Match* matches) noexcept
    {
        const std::uint32_t h = hash4(in_ + p, hashBits_);
        std::uint32_t node = roots_[h];
        roots_[h] = p;
        std::uint32_t* below = &children_[2 * (p & ringMask_)];
        std::uint32_t* above = below + 1;
        std::uint32_t belowLength = 0;
        std::uint32_t aboveLength = 0;
        std::uint32_t bestLength = kLZMinLength - 1;
        std::uint32_t count = 0;
        const std::uint32_t limit = std::min(niceLength, n_ - p);
        for (std::uint32_t left = nodes;; --left) {
            if (node == kNone || p - node > ringMask_ || left == 0) {
                *below = kNone;
                *above = kNone;
                return count;
            }
            std::uint32_t* links = &children_[2 * (node & ringMask_)];
            std::uint32_t length = std::min(belowLength, aboveLength);
            length += lzMatchLength(in_ + node + length, in_ + p + length, limit - length);
            if (length > bestLength) {
                bestLength = length;
                if (matches != nullptr)
                    matches[count++] = {length, p - node};
            }
            if (length >= limit) {
                *below = links[0];
                *above = links[1];
                return count;
            }
            if (in_[node + length] < in_[p + length]) {
                *below = node;
                below = &links[1];
                node = links[1];
                belowLength = length;
            } else {
                *above = node;
                above = &links[0];
                node = links[0];
                aboveLength = length;
            }
        }
    }

private:
    const std::uint8_t* in_;
    std::uint32_t n_;
    std::uint32_t hashBits_;
    std::vector<std::uint32_t> roots_;
    std::uint32_t ringMask_;
    std::vector<std::uint32_t> children_; // below, above per node
};

} // namespace

} // namespace Orvane::Data::Compression::internal

#endif
