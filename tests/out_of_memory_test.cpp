// Allocation failures injected at every allocation point of object creation,
// Compress and Decompress, for every codec: class callers get std::bad_alloc,
// nothing leaks, and the object stays usable afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include <orvane/compression/CompressionFactory.h>
#include "support/CodecChecks.h"
#include "support/FailingAllocator.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

// Both sweeps below stop only when a call completes without throwing, so this cap ends the test
// when the failures never stop coming.
constexpr int kMostAllocationsPerCall = 64;

std::unique_ptr<Compression> make(std::int32_t type)
{
    return std::unique_ptr<Compression>(CompressionFactory::NewCompression(CompressionType(type)));
}

} // namespace

TEST(OutOfMemory, CreationFailsCleanlyAtEveryAllocation)
{
    for (std::int32_t type = TypeRLE; type <= TypeRice; ++type) {
        ASSERT_TRUE(make(type)) << "type " << type;
        // Each round moves the injected failure one allocation further. The first round that
        // completes has got past every allocation point, so it ends the loop after its own leak
        // check.
        for (int k = 0;; ++k) {
            ASSERT_LT(k, kMostAllocationsPerCall);
            const std::int64_t before = bytesInUse();
            // Declared outside the try block so that the object can still be deleted after the
            // injected failure has gone out of scope.
            Compression* codec = nullptr;
            bool threw = false;
            try {
                AllocationFailure fail(k);
                codec = CompressionFactory::NewCompression(CompressionType(type));
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            if (!threw) {
                ASSERT_NE(codec, nullptr);
                delete codec;
                EXPECT_EQ(bytesInUse(), before);
                break;
            }
            EXPECT_EQ(bytesInUse(), before) << "type " << type << " leaked after failure " << k;
        }
    }
}

TEST(OutOfMemory, CompressAndDecompressFailCleanlyAtEveryAllocation)
{
    const Bytes input = textLike(20000);
    for (std::int32_t type = TypeRLE; type <= TypeRice; ++type) {
        auto encoder = make(type);
        if (!encoder)
            continue;
        SCOPED_TRACE("type " + std::to_string(type));
        // This run without a failure supplies both the input for the Decompress sweep and the
        // exact bytes that a retried Compress must produce.
        ASSERT_TRUE(encoder->Compress(input.data(), static_cast<std::uint32_t>(input.size())));
        const Bytes stored = result(*encoder);

        for (const bool decompress : {false, true}) {
            for (int k = 0;; ++k) {
                ASSERT_LT(k, kMostAllocationsPerCall);
                // Taken before the codec exists, so destroying the codec must bring the count back
                // to exactly this value, including memory it kept between calls.
                const std::int64_t baseline = bytesInUse();
                auto codec = make(type);
                bool threw = false, ok = false;
                try {
                    // Armed after make(), so k counts allocations of the call under test and not
                    // those of creation.
                    AllocationFailure fail(k);
                    ok = decompress ? codec->Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()))
                                    : codec->Compress(input.data(), static_cast<std::uint32_t>(input.size()));
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
                if (!threw) {
                    // A call that swallowed the failure and returned false would not throw, so it
                    // ends up here and is reported.
                    EXPECT_TRUE(ok);
                    break;
                }
                // The same call succeeds once memory is back, and destroying the
                // object gives back everything (an object may keep working memory
                // between calls, but never loses track of it).
                ASSERT_TRUE(decompress ? codec->Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()))
                                       : codec->Compress(input.data(), static_cast<std::uint32_t>(input.size())));
                EXPECT_EQ(result(*codec),
                          decompress ? input : stored);
                // The count is comparable only once the object is gone, because until then it may
                // hold its result and working memory.
                codec.reset();
                EXPECT_EQ(bytesInUse(), baseline) << "leak after failure " << k;
            }
        }
    }
}
