// RLE codec: the stored stream byte for byte, malformed streams, round trips.
#include <gtest/gtest.h>

#include "support/CodecChecks.h"
#include "support/RLEReference.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

Bytes ascending(int from, int to)
{
    Bytes out;
    for (int v = from; v <= to; ++v)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The values 01 to FF, `count` times over: no two neighbours are equal.
Bytes rounds(int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out = concat({out, ascending(1, 255)});
    return out;
}

struct Vector {
    const char* name;
    Bytes input;
    Bytes stream;
};

std::vector<Vector> storedVectors()
{
    Bytes allValuesStream = hex("00 00 00");
    allValuesStream = concat({allValuesStream, ascending(1, 255)});
    return {
        {"eight a then b", bytesOf("aaaaaaaab"), hex("00 00 07 61 62")},
        {"abc", bytesOf("abc"), hex("00 61 62 63")},
        {"200 x 41", repeat(0x41, 200), hex("00 00 80 C7 41")},
        {"128 x 61", repeat(0x61, 128), hex("00 00 7F 61")},
        {"129 x 61", repeat(0x61, 129), hex("00 00 80 80 61")},
        {"all values once", ascending(0, 255), allValuesStream},
        {"one 00", hex("00"), hex("01 00")},
        {"one 07", hex("07"), hex("00 07")},
        {"32770 x 71", repeat(0x71, 32770), hex("00 00 FF FF 71 71 71")},
        {"exactly 32768", repeat(0x71, 32768), hex("00 00 FF FF 71")},
        {"32769 splits off one byte", repeat(0x71, 32769), hex("00 00 FF FF 71 71")},
        {"two and three plain", bytesOf("aabbbc"), hex("00 61 61 62 62 62 63")},
        {"four is a token", bytesOf("aaaa"), hex("00 00 03 61")},
        // The marker itself: alone, twice, three times, four and more times.
        {"lone marker mid-stream", concat({ascending(1, 255), hex("00"), ascending(1, 255)}),
         concat({hex("00"), ascending(1, 255), hex("00 00"), ascending(1, 255)})},
        {"double marker", concat({hex("00 00"), rounds(3)}), concat({hex("00 00 01"), rounds(3)})},
        {"triple marker", concat({hex("00 00 00"), rounds(4)}), concat({hex("00 00 02"), rounds(4)})},
        {"four markers then five rounds", concat({repeat(0, 4), rounds(5)}),
         concat({hex("00 00 03 00"), rounds(5)})},
        {"long marker run", concat({repeat(0, 300), rounds(301)}),
         concat({hex("00 00 81 2B 00"), rounds(301)})},
    };
}

} // namespace

TEST(RLEStream, EncodesAndDecodesEveryVectorExactly)
{
    for (const Vector& v : storedVectors()) {
        SCOPED_TRACE(v.name);
        RLECompression codec;
        ASSERT_TRUE(codec.Compress(v.input.data(), static_cast<std::uint32_t>(v.input.size())));
        EXPECT_EQ(toHex(result(codec)), toHex(v.stream));
        EXPECT_EQ(RLECompressionTestPeer::size(codec, v.stream), v.input.size());

        RLECompression decoder;
        ASSERT_TRUE(decoder.Decompress(v.stream.data(), static_cast<std::uint32_t>(v.stream.size())));
        EXPECT_EQ(result(decoder), v.input);
    }
}

TEST(RLEStream, DecodesWhatTheEncoderNeverWrites)
{
    struct Case {
        Bytes stream;
        Bytes decoded;
    };
    const Case cases[] = {
        {hex("05 05 80 01 41"), hex("41 41")},       // two-byte count below 128
        {hex("05 05 00"), hex("05")},                 // escaped marker
        {hex("05 05 02"), hex("05 05 05")},
        {hex("05 05 03 41 42"), hex("41 41 41 41 42")}, // one-byte count of 4 as the first token
        {hex("05 41 41"), hex("41 41")},                // plain bytes for a run of two
    };
    for (const Case& c : cases) {
        RLECompression codec;
        ASSERT_TRUE(codec.Decompress(c.stream.data(), static_cast<std::uint32_t>(c.stream.size())))
            << toHex(c.stream);
        EXPECT_EQ(result(codec), c.decoded) << toHex(c.stream);
    }
}

TEST(RLEStream, RefusesStreamsWithoutACompleteTokenAndKeepsItsResult)
{
    const Bytes earlier = hex("07 07 10 61");
    const Bytes refused[] = {
        {},                    // empty
        hex("07"),             // marker only
        hex("07 07"),          // ends right after M
        hex("07 61 07 10"),    // one-byte count without S
        hex("07 07 80"),       // two-byte count cut after h
        hex("07 07 80 10"),    // two-byte count without S
        hex("07 62 62 07 FF FF"),
    };
    for (const Bytes& stream : refused) {
        RLECompression codec;
        ASSERT_TRUE(codec.Decompress(earlier.data(), 4));
        const std::uint8_t* buffer = codec.GetResult();
        const Bytes before = result(codec);
        EXPECT_FALSE(codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())))
            << toHex(stream);
        EXPECT_EQ(codec.GetResult(), buffer);
        EXPECT_EQ(result(codec), before);
        EXPECT_EQ(RLECompressionTestPeer::size(codec, stream), 0u);
    }
}

TEST(RLEStream, RefusesACutTokenAfterStretchesOfEveryLength)
{
    // The last marker is found by a byte test, a block test, a window test or
    // the search past a window, depending on the plain bytes before it.
    const Bytes earlier = hex("07 07 10 61");
    const Bytes cutTokens[] = {hex("07"), hex("07 10"), hex("07 80"), hex("07 80 10")};
    for (std::uint32_t lead = 0; lead <= 140; ++lead) {
        for (const Bytes& cut : cutTokens) {
            Bytes stream = hex("07 07 05 61");
            for (std::uint32_t i = 0; i < lead; ++i)
                stream.push_back(static_cast<std::uint8_t>(0x20 + i % 0x50));
            stream.insert(stream.end(), cut.begin(), cut.end());
            RLECompression codec;
            ASSERT_TRUE(codec.Decompress(earlier.data(), 4));
            const Bytes before = result(codec);
            EXPECT_FALSE(codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())))
                << toHex(stream);
            EXPECT_EQ(result(codec), before) << toHex(stream);
        }
    }
}

TEST(RLEStream, RefusesStreamsThatAddUpPastWhatABufferCanHold)
{
    // 131072 tokens of 32768 bytes make exactly 2^32 bytes.
    Bytes stream = {0x00};
    for (int i = 0; i < 131072; ++i)
        stream.insert(stream.end(), {0x00, 0xFF, 0xFF, 0x41});
    RLECompression codec;
    EXPECT_EQ(RLECompressionTestPeer::size(codec, stream), 0u);
    EXPECT_FALSE(codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())));
    EXPECT_EQ(codec.GetResult(), nullptr);
    EXPECT_EQ(codec.GetSize(), 0u);
}

TEST(RLECodec, EmptyAndNullInputs)
{
    RLECompression codec;
    ASSERT_TRUE(codec.Compress(reinterpret_cast<const std::uint8_t*>("abc"), 3));
    const std::uint8_t* buffer = codec.GetResult();
    EXPECT_FALSE(codec.Compress(nullptr, 0));
    EXPECT_EQ(codec.GetSize(), 0u);
    EXPECT_EQ(codec.GetResult(), buffer);

    RLECompression other;
    EXPECT_FALSE(other.Compress(nullptr, 10));
    EXPECT_FALSE(other.Decompress(nullptr, 10));
    EXPECT_FALSE(other.Decompress(nullptr, 0));
    EXPECT_EQ(other.GetResult(), nullptr);
    EXPECT_EQ(other.GetSize(), 0u);
}

TEST(RLECodec, RefusesAnInputWhoseReservationDoesNotFit32Bits)
{
    // n + n/100 + 1 > 2^32 - 1: refused before a byte of the input is read.
    const std::uint8_t small[1] = {0};
    RLECompression codec;
    EXPECT_FALSE(codec.Compress(small, 0xFFFFFFFFu));
    EXPECT_FALSE(codec.Compress(small, 4252442880u));
    EXPECT_EQ(codec.GetResult(), nullptr);
}

TEST(RLECodec, CompressAfterDecompressStillReservesTheEncoderBound)
{
    RLECompression codec;
    const Bytes stream = hex("00 00 FF FF 41"); // decodes to 32768 bytes: capacity 32769
    ASSERT_TRUE(codec.Decompress(stream.data(), 5));
    EXPECT_EQ(RLECompressionTestPeer::capacity(codec), 32769u);
    const Bytes input = randomBytes(40000);
    ASSERT_TRUE(codec.Compress(input.data(), 40000));
    EXPECT_EQ(RLECompressionTestPeer::capacity(codec), 40000u + 400u + 1u);
    RLECompression decoder;
    ASSERT_TRUE(decoder.Decompress(codec.GetResult(), codec.GetSize()));
    EXPECT_EQ(result(decoder), input);
}

TEST(RLECodec, RoundTripsGeneratedAndRealData)
{
    std::vector<Bytes> inputs = {randomBytes(100000), textLike(100000), runHeavy(300000),
                                 smallInt32Samples(20000), repeat(0, 100000), repeat(0xAB, 65537)};
    // Every short length over a small alphabet, where runs and markers meet at the edges.
    for (std::uint32_t seed = 0; seed < 400; ++seed) {
        Bytes b = randomBytes(1 + seed % 40, seed);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(x % 3);
        inputs.push_back(b);
    }
    for (const char* path : {"/bin/sh", "/etc/services"})
        if (Bytes file = readFile(path); !file.empty())
            inputs.push_back(file);

    RLECompression encoder, decoder;
    for (const Bytes& input : inputs) {
        ASSERT_TRUE(encoder.Compress(input.data(), static_cast<std::uint32_t>(input.size())));
        EXPECT_LE(encoder.GetSize(), input.size() + input.size() / 256 + 1);
        ASSERT_EQ(result(encoder), RLECompressionTestPeer::referenceCompress(encoder, input.data(), input.size()))
            << "length " << input.size();
        ASSERT_TRUE(decoder.Decompress(encoder.GetResult(), encoder.GetSize()));
        ASSERT_EQ(result(decoder), input) << "length " << input.size();
    }
}

// The encoder scans and copies 16 or 8 bytes at a time and the decoder
// copies and fills in moves of up to 64 bytes while the output has room:
// tokens and stretches that start or end at every offset around those
// widths and at the very end must give the run-by-run stream and decode
// back exactly. Each input is `lead` distinct bytes, a run of `length`
// bytes, then `tail` distinct bytes; the run's byte is a fresh one, the
// marker (all values present, 00 rarest), or the last lead byte, so that
// the run starts one byte before the lead ends.
TEST(RLEStream, TokensAndStretchesAtEveryBlockEdge)
{
    enum class RunOf { Fresh, Marker, LastLead };
    RLECompression encoder, decoder;
    for (const RunOf kind : {RunOf::Fresh, RunOf::Marker, RunOf::LastLead}) {
        for (std::uint32_t lead = 0; lead <= 40; ++lead) {
            for (const std::uint32_t length : {1u, 2u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 33u, 64u, 65u, 128u, 129u}) {
                for (const std::uint32_t tail : {0u, 1u, 2u, 3u, 4u, 7u, 16u, 19u}) {
                    // Lead and tail bytes count up from 1 and never repeat a neighbour.
                    Bytes input;
                    for (std::uint32_t i = 0; i < lead; ++i)
                        input.push_back(static_cast<std::uint8_t>(1 + i));
                    const std::uint8_t value = kind == RunOf::Marker ? 0x00
                                               : kind == RunOf::LastLead && lead > 0 ? input.back()
                                                                                     : 0xEE;
                    input.insert(input.end(), length, value);
                    for (std::uint32_t i = 0; i < tail; ++i)
                        input.push_back(static_cast<std::uint8_t>(0x80 + i));
                    if (kind == RunOf::Marker) // every other value more often, so 00 stays the marker
                        input = concat({input, rounds(static_cast<int>(length) + 1)});
                    SCOPED_TRACE(::testing::Message() << "lead " << lead << " run " << length << " tail " << tail
                                                      << " kind " << static_cast<int>(kind));
                    ASSERT_TRUE(encoder.Compress(input.data(), static_cast<std::uint32_t>(input.size())));
                    const Bytes stream = result(encoder);
                    ASSERT_EQ(toHex(stream),
                              toHex(RLECompressionTestPeer::referenceCompress(encoder, input.data(), input.size())));
                    if (kind == RunOf::Marker) {
                        ASSERT_EQ(stream[0], 0x00);
                    }
                    ASSERT_TRUE(decoder.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())));
                    ASSERT_EQ(result(decoder), input);
                }
            }
        }
    }
}

// Decoding on its own, from streams written by hand: a run or a literal
// stretch that ends the output exactly, at and around the widths of the
// block moves (16 and 64 bytes, 8 and 32 without SSE2), which must give way
// to exact ones at the end.
TEST(RLEStream, DecodesRunsAndStretchesThatEndTheOutput)
{
    for (std::uint32_t lead = 0; lead <= 70; ++lead) {
        for (const std::uint32_t length : {1u, 3u, 4u, 8u, 15u, 16u, 17u, 32u, 33u, 63u, 64u, 65u, 200u}) {
            // M = 00; lead plain bytes, then one marker token of `length` bytes of 41
            // (short form of M itself for 1 and 3, so the value is 00 there).
            Bytes stream = {0x00};
            Bytes expected;
            for (std::uint32_t i = 0; i < lead; ++i) {
                stream.push_back(static_cast<std::uint8_t>(0x60 + i));
                expected.push_back(static_cast<std::uint8_t>(0x60 + i));
            }
            const Bytes runFirst = stream;
            if (length <= 3) {
                stream.insert(stream.end(), {0x00, static_cast<std::uint8_t>(length - 1)});
                expected.insert(expected.end(), length, 0x00);
            } else if (length <= 128) {
                stream.insert(stream.end(), {0x00, static_cast<std::uint8_t>(length - 1), 0x41});
                expected.insert(expected.end(), length, 0x41);
            } else {
                stream.insert(stream.end(), {0x00, static_cast<std::uint8_t>(128 + (length - 1) / 256),
                                             static_cast<std::uint8_t>((length - 1) % 256), 0x41});
                expected.insert(expected.end(), length, 0x41);
            }
            RLECompression codec;
            ASSERT_TRUE(codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size()))) << toHex(stream);
            EXPECT_EQ(result(codec), expected) << toHex(stream);

            // The same bytes with the stretch last: the run token first.
            Bytes swapped = {0x00};
            swapped.insert(swapped.end(), stream.begin() + static_cast<std::ptrdiff_t>(runFirst.size()), stream.end());
            swapped.insert(swapped.end(), runFirst.begin() + 1, runFirst.end());
            Bytes swappedExpected(expected.begin() + lead, expected.end());
            swappedExpected.insert(swappedExpected.end(), expected.begin(), expected.begin() + lead);
            ASSERT_TRUE(codec.Decompress(swapped.data(), static_cast<std::uint32_t>(swapped.size()))) << toHex(swapped);
            EXPECT_EQ(result(codec), swappedExpected) << toHex(swapped);
        }
    }
}
