// The six C functions, as a host calls them. This file is built twice: into
// the unit tests (static archive) and against the shared library itself.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include <orvane/api/orvane_data.h>
#include <orvane/compression/CompressionFactory.h>
#include "support/CodecChecks.h"
#include "support/FailingAllocator.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using orvane_test::Bytes;

// Takes codec handles through create, compress, read-out, decompress and delete, with the C++
// class as the yardstick for the bytes. A handle owns the result that GetResult points to, so the
// tests copy those bytes out before they use the handle again or delete it. Two of the tests arm a
// failing allocator or count heap bytes, which works only where the library shares the test
// program's heap, and they check that first.
TEST(CInterface, NullHandlesAreRefusedWithoutSideEffects)
{
    std::uint8_t data[10] = {};
    EXPECT_FALSE(DeleteCompression(nullptr));
    EXPECT_FALSE(Compress(nullptr, data, 10));
    EXPECT_FALSE(Decompress(nullptr, data, 10));
    EXPECT_EQ(GetSize(nullptr), 0u);
    EXPECT_EQ(GetResult(nullptr), nullptr);
    // The numbers just outside the valid range, one at either end, must give null.
    EXPECT_EQ(CreateCompression(ORVANE_TYPE_RICE + 1), nullptr);
    EXPECT_EQ(CreateCompression(-1), nullptr);
}

TEST(CInterface, GivesTheClassResultsByteForByte)
{
    const Bytes input = orvane_test::textLike(5000);
    for (std::int32_t type = TypeRLE; type <= TypeRice; ++type) {
        CompressionHandle handle = CreateCompression(type);
        ASSERT_NE(handle, nullptr) << "type " << type;
        std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(CompressionType(type)));
        // The handle serves as a pointer to the codec object, so the class's own IsType can
        // confirm which codec the C call made.
        ASSERT_TRUE(handle->IsType(CompressionType(type)));
        EXPECT_EQ(GetSize(handle), 0u);
        EXPECT_EQ(GetResult(handle), nullptr);

        ASSERT_TRUE(Compress(handle, input.data(), static_cast<std::uint32_t>(input.size())));
        ASSERT_TRUE(codec->Compress(input.data(), static_cast<std::uint32_t>(input.size())));
        ASSERT_EQ(GetSize(handle), codec->GetSize());
        // The copy keeps the input of the Decompress below apart from the handle's own result,
        // which that call replaces with the decoded bytes.
        const Bytes stored(GetResult(handle), GetResult(handle) + GetSize(handle));
        EXPECT_EQ(stored, orvane_test::result(*codec));

        ASSERT_TRUE(Decompress(handle, stored.data(), static_cast<std::uint32_t>(stored.size())));
        EXPECT_EQ(Bytes(GetResult(handle), GetResult(handle) + GetSize(handle)), input);
        EXPECT_TRUE(DeleteCompression(handle));
    }
}

// A DLL on Windows allocates through its own C++ run time, out of reach of the
// test program's replacement allocator; the same code is checked through the
// static archive there (orvane_tests), where the allocator sees everything.
#if defined(ORVANE_TEST_LIBRARY_HEAP_APART)
#define SKIP_WHERE_THE_LIBRARY_HEAP_IS_APART() GTEST_SKIP() << "the DLL's allocations are not the test's to count"
#else
// Does nothing, but still takes the semicolon at the call site. In the other branch GTEST_SKIP
// returns from the test, so the macro has to stand before anything that arms the allocator or
// counts bytes.
#define SKIP_WHERE_THE_LIBRARY_HEAP_IS_APART() (void)0
#endif

TEST(CInterface, OutOfMemoryBecomesNullOrFalse)
{
    SKIP_WHERE_THE_LIBRARY_HEAP_IS_APART();
    {
        // The argument is the number of allocations that may still succeed, so 0 refuses the
        // first. The braces end the failure before textLike needs memory.
        orvane_test::AllocationFailure fail(0);
        EXPECT_EQ(CreateCompression(TypeRLE), nullptr);
    }
    const Bytes input = orvane_test::textLike(1000);
    for (std::int32_t type = TypeRLE; type <= TypeRice; ++type) {
        CompressionHandle handle = CreateCompression(type);
        ASSERT_NE(handle, nullptr) << "type " << type;
        {
            orvane_test::AllocationFailure fail(0);
            EXPECT_FALSE(Compress(handle, input.data(), 1000)) << type;
        }
        EXPECT_EQ(GetResult(handle), nullptr) << type;
        // The object stays usable once memory is back.
        EXPECT_TRUE(Compress(handle, input.data(), 1000)) << type;
        const Bytes stored(GetResult(handle), GetResult(handle) + GetSize(handle));
        // A fresh decoder has no result buffer, so its Decompress must allocate and meets the
        // failure. The first handle already holds storage from Compress and could reuse it.
        CompressionHandle decoder = CreateCompression(type);
        ASSERT_NE(decoder, nullptr);
        {
            orvane_test::AllocationFailure fail(0);
            EXPECT_FALSE(Decompress(decoder, stored.data(), static_cast<std::uint32_t>(stored.size())))
                << type;
        }
        EXPECT_TRUE(Decompress(decoder, stored.data(), static_cast<std::uint32_t>(stored.size())));
        EXPECT_EQ(Bytes(GetResult(decoder), GetResult(decoder) + GetSize(decoder)), input);
        EXPECT_TRUE(DeleteCompression(decoder));
        EXPECT_TRUE(DeleteCompression(handle));
    }
}

TEST(CInterface, DeleteReleasesEverythingTheCodecOwns)
{
    SKIP_WHERE_THE_LIBRARY_HEAP_IS_APART();
    const Bytes input = orvane_test::randomBytes(20000);
    for (std::int32_t type = TypeRLE; type <= TypeRice; ++type) {
        // Taken anew in each pass, with the input already allocated, so the difference belongs to
        // this one handle.
        const std::int64_t before = orvane_test::bytesInUse();
        CompressionHandle handle = CreateCompression(type);
        ASSERT_NE(handle, nullptr) << "type " << type;
        EXPECT_TRUE(Compress(handle, input.data(), static_cast<std::uint32_t>(input.size())));
        // Shows that the counter sees the library's allocations; if they went uncounted, the
        // equality after the delete would hold for nothing.
        EXPECT_GT(orvane_test::bytesInUse(), before);
        EXPECT_TRUE(DeleteCompression(handle));
        EXPECT_EQ(orvane_test::bytesInUse(), before) << "type " << type;
    }
}
