// RLE codec: the stored stream byte for byte, malformed streams, round trips,
// and the stored form in caller memory (orvane_compress, orvane_decoded_size,
// orvane_decompress) against the class.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/BlockCodec.h"
#include <orvane/orvane.h>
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

Bytes repeatBytes(const Bytes& piece, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out = concat({out, piece});
    return out;
}

// The stored form through the C functions.
struct Stored {
    orvane_result result;
    Bytes bytes;
};

Stored storedCompress(const Bytes& input, std::size_t capacity)
{
    Bytes out(capacity);
    std::size_t written = 0;
    const orvane_result r =
        orvane_compress(ORVANE_CODEC_RLE, 0, input.data(), input.size(), out.data(), capacity, &written);
    out.resize(r == ORVANE_OK ? written : 0);
    return {r, out};
}

Stored storedDecompress(const Bytes& stream, std::size_t capacity)
{
    Bytes out(capacity);
    std::size_t written = 0;
    const orvane_result r =
        orvane_decompress(ORVANE_CODEC_RLE, stream.data(), stream.size(), out.data(), capacity, &written);
    out.resize(r == ORVANE_OK ? written : 0);
    return {r, out};
}

orvane_result storedSize(const Bytes& stream, std::uint64_t limit, std::uint64_t* size)
{
    return orvane_decoded_size(ORVANE_CODEC_RLE, stream.data(), stream.size(), limit, size);
}

std::size_t bound(std::size_t n)
{
    return orvane_compress_bound(ORVANE_CODEC_RLE, n);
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
        {hex("05 41 41 41 41 41"), repeat(0x41, 5)},    // a run of five written plain
        {hex("61 61 07 62 63"), bytesOf("bbbbbbbbc")},  // a marker other than the rarest byte
        {hex("00 00 07 61 62 63"), bytesOf("aaaaaaaabc")}, // a plain byte after the encoder's last token
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toHex(c.stream));
        RLECompression codec;
        ASSERT_TRUE(codec.Decompress(c.stream.data(), static_cast<std::uint32_t>(c.stream.size())));
        EXPECT_EQ(result(codec), c.decoded);
        // Other encoders may write these: the strict decoder takes them too.
        const Stored strict = storedDecompress(c.stream, c.decoded.size());
        EXPECT_EQ(strict.result, ORVANE_OK);
        EXPECT_EQ(strict.bytes, c.decoded);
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
        hex("07 07 07 07 07 80"), // a token of M, then one cut after h
        concat({hex("07"), repeatBytes(hex("07 07 07"), 30), hex("07 80")}),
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
    // The strict decoder and the size walk also go through windows of 128
    // bytes at a time, so the leads reach past two of them.
    for (std::uint32_t lead = 0; lead <= 300; ++lead) {
        for (const Bytes& cut : cutTokens) {
            Bytes stream = hex("07 07 05 61");
            for (std::uint32_t i = 0; i < lead; ++i)
                stream.push_back(static_cast<std::uint8_t>(0x20 + i % 0x50));
            stream.insert(stream.end(), cut.begin(), cut.end());
            SCOPED_TRACE(toHex(stream));
            RLECompression codec;
            ASSERT_TRUE(codec.Decompress(earlier.data(), 4));
            const Bytes before = result(codec);
            EXPECT_FALSE(codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())));
            EXPECT_EQ(result(codec), before);
            std::uint64_t size = 0;
            EXPECT_EQ(storedSize(stream, ORVANE_NO_LIMIT, &size), ORVANE_ERROR_TRUNCATED);
            EXPECT_EQ(storedDecompress(stream, lead + 200).result, ORVANE_ERROR_TRUNCATED);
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

TEST(RLECodec, ABufferKeptFromAnEarlierCallGivesWhatAFreshOneGives)
{
    // The earlier streams leave capacities of 18 and 4097 bytes; the streams
    // after them decode to less, to one byte less and to exactly as much as
    // either holds, one more, and far more, and some end in a marker that
    // is not cut (taken in two passes).
    const Bytes earlier[] = {hex("07 07 10 61"), hex("07 07 8F FF 61")};
    Bytes long4096 = hex("01");
    for (int i = 0; i < 4096; ++i)
        long4096.push_back(static_cast<std::uint8_t>(0x20 + i % 0x50));
    Bytes long4097 = long4096;
    long4097.push_back(0x42);
    const Bytes later[] = {
        hex("07 62"),
        hex("07 07 0F 62"),
        hex("07 07 10 62"),
        hex("07 07 11 62"),
        hex("07 07 12 62"),
        hex("07 07 8F FF 62"),
        hex("07 07 90 00 62"),
        hex("07 07 90 01 62"),
        hex("07 61 07 05 07"), // ends in a token whose run is of M
        hex("07 61 07 00"),    // a lone M at the end
        hex("07 07 07 41"),    // a count equal to M
        concat({hex("07"), repeatBytes(hex("07 07 07"), 30)}), // no plain byte near the end
        long4096,
        long4097,
        concat({long4097, hex("01 7F 01")}),
    };
    for (const Bytes& first : earlier) {
        for (const Bytes& stream : later) {
            SCOPED_TRACE(toHex(first) + " then " + toHex(stream));
            const auto expected = referenceDecode(stream);
            ASSERT_TRUE(expected.has_value());
            RLECompression codec;
            ASSERT_TRUE(codec.Decompress(first.data(), static_cast<std::uint32_t>(first.size())));
            const std::uint32_t capacity = RLECompressionTestPeer::capacity(codec);
            ASSERT_TRUE(codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())));
            EXPECT_EQ(result(codec), *expected);
            EXPECT_EQ(RLECompressionTestPeer::capacity(codec),
                      expected->size() > capacity ? expected->size() + 1 : capacity);
        }
    }
    // Past what a size can hold, the stream is refused with the size kept.
    Bytes huge = {0x00};
    for (int i = 0; i < 131072; ++i)
        huge.insert(huge.end(), {0x00, 0xFF, 0xFF, 0x41});
    RLECompression codec;
    ASSERT_TRUE(codec.Decompress(earlier[1].data(), static_cast<std::uint32_t>(earlier[1].size())));
    const std::uint8_t* buffer = codec.GetResult();
    EXPECT_FALSE(codec.Decompress(huge.data(), static_cast<std::uint32_t>(huge.size())));
    EXPECT_EQ(codec.GetResult(), buffer);
    EXPECT_EQ(codec.GetSize(), 4096u);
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
                    // The stored form: the same bytes, decoded in one pass into exactly its size.
                    ASSERT_EQ(storedCompress(input, bound(input.size())).bytes, stream);
                    const Stored decoded = storedDecompress(stream, input.size());
                    ASSERT_EQ(decoded.result, ORVANE_OK);
                    ASSERT_EQ(decoded.bytes, input);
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

TEST(RLEStream, TokensFarApartThenCloseTogether)
{
    // Stretches of a few hundred plain bytes send the size walk from token
    // to token by the library's search; a few short ones in a row send it
    // back to windows (twice here). Tokens of every form and run length
    // (block stores, string stores, the library's fill) are taken along, and
    // the stream is cut, and the size limit and the output bounded, at every
    // place, so that each way of ending is met in either walk.
    const std::uint32_t stretches[] = {300, 5, 260, 40, 3, 0, 1, 290, 700, 1, 2, 0,
                                       4, 6, 3, 270, 80, 75, 9, 400, 0, 0, 2, 350};
    const std::uint32_t runs[] = {1, 3, 4, 17, 33, 64, 100, 128, 129, 300, 2, 40,
                                  5000, 7, 50, 1, 90, 31, 32, 3, 1, 2, 130, 20};
    static_assert(std::size(stretches) == std::size(runs));
    Bytes stream = {0x00};
    std::uint32_t next = 0;
    for (std::size_t t = 0; t < std::size(stretches); ++t) {
        for (std::uint32_t i = 0; i < stretches[t]; ++i, ++next)
            stream.push_back(static_cast<std::uint8_t>(1 + next % 255));
        const std::uint32_t count = runs[t] - 1;
        if (runs[t] <= 3)
            stream.insert(stream.end(), {0x00, static_cast<std::uint8_t>(count)});
        else if (runs[t] <= 128)
            stream.insert(stream.end(), {0x00, static_cast<std::uint8_t>(count), 0x41});
        else
            stream.insert(stream.end(), {0x00, static_cast<std::uint8_t>(128 + count / 256),
                                         static_cast<std::uint8_t>(count % 256), 0x42});
    }
    stream.insert(stream.end(), {0x33, 0x34});
    const std::optional<Bytes> expected = referenceDecode(stream);
    ASSERT_TRUE(expected.has_value());

    RLECompression fresh;
    ASSERT_TRUE(fresh.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())));
    EXPECT_EQ(result(fresh), *expected);
    ASSERT_TRUE(fresh.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())));
    EXPECT_EQ(result(fresh), *expected);

    for (std::size_t cut = 2; cut < stream.size(); ++cut) {
        const Bytes head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::optional<Bytes> headBytes = referenceDecode(head);
        std::uint64_t size = 0;
        const orvane_result sized = storedSize(head, ORVANE_NO_LIMIT, &size);
        const Stored decoded = storedDecompress(head, expected->size());
        if (headBytes) {
            ASSERT_EQ(sized, ORVANE_OK) << "cut " << cut;
            ASSERT_EQ(size, headBytes->size()) << "cut " << cut;
            ASSERT_EQ(decoded.result, ORVANE_OK) << "cut " << cut;
            ASSERT_EQ(decoded.bytes, *headBytes) << "cut " << cut;
        } else {
            ASSERT_EQ(sized, ORVANE_ERROR_TRUNCATED) << "cut " << cut;
            ASSERT_EQ(decoded.result, ORVANE_ERROR_TRUNCATED) << "cut " << cut;
        }
    }

    constexpr std::size_t kSlack = 64;
    for (std::size_t capacity = 0; capacity <= expected->size(); ++capacity) {
        Bytes dst(capacity + kSlack, 0xA5);
        std::size_t written = 0;
        const orvane_result r =
            orvane_decompress(ORVANE_CODEC_RLE, stream.data(), stream.size(), dst.data(), capacity, &written);
        ASSERT_EQ(r, capacity < expected->size() ? ORVANE_ERROR_DST_TOO_SMALL : ORVANE_OK) << "capacity " << capacity;
        ASSERT_EQ(Bytes(dst.begin() + static_cast<std::ptrdiff_t>(capacity), dst.end()), repeat(0xA5, kSlack))
            << "capacity " << capacity;
        std::uint64_t size = 0;
        ASSERT_EQ(storedSize(stream, capacity, &size),
                  capacity < expected->size() ? ORVANE_ERROR_OVER_LIMIT : ORVANE_OK)
            << "limit " << capacity;
    }
}

// Where the stream has a wide window and a whole token to spare, the
// decoder's wide steps (sparse markers: one every 90 bytes here) read tokens
// without end checks. A last token of each form, whole or cut after each of
// its bytes, at every place of the last wide windows: a cut one is refused
// and a whole one decoded, by the decoder and by the size walk alike.
TEST(RLEStream, TheLastTokenAtEveryPlaceOfTheWideSteps)
{
    const Bytes forms[] = {{0x00, 0x01}, {0x00, 0x05, 0x41}, {0x00, 0x81, 0x02, 0x42}};
    Bytes body = {0x00};
    std::uint32_t next = 0;
    for (std::size_t t = 0; t < 24; ++t) {
        for (std::uint32_t i = 0; i < 90; ++i, ++next)
            body.push_back(static_cast<std::uint8_t>(1 + next % 255));
        body.insert(body.end(), forms[t % 3].begin(), forms[t % 3].end());
    }
    for (const Bytes& last : forms) {
        for (std::uint32_t stretch = 0; stretch <= 140; ++stretch) {
            for (std::size_t keep = 1; keep <= last.size(); ++keep) {
                Bytes stream = body;
                for (std::uint32_t i = 0; i < stretch; ++i)
                    stream.push_back(static_cast<std::uint8_t>(1 + (next + i) % 255));
                stream.insert(stream.end(), last.begin(), last.begin() + static_cast<std::ptrdiff_t>(keep));
                SCOPED_TRACE(::testing::Message() << "token " << toHex(last) << " stretch " << stretch << " keep "
                                                  << keep);
                const std::optional<Bytes> expected = referenceDecode(stream);
                ASSERT_EQ(expected.has_value(), keep == last.size());
                const Stored decoded = storedDecompress(stream, 2 * stream.size() + 1024);
                std::uint64_t size = 0;
                const orvane_result sized = storedSize(stream, ORVANE_NO_LIMIT, &size);
                if (expected) {
                    ASSERT_EQ(decoded.result, ORVANE_OK);
                    ASSERT_EQ(decoded.bytes, *expected);
                    ASSERT_EQ(sized, ORVANE_OK);
                    ASSERT_EQ(size, expected->size());
                } else {
                    ASSERT_EQ(decoded.result, ORVANE_ERROR_TRUNCATED);
                    ASSERT_EQ(sized, ORVANE_ERROR_TRUNCATED);
                }
            }
        }
    }
}

// ---------------------------------------------------------------- stored form

TEST(RLEStoredForm, TheCodecEntryMatchesTheClassLimits)
{
    using Orvane::Data::Compression::internal::blockCodec;
    const auto* codec = blockCodec(ORVANE_CODEC_RLE);
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->name, "rle");
    EXPECT_EQ(codec->minLevel, 0);
    EXPECT_EQ(codec->maxLevel, 0);
    EXPECT_EQ(codec->defaultLevel, 0);
    // The class takes maxInput bytes (its reservation fits 32 bits) and not one more.
    const std::uint64_t maxInput = codec->maxInput;
    EXPECT_LE(maxInput + maxInput / 100 + 1, std::uint64_t{UINT32_MAX});
    const std::uint8_t small[1] = {0};
    RLECompression refused;
    EXPECT_FALSE(refused.Compress(small, static_cast<std::uint32_t>(maxInput + 1)));
    EXPECT_EQ(refused.GetResult(), nullptr);
    if (sizeof(std::size_t) > 4) {
        EXPECT_EQ(bound(static_cast<std::size_t>(maxInput + 1)), 0u);
        std::size_t written = 0;
        EXPECT_EQ(orvane_compress(ORVANE_CODEC_RLE, 0, small, static_cast<std::size_t>(maxInput + 1), nullptr, 0,
                                  &written),
                  ORVANE_ERROR_OVER_LIMIT);
    }
    // No levels, and no stored form for an empty input.
    Bytes dst(8);
    std::size_t written = 0;
    EXPECT_EQ(orvane_compress(ORVANE_CODEC_RLE, 1, small, 1, dst.data(), dst.size(), &written),
              ORVANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_compress(ORVANE_CODEC_RLE, 0, small, 0, dst.data(), dst.size(), &written),
              ORVANE_ERROR_INVALID_ARGUMENT);
}

TEST(RLEStoredForm, GivesTheClassBytesAndDecodesThemBack)
{
    std::vector<Bytes> inputs = {randomBytes(100000), textLike(100000), runHeavy(300000),
                                 smallInt32Samples(20000), repeat(0, 100000), repeat(0xAB, 65537)};
    for (const Vector& v : storedVectors())
        inputs.push_back(v.input);
    for (std::uint32_t seed = 0; seed < 40; ++seed)
        inputs.push_back(skewedAlphabet(1 + seed * 97, seed));
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        Bytes b = randomBytes(1 + seed % 300, seed);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(x % 3);
        inputs.push_back(b);
    }
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ORVANE_TEST_DATA_DIR) / "golden"))
        if (entry.path().extension() == ".in")
            inputs.push_back(readFile(entry.path().string()));

    RLECompression encoder;
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(::testing::Message() << "length " << input.size());
        if (input.empty())
            continue; // no stored form: see TheCodecEntryMatchesTheClassLimits
        ASSERT_TRUE(encoder.Compress(input.data(), static_cast<std::uint32_t>(input.size())));
        const Stored stored = storedCompress(input, bound(input.size()));
        ASSERT_EQ(stored.result, ORVANE_OK);
        ASSERT_EQ(stored.bytes, result(encoder));
        std::uint64_t size = 0;
        ASSERT_EQ(storedSize(stored.bytes, ORVANE_NO_LIMIT, &size), ORVANE_OK);
        EXPECT_EQ(size, input.size());
        // The limit is inclusive.
        EXPECT_EQ(storedSize(stored.bytes, input.size(), &size), ORVANE_OK);
        EXPECT_EQ(storedSize(stored.bytes, input.size() - 1, &size), ORVANE_ERROR_OVER_LIMIT);
        const Stored decoded = storedDecompress(stored.bytes, input.size());
        ASSERT_EQ(decoded.result, ORVANE_OK);
        ASSERT_EQ(decoded.bytes, input);
    }
}

// The bound is n + n/256 + 1, reached when every value occurs alike and the
// marker's bytes stand alone. Capacity of exactly the bound and of exactly
// the stream both work, and nothing lands past either.
TEST(RLEStoredForm, TheBoundHoldsOnTheWorstInputs)
{
    std::vector<Bytes> inputs = {hex("00"), hex("07"), hex("00 00"), hex("00 01"), hex("00 00 00 00"),
                                 concat({repeat(0, 4), rounds(5)}), randomBytes(5000), ascending(0, 255)};
    // Every prefix of the values 00 to FF over and over: each one a lone marker's worth.
    const Bytes cycles = concat({ascending(0, 255), ascending(0, 255), ascending(0, 255), ascending(0, 255)});
    for (std::size_t n = 1; n <= cycles.size(); ++n)
        inputs.emplace_back(cycles.begin(), cycles.begin() + static_cast<std::ptrdiff_t>(n));
    Bytes alternating; // runs of one and two bytes, every value alike
    for (int i = 0; i < 4096; ++i)
        alternating.insert(alternating.end(), i % 3 == 0 ? 2 : 1, static_cast<std::uint8_t>(i * 7));
    inputs.push_back(alternating);

    constexpr std::size_t kSlack = 64;
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(::testing::Message() << "length " << input.size() << " starting " << toHex(input.data(), 1));
        const std::size_t limit = bound(input.size());
        ASSERT_EQ(limit, input.size() + input.size() / 256 + 1);
        for (const bool exact : {false, true}) {
            std::size_t capacity = limit;
            if (exact)
                capacity = storedCompress(input, limit).bytes.size();
            Bytes dst(capacity + kSlack, 0xA5);
            std::size_t written = 0;
            ASSERT_EQ(orvane_compress(ORVANE_CODEC_RLE, 0, input.data(), input.size(), dst.data(), capacity, &written),
                      ORVANE_OK);
            ASSERT_LE(written, limit);
            EXPECT_EQ(Bytes(dst.begin() + static_cast<std::ptrdiff_t>(capacity), dst.end()), repeat(0xA5, kSlack));
            RLECompression decoder;
            ASSERT_TRUE(decoder.Decompress(dst.data(), static_cast<std::uint32_t>(written)));
            ASSERT_EQ(result(decoder), input);
        }
    }
    // The values in order: the bound is reached exactly.
    const Bytes fourRounds(cycles.begin(), cycles.end());
    EXPECT_EQ(storedCompress(fourRounds, bound(fourRounds.size())).bytes.size(), bound(fourRounds.size()));
}

// At every capacity below what a call needs it reports DST_TOO_SMALL and
// writes nothing past the capacity, in both directions.
TEST(RLEStoredForm, EveryCapacityBelowTheSizeIsTooSmall)
{
    Bytes mixed = concat({bytesOf("ab"), repeat('c', 200), hex("00"), rounds(1), repeat(0, 5), bytesOf("xyzzy")});
    mixed = concat({mixed, repeat('q', 40), randomBytes(150, 9), repeat('r', 300)});
    const Bytes inputs[] = {bytesOf("aaaaaaaab"), hex("00"), ascending(0, 255), concat({repeat(0, 4), rounds(2)}),
                            mixed, textLike(700)};
    constexpr std::size_t kSlack = 64;
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(::testing::Message() << "length " << input.size());
        const Bytes stream = storedCompress(input, bound(input.size())).bytes;
        ASSERT_FALSE(stream.empty());
        for (std::size_t capacity = 0; capacity <= stream.size(); ++capacity) {
            Bytes dst(capacity + kSlack, 0xA5);
            std::size_t written = 0;
            const orvane_result r =
                orvane_compress(ORVANE_CODEC_RLE, 0, input.data(), input.size(), dst.data(), capacity, &written);
            ASSERT_EQ(r, capacity < stream.size() ? ORVANE_ERROR_DST_TOO_SMALL : ORVANE_OK) << "capacity " << capacity;
            ASSERT_EQ(Bytes(dst.begin() + static_cast<std::ptrdiff_t>(capacity), dst.end()), repeat(0xA5, kSlack))
                << "capacity " << capacity;
            if (r == ORVANE_OK) {
                ASSERT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(written)), stream);
            }
        }
        for (std::size_t capacity = 0; capacity <= input.size(); ++capacity) {
            Bytes dst(capacity + kSlack, 0xA5);
            std::size_t written = 0;
            const orvane_result r =
                orvane_decompress(ORVANE_CODEC_RLE, stream.data(), stream.size(), dst.data(), capacity, &written);
            ASSERT_EQ(r, capacity < input.size() ? ORVANE_ERROR_DST_TOO_SMALL : ORVANE_OK) << "capacity " << capacity;
            ASSERT_EQ(Bytes(dst.begin() + static_cast<std::ptrdiff_t>(capacity), dst.end()), repeat(0xA5, kSlack))
                << "capacity " << capacity;
            if (r == ORVANE_OK) {
                ASSERT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(written)), input);
            }
        }
    }
}

// What the strict functions refuse: a stream without a complete token, a
// cut last token (a marker byte after a complete stream is one), and sizes
// over the limit or over what a stored form holds.
TEST(RLEStoredForm, RefusesWhatCannotBeAStream)
{
    Bytes tooLong = {0x00}; // 131072 tokens of 32768 bytes: 2^32, past maxInput
    for (int i = 0; i < 131072; ++i)
        tooLong.insert(tooLong.end(), {0x00, 0xFF, 0xFF, 0x41});
    struct Case {
        const char* name;
        Bytes stream;
        std::uint64_t limit;
        orvane_result expected;
    };
    const Case cases[] = {
        {"empty", {}, ORVANE_NO_LIMIT, ORVANE_ERROR_TRUNCATED},
        {"marker only", hex("07"), ORVANE_NO_LIMIT, ORVANE_ERROR_TRUNCATED},
        {"ends right after M", hex("07 07"), ORVANE_NO_LIMIT, ORVANE_ERROR_TRUNCATED},
        {"one-byte count without S", hex("07 61 07 10"), ORVANE_NO_LIMIT, ORVANE_ERROR_TRUNCATED},
        {"two-byte count cut after h", hex("07 07 80"), ORVANE_NO_LIMIT, ORVANE_ERROR_TRUNCATED},
        {"two-byte count without S", hex("07 07 80 10"), ORVANE_NO_LIMIT, ORVANE_ERROR_TRUNCATED},
        {"a marker after a whole stream", hex("00 00 07 61 62 00"), ORVANE_NO_LIMIT, ORVANE_ERROR_TRUNCATED},
        {"one byte over the limit", hex("00 00 07 61 62"), 8, ORVANE_ERROR_OVER_LIMIT},
        {"a limit of 0", hex("00 61"), 0, ORVANE_ERROR_OVER_LIMIT},
        {"more than a stored form holds", tooLong, ORVANE_NO_LIMIT, ORVANE_ERROR_OVER_LIMIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t size = 12345;
        EXPECT_EQ(storedSize(c.stream, c.limit, &size), c.expected);
        EXPECT_EQ(size, 12345u);
        if (c.expected == ORVANE_ERROR_TRUNCATED) {
            EXPECT_EQ(storedDecompress(c.stream, 64).result, ORVANE_ERROR_TRUNCATED);
            RLECompression codec; // the class refuses these as well
            EXPECT_FALSE(codec.Decompress(c.stream.data(), static_cast<std::uint32_t>(c.stream.size())));
        }
    }
}

// Byte streams of every kind, many not from an encoder: the class, the size
// walk and the one-pass decoder agree with a byte-at-a-time reading of the
// token table, refusals included. Marker-dense streams take the walks'
// token-by-token steps, sparse ones their window steps.
TEST(RLEStoredForm, EveryDecoderAgreesWithTheTokenTable)
{
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    const std::uint8_t alphabet[] = {0x07, 0x07, 0x00, 0x01, 0x02, 0x03, 0x41, 0x7F, 0x80, 0x81, 0xFF};
    RLECompression codec;
    for (int i = 0; i < 3000; ++i) {
        const std::size_t length = 2 + next() % (i % 10 == 0 ? 3000 : 400);
        // One marker in `sparsity` bytes on average, the rest plain text.
        const std::uint32_t sparsity = 1 + next() % 120;
        Bytes stream = {0x07};
        while (stream.size() < length)
            stream.push_back(next() % sparsity == 0 ? alphabet[next() % sizeof alphabet]
                                                    : static_cast<std::uint8_t>(0x20 + next() % 90));
        SCOPED_TRACE(::testing::Message() << "stream " << i << ": " << toHex(stream));
        const auto expected = referenceDecode(stream);
        ASSERT_EQ(codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())), expected.has_value());
        std::uint64_t size = 0;
        const orvane_result sized = storedSize(stream, ORVANE_NO_LIMIT, &size);
        // A refused stream gets room for all it decodes before its cut token,
        // which starts the longest prefix that parses.
        std::size_t room = expected ? expected->size() : 0;
        for (std::size_t cut = stream.size() - 1; !expected && cut > 0; --cut)
            if (const auto prefix = referenceDecode(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)))) {
                room = prefix->size() + 40;
                break;
            }
        const Stored decoded = storedDecompress(stream, room);
        if (!expected) {
            ASSERT_EQ(sized, ORVANE_ERROR_TRUNCATED);
            ASSERT_EQ(decoded.result, ORVANE_ERROR_TRUNCATED);
            continue;
        }
        ASSERT_EQ(result(codec), *expected);
        ASSERT_EQ(sized, ORVANE_OK);
        ASSERT_EQ(size, expected->size());
        ASSERT_EQ(decoded.result, ORVANE_OK);
        ASSERT_EQ(decoded.bytes, *expected);
    }
}

// Identification re-encodes the decoded bytes into room for one byte more
// than the blob, which takes the encoder's checked path: the encoder's own
// stream is exact, one it would have written otherwise is not.
TEST(RLEStoredForm, IdentificationTellsTheEncodersOwnStream)
{
    const Bytes own = storedCompress(textLike(3000), bound(3000)).bytes;
    Bytes other = own;
    other.insert(other.end(), {0x41, 0x41, 0x41, 0x41}); // a run of four the encoder writes as a token
    for (const auto& [blob, exact] : {std::pair{own, 1}, std::pair{other, 0}}) {
        orvane_candidate candidates[ORVANE_CODEC_COUNT];
        std::size_t count = 0;
        ASSERT_EQ(orvane_identify(blob.data(), blob.size(), ORVANE_NO_LIMIT, candidates, &count), ORVANE_OK);
        ASSERT_GE(count, 1u);
        EXPECT_EQ(candidates[0].codec, ORVANE_CODEC_RLE);
        EXPECT_EQ(candidates[0].exact, exact);
        EXPECT_EQ(candidates[0].decoded_size, exact ? 3000u : 3004u);
    }
}
