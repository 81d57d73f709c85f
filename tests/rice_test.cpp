// Rice codec: stored blocks byte for byte, the six word formats, the word-at-a-
// time paths against the bit-at-a-time reference, malformed blocks, and the
// stored form in caller memory (orvane_* over the codec's BlockCodec).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "common/BlockCodec.h"
#include <orvane/orvane.h>
#include "support/CodecChecks.h"
#include "support/GuardedBuffer.h"
#include "support/RiceReference.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;
using Peer = RiceCompressionTestPeer;

namespace {

Bytes words32(std::initializer_list<std::int64_t> values)
{
    Bytes out;
    for (std::int64_t v : values)
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * b)));
    return out;
}

Bytes ascendingWords(int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out = concat({out, words32({i})});
    return out;
}

constexpr std::int32_t kFormats[] = {Peer::kSigned8,  Peer::kUnsigned8,  Peer::kSigned16,
                                     Peer::kUnsigned16, Peer::kSigned32, Peer::kUnsigned32};

struct Block {
    const char* name;
    Bytes input;
    Bytes block;
};

std::vector<Block> storedBlocks()
{
    return {
        {"empty", {}, hex("00 00 00 00")},
        {"3 -1 0 5", hex("03 00 00 00 FF FF FF FF 00 00 00 00 05 00 00 00"), hex("10 00 00 00 02 A2 34")},
        {"escape form", hex("01 00 00 00 01 00 00 00 01 00 00 00 E8 03 00 00"),
         hex("10 00 00 00 04 10 85 FF FD A8 00")},
        {"twenty zero words", repeat(0, 80), hex("50 00 00 00 01 00 00 00 00 00")},
        {"raw 1500000000", hex("00 2F 68 59"), hex("04 00 00 00 00 B2 D0 5E 00")},
        {"raw most negative", hex("00 00 00 80"), hex("04 00 00 00 00 FF FF FF FF")},
        {"twenty ascending words", ascendingWords(20),
         hex("50 00 00 00 04 00 88 64 29 8E 82 29 26 A2 AB 2E C1 8A 24 60")},
        {"exactly 8 x len code bits", hex("00 00 00 20"), hex("04 00 00 00 1F 40 00 00 00")},
        {"one bit more is raw", hex("00 00 00 40"), hex("04 00 00 00 00 80 00 00 00")},
        // Lengths that are not a multiple of 4: the last len mod 4 bytes follow the payload.
        {"one byte", hex("7F"), hex("01 00 00 00 7F")},
        {"three bytes", hex("01 02 03"), hex("03 00 00 00 01 02 03")},
        {"words and a tail", concat({hex("03 00 00 00 FF FF FF FF 00 00 00 00 05 00 00 00"), bytesOf("xyz")}),
         hex("13 00 00 00 02 A2 34 78 79 7A")},
        // The code bit budget is 8 bits per word byte, tail excluded: the 33-bit code does not fit.
        {"raw word and a tail", hex("00 00 00 40 EE"), hex("05 00 00 00 00 80 00 00 00 EE")},
    };
}

// A smooth signal with noise, the codec's home ground, in each format's width.
Bytes smallValues(std::size_t bytes, std::uint32_t seed)
{
    Bytes out = randomBytes(bytes, seed);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>((out[i] % 7) - 3);
    return out;
}

std::vector<Bytes> formatInputs()
{
    std::vector<Bytes> inputs = {smallInt32Samples(3000), randomBytes(4001), textLike(5000), repeat(0, 333),
                                 repeat(0xFF, 96), smallValues(2000, 7)};
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        Bytes b = randomBytes(seed % 70, seed + 100);
        const unsigned shift = seed % 9; // from full-range bytes to tiny values
        for (auto& x : b)
            x = static_cast<std::uint8_t>(x >> shift);
        inputs.push_back(b);
    }
    // Found by the round-trip fuzzer.
    inputs.push_back(hex("03 00 00 00 FF FF FF FF FF FF 00 00 00 00 FF 00 00 00 00 05 00 00 00 05 00 00 00 00 00 00 "
                         "E8 03 00 00 00 00 00 80 7A 7A A9 03 00 00 32 00 00 80 7A 7A"));
    // Words that force the escape form after a run of small ones, and large jumps.
    inputs.push_back(concat({repeat(0, 64), words32({100000, -100000, 2147483647, -2147483647 - 1, 7})}));
    return inputs;
}

} // namespace

TEST(RiceBlock, EncodesAndDecodesEveryStoredBlockExactly)
{
    for (const Block& b : storedBlocks()) {
        SCOPED_TRACE(b.name);
        RiceCompression codec, decoder;
        expectBlockExactly(codec, decoder, b.input, b.block);
    }
}

TEST(RiceBlock, FillBitsAreZeroWhateverTheBufferHeld)
{
    RiceCompression codec;
    const Bytes noise = randomBytes(20000, 9); // leaves the buffer full of raw words
    ASSERT_TRUE(codec.Compress(noise.data(), static_cast<std::uint32_t>(noise.size())));
    const Bytes input = hex("01 00 00 00 01 00 00 00 01 00 00 00 E8 03 00 00");
    ASSERT_TRUE(codec.Compress(input.data(), 16));
    EXPECT_EQ(toHex(result(codec)), "10 00 00 00 04 10 85 FF FD A8 00");
}

TEST(RiceWords, EachFormatMapsWordsAndBack)
{
    struct Case {
        std::int32_t format;
        Bytes word;
        std::uint32_t mapped;
    };
    const Case cases[] = {
        {Peer::kSigned8, hex("00"), 0},          {Peer::kSigned8, hex("FF"), 1},
        {Peer::kSigned8, hex("01"), 2},          {Peer::kSigned8, hex("80"), 255},
        {Peer::kSigned8, hex("7F"), 254},        {Peer::kUnsigned8, hex("80"), 128},
        {Peer::kSigned16, hex("FE FF"), 3},      {Peer::kSigned16, hex("00 80"), 65535},
        {Peer::kUnsigned16, hex("34 12"), 0x1234}, {Peer::kSigned32, hex("FE FF FF FF"), 3},
        {Peer::kSigned32, hex("00 00 00 80"), 4294967295u}, {Peer::kSigned32, hex("FF FF FF 7F"), 4294967294u},
        {Peer::kUnsigned32, hex("78 56 34 12"), 0x12345678u},
    };
    RiceCompression codec;
    for (const Case& c : cases) {
        SCOPED_TRACE(toHex(c.word));
        // Word 1 of a two-word array, so the offset i * w / 8 counts.
        const Bytes array = concat({repeat(0xAA, c.word.size()), c.word});
        EXPECT_EQ(Peer::readWord(codec, array.data(), 1, c.format), c.mapped);
        Bytes back(array.size(), 0x55);
        Peer::writeWord(codec, back.data(), 1, c.format, c.mapped);
        EXPECT_EQ(toHex(Bytes(back.begin() + static_cast<long>(c.word.size()), back.end())), toHex(c.word));
        EXPECT_EQ(back[0], 0x55); // word 0 untouched
    }
    for (std::int32_t unknown : {0, 5, 6, 9, -1}) {
        const Bytes word = hex("12 34 56 78");
        EXPECT_EQ(Peer::readWord(codec, word.data(), 0, unknown), 0u);
        Bytes out = word;
        Peer::writeWord(codec, out.data(), 0, unknown, 99);
        EXPECT_EQ(out, word);
        Bytes payload(8, 0xCC);
        EXPECT_EQ(Peer::compress(codec, word.data(), payload.data(), 4, unknown), 0);
        EXPECT_EQ(payload, Bytes(8, 0xCC));
        EXPECT_FALSE(Peer::uncompress(codec, payload.data(), out.data(), 8, 4, unknown));
        EXPECT_EQ(out, word);
    }
    EXPECT_EQ(Peer::numBits(codec, 0), 0);
    EXPECT_EQ(Peer::numBits(codec, 1), 1);
    EXPECT_EQ(Peer::numBits(codec, 0x80000000u), 32);
}

TEST(RiceWords, SingleBitStepsStayInsideTheStream)
{
    RiceCompression codec;
    std::uint8_t bytes[2] = {0x00, 0xFF};
    Peer::Stream s;
    Peer::init(codec, &s, bytes, 1);
    for (int b : {1, 0, 1, 1, 0, 0, 0, 1, 1})
        Peer::writeBit(codec, &s, b + 2); // only the lowest bit counts
    EXPECT_EQ(bytes[0], 0xB1);
    EXPECT_EQ(bytes[1], 0xFF); // the ninth bit is past byte_count
    EXPECT_EQ(s.bit_position, 8u);
    s.bit_position = 0;
    std::uint32_t read = 0;
    for (int i = 0; i < 10; ++i)
        read = read << 1 | static_cast<std::uint32_t>(Peer::readBit(codec, &s));
    EXPECT_EQ(read, 0xB1u << 2); // two bits past the end read as 0
    EXPECT_EQ(s.bit_position, 8u);

    // The code of 2000 with k = 4 from the format's description.
    std::uint8_t code[8] = {};
    Peer::init(codec, &s, code, 8);
    Peer::encodeWord(codec, 2000, 4, &s);
    EXPECT_EQ(s.bit_position, 26u);
    EXPECT_EQ(toHex(code, 4), "FF FE D4 00");
    s.bit_position = 0;
    EXPECT_EQ(Peer::decodeWord(codec, 4, &s), 2000u);
}

TEST(RiceWords, WordPathsMatchTheBitReferenceInEveryFormat)
{
    RiceCompression codec;
    for (std::int32_t format : kFormats) {
        for (const Bytes& input : formatInputs()) {
            SCOPED_TRACE(testing::Message() << "format " << format << " length " << input.size());
            const auto len = static_cast<std::uint32_t>(input.size());
            Bytes fast(len + 1, 0xEE), slow(len + 1, 0x00);
            const std::int32_t p = Peer::compress(codec, input.data(), fast.data(), len, format);
            const std::int32_t r = Peer::referenceCompress(codec, input.data(), slow.data(), len, format);
            ASSERT_EQ(p, r);
            ASSERT_EQ(toHex(fast.data(), static_cast<std::size_t>(p)), toHex(slow.data(), static_cast<std::size_t>(p)));

            const std::uint32_t wordBytes = Peer::width(format) / 8;
            const std::uint32_t covered = len / wordBytes * wordBytes;
            Bytes decoded(len, 0xEE), reference(len, 0xEE);
            ASSERT_TRUE(Peer::uncompress(codec, fast.data(), decoded.data(), static_cast<std::uint32_t>(p), len, format));
            Peer::referenceUncompress(codec, fast.data(), reference.data(), static_cast<std::uint32_t>(p), len, format);
            EXPECT_EQ(Bytes(decoded.begin(), decoded.begin() + covered), Bytes(input.begin(), input.begin() + covered));
            EXPECT_EQ(decoded, reference);
        }
    }
}

TEST(RiceWords, WordDecoderAgreesWithTheBitReferenceOnArbitraryPayloads)
{
    // Whatever the bytes, a payload the word decoder accepts decodes exactly as
    // the bit-at-a-time decoder reads it.
    RiceCompression codec;
    int accepted = 0;
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
        Bytes payload = randomBytes(1 + seed % 60, seed);
        payload[0] = static_cast<std::uint8_t>(seed % 34); // raw and every coded form
        for (std::size_t i = 1; i < payload.size(); i += 3)
            payload[i] &= static_cast<std::uint8_t>(0x7F >> (seed % 5)); // shorter quotients
        const std::int32_t format = kFormats[seed % 6];
        const std::uint32_t outSize = (seed * 7) % 90;
        Bytes fast(outSize, 0xEE), slow(outSize, 0xEE);
        if (Peer::uncompress(codec, payload.data(), fast.data(), static_cast<std::uint32_t>(payload.size()),
                             outSize, format)) {
            ++accepted;
            Peer::referenceUncompress(codec, payload.data(), slow.data(),
                                      static_cast<std::uint32_t>(payload.size()), outSize, format);
            const std::uint32_t covered = outSize / (Peer::width(format) / 8) * (Peer::width(format) / 8);
            ASSERT_EQ(toHex(fast.data(), covered), toHex(slow.data(), covered)) << "seed " << seed;
        }
    }
    EXPECT_GT(accepted, 500);
}

TEST(RiceCodec, RoundTripsGeneratedAndRealData)
{
    std::vector<Bytes> inputs = {smallInt32Samples(50000), randomBytes(100003), textLike(70001),
                                 repeat(0, 65536), words32({-2147483647 - 1, 2147483647, 0, -1, 1})};
    for (std::uint32_t len = 0; len < 70; ++len)
        inputs.push_back(smallInt32Samples(len / 4 + 1, len));
    for (std::uint32_t len = 0; len < 70; ++len) {
        Bytes b = smallInt32Samples(len / 4 + 1, len);
        b.resize(len);
        inputs.push_back(b);
    }
    for (const char* path : {"/bin/sh", "/etc/services"})
        if (Bytes file = readFile(path); !file.empty())
            inputs.push_back(file);
    for (const Bytes& b : formatInputs())
        inputs.push_back(b);

    RiceCompression encoder, decoder;
    for (const Bytes& input : inputs) {
        const auto len = static_cast<std::uint32_t>(input.size());
        ASSERT_TRUE(encoder.Compress(input.data(), len));
        EXPECT_LE(encoder.GetSize(), std::uint64_t{len} + 5);
        const Bytes stored = result(encoder);
        EXPECT_EQ(decoder.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size())), len != 0);
        ASSERT_EQ(result(decoder), input) << "length " << len;
    }
}

TEST(RiceCodec, ReservesTheEncoderBoundAndRefusesWhatCannotFit)
{
    RiceCompression codec;
    const Bytes input = smallInt32Samples(25000);
    ASSERT_TRUE(codec.Compress(input.data(), 100000));
    EXPECT_EQ(Peer::capacity(codec), 110000u + 388u);
    RiceCompression small;
    ASSERT_TRUE(small.Compress(input.data(), 8));
    EXPECT_EQ(Peer::capacity(small), 8192u);

    const std::uint8_t one[1] = {0};
    RiceCompression huge;
    EXPECT_FALSE(huge.Compress(one, 0xFFFFFFFFu)); // the reservation would not fit 32 bits
    EXPECT_FALSE(huge.Compress(nullptr, 8));
    EXPECT_FALSE(huge.Decompress(nullptr, 8));
    EXPECT_EQ(huge.GetResult(), nullptr);
    EXPECT_TRUE(huge.Compress(nullptr, 0));
    EXPECT_EQ(toHex(result(huge)), "00 00 00 00");
}

TEST(RiceCodec, RefusesMalformedBlocks)
{
    struct Case {
        const char* name;
        Bytes block;
        bool keepsEarlierResult; // refused before the result buffer is touched
    };
    const Case cases[] = {
        {"shorter than the prefix", hex("08 00 00"), true},
        {"too short for its tail", hex("07 00 00 00 AA AA"), true},
        {"tail only, no payload", hex("07 00 00 00 AA AA AA"), true},
        {"length but empty payload", hex("08 00 00 00"), true},
        {"form byte 33", hex("04 00 00 00 21 00 00 00 00 00"), true},
        {"form byte 255", hex("04 00 00 00 FF 00"), true},
        {"raw form one byte short", hex("08 00 00 00 00 01 02 03 04 05 06 07"), true},
        {"too few bits for the word count", hex("40 00 00 00 01 00"), true},
        {"ends inside the last code", hex("10 00 00 00 04 10 85 FF FD"), false},
        {"ends inside the escape", hex("04 00 00 00 01 FF FF"), false},
        {"quotient wider than 32 bits", hex("04 00 00 00 01 FF FF FF FF FF FF 00 00 00 00"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RiceCompression codec;
        const Bytes earlier = hex("04 00 00 00 02 A0"); // decodes to 03 00 00 00
        ASSERT_TRUE(codec.Decompress(earlier.data(), static_cast<std::uint32_t>(earlier.size())));
        ASSERT_EQ(toHex(result(codec)), "03 00 00 00");
        const std::uint8_t* buffer = codec.GetResult();
        // An exact-size copy, so a read past the block is caught by the sanitizers.
        const Bytes block = c.block;
        EXPECT_FALSE(codec.Decompress(block.data(), static_cast<std::uint32_t>(block.size())));
        if (c.keepsEarlierResult) {
            EXPECT_EQ(codec.GetResult(), buffer);
            EXPECT_EQ(toHex(result(codec)), "03 00 00 00");
        } else {
            EXPECT_EQ(codec.GetSize(), 0u);
        }
    }
    RiceCompression codec;
    const Bytes zero = hex("00 00 00 00 01 02");
    EXPECT_FALSE(codec.Decompress(zero.data(), 6)); // a length of 0 decodes to nothing
    EXPECT_EQ(codec.GetSize(), 0u);
}

TEST(RiceCodec, CompressingTheSameInputTwiceGivesTheSameBlock)
{
    const Bytes input = smallInt32Samples(10000, 11);
    RiceCompression first, reused;
    const Bytes other = randomBytes(60000, 5);
    ASSERT_TRUE(reused.Compress(other.data(), static_cast<std::uint32_t>(other.size())));
    ASSERT_TRUE(first.Compress(input.data(), 40000));
    ASSERT_TRUE(reused.Compress(input.data(), 40000));
    EXPECT_EQ(result(first), result(reused));
    EXPECT_LT(first.GetSize(), 40000u * 3 / 4); // small samples do shrink
}

// ------------------------------------------------------- the stored form

namespace {

constexpr orvane_codec kRice = ORVANE_CODEC_RICE;

// orvane_compress at the default level into exactly `capacity` bytes of a
// larger buffer, whose bytes past the capacity must stay as they were.
std::pair<orvane_result, Bytes> storedForm(const Bytes& in, std::size_t capacity)
{
    constexpr std::uint8_t kCanary = 0xC5;
    constexpr std::size_t kSlack = 32;
    Bytes dst(capacity + kSlack, kCanary);
    std::size_t written = 0;
    const orvane_result r = orvane_compress(kRice, 0, in.data(), in.size(), dst.data(), capacity, &written);
    for (std::size_t i = capacity; i < dst.size(); ++i)
        if (dst[i] != kCanary) {
            ADD_FAILURE() << "byte " << i << " written past capacity " << capacity;
            break;
        }
    if (r != ORVANE_OK)
        return {r, {}};
    EXPECT_LE(written, capacity);
    dst.resize(written);
    return {r, dst};
}

Bytes storedForm(const Bytes& in)
{
    auto [r, stored] = storedForm(in, orvane_compress_bound(kRice, in.size()));
    EXPECT_EQ(r, ORVANE_OK);
    return stored;
}

Bytes classBlock(const Bytes& in)
{
    RiceCompression codec;
    EXPECT_TRUE(codec.Compress(in.data(), len32(in)));
    return result(codec);
}

// The strict decoder on a form placed against an unmapped page, into exactly
// `capacity` bytes (nothing past them written): the result code and the
// decoded bytes.
std::pair<orvane_result, Bytes> strictDecode(const Bytes& stored, std::size_t capacity)
{
    const GuardedBuffer guarded(stored);
    Bytes dst(capacity + 16, 0xEE);
    std::size_t written = 0;
    const orvane_result r = orvane_decompress(kRice, guarded.data(), stored.size(), dst.data(), capacity, &written);
    EXPECT_EQ(Bytes(dst.begin() + static_cast<std::ptrdiff_t>(capacity), dst.end()), Bytes(16, 0xEE));
    if (r != ORVANE_OK)
        return {r, {}};
    dst.resize(written);
    return {r, dst};
}

std::vector<Bytes> spreadOfInputs()
{
    std::vector<Bytes> inputs = {smallInt32Samples(20000, 21), randomBytes(9001, 22), textLike(7003, 23),
                                 runHeavy(6002, 24), repeat(0, 4096), smallValues(3001, 25)};
    for (const Block& b : storedBlocks())
        inputs.push_back(b.input);
    for (const Bytes& b : formatInputs())
        inputs.push_back(b);
    return inputs;
}

// 16 words of 2^29 (mapped 2^30, bit length 31, so k0 = 31 and 32 bits a
// code), then two zero words, the first with k = 31, the second with k = 29.
Bytes wideThenZeroWords()
{
    Bytes words;
    for (int i = 0; i < 16; ++i)
        words = concat({words, words32({536870912})});
    return concat({words, repeat(0, 8)});
}

// Their block, coded by hand; `quotient` is that of word 16, whose value
// 0 the encoder writes with quotient 0: quotient 2 is the same value modulo
// 2^32, in two bits more.
Bytes wideThenZeroBlock(unsigned quotient)
{
    Bits bits;
    bits.put(31, 8);
    for (int i = 0; i < 16; ++i) {
        bits.put(0, 1);
        bits.put(std::uint64_t{1} << 30, 31);
    }
    bits.ones(quotient);
    bits.zeros(1 + 31);
    bits.zeros(1 + 29);
    return lengthPrefixed(72, bits.bytes());
}

} // namespace

TEST(RiceStoredForm, TheTableEntryNamesTheCodecItsLevelAndItsLimits)
{
    const auto* codec = Orvane::Data::Compression::internal::blockCodec(kRice);
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->name, "rice");
    EXPECT_EQ(codec->type, 5);
    int low = -1, high = -1, normal = -1;
    ASSERT_EQ(orvane_codec_levels(kRice, &low, &high, &normal), ORVANE_OK);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(normal, 0);
    // The longest input is the longest the class compresses; its block still
    // fits 32 bits, and a length field above it is refused.
    const std::uint8_t one[1] = {0};
    RiceCompression fresh;
    EXPECT_FALSE(fresh.Compress(one, static_cast<std::uint32_t>(codec->maxInput + 1)));
    EXPECT_EQ(codec->maxInput, 3904515370u);
    EXPECT_LE(codec->bound(codec->maxInput), UINT32_MAX);
    EXPECT_EQ(orvane_compress_bound(kRice, static_cast<std::size_t>(codec->maxInput) + 1), 0u);
    std::uint64_t size = 0;
    const Bytes above = concat({le32(static_cast<std::uint32_t>(codec->maxInput) + 1), hex("00 00 00")});
    EXPECT_EQ(orvane_decoded_size(kRice, above.data(), above.size(), ORVANE_NO_LIMIT, &size), ORVANE_ERROR_CORRUPT);
    // The one level is 0; any other is refused before anything is written.
    Bytes dst(64, 0xEE);
    std::size_t written = 99;
    for (int level : {-1, 1, 6})
        EXPECT_EQ(orvane_compress(kRice, level, one, 1, dst.data(), dst.size(), &written),
                  ORVANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(dst, Bytes(64, 0xEE));
    // No heap: the working memory is the coder's state, the same for any size.
    EXPECT_GT(codec->compressMemory(1000, 0), 16u);
    EXPECT_LT(codec->compressMemory(1000, 0), 1024u);
    EXPECT_EQ(codec->compressMemory(1u << 30, 0), codec->compressMemory(1000, 0));
    EXPECT_GT(codec->decompressMemory(1000), 16u);
    EXPECT_LT(codec->decompressMemory(1000), 1024u);
}

// The class's very bytes; every form reads its size and decodes strictly
// back from a capacity of exactly its size, and not from one byte less.
TEST(RiceStoredForm, WritesTheClassBytesAndEveryFormDecodesStrictly)
{
    for (const Bytes& in : spreadOfInputs()) {
        SCOPED_TRACE("input of " + std::to_string(in.size()) + " bytes: " + toHex(in).substr(0, 60));
        const Bytes stored = storedForm(in);
        ASSERT_EQ(toHex(stored), toHex(classBlock(in)));
        std::uint64_t size = 0;
        ASSERT_EQ(orvane_decoded_size(kRice, stored.data(), stored.size(), in.size(), &size), ORVANE_OK);
        EXPECT_EQ(size, in.size());
        const auto [r, decoded] = strictDecode(stored, in.size());
        ASSERT_EQ(r, ORVANE_OK);
        EXPECT_TRUE(decoded == in);
        if (!in.empty()) {
            EXPECT_EQ(orvane_decoded_size(kRice, stored.data(), stored.size(), in.size() - 1, &size),
                      ORVANE_ERROR_OVER_LIMIT);
            Bytes dst(in.size(), 0xEE);
            std::size_t written = 0;
            EXPECT_EQ(orvane_decompress(kRice, stored.data(), stored.size(), dst.data(), in.size() - 1, &written),
                      ORVANE_ERROR_DST_TOO_SMALL);
            EXPECT_EQ(dst, Bytes(in.size(), 0xEE)); // found from the prefix, before anything is written
        }
    }
}

// The bound is n + 5 (n + 4 below one word): random words, small words whose
// last one takes the longest escape, and words of mapped bit length 32 (33
// bits a code, so the raw form), which reach it exactly.
TEST(RiceStoredForm, TheBoundHoldsAndIsReachedByIncompressibleInputs)
{
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 12u, 15u, 63u, 64u, 65u, 67u, 4096u, 70001u}) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        const std::size_t bound = orvane_compress_bound(kRice, n);
        EXPECT_EQ(bound, n + (n >= 4 ? 5 : 4));
        Bytes wide = randomBytes(n, static_cast<std::uint32_t>(n) + 60);
        for (std::size_t i = 3; i < n; i += 4)
            wide[i] = static_cast<std::uint8_t>((wide[i] & 0x3F) | 0x40); // at least 2^30: mapped bit length 32
        Bytes lastWordTips = smallInt32Samples(n / 4, static_cast<std::uint32_t>(n));
        lastWordTips.resize(n);
        if (n >= 4)
            std::memcpy(lastWordTips.data() + (n / 4 - 1) * 4, words32({-2147483647 - 1}).data(), 4);
        for (const Bytes& in : {randomBytes(n, static_cast<std::uint32_t>(n) + 61), wide, lastWordTips}) {
            const auto [r, stored] = storedForm(in, bound);
            ASSERT_EQ(r, ORVANE_OK);
            EXPECT_LE(stored.size(), bound);
            EXPECT_TRUE(strictDecode(stored, in.size()).second == in);
        }
        EXPECT_EQ(storedForm(wide, bound).second.size(), bound);
    }
}

// Every capacity below the form's size is refused without a byte written
// past it, for the raw form, the coded form (its fast path too) and a tail;
// the size itself gives the very bytes.
TEST(RiceStoredForm, EveryCapacityBelowTheSizeIsTooSmall)
{
    const std::vector<Bytes> inputs = {{},
                                       hex("7F"),
                                       hex("01 02 03"),
                                       hex("00 00 00 40 EE"),
                                       hex("03 00 00 00 FF FF FF FF 00 00 00 00 05 00 00 00 78 79"),
                                       hex("00 00 00 20"),
                                       ascendingWords(20),
                                       smallInt32Samples(400, 70),
                                       concat({repeat(0, 64), words32({100000, -100000, 2147483647, 7}), hex("AB")}),
                                       randomBytes(301, 71)};
    for (const Bytes& in : inputs) {
        SCOPED_TRACE(std::to_string(in.size()) + " bytes");
        const Bytes full = storedForm(in);
        for (std::size_t capacity = 0; capacity < full.size(); ++capacity)
            ASSERT_EQ(storedForm(in, capacity).first, ORVANE_ERROR_DST_TOO_SMALL) << capacity;
        const auto [r, exact] = storedForm(in, full.size());
        ASSERT_EQ(r, ORVANE_OK);
        EXPECT_EQ(exact, full);
    }
}

// What the strict decoder refuses and the class (lenient) may accept: the
// size from the header alone, then the whole decoding.
TEST(RiceStoredForm, TheStrictDecoderRefusesWhatNoEncoderWrites)
{
    Bits k3; // words 3, -1, 0, 5 coded with k = 3 throughout: k0 should be 2
    k3.put(0b0110, 4);
    k3.put(0b0001, 4);
    k3.put(0b0000, 4);
    k3.put(0b10010, 5);
    struct Case {
        const char* name;
        Bytes block;
        orvane_result size;   // orvane_decoded_size
        orvane_result strict; // orvane_decompress
        bool classAccepts;
    };
    const orvane_result ok = ORVANE_OK, cut = ORVANE_ERROR_TRUNCATED, bad = ORVANE_ERROR_CORRUPT;
    const Case cases[] = {
        {"nothing", {}, cut, cut, false},
        {"a cut prefix", hex("03 00 00"), cut, cut, false},
        {"the empty input", hex("00 00 00 00"), ok, ok, false},
        {"a zero length with a byte", hex("00 00 00 00 01"), bad, bad, false},
        {"a cut tail", hex("03 00 00 00 01 02"), cut, cut, false},
        {"no words and a byte more than the tail", hex("03 00 00 00 01 02 03 04"), bad, bad, true},
        {"words and no form byte", hex("04 00 00 00"), cut, cut, false},
        {"a cut raw form", hex("04 00 00 00 00 B2 D0 5E"), cut, cut, false},
        {"a raw form and one byte more", hex("04 00 00 00 00 B2 D0 5E 00 00"), bad, bad, true},
        {"form byte 33", hex("04 00 00 00 21 00 00 00 00"), bad, bad, false},
        {"form byte 255", hex("04 00 00 00 FF 00"), bad, bad, false},
        {"k0 32 for a single word (its code never stands)", hex("04 00 00 00 20 00 00 00 00"), bad, bad, false},
        {"a coded form and one byte more", hex("10 00 00 00 02 A2 34 00"), ok, bad, true},
        {"a byte between the codes and the tail", hex("13 00 00 00 02 A2 34 00 78 79 7A"), ok, bad, true},
        {"a coded form longer than the raw one", hex("04 00 00 00 01 10 00 00 00 00"), bad, bad, true},
        {"fill bits not 0", hex("10 00 00 00 02 A2 35"), ok, bad, true},
        {"a form byte that is not the words' k0", lengthPrefixed(16, concat({hex("03"), k3.bytes()})), ok, bad, true},
        {"a value past 32 bits", wideThenZeroBlock(2), ok, bad, true},
        {"shorter than its codes can be", hex("40 00 00 00 01 00"), cut, cut, false},
        {"ends inside the last code", hex("10 00 00 00 04 10 85 FF FD"), ok, cut, false},
        {"ends inside an escape", hex("04 00 00 00 01 FF FF"), ok, cut, false},
        {"a quotient wider than 32 bits", concat({hex("0C 00 00 00 01"), repeat(0xFF, 6), repeat(0, 6)}), ok, bad,
         false},
        // Taken as the format gives them.
        {"a tail after the codes", hex("13 00 00 00 02 A2 34 78 79 7A"), ok, ok, true},
        {"the same value coded as the encoder does", wideThenZeroBlock(0), ok, ok, true},
        {"a raw form the coded one would have beaten", hex("04 00 00 00 00 00 00 00 06"), ok, ok, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t size = 0;
        const GuardedBuffer guarded(c.block);
        EXPECT_EQ(orvane_decoded_size(kRice, guarded.data(), c.block.size(), ORVANE_NO_LIMIT, &size), c.size);
        const auto [strict, decoded] = strictDecode(c.block, 4096);
        EXPECT_EQ(strict, c.strict);
        RiceCompression codec;
        const bool lenient = codec.Decompress(c.block.data(), len32(c.block));
        EXPECT_EQ(lenient, c.classAccepts);
        if (strict == ORVANE_OK && lenient) {
            EXPECT_EQ(decoded, result(codec));
        }
    }
    // The encoder writes the hand-coded block of those words, value for value.
    EXPECT_EQ(toHex(storedForm(wideThenZeroWords())), toHex(wideThenZeroBlock(0)));
    RiceCompression codec;
    const Bytes wrapped = wideThenZeroBlock(2);
    ASSERT_TRUE(codec.Decompress(wrapped.data(), len32(wrapped)));
    EXPECT_EQ(result(codec), wideThenZeroWords());
}
