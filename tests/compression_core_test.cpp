// The codec base, the reservation rule, the factory and the C interface.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "api/orvane_data.h"
#include "compression/CompressionFactory.h"
#include "compression/internal/ResultBuffer.h"
#include "support/FailingAllocator.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using orvane_test::Bytes;

namespace {

struct Reservation {
    std::uint8_t* buffer = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t size = 0;
    ~Reservation() { internal::releaseBuffer(buffer); }
    void reserve(std::uint32_t n) { internal::reserveExactly(buffer, capacity, size, n); }
};

} // namespace

TEST(ReservationRule, GrowsOnlyAndReplacesWithoutCopying)
{
    Reservation r;
    r.reserve(0);
    EXPECT_EQ(r.buffer, nullptr);
    EXPECT_EQ(r.capacity, 0u);

    r.reserve(10000);
    std::uint8_t* first = r.buffer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(r.capacity, 10000u);
    r.size = 123;
    r.reserve(9000);
    EXPECT_EQ(r.buffer, first);
    EXPECT_EQ(r.capacity, 10000u);
    EXPECT_EQ(r.size, 123u);
    r.reserve(0);
    EXPECT_EQ(r.buffer, first);

    r.reserve(10001);
    EXPECT_EQ(r.capacity, 10001u);
}

TEST(ReservationRule, FailedAllocationLeavesNoBufferAndStaysUsable)
{
    Reservation r;
    r.reserve(100);
    r.size = 50;
    {
        orvane_test::AllocationFailure fail(0);
        EXPECT_THROW(r.reserve(200), std::bad_alloc);
    }
    EXPECT_EQ(r.buffer, nullptr);
    EXPECT_EQ(r.capacity, 0u);
    EXPECT_EQ(r.size, 0u);
    r.reserve(200);
    EXPECT_NE(r.buffer, nullptr);
    EXPECT_EQ(r.capacity, 200u);
}

TEST(Factory, EachTypeMakesItsOwnCodecAndNothingElseDoes)
{
    for (std::int32_t type = 0; type <= 5; ++type) {
        std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(CompressionType(type)));
        ASSERT_NE(codec, nullptr) << type;
        EXPECT_EQ(codec->GetResult(), nullptr);
        EXPECT_EQ(codec->GetSize(), 0u);
        for (std::int32_t other = -1; other <= 6; ++other)
            EXPECT_EQ(codec->IsType(CompressionType(other)), other == type) << type << " vs " << other;
    }
    for (std::int32_t type : {6, -1, 255, INT32_MIN, INT32_MAX})
        EXPECT_EQ(CompressionFactory::NewCompression(CompressionType(type)), nullptr) << type;
}

TEST(Factory, OutOfMemoryReachesClassCallersAsBadAlloc)
{
    orvane_test::AllocationFailure fail(0);
    EXPECT_THROW(CompressionFactory::NewCompression(TypeRLE), std::bad_alloc);
}
