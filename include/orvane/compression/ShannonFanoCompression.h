// Shannon-Fano codec (type 3): a static code over bytes whose tree travels in
// front of the codes, in a length-prefixed block.
#ifndef ORVANE_DATA_SHANNON_FANO_COMPRESSION_H
#define ORVANE_DATA_SHANNON_FANO_COMPRESSION_H

#include <cstdint>

#include "../export/orvane_export.h"
#include "Compression.h"

namespace Orvane::Data::Compression {

class ORVANE_DATA_API ShannonFanoCompression : public Compression {
public:
    ShannonFanoCompression() = default;
    ~ShannonFanoCompression() override;

    // Writes the block of len bytes; always true (a null input with len != 0 aside).
    bool Compress(const std::uint8_t* data, std::uint32_t len) override;
    // Decodes a block of len bytes. False, with buffer and size unchanged, for
    // fewer than 4 bytes, an empty payload under a non-zero length, a tree that
    // ends early or needs more than 511 nodes, and a payload without a bit for
    // every byte; false with size 0 for a length of 0 and for codes that end
    // early or lead into an absent branch. Nothing is reserved before those
    // checks, but a tree whose root is a leaf takes no bits per byte: the
    // valid 6-byte block FF FF FF FF A0 80 decodes to 4 GiB - 1 bytes. A host
    // with a decode limit checks the length at bytes 0 to 3 against it first.
    bool Decompress(const std::uint8_t* data, std::uint32_t len) override;
    bool IsType(CompressionType type) const override;

private:
    friend struct ShannonFanoCompressionTestPeer;
    // The stored form in caller memory (the library's BlockCodec), on the same steps.
    friend struct ShannonFanoBlockSteps;

    // One entry of the encoder's symbol table. code holds the last 32 branches
    // of the path (all of it when code_length <= 32, as nearly always).
    struct sf_sym_t {
        std::int32_t symbol;
        std::uint32_t count;
        std::uint32_t code;
        std::uint32_t code_length;
    };

    struct sf_treenode_struct {
        sf_treenode_struct* zero_child;
        sf_treenode_struct* one_child;
        std::int32_t symbol; // -1 for an internal node
    };

    // The bit cursor. A reading cursor also knows where its bytes end: a read
    // past end returns 0 bits and sets overrun; a writing one has end null.
    struct sf_bitstream_t {
        std::uint8_t* cursor;
        std::uint32_t bit_offset;
        const std::uint8_t* end;
        bool overrun;
    };

    static constexpr std::uint32_t kPoolSize = 511;
    // The largest tree: 256 leaves of 9 bits and 255 internal nodes of 3.
    static constexpr std::uint32_t kMaxTreeBytes = (12 * 256 - 3 + 7) / 8;
    // What _SF_Encode returns for a payload that needs more than its room.
    static constexpr std::uint64_t kDoesNotFit = UINT64_MAX;

    void _CheckBuffer(std::uint32_t n);

    // The steps keep no state: they are static, and the stored form's
    // functions, which have no object, call them as the class does.
    static std::int32_t SF_Compress(const std::uint8_t* in, std::uint8_t* out, std::uint32_t in_size);
    // The payload into out[0, capacity): its length, or kDoesNotFit with out
    // untouched. The tree goes to a buffer of kMaxTreeBytes on the stack
    // first, since the payload's length is known only once it is written.
    static std::uint64_t _SF_Encode(const std::uint8_t* in, std::uint32_t in_size, std::uint8_t* out,
                                    std::uint64_t capacity);
    // Decodes out_size bytes from a payload of in_size bytes, in the cases
    // the payload can take:
    //   - empty: nothing to read, true only when nothing is asked for;
    //   - a tree that does not read (it ends early or needs more than the
    //     pool's 511 nodes): false;
    //   - a tree whose root is a leaf (the encoder never writes one): every
    //     byte is its value and no code bit is read (_SF_DecodeLoneLeaf);
    //   - any other tree: the codes behind it (_SF_DecodeCodes), false when
    //     one leads into an absent branch or ends past the payload.
    // When false, the out_size bytes are not all written.
    static bool SF_Uncompress(const std::uint8_t* in, std::uint8_t* out, std::uint32_t in_size,
                              std::uint32_t out_size);
    static void _SF_DecodeLoneLeaf(const sf_treenode_struct* leaf, std::uint8_t* out, std::uint32_t out_size);
    // The codes behind a tree of tree_bits bits whose root is internal, by
    // the tables of the prefix-code engine. *end_bit, when given, receives
    // the bit after the last code.
    static bool _SF_DecodeCodes(const sf_treenode_struct* nodes, const sf_treenode_struct* root,
                                const std::uint8_t* in, std::uint32_t in_size, std::uint64_t tree_bits,
                                std::uint8_t* out, std::uint32_t out_size, std::uint64_t* end_bit = nullptr);

    static void _SF_Hist(const std::uint8_t* in, sf_sym_t* sym, std::uint32_t in_size);
    static void _SF_MakeTree(sf_sym_t* sym, sf_bitstream_t* stream, std::uint32_t code, std::uint32_t depth,
                             std::uint32_t first, std::uint32_t last);
    // Writes the code of each input byte after the tree, a word at a time,
    // storing nothing at or past end; returns the end of the last byte written.
    // The last byte's fill bits are 0.
    static std::uint8_t* _SF_WriteCodes(const sf_sym_t* sym, std::uint32_t last, const std::uint8_t* in,
                                        std::uint32_t in_size, sf_bitstream_t* stream, std::uint8_t* end);
    // Null when the tree needs more nodes than the pool has or its bits run out.
    static sf_treenode_struct* _SF_RecoverTree(sf_treenode_struct* nodes, sf_bitstream_t* stream,
                                               std::uint32_t* nodenum);
    static void _SF_WriteBits(sf_bitstream_t* stream, std::uint32_t x, std::uint32_t bits);
    static std::uint32_t _SF_ReadBit(sf_bitstream_t* stream);
    static std::uint32_t _SF_Read8Bits(sf_bitstream_t* stream);
    static void _SF_InitBitstream(sf_bitstream_t* stream, std::uint8_t* buf);
    static void _SF_InitBitstream(sf_bitstream_t* stream, const std::uint8_t* buf, std::uint32_t bytes);

    // Reads the tree at the start of a payload: its root, and the number of
    // bits it takes (and, when asked, of the pool's nodes it fills, from
    // position 0); null when it is malformed.
    static sf_treenode_struct* _SF_ReadTree(sf_treenode_struct* nodes, const std::uint8_t* in,
                                            std::uint32_t in_size, std::uint64_t* tree_bits,
                                            std::uint32_t* node_count = nullptr);
};

} // namespace Orvane::Data::Compression

#endif
