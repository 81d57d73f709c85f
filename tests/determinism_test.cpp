// Equal inputs give equal stored bytes: on fresh objects, and on an object whose
// reused buffer still holds the bytes of an earlier, larger result (so that a
// bit or byte left unwritten would show).
#include <gtest/gtest.h>

#include <memory>

#include <orvane/compression/CompressionFactory.h>
#include "support/CodecChecks.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

TEST(Determinism, SameInputSameBytesWhateverTheBufferHeld)
{
    const std::vector<Bytes> inputs = {hex("41"), bytesOf("abcabcabcabc"), textLike(777), runHeavy(5000),
                                       smallInt32Samples(333), randomBytes(1001)};
    const Bytes earlier = randomBytes(200000, 99);
    for (std::int32_t type = TypeRLE; type <= TypeRice; ++type) {
        std::unique_ptr<Compression> first(CompressionFactory::NewCompression(CompressionType(type)));
        if (!first)
            continue;
        std::unique_ptr<Compression> reused(CompressionFactory::NewCompression(CompressionType(type)));
        for (const Bytes& input : inputs) {
            std::unique_ptr<Compression> fresh(CompressionFactory::NewCompression(CompressionType(type)));
            ASSERT_TRUE(fresh->Compress(input.data(), static_cast<std::uint32_t>(input.size())));
            const Bytes expected = result(*fresh);

            ASSERT_TRUE(first->Compress(input.data(), static_cast<std::uint32_t>(input.size())));
            EXPECT_EQ(result(*first), expected);

            ASSERT_TRUE(reused->Compress(earlier.data(), static_cast<std::uint32_t>(earlier.size())));
            ASSERT_TRUE(reused->Compress(input.data(), static_cast<std::uint32_t>(input.size())));
            EXPECT_EQ(result(*reused), expected)
                << "type " << type << ", input of " << input.size() << " bytes";
        }
    }
}
