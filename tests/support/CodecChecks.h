// Checks the codecs' tests make the same way: the result as bytes, and a
// stored vector that must be written and read back exactly.
#ifndef ORVANE_TESTS_SUPPORT_CODEC_CHECKS_H
#define ORVANE_TESTS_SUPPORT_CODEC_CHECKS_H

#include <gtest/gtest.h>

#include <cstdint>

#include "TestData.h"
#include <orvane/compression/Compression.h>

namespace orvane_test {

// The codec's current result, copied out of its buffer.
inline Bytes result(const Orvane::Data::Compression::Compression& codec)
{
    return Bytes(codec.GetResult(), codec.GetResult() + codec.GetSize());
}

inline std::uint32_t len32(const Bytes& bytes) { return static_cast<std::uint32_t>(bytes.size()); }

// For the codecs of length-prefixed blocks: `encoder` stores `input` as
// exactly `stored`, and `decoder` reads `stored` back to `input`. The block of
// an empty input decodes to size 0 with false (its length says "nothing").
// Call it under a SCOPED_TRACE naming the vector.
inline void expectBlockExactly(Orvane::Data::Compression::Compression& encoder,
                                Orvane::Data::Compression::Compression& decoder, const Bytes& input,
                                const Bytes& stored)
{
    ASSERT_TRUE(encoder.Compress(input.data(), len32(input)));
    EXPECT_EQ(toHex(result(encoder)), toHex(stored));

    const bool decoded = decoder.Decompress(stored.data(), len32(stored));
    EXPECT_EQ(decoded, !input.empty());
    EXPECT_EQ(decoder.GetSize(), input.size());
    if (decoded) {
        EXPECT_EQ(toHex(result(decoder)), toHex(input));
    }
}

} // namespace orvane_test

#endif
