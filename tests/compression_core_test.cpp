// The codec base, the reservation rule, the factory and the C interface.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include <orvane/api/orvane_data.h>
#include <orvane/compression/CompressionFactory.h>
#include "common/ByteHistogram.h"
#include "common/ResultBuffer.h"
#include "support/FailingAllocator.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using orvane_test::Bytes;

namespace {

// Checks the rules beneath the codecs: how a result buffer is reserved, which codec the factory
// makes for a number, and that byte counts are exact. Reservation stands in for a codec, holding
// the buffer, capacity and size that reserveExactly updates, and its destructor releases the
// buffer even when a failed assertion leaves the test early. The histogram test compares
// countBytes with a one-byte-at-a-time loop.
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
    // Set by hand as a marker: a reserve that needs no growth must leave the size alone as well as
    // the buffer.
    r.size = 123;
    r.reserve(9000);
    EXPECT_EQ(r.buffer, first);
    EXPECT_EQ(r.capacity, 10000u);
    EXPECT_EQ(r.size, 123u);
    r.reserve(0);
    EXPECT_EQ(r.buffer, first);

    // One byte over the capacity forces a replacement of exactly 10001 bytes, with no rounding up.
    // The pointer is not compared, as an allocator may hand out a freed address again.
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
    // The failure costs the old 100 bytes too, so all three fields must be reset together. A
    // capacity still at 100 would let a later request for 50 pass with no buffer behind it.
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
    // The class interface lets the exception through, where CreateCompression turns it into a null
    // handle.
    EXPECT_THROW(CompressionFactory::NewCompression(TypeRLE), std::bad_alloc);
}

// The byte counts the coders choose their trees and markers from, against a
// plain count: on both sides of the size where pairs are counted instead of
// bytes, with 16-byte blocks of one pair (counted at once), runs long enough
// to carry every pair counter many times, and odd tails. A wrong count still
// round-trips, so only this catches it.
TEST(ByteHistogram, CountsEveryByteAtEverySizeAndShape)
{
    using Orvane::Data::Compression::internal::countBytes;
    const std::uint32_t edge = 64u << 10;
    // An odd length ends on a lone first value: 589825 bytes hold 294913 of a and 294912 of b.
    const auto pairRun = [](std::size_t length, std::uint8_t a, std::uint8_t b) {
        Bytes bytes(length);
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = i % 2 == 0 ? a : b;
        return bytes;
    };
    const auto blocksInNoise = [](std::size_t length) {
        Bytes bytes = orvane_test::randomBytes(length, 77);
        // The bound admits whole blocks only. For 1048585 bytes the last block starts at 1048560
        // and ends at 1048576, so the 9-byte tail stays noise.
        for (std::size_t i = 0; i + 16 <= length; i += 48) // every third block one pair, others noise
            for (std::size_t k = 0; k < 16; ++k)
                bytes[i + k] = k % 2 == 0 ? 0x00 : 0x7F;
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"random below the edge", orvane_test::randomBytes(edge - 1, 1)},
        {"random at the edge", orvane_test::randomBytes(edge, 2)},
        {"random past the edge, odd tail", orvane_test::randomBytes(edge + 15, 3)},
        {"one value", Bytes(edge * 4 + 3, 0xAB)},
        {"one pair, many carries", pairRun(edge * 9 + 1, 0x01, 0xFE)},
        {"zeros with rare values", [] {
             Bytes bytes((1u << 20) + 7, 0);
             // 4099 is 16 * 256 + 3, so the byte kept by the cast goes up by 3 at each step: 0, 3,
             // 6 and on, wrapping at 256. The 256 steps that fit write every byte value exactly
             // once.
             for (std::size_t i = 0; i < bytes.size(); i += 4099)
                 bytes[i] = static_cast<std::uint8_t>(i);
             return bytes;
         }()},
        {"blocks of one pair in noise", blocksInNoise((1u << 20) + 9)},
        {"text", orvane_test::textLike((2u << 20) + 1, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint32_t, 256> plain{};
        for (std::uint8_t b : c.bytes)
            ++plain[b];
        EXPECT_EQ(countBytes(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), plain);
    }
}
