// The order of the Huffman codec's (type 1) work list: the one stable sort by
// falling count that both the encoder (the table it writes) and the tree
// building of both directions use. It sits in a header of its own so that
// each of them keeps it inline, as before the split. Internal to the library.
#ifndef ORVANE_DATA_INTERNAL_HUFFMAN_WORK_LIST_ORDER_H
#define ORVANE_DATA_INTERNAL_HUFFMAN_WORK_LIST_ORDER_H

#include <cstdint>

#include "HuffmanCoder.h"

namespace Orvane::Data::Compression {

// The stable sort by falling count that orders the work list: an insertion
// sort, which keeps records of equal count in their previous order (a moved
// record goes behind every record of its count) and costs one pass when, as
// after each merge, only the last record is out of place. Its result is fixed
// by the records alone, whatever the platform.
inline void SortByFallingCount(HuffmanNode* records, std::uint32_t count) noexcept
{
    for (std::uint32_t j = 1; j < count; ++j) {
        if (records[j].count <= records[j - 1].count)
            continue;
        const HuffmanNode moving = records[j];
        std::uint32_t k = j;
        while (k > 0 && records[k - 1].count < moving.count) {
            records[k] = records[k - 1];
            --k;
        }
        records[k] = moving;
    }
}

} // namespace Orvane::Data::Compression

#endif
