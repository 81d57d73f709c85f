// Every codec's encoder and decoder on input that ends right before an
// inaccessible page: valid, truncated and damaged streams. A read past the
// input faults immediately; a decoded result is checked where it must be exact.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <orvane/compression/CompressionFactory.h>
#include "support/CodecChecks.h"
#include "support/GuardedBuffer.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

std::vector<Bytes> sampleInputs()
{
    std::vector<Bytes> inputs = {{},
                                 hex("41"),
                                 hex("41 42"),
                                 hex("00 00 00"),
                                 bytesOf("abcabcabcabcabcabcabc"),
                                 repeat(0x61, 700),
                                 randomBytes(3000),
                                 textLike(5000),
                                 runHeavy(9000),
                                 smallInt32Samples(1500)};
    return inputs;
}

const std::int32_t kTypes[] = {0, 1, 2, 3, 4, 5};

std::unique_ptr<Compression> make(std::int32_t type)
{
    return std::unique_ptr<Compression>(CompressionFactory::NewCompression(CompressionType(type)));
}

bool hasLengthPrefix(std::int32_t type)
{
    return type == TypeHuffmanCompression || type == TypeShannonFano || type == TypeLZ || type == TypeRice;
}

// Reads every byte the codec reports as its result: under AddressSanitizer a
// size larger than the buffer faults here.
void touchResult(const Compression& codec)
{
    const Bytes copy = result(codec);
    EXPECT_EQ(copy.size(), codec.GetSize());
}

} // namespace

TEST(OverRead, EncodersReadNothingPastTheirInput)
{
    for (std::int32_t type : kTypes) {
        auto codec = make(type);
        for (const Bytes& input : sampleInputs()) {
            GuardedBuffer guarded(input);
            codec->Compress(guarded.data(), guarded.size());
        }
    }
}

TEST(OverRead, DecodersStayInsideValidTruncatedAndDamagedStreams)
{
    std::mt19937 rng(7);
    for (std::int32_t type : kTypes) {
        SCOPED_TRACE("type " + std::to_string(type));
        auto encoder = make(type);
        auto decoder = make(type);
        for (const Bytes& input : sampleInputs()) {
            if (!encoder->Compress(input.data(), static_cast<std::uint32_t>(input.size())))
                continue;
            const Bytes stored = result(*encoder);
            {
                GuardedBuffer guarded(stored);
                if (decoder->Decompress(guarded.data(), guarded.size())) {
                    EXPECT_EQ(result(*decoder), input);
                } else {
                    EXPECT_TRUE(input.empty());
                }
            }
            // Every cut of short streams, a spread of cuts of long ones.
            const std::size_t step = stored.size() <= 400 ? 1 : stored.size() / 97;
            for (std::size_t cut = 0; cut < stored.size(); cut += step) {
                GuardedBuffer guarded(stored.data(), cut);
                if (decoder->Decompress(guarded.data(), guarded.size()))
                    touchResult(*decoder);
            }
            // Damage: single flipped bytes, and a tail of random bytes.
            for (int round = 0; round < 40 && !stored.empty(); ++round) {
                Bytes damaged = stored;
                damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
                if (round % 4 == 0)
                    for (std::size_t i = damaged.size() / 2; i < damaged.size(); ++i)
                        damaged[i] = static_cast<std::uint8_t>(rng());
                // A damaged length prefix may legitimately ask for gigabytes of
                // output (a one-symbol tree fills it from a few bits); that
                // costs time, not safety, so keep the upper prefix bytes.
                if (hasLengthPrefix(type))
                    for (std::size_t i = 1; i < 4 && i < damaged.size(); ++i)
                        damaged[i] = stored[i];
                GuardedBuffer guarded(damaged);
                if (decoder->Decompress(guarded.data(), guarded.size()))
                    touchResult(*decoder);
            }
        }
    }
}

TEST(OverRead, TheGuardPageFaultsOnTheFirstByteTooFar)
{
    const Bytes bytes = hex("01 02 03");
    GuardedBuffer guarded(bytes);
    EXPECT_EQ(guarded.data()[2], 0x03);
    EXPECT_DEATH(
        {
            volatile const std::uint8_t* p = guarded.data();
            (void)p[3];
        },
        "");
}
