// Huffman block codec (type 2): the block byte for byte with its merge order
// and tie rules, deep trees, malformed blocks, and the fast paths against the
// bit-at-a-time reference.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include <orvane/compression/HuffmanCompression.h>
#include "codecs/huffman_block/HuffmanBlockDecoder.h"
#include "codecs/huffman_block/HuffmanBlockEncoder.h"
#include "common/BlockCodec.h"
#include "support/CodecChecks.h"
#include "support/EntropyStoredForm.h"
#include "support/HuffmanBlockReference.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

// A right-leaning chain of `internal` nodes over the leaves 0, 1, 2, ...: leaf
// i has the code of i ones and a 0, the last leaf `internal` ones.
Bits chainTree(int internal)
{
    Bits bits;
    for (int i = 0; i < internal; ++i) {
        bits.put(0, 1);
        bits.put(1, 1);
        bits.put(static_cast<std::uint64_t>(i), 8);
    }
    bits.put(1, 1);
    bits.put(static_cast<std::uint64_t>(internal), 8);
    return bits;
}

Bytes encodeBitwise(const Bytes& input)
{
    Bytes out(input.size() + 400);
    auto encoder = std::make_unique<HuffmanBlockEncoder>(out.data() + 4);
    const std::uint32_t payload = HuffmanCompressionTestPeer::encodeBitwise(*encoder, input.data(), len32(input));
    out.resize(4 + payload);
    const Bytes prefix = lengthPrefixed(len32(input), {});
    std::copy(prefix.begin(), prefix.end(), out.begin());
    return out;
}

// The reference decoder's output; false when the block is refused or ends early.
bool decodeBitwise(const Bytes& stored, Bytes& out)
{
    out.clear();
    if (stored.size() < 5)
        return false;
    const std::uint32_t L = stored[0] | stored[1] << 8 | stored[2] << 16 |
                            static_cast<std::uint32_t>(stored[3]) << 24;
    auto decoder = std::make_unique<HuffmanBlockDecoder>(stored.data() + 4, len32(stored) - 4);
    if (decoder->ReadTree() < 0 || L > decoder->BitsLeft())
        return false;
    out.resize(L);
    const std::uint32_t produced = HuffmanCompressionTestPeer::decodeBitwise(*decoder, out.data(), L);
    out.resize(produced);
    return produced == L;
}

struct Vector {
    const char* name;
    Bytes input;
    Bytes stored;
};

std::vector<Vector> storedVectors()
{
    return {
        {"a", bytesOf("a"), hex("01 00 00 00 B0 80")},
        {"aaaa", bytesOf("aaaa"), hex("04 00 00 00 B0 80")},
        // Equal weights: the higher pool position is taken first.
        {"abc", bytesOf("abc"), hex("03 00 00 00 58 56 3B 13 80")},
        {"abcd", bytesOf("abcd"), hex("04 00 00 00 2C 56 15 92 C6 9C")},
        {"abbcccc", bytesOf("abbcccc"), hex("07 00 00 00 2C 36 2B 18 BE")},
        {"aaaaaaaab", bytesOf("aaaaaaaab"), hex("09 00 00 00 58 AC 3F E0")},
    };
}

} // namespace

TEST(HuffmanBlock, EncodesAndDecodesEveryVectorExactly)
{
    // The result buffer holds earlier random bytes: fill bits must still come out 0.
    HuffmanCompression codec, decoder;
    const Bytes noise = randomBytes(6000, 7);
    ASSERT_TRUE(codec.Compress(noise.data(), len32(noise)));
    for (const Vector& v : storedVectors()) {
        SCOPED_TRACE(v.name);
        ASSERT_TRUE(codec.Compress(v.input.data(), len32(v.input)));
        EXPECT_EQ(toHex(result(codec)), toHex(v.stored));
        EXPECT_EQ(toHex(encodeBitwise(v.input)), toHex(v.stored));
        ASSERT_TRUE(decoder.Decompress(v.stored.data(), len32(v.stored)));
        EXPECT_EQ(result(decoder), v.input);
        Bytes reference;
        ASSERT_TRUE(decodeBitwise(v.stored, reference));
        EXPECT_EQ(reference, v.input);
    }
}

TEST(HuffmanBlock, AllByteValuesTakeA2559BitTree)
{
    Bytes input;
    for (int v = 0; v < 256; ++v)
        input.push_back(static_cast<std::uint8_t>(v));
    HuffmanCompression codec, decoder;
    ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
    // 2559 tree bits and 256 codes of 8 bits: 4607 bits in 576 bytes.
    EXPECT_EQ(codec.GetSize(), 4u + 576u);
    EXPECT_EQ(codec.GetResult()[codec.GetSize() - 1] & 0x01, 0); // the one fill bit
    auto tree = std::make_unique<HuffmanBlockDecoder>(codec.GetResult() + 4, 576);
    ASSERT_EQ(tree->ReadTree(), 0);
    EXPECT_EQ(576u * 8 - tree->BitsLeft(), 2559u);
    ASSERT_TRUE(decoder.Decompress(codec.GetResult(), codec.GetSize()));
    EXPECT_EQ(result(decoder), input);
}

TEST(HuffmanBlock, EmptyAndNullInputsChangeNothing)
{
    HuffmanCompression codec;
    const Bytes stored = storedVectors()[2].stored;
    ASSERT_TRUE(codec.Decompress(stored.data(), len32(stored)));
    const std::uint8_t* buffer = codec.GetResult();
    const std::uint8_t byte = 1;
    EXPECT_FALSE(codec.Compress(&byte, 0));
    EXPECT_FALSE(codec.Compress(nullptr, 0));
    EXPECT_FALSE(codec.Compress(nullptr, 10));
    EXPECT_FALSE(codec.Decompress(nullptr, 10));
    for (std::uint32_t cut = 0; cut < 5; ++cut)
        EXPECT_FALSE(codec.Decompress(stored.data(), cut));
    EXPECT_EQ(codec.GetResult(), buffer);
    EXPECT_EQ(result(codec), bytesOf("abc"));
    for (int t = 0; t <= 6; ++t)
        EXPECT_EQ(codec.IsType(CompressionType(t)), t == 2) << t;
}

TEST(HuffmanBlock, ALengthOfZeroReadsTheTreeOnly)
{
    HuffmanCompression codec;
    const Bytes zero = lengthPrefixed(0, hex("58 56 3B 13 80"));
    ASSERT_TRUE(codec.Decompress(zero.data(), len32(zero)));
    EXPECT_EQ(codec.GetSize(), 0u);
    const Bytes zeroWithCutTree = lengthPrefixed(0, hex("58 56"));
    EXPECT_FALSE(codec.Decompress(zeroWithCutTree.data(), len32(zeroWithCutTree)));
}

TEST(HuffmanBlock, TreeBuilderWritesCodesDeeperThan32Bits)
{
    // Fibonacci weights 1, 1, 2, 3, ... over 45 values (2,971,215,072 bytes in
    // all) give a chain 44 levels deep: value k >= 3 has (44 - k) ones and a 0.
    Bytes scratch(400);
    auto encoder = std::make_unique<HuffmanBlockEncoder>(scratch.data());
    std::uint32_t a = 1, b = 1;
    for (int v = 0; v < 45; ++v) {
        encoder->symbols[v].count = a;
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    const HuffmanBlockEncoder::Node* root = encoder->BuildTree();
    ASSERT_NE(root, nullptr);
    encoder->WriteTree(root, 0, 0);
    const auto ones = [](int n) { return (std::uint64_t{1} << n) - 1; };
    EXPECT_EQ(encoder->symbols[0].length, 44u);
    EXPECT_EQ(encoder->symbols[0].code, ones(42) << 2 | 1);
    EXPECT_EQ(encoder->symbols[1].length, 44u);
    EXPECT_EQ(encoder->symbols[1].code, ones(42) << 2);
    EXPECT_EQ(encoder->symbols[2].length, 43u);
    EXPECT_EQ(encoder->symbols[2].code, ones(43));
    for (int v = 3; v < 45; ++v) {
        EXPECT_EQ(encoder->symbols[v].length, static_cast<std::uint32_t>(45 - v)) << v;
        EXPECT_EQ(encoder->symbols[v].code, ones(44 - v) << 1) << v;
    }
}

TEST(HuffmanBlock, CodesDeeperThan32BitsRoundTrip)
{
    // 34 Fibonacci weights: 14,930,351 bytes, the two rarest codes 33 bits long.
    Bytes input;
    std::uint32_t a = 1, b = 1;
    for (int v = 0; v < 34; ++v) {
        input.insert(input.end(), a, static_cast<std::uint8_t>(v));
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    // Rare values spread through the input, not only at its start.
    for (std::size_t i = 0; i < input.size(); i += 1000003)
        std::swap(input[i % 40], input[i]);
    HuffmanCompression codec, decoder;
    ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
    const Bytes stored = result(codec);
    EXPECT_TRUE(stored == encodeBitwise(input));
    ASSERT_TRUE(decoder.Decompress(stored.data(), len32(stored)));
    EXPECT_TRUE(result(decoder) == input);
}

TEST(HuffmanBlock, DecodesA511NodeTreeAndRefusesA512th)
{
    // 255 internal nodes in a chain: codes up to 255 bits, past the decoding
    // table and past one 64-bit load.
    const Bytes message = {255, 0, 200, 57, 58, 56, 11, 12, 10, 1};
    Bits bits = chainTree(255);
    Bytes expected;
    for (int round = 0; round < 4; ++round)
        for (std::uint8_t v : message) {
            for (int k = 0; k < v; ++k)
                bits.put(1, 1);
            if (v != 255)
                bits.put(0, 1);
            expected.push_back(v);
        }
    const Bytes stored = lengthPrefixed(len32(expected), bits.bytes());
    HuffmanCompression decoder;
    ASSERT_TRUE(decoder.Decompress(stored.data(), len32(stored)));
    EXPECT_EQ(result(decoder), expected);
    Bytes reference;
    ASSERT_TRUE(decodeBitwise(stored, reference));
    EXPECT_EQ(reference, expected);

    Bits tooMany = chainTree(256); // 513 nodes
    tooMany.put(0, 64);
    const Bytes refused = lengthPrefixed(1, tooMany.bytes());
    EXPECT_FALSE(decoder.Decompress(refused.data(), len32(refused)));
    EXPECT_EQ(result(decoder), expected); // unchanged
}

TEST(HuffmanBlock, CodesAtTheEdgesOfTheDecodingTable)
{
    // A right-leaning chain of 40 internal nodes: leaf i's code is i ones and
    // a 0. Codes of 11 and 12 bits end just inside the 12-bit table, 13 just
    // past it, 17 at the end of the first step behind it, 18 and more further.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> message;
    };
    const Case cases[] = {
        {"as wide as the table", {11, 11, 0, 11, 1, 11}},
        {"one bit past the table", {12, 12, 0, 12, 2, 12, 11}},
        {"to the end of the first step", {16, 16, 3, 16, 0, 17, 40}},
        {"far past the table", {39, 40, 38, 0, 0, 0, 0, 40, 39}},
        {"short codes four to a lookup", {0, 0, 1, 0, 2, 0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Long enough for the word-at-a-time loop, in every bit alignment.
        for (std::size_t repeats : {1u, 3u, 40u, 41u}) {
            Bits bits = chainTree(40);
            Bytes expected;
            for (std::size_t r = 0; r < repeats; ++r)
                for (std::uint8_t v : c.message) {
                    bits.ones(v);
                    if (v != 40)
                        bits.put(0, 1);
                    expected.push_back(v);
                }
            const Bytes stored = lengthPrefixed(len32(expected), bits.bytes());
            HuffmanCompression decoder;
            ASSERT_TRUE(decoder.Decompress(stored.data(), len32(stored))) << repeats;
            EXPECT_EQ(result(decoder), expected) << repeats;
        }
    }
}

TEST(HuffmanBlock, SeveralCodesPerLookupStopAtTheLastByte)
{
    // Four 2-bit codes (a 00, b 01, c 10, d 11): a lookup holds up to four of
    // them (with thousands of codes to read, the table has its full 12 bits),
    // and the fill bits of the last byte read as a. For every payload length
    // over a range and a stated length around the number of codes the payload
    // holds, the decoder gives what the reference gives: all bytes exactly
    // when their codes end inside the payload.
    Bits tree;
    tree.put(0, 1);
    tree.put(0, 1);
    tree.put(0x161, 9);
    tree.put(0x162, 9);
    tree.put(0, 1);
    tree.put(0x163, 9);
    tree.put(0x164, 9); // 39 bits
    const Bytes noise = randomBytes(2100, 77);
    for (std::size_t codeBytes = 2000; codeBytes < 2060; ++codeBytes) {
        Bits bits = tree;
        for (std::size_t i = 0; i < codeBytes; ++i)
            bits.put(noise[i], 8);
        const std::uint64_t codes = (bits.bytes().size() * 8 - 39) / 2;
        for (std::uint64_t L = codes > 2 ? codes - 2 : 0; L <= codes + 1; ++L) {
            if (L == 0)
                continue;
            const Bytes stored = lengthPrefixed(static_cast<std::uint32_t>(L), bits.bytes());
            Bytes reference;
            const bool expected = decodeBitwise(stored, reference);
            EXPECT_EQ(expected, L <= codes) << codeBytes << " " << L;
            HuffmanCompression decoder;
            ASSERT_EQ(decoder.Decompress(stored.data(), len32(stored)), expected) << codeBytes << " " << L;
            if (expected) {
                EXPECT_EQ(result(decoder), reference) << codeBytes << " " << L;
            }
        }
    }
}

TEST(HuffmanBlock, LongStreamsDecodeWhereverTheirSecondHalfIsTakenUp)
{
    // Past some 32768 codes the decoder takes up a stretch further on from a
    // guessed bit, and uses it once the codes from the start meet it on a
    // code boundary. Codes of 2 bits alone never meet codes started at an odd
    // bit; a chain's codes of 1 to 41 bits meet them at once. The bytes after
    // the codes (ignored) move the guessed bit about.
    const Bytes noise = randomBytes(120000, 91);
    Bits balanced;
    balanced.put(0, 1);
    balanced.put(0, 1);
    balanced.put(0x161, 9);
    balanced.put(0x162, 9);
    balanced.put(0, 1);
    balanced.put(0x163, 9);
    balanced.put(0x164, 9);
    for (std::size_t extra = 0; extra < 6; ++extra) {
        SCOPED_TRACE(extra);
        Bits twoBit = balanced;
        Bits chain = chainTree(40);
        Bytes twoBitOut, chainOut;
        for (std::size_t i = 0; i < 90000; ++i) {
            twoBit.put(noise[i] & 3, 2);
            twoBitOut.push_back(static_cast<std::uint8_t>('a' + (noise[i] & 3)));
            // Mostly short codes, now and then a long one.
            const unsigned v = noise[i] < 200 ? noise[i] % 5 : 5 + noise[i] % 36;
            chain.ones(v);
            if (v != 40)
                chain.put(0, 1);
            chainOut.push_back(static_cast<std::uint8_t>(v));
        }
        for (auto [bits, expected] : {std::pair{&twoBit, &twoBitOut}, std::pair{&chain, &chainOut}}) {
            Bytes stored = lengthPrefixed(len32(*expected), bits->bytes());
            stored.insert(stored.end(), noise.begin() + 100000, noise.begin() + 100000 + extra);
            HuffmanCompression decoder;
            ASSERT_TRUE(decoder.Decompress(stored.data(), len32(stored)));
            ASSERT_TRUE(result(decoder) == *expected);
        }
    }
}

TEST(HuffmanBlock, DamagedLongStreamsDecodeLikeTheReference)
{
    // Flipped bits and wrong lengths in streams long enough for the decoder's
    // second stretch: the same bytes and verdict as the bit-at-a-time walk.
    const Bytes sources[] = {textLike(150000, 12), smallInt32Samples(40000)};
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
        const Bytes& input = sources[seed % 2];
        HuffmanCompression codec;
        ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
        Bytes stored = result(codec);
        const Bytes noise = randomBytes(16, seed + 300);
        for (int flip = 0; flip < static_cast<int>(seed % 4); ++flip) {
            const std::size_t at = 4 + (noise[2 * flip] << 8 | noise[2 * flip + 1]) * (stored.size() - 4) / 65536;
            stored[at] ^= static_cast<std::uint8_t>(1u << (noise[8 + flip] % 8));
        }
        if (seed % 3 == 1)
            stored.resize(stored.size() - noise[12] * 8);
        const Bytes block = stored;
        Bytes reference;
        const bool expected = decodeBitwise(block, reference);
        HuffmanCompression decoder;
        ASSERT_EQ(decoder.Decompress(block.data(), len32(block)), expected) << seed;
        if (expected) {
            ASSERT_TRUE(result(decoder) == reference) << seed;
        }
    }
}

TEST(HuffmanBlock, RefusesBlocksThatEndEarly)
{
    const Bytes abc = storedVectors()[2].stored; // tree 29 bits, codes 5 bits
    HuffmanCompression codec;
    struct Case {
        const char* name;
        Bytes stored;
    };
    const Case refusedUpFront[] = {
        {"tree cut after one byte", Bytes(abc.begin(), abc.begin() + 5)},
        {"tree cut inside a leaf", Bytes(abc.begin(), abc.begin() + 7)},
        {"length beyond one bit per byte", lengthPrefixed(12, Bytes(abc.begin() + 4, abc.end()))},
        {"single leaf with a huge length", hex("FF FF FF FF B0 80")},
        {"single leaf, codes cut", lengthPrefixed(8, hex("B0 80"))},
        {"only internal nodes", lengthPrefixed(1, repeat(0, 100))},
    };
    const Bytes earlier = storedVectors()[4].stored;
    for (const Case& c : refusedUpFront) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(codec.Decompress(earlier.data(), len32(earlier)));
        const std::uint8_t* buffer = codec.GetResult();
        EXPECT_FALSE(codec.Decompress(c.stored.data(), len32(c.stored)));
        EXPECT_EQ(codec.GetResult(), buffer);
        EXPECT_EQ(result(codec), bytesOf("abbcccc"));
    }
    // 11 bits after the tree: a, b, c, then six 0 bits of fill make six more
    // a, nine bytes in all; the tenth runs out.
    const Bytes runsOut = lengthPrefixed(10, Bytes(abc.begin() + 4, abc.end()));
    ASSERT_TRUE(codec.Decompress(earlier.data(), len32(earlier)));
    EXPECT_FALSE(codec.Decompress(runsOut.data(), len32(runsOut)));
    EXPECT_EQ(codec.GetSize(), 0u);
    const Bytes nine = lengthPrefixed(9, Bytes(abc.begin() + 4, abc.end()));
    ASSERT_TRUE(codec.Decompress(nine.data(), len32(nine)));
    EXPECT_EQ(result(codec), bytesOf("abcaaaaaa"));
}

TEST(HuffmanBlock, FastPathsMatchTheBitwiseReference)
{
    std::vector<Bytes> inputs = {textLike(200000), randomBytes(70000), runHeavy(100000),
                                 smallInt32Samples(30000), repeat(0x41, 100001)};
    // Skewed alphabets of every size give codes from 1 to over 20 bits.
    for (std::uint32_t seed = 0; seed < 300; ++seed)
        inputs.push_back(skewedAlphabet(1 + seed * 37 % 5000, seed));
    // Geometric frequencies: codes longer than the decoding table's bits.
    const Bytes geometric = geometricCounts(22, 0, 3);
    inputs.push_back(geometric);

    HuffmanCompression codec, decoder;
    for (const Bytes& input : inputs) {
        ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
        const Bytes stored = result(codec);
        EXPECT_LE(stored.size(), input.size() + 324);
        ASSERT_EQ(stored, encodeBitwise(input)) << "length " << input.size();
        ASSERT_TRUE(decoder.Decompress(stored.data(), len32(stored)));
        ASSERT_EQ(result(decoder), input) << "length " << input.size();
    }
}

TEST(HuffmanBlock, DecodesArbitraryCodesLikeTheReference)
{
    // Real trees (some deep, from skewed inputs) followed by random code bits
    // and random lengths: the same bytes and the same verdict as the reference.
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        Bytes input = randomBytes(50 + seed % 700, seed + 500);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<std::uint8_t>(std::countl_zero(static_cast<std::uint32_t>(input[i]) |
                                                                  (input[(i + 1) % input.size()] << 8)) *
                                                 (seed % 11 + 1));
        HuffmanCompression codec;
        ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
        auto tree = std::make_unique<HuffmanBlockDecoder>(codec.GetResult() + 4, codec.GetSize() - 4);
        ASSERT_EQ(tree->ReadTree(), 0);
        const std::size_t treeBits = (codec.GetSize() - 4) * 8 - tree->BitsLeft();
        const Bytes noise = randomBytes(600, seed);
        Bytes stored = lengthPrefixed(noise[0] * 9 + seed % 64, Bytes(codec.GetResult() + 4,
                                                            codec.GetResult() + 4 + (treeBits + 7) / 8));
        stored.insert(stored.end(), noise.begin(), noise.begin() + seed % 600);

        HuffmanCompression decoder;
        Bytes reference;
        const bool expected = decodeBitwise(stored, reference);
        ASSERT_EQ(decoder.Decompress(stored.data(), len32(stored)), expected) << seed;
        if (expected) {
            ASSERT_EQ(result(decoder), reference) << seed;
        }
    }
}

TEST(HuffmanBlock, RoundTripsRealData)
{
    std::vector<Bytes> inputs;
    for (const char* path : {"/bin/sh", "/etc/services", "/usr/include/stdio.h"})
        if (Bytes file = readFile(path); !file.empty())
            inputs.push_back(file);
    HuffmanCompression codec, decoder;
    for (const Bytes& input : inputs) {
        ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
        ASSERT_TRUE(decoder.Decompress(codec.GetResult(), codec.GetSize()));
        ASSERT_EQ(result(decoder), input);
    }
}

// ------------------------------------------------------------ the stored form

TEST(HuffmanBlockStoredForm, WritesTheClassBytesAndReadsThemBack)
{
    HuffmanCompression encoder, decoder;
    for (const Vector& v : storedVectors()) {
        SCOPED_TRACE(v.name);
        Bytes form;
        ASSERT_EQ(storedForm(ORVANE_CODEC_HUFFMAN_BLOCK, v.input, form), ORVANE_OK);
        EXPECT_EQ(toHex(form), toHex(v.stored));
    }
    for (const Bytes& input : storedFormInputs()) {
        if (input.empty())
            continue; // no block, as below
        SCOPED_TRACE(input.size());
        expectSameAsClass(ORVANE_CODEC_HUFFMAN_BLOCK, encoder, decoder, input);
    }
    // As the class refuses an empty input, so does orvane_compress.
    std::uint8_t dst[16];
    std::size_t written = 0;
    EXPECT_EQ(orvane_compress(ORVANE_CODEC_HUFFMAN_BLOCK, 0, dst, 0, dst, sizeof dst, &written),
              ORVANE_ERROR_INVALID_ARGUMENT);
}

TEST(HuffmanBlockStoredForm, TheBoundIsMetByEveryValueEquallyOften)
{
    // All 256 values equally often: a 2559-bit tree and 8-bit codes, exactly
    // the bound; the bound holds at every length on the way.
    Bytes input(3000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t len = 1; len <= input.size(); len += len < 600 ? 1 : 37) {
        const Bytes part(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(len));
        Bytes form;
        ASSERT_EQ(storedForm(ORVANE_CODEC_HUFFMAN_BLOCK, part, form), ORVANE_OK) << len;
        if (len % 256 == 0) {
            ASSERT_EQ(form.size(), orvane_compress_bound(ORVANE_CODEC_HUFFMAN_BLOCK, len)) << len;
        }
    }
    for (const Bytes& input : {randomBytes(2), randomBytes(9000), geometricCounts(24, 0, 1), repeat(0, 1)}) {
        Bytes form;
        ASSERT_EQ(storedForm(ORVANE_CODEC_HUFFMAN_BLOCK, input, form), ORVANE_OK) << input.size();
    }
    const internal::BlockCodec* codec = internal::blockCodec(ORVANE_CODEC_HUFFMAN_BLOCK);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->maxInput, 3904515370u);
    EXPECT_EQ(codec->bound(1), 7u);
    EXPECT_EQ(codec->bound(codec->maxInput), codec->maxInput + 324);
}

TEST(HuffmanBlockStoredForm, ADestinationTooSmallIsRefusedAtEveryCapacity)
{
    for (const Bytes& input : {bytesOf("a"), bytesOf("abbcccc"), textLike(300), randomBytes(256)}) {
        SCOPED_TRACE(input.size());
        expectTooSmallBelowItsSize(ORVANE_CODEC_HUFFMAN_BLOCK, input);
    }
}

TEST(HuffmanBlockStoredForm, TheStrictDecoderRefusesWhatNoEncoderWrites)
{
    const Bytes abbcccc = storedVectors()[4].stored; // tree ((a, b), c), 29 + 10 bits, one fill bit
    const Bytes aaaa = storedVectors()[1].stored;    // a single leaf, four 0 code bits, three fill bits
    const auto withLength = [](Bytes s, std::uint32_t L) {
        const Bytes prefix = le32(L);
        std::copy(prefix.begin(), prefix.end(), s.begin());
        return s;
    };
    const auto withLast = [](Bytes s, std::uint8_t value) {
        s.back() = value;
        return s;
    };
    Bits twice; // the tree ((a, b), a) and the codes of "abbaaaa"
    twice.put(0, 2);
    for (char c : {'a', 'b', 'a'}) {
        twice.put(1, 1);
        twice.put(static_cast<std::uint8_t>(c), 8);
    }
    twice.put(0b00'01'01'1'1'1'1, 10);
    struct Case {
        const char* name;
        Bytes block;
        bool classAccepts;
    };
    const std::vector<Case> cases = {
        {"a byte after the payload", concat({abbcccc, hex("00")}), true},
        {"a byte after a single leaf's codes", concat({aaaa, hex("00")}), true},
        {"a length of 0", withLength(abbcccc, 0), true},
        {"a length one short: a code bit left over", withLength(abbcccc, 6), true},
        {"a length one more: the codes run out", withLength(abbcccc, 8), false},
        {"a fill bit set", withLast(abbcccc, 0xBF), true},
        {"a single leaf's code bit set", withLast(aaaa, 0xA0), true},
        {"a value with two leaves", lengthPrefixed(7, twice.bytes()), true},
        {"more payload than any encoder writes", concat({storedVectors()[0].stored, Bytes(8, 0)}), true},
    };
    HuffmanCompression codec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strictResult(ORVANE_CODEC_HUFFMAN_BLOCK, c.block), ORVANE_ERROR_CORRUPT);
        EXPECT_EQ(codec.Decompress(c.block.data(), len32(c.block)), c.classAccepts);
    }
    // Cut short of the prefix or of a 9-bit tree and a bit per byte: refused
    // from the prefix; cut inside the tree or the codes: refused by decoding.
    for (std::size_t cut = 0; cut < abbcccc.size(); ++cut)
        EXPECT_EQ(strictResult(ORVANE_CODEC_HUFFMAN_BLOCK, Bytes(abbcccc.begin(), abbcccc.begin() + cut)),
                  cut < 6 ? ORVANE_ERROR_TRUNCATED : ORVANE_ERROR_CORRUPT)
            << cut;
    std::uint64_t size = 0;
    EXPECT_EQ(orvane_decoded_size(ORVANE_CODEC_HUFFMAN_BLOCK, abbcccc.data(), abbcccc.size(), 6, &size),
              ORVANE_ERROR_OVER_LIMIT);
    ASSERT_EQ(orvane_decoded_size(ORVANE_CODEC_HUFFMAN_BLOCK, abbcccc.data(), abbcccc.size(), 7, &size), ORVANE_OK);
    EXPECT_EQ(size, 7u);
}
