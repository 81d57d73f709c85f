// Shannon-Fano codec: stored blocks byte for byte, the symbol order, codes
// deeper than 32 bits, the word-at-a-time paths against the bit-at-a-time
// reference, malformed payloads.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/BlockCodec.h"
#include "support/CodecChecks.h"
#include "support/EntropyStoredForm.h"
#include "support/ShannonFanoReference.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;
using Peer = ShannonFanoCompressionTestPeer;

namespace {

// The values come out in ascending order. The loop counter is an int because a byte would wrap
// from 255 to 0 and never reach 256.
Bytes allValues()
{
    Bytes out;
    for (int v = 0; v < 256; ++v)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The size in bytes expected for the encoder's buffer: 110 % of the input rounded to nearest, plus
// 388, but at least 8192. For 100000 bytes that is 110000 + 388 = 110388; the floor decides up to
// 7094 bytes. The sum is taken in 64 bits, so a length near 2^32 does not wrap.
std::uint64_t reservation(std::uint64_t len) { return std::max<std::uint64_t>((110 * len + 50) / 100 + 388, 8192); }

// A block is a four-byte little-endian length followed by the payload: the tree, then the codes,
// high bit first. Bits left in the last byte are zero.
struct Block {
    const char* name;
    Bytes input;
    Bytes block;
};

std::vector<Block> storedBlocks()
{
    // Reading 6C 20 for "a" as 0 1 1 01100001 0 0 000: an internal node, its 0 branch present, a
    // leaf, the value 61, no 1 branch, then the code 0 and three fill bits. A single value thus
    // still gets a one-bit code. The strict decoder test picks entries 1 and 5 by position, so new
    // blocks belong at the end.
    return {
        {"empty", {}, hex("00 00 00 00")},
        {"a", bytesOf("a"), hex("01 00 00 00 6C 20")},
        {"three zero bytes", hex("00 00 00"), hex("03 00 00 00 60 00")},
        {"aaaaaaaab", bytesOf("aaaaaaaab"), hex("09 00 00 00 6C 3B 10 04")},
        {"abc", bytesOf("abc"), hex("03 00 00 00 5B 0E C5 B1 8C")},
        {"abracadabra", bytesOf("abracadabra"), hex("0B 00 00 00 5B 0E C5 6E 56 C7 B2 0C 63 8C 00")},
    };
}

std::vector<Bytes> generatedInputs()
{
    std::vector<Bytes> inputs = {textLike(60000), randomBytes(30001), runHeavy(50000), smallInt32Samples(8000),
                                 allValues(), repeat(0xFF, 1000), repeat(0, 1)};
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        // Lengths run from 1 to 97, so small inputs meet many different alignments of the last
        // byte.
        Bytes b = randomBytes(1 + seed % 97, seed);
        const unsigned alphabet = 1 + seed % 23; // from one value to many, with ties
        // The remainder limits the number of distinct values, and the factor spreads them over the
        // byte range. As 37 is odd, multiplying modulo 256 never maps two remainders to the same
        // value.
        for (auto& x : b)
            x = static_cast<std::uint8_t>(x % alphabet * 37);
        inputs.push_back(b);
    }
    // Skewed counts 1, 2, 4, ... 2^12: a deep, lopsided tree.
    Bytes skewed;
    // Values 200 to 212 get doubling counts, 8191 bytes in all. The largest count is one more than
    // the sum of the others, so a split near half the weight separates one value at a time.
    for (int v = 0; v < 13; ++v)
        skewed = concat({skewed, repeat(static_cast<std::uint8_t>(200 + v), std::size_t{1} << v)});
    inputs.push_back(skewed);
    // A file that is absent or empty is left out, so the number of inputs can differ between
    // machines.
    if (Bytes file = readFile("/etc/services"); !file.empty())
        inputs.push_back(file);
    return inputs;
}

} // namespace

TEST(ShannonFanoBlock, EncodesAndDecodesEveryStoredBlockExactly)
{
    for (const Block& b : storedBlocks()) {
        SCOPED_TRACE(b.name);
        // New objects for each block keep one case's buffers and state from reaching the next.
        ShannonFanoCompression codec, decoder;
        expectBlockExactly(codec, decoder, b.input, b.block);
    }
}

TEST(ShannonFanoBlock, AllByteValuesOnceTakeEightBitsEach)
{
    const Bytes input = allValues();
    ShannonFanoCompression codec;
    ASSERT_TRUE(codec.Compress(input.data(), 256));
    // A tree with n leaves, n at least 2, takes 9 bits per leaf, 1 per internal node and 2 branch
    // bits per internal node: 9n + 3(n - 1) = 12n - 3. For 256 leaves that is 3069; with 2048 code
    // bits the total is 5117 bits, which round up to 640 bytes, and the prefix adds 4.
    ASSERT_EQ(codec.GetSize(), 644u); // 3069 tree bits + 2048 code bits in 640 bytes
    // The formula gives 282 + 388 = 670 for 256 bytes, so the floor of 8192 applies.
    EXPECT_EQ(Peer::capacity(codec), 8192u);
    const Bytes block = result(codec);
    EXPECT_EQ(toHex(Bytes(block.begin(), block.begin() + 4)), "00 01 00 00");
    // Leaf 0 comes first after eight left turns: 0 1 0 1 ... then 1 00000000.
    EXPECT_EQ(toHex(Bytes(block.begin() + 4, block.begin() + 7)), "55 55 80");
    ShannonFanoCompression decoder;
    ASSERT_TRUE(decoder.Decompress(block.data(), 644));
    EXPECT_EQ(result(decoder), input);
}

TEST(ShannonFanoBlock, FillBitsAreZeroWhateverTheBufferHeld)
{
    ShannonFanoCompression codec;
    const Bytes noise = randomBytes(7000, 3); // leaves the buffer full of arbitrary bits
    ASSERT_TRUE(codec.Compress(noise.data(), static_cast<std::uint32_t>(noise.size())));
    // Both inputs have a reservation of 8192 bytes, so the second call needs no larger buffer than
    // the first. Its 57 tree bits and 24 code bits leave 7 bits of the eleventh payload byte to be
    // cleared.
    ASSERT_TRUE(codec.Compress(reinterpret_cast<const std::uint8_t*>("abracadabra"), 11));
    EXPECT_EQ(toHex(result(codec)), "0B 00 00 00 5B 0E C5 6E 56 C7 B2 0C 63 8C 00");
}

TEST(ShannonFanoTree, SymbolsSortByFallingCountAndByValueAmongEquals)
{
    ShannonFanoCompression codec;
    for (const Bytes& input : {bytesOf("abracadabra"), textLike(3000, 5), randomBytes(700, 6), hex("07 03 07 03 09"),
                               randomBytes(4000, 7)}) {
        Peer::Sym sym[256];
        // The table has 256 entries even for short inputs: values that do not occur follow with
        // count 0, in ascending order. For 07 03 07 03 09 it starts 3, 7, 9, then 0, 1, 2, 4.
        Peer::hist(codec, input.data(), sym, static_cast<std::uint32_t>(input.size()));
        // The order of the neighbour-exchange passes, which is stable by construction.
        std::vector<std::pair<std::uint32_t, int>> expected;
        for (int v = 0; v < 256; ++v)
            expected.emplace_back(static_cast<std::uint32_t>(std::count(input.begin(), input.end(), v)), v);
        // Neighbours change places only when the left count is strictly smaller, so equal counts
        // stay in the ascending order of value they started in. Using <= here would swap ties for
        // ever.
        for (bool exchanged = true; exchanged;) {
            exchanged = false;
            for (std::size_t i = 0; i + 1 < 256; ++i)
                if (expected[i].first < expected[i + 1].first) {
                    std::swap(expected[i], expected[i + 1]);
                    exchanged = true;
                }
        }
        for (std::size_t i = 0; i < 256; ++i) {
            ASSERT_EQ(sym[i].symbol, expected[i].second) << "position " << i;
            ASSERT_EQ(sym[i].count, expected[i].first);
            // The code lengths must still be zero at this stage; they are filled in when the tree
            // is built.
            ASSERT_EQ(sym[i].code_length, 0u);
        }
    }
}

TEST(ShannonFanoTree, CodesDeeperThan32BitsAreWrittenInFull)
{
    // Counts 2^31 (127 times), then 2^30, 2^29, ..., 1, 1: each split peels off
    // about half of the weight, so the light end of the table sits 38 deep.
    Peer::Sym sym[256] = {};
    // Ends up as the index of the final entry, 158, not the number of entries: 127 + 31 + 1 = 159
    // symbols. The calls below take it as an inclusive bound.
    std::uint32_t last = 0;
    for (int i = 0; i < 127; ++i, ++last)
        sym[last] = {static_cast<std::int32_t>(last), 1u << 31, 0, 0};
    for (int b = 30; b >= 0; --b, ++last)
        sym[last] = {static_cast<std::int32_t>(last), 1u << b, 0, 0};
    // The second count of 1 brings the tail 2^30 + ... + 1 + 1 to exactly 2^31. The table then
    // weighs 128 times 2^31, or 2^38, which does not fit 32 bits. Seven even splits isolate the
    // tail and 31 more reach its last pair, hence a depth of 38.
    sym[last] = {static_cast<std::int32_t>(last), 1, 0, 0};

    ShannonFanoCompression codec;
    std::vector<std::uint8_t> payload(4096, 0);
    Peer::Stream s;
    // The stream carries the write position from one step to the next: it is set up first, the
    // tree is written through it, and the codes continue right after the tree's last bit. Building
    // the tree also fills in the codes that are needed for the second part.
    Peer::initWriter(codec, &s, payload.data());
    Peer::makeTree(codec, sym, &s, 0, last);
    std::uint32_t deepest = 0;
    Bytes input;
    for (std::uint32_t p = 0; p <= last; ++p) {
        deepest = std::max(deepest, sym[p].code_length);
        // Each symbol equals its position in the table, so this puts every value in the input
        // once, and the bit count further down can index the table by value.
        input.push_back(static_cast<std::uint8_t>(sym[p].symbol));
    }
    ASSERT_EQ(deepest, 38u);
    // Low 32 bits of the deepest code: the path ends in a run of 1 branches and a final 0/1.
    EXPECT_EQ(sym[last].code_length, 38u);
    // The path to the last symbol is 38 ones, but this field shows just the low 32 of them. The
    // upper six have to be written as well, which the decoding and the size check below would
    // reveal if they were lost.
    EXPECT_EQ(sym[last].code, 0xFFFFFFFFu);
    EXPECT_EQ(sym[last - 1].code, 0xFFFFFFFEu);
    // Repeating the two deepest symbols puts several 38-bit codes next to each other, so they
    // start at differing bit offsets.
    input = concat({input, repeat(static_cast<std::uint8_t>(last), 5), repeat(static_cast<std::uint8_t>(last - 1), 3)});

    std::uint8_t* end = Peer::writeCodes(codec, sym, last, input.data(), static_cast<std::uint32_t>(input.size()), &s,
                                         payload.data() + payload.size());
    const auto size = static_cast<std::uint32_t>(end - payload.data());
    Bytes decoded(input.size()), reference(input.size());
    ASSERT_TRUE(Peer::uncompress(codec, payload.data(), decoded.data(), size, static_cast<std::uint32_t>(input.size())));
    EXPECT_EQ(decoded, input);
    ASSERT_TRUE(Peer::referenceUncompress(codec, payload.data(), reference.data(), size,
                                          static_cast<std::uint32_t>(input.size())));
    EXPECT_EQ(reference, input);
    // The payload holds every bit of every path, and nothing more.
    std::uint64_t bits = 12 * (last + 1) - 3;
    for (std::uint8_t v : input)
        bits += sym[v].code_length;
    EXPECT_EQ(size, (bits + 7) / 8);
}

TEST(ShannonFanoCodec, WordPathsMatchTheBitReference)
{
    ShannonFanoCompression codec;
    for (const Bytes& input : generatedInputs()) {
        SCOPED_TRACE(testing::Message() << "length " << input.size());
        const auto len = static_cast<std::uint32_t>(input.size());
        const std::size_t room = reservation(len);
        // The two buffers start with different contents, so any bit the encoder leaves unwritten
        // within the payload shows up as a difference.
        Bytes fast(room, 0xEE), slow(room, 0x00);
        const std::int32_t p = Peer::compress(codec, input.data(), fast.data(), len);
        // The return value is the payload size without the four-byte prefix. Both encoders must
        // agree on it before the bytes are compared, and the comparison stops there because the
        // buffers differ beyond it.
        ASSERT_EQ(p, Peer::referenceCompress(codec, input.data(), slow.data(), len));
        ASSERT_EQ(toHex(fast.data(), static_cast<std::size_t>(p)), toHex(slow.data(), static_cast<std::size_t>(p)));
        EXPECT_LE(static_cast<std::uint64_t>(p) + 4, room);

        Bytes decoded(len, 0xEE), reference(len, 0xEE);
        ASSERT_TRUE(Peer::uncompress(codec, fast.data(), decoded.data(), static_cast<std::uint32_t>(p), len));
        ASSERT_TRUE(Peer::referenceUncompress(codec, fast.data(), reference.data(), static_cast<std::uint32_t>(p), len));
        EXPECT_EQ(decoded, input);
        EXPECT_EQ(reference, input);
    }
}

TEST(ShannonFanoCodec, WordDecoderAgreesWithTheBitReferenceOnDamagedPayloads)
{
    // Payloads with flipped bits, cut short or asked for more bytes: both
    // decoders accept the same ones and give the same bytes.
    ShannonFanoCompression codec;
    const Bytes sources[] = {textLike(3000, 8), bytesOf("abracadabra"), randomBytes(500, 9)};
    int accepted = 0, refused = 0;
    for (std::uint32_t seed = 0; seed < 1500; ++seed) {
        const Bytes& input = sources[seed % 3];
        // The buffer is first given the full reservation for the encoder, then cut to the
        // payload's real size, so that positions and cuts below are taken from bytes that were
        // written.
        Bytes payload(reservation(input.size()));
        payload.resize(static_cast<std::size_t>(
            Peer::compress(codec, input.data(), payload.data(), static_cast<std::uint32_t>(input.size()))));
        const Bytes noise = randomBytes(8, seed);
        // Three seeds in four flip one bit: noise bytes 0 and 1 choose the byte, noise byte 2 the
        // bit. The others keep the payload intact unless the cut below applies.
        if (seed % 4 != 0)
            payload[(noise[0] | noise[1] << 8) % payload.size()] ^= static_cast<std::uint8_t>(1u << (noise[2] % 8));
        // Drops at least one byte and at most half of the payload, so it never becomes empty. For
        // the 11 bytes of "abracadabra" the cut is 1 to 5 bytes.
        if (seed % 5 == 0)
            payload.resize(payload.size() - 1 - noise[3] % (payload.size() / 2));
        // One seed in seven asks for up to 255 bytes more than were encoded, which makes a decoder
        // run on into the fill bits and past the end.
        const auto want = static_cast<std::uint32_t>(input.size() + (seed % 7 == 0 ? noise[4] : 0));
        Bytes fast(want, 0xEE), slow(want, 0xEE);
        const bool a = Peer::uncompress(codec, payload.data(), fast.data(), static_cast<std::uint32_t>(payload.size()), want);
        const bool b = Peer::referenceUncompress(codec, payload.data(), slow.data(),
                                                 static_cast<std::uint32_t>(payload.size()), want);
        // The verdicts must match in each case, while the output is compared only on acceptance;
        // after a refusal the buffers may hold different partial results.
        ASSERT_EQ(a, b) << "seed " << seed;
        if (a) {
            ++accepted;
            ASSERT_EQ(fast, slow) << "seed " << seed;
        } else {
            ++refused;
        }
    }
    // These floors keep the test meaningful: if nearly all payloads were refused, or nearly all
    // accepted, agreement between the decoders would prove little.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

TEST(ShannonFanoCodec, LongDamagedPayloadsDecodeLikeTheBitReference)
{
    // Long enough for the word decoder's second stretch ahead: flipped bits
    // (in the tree too, which makes absent branches and deeper codes), cut
    // payloads and lengths past the codes, against the walk a bit at a time.
    ShannonFanoCompression codec;
    const Bytes sources[] = {textLike(150000, 13), randomBytes(60000, 14)};
    // Even seeds take the text and odd ones the random bytes. As the number of flips is the seed
    // modulo 4, the text gets 0 or 2 flips and the random bytes 1 or 3.
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
        const Bytes& input = sources[seed % 2];
        Bytes payload(reservation(input.size()));
        payload.resize(static_cast<std::size_t>(
            Peer::compress(codec, input.data(), payload.data(), static_cast<std::uint32_t>(input.size()))));
        const Bytes noise = randomBytes(16, seed + 40);
        for (int flip = 0; flip < static_cast<int>(seed % 4); ++flip) {
            // The first flip lands in the tree every other seed.
            const std::size_t span = flip == 0 && seed % 8 < 4 ? 300 : payload.size();
            // Two noise bytes form a number from 0 to 65535, which is scaled to 0 up to span - 1:
            // with a span of 300, 0x8000 gives 150 and 0xFFFF gives 299. A tree over all 256
            // values fills 384 bytes, so such a flip falls inside it.
            payload[(noise[2 * flip] << 8 | noise[2 * flip + 1]) * span / 65536] ^=
                static_cast<std::uint8_t>(1u << (noise[8 + flip] % 8));
        }
        // Removes between 1 and 4081 bytes from the end.
        if (seed % 3 == 1)
            payload.resize(payload.size() - 1 - noise[12] * 16);
        const auto want = static_cast<std::uint32_t>(input.size() + (seed % 5 == 0 ? noise[13] : 0));
        Bytes fast(want, 0xEE), slow(want, 0xEE);
        const bool a = Peer::uncompress(codec, payload.data(), fast.data(), static_cast<std::uint32_t>(payload.size()), want);
        const bool b = Peer::referenceUncompress(codec, payload.data(), slow.data(),
                                                 static_cast<std::uint32_t>(payload.size()), want);
        ASSERT_EQ(a, b) << "seed " << seed;
        if (a) {
            ASSERT_TRUE(fast == slow) << "seed " << seed;
        }
    }
}

TEST(ShannonFanoCodec, RefusesMalformedBlocks)
{
    Bytes chain = hex("05 00 00 00"); // internal nodes, each holding the next in its 0 branch
    // 0x55 is 01010101, read as pairs of an internal node's 0 and a present branch's 1. The 1600
    // bits describe 800 nested nodes, more than the 511 of a full tree: 256 leaves and 255
    // internal nodes.
    chain.resize(4 + 200, 0x55);
    struct Case {
        const char* name;
        Bytes block;
        bool keepsEarlierResult; // refused before the result buffer is touched
    };
    // The cases differ in where decoding stops. The tree of "abc" takes 33 of 40 bits and leaves
    // 7. A length of 10 is refused before any output, since each byte needs at least one bit. A
    // length of 7 passes that check, then 00 01 1 00 yields four bytes and the bits run out. In 6C
    // 28 the code bit is 1, but the tree has only a 0 branch.
    const Case cases[] = {
        {"shorter than the prefix", hex("03 00 00"), true},
        {"length but empty payload", hex("05 00 00 00"), true},
        {"tree ends early", hex("05 00 00 00 5B 0E"), true},
        {"leaf value cut short", hex("01 00 00 00 6C"), true},
        {"more than 511 nodes", chain, true},
        {"a bit per byte is not there", hex("0A 00 00 00 5B 0E C5 B1 8C"), true},
        {"absent branch reached", hex("01 00 00 00 6C 28"), false},
        {"root with no branches", hex("01 00 00 00 00"), false},
        {"codes end early", hex("07 00 00 00 5B 0E C5 B1 8C"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShannonFanoCompression codec;
        const Bytes earlier = hex("03 00 00 00 5B 0E C5 B1 8C");
        // A good block is decoded first, so there is an earlier result that the refused one can
        // either leave alone or discard.
        ASSERT_TRUE(codec.Decompress(earlier.data(), static_cast<std::uint32_t>(earlier.size())));
        const std::uint8_t* buffer = codec.GetResult();
        const Bytes block = c.block; // exact size: a read past it is caught by the sanitizers
        EXPECT_FALSE(codec.Decompress(block.data(), static_cast<std::uint32_t>(block.size())));
        if (c.keepsEarlierResult) {
            EXPECT_EQ(codec.GetResult(), buffer);
            EXPECT_EQ(toHex(result(codec)), "61 62 63");
        } else {
            EXPECT_EQ(codec.GetSize(), 0u);
        }
    }
    ShannonFanoCompression codec;
    // The payload is the valid one for "a"; the zero length alone causes the refusal.
    const Bytes zero = hex("00 00 00 00 6C 20");
    EXPECT_FALSE(codec.Decompress(zero.data(), 6)); // a length of 0 decodes to nothing
    EXPECT_EQ(codec.GetSize(), 0u);
}

TEST(ShannonFanoCodec, DecodesWhatTheEncoderNeverWrites)
{
    struct Case {
        Bytes block;
        Bytes decoded;
    };
    // A0 80 reads as 1 01000001: a leaf with the value 41 and no node above it, so five bytes come
    // out without reading a code. 36 1C reads as 0 0 1 1 01100001 1 1: the 0 branch is absent, and
    // each 1 bit gives an "a".
    const Case cases[] = {
        {hex("05 00 00 00 A0 80"), bytesOf("AAAAA")},       // the root itself is a leaf: no code bits
        {hex("02 00 00 00 36 1C"), bytesOf("aa")},       // a lone 1 branch: the code of a is 1
        {hex("03 00 00 00 5B 0E C5 B1 8C FF FF"), bytesOf("abc")}, // bytes after the last code are ignored
    };
    for (const Case& c : cases) {
        ShannonFanoCompression codec;
        ASSERT_TRUE(codec.Decompress(c.block.data(), static_cast<std::uint32_t>(c.block.size()))) << toHex(c.block);
        EXPECT_EQ(result(codec), c.decoded);
    }
}

TEST(ShannonFanoCodec, RoundTripsAndReservesTheEncoderBound)
{
    // Both objects serve all inputs in turn, so a buffer may still be larger than the current
    // input needs. The capacity is therefore checked as a minimum here, and exactly on a fresh
    // object below.
    ShannonFanoCompression encoder, decoder;
    for (const Bytes& input : generatedInputs()) {
        const auto len = static_cast<std::uint32_t>(input.size());
        ASSERT_TRUE(encoder.Compress(input.data(), len));
        EXPECT_GE(Peer::capacity(encoder), reservation(len));
        EXPECT_LE(encoder.GetSize(), reservation(len));
        ASSERT_TRUE(decoder.Decompress(encoder.GetResult(), encoder.GetSize()));
        ASSERT_EQ(result(decoder), input);
    }
    ShannonFanoCompression fresh;
    const Bytes text = textLike(100000, 4);
    ASSERT_TRUE(fresh.Compress(text.data(), 100000));
    EXPECT_EQ(Peer::capacity(fresh), 110388u);
    EXPECT_LT(fresh.GetSize(), 100000u * 3 / 4); // text does shrink

    const std::uint8_t one[1] = {0};
    ShannonFanoCompression huge;
    // The array holds a single byte, so the length has to be refused before any input is read.
    EXPECT_FALSE(huge.Compress(one, 0xFFFFFFFFu)); // the reservation would not fit 32 bits
    EXPECT_FALSE(huge.Compress(nullptr, 3));
    EXPECT_FALSE(huge.Decompress(nullptr, 8));
    // None of the refused calls may leave a buffer behind. A null input is accepted below together
    // with length 0, and yields just the prefix.
    EXPECT_EQ(huge.GetResult(), nullptr);
    EXPECT_TRUE(huge.Compress(nullptr, 0));
    EXPECT_EQ(toHex(result(huge)), "00 00 00 00");
}

// ------------------------------------------------------------ the stored form

TEST(ShannonFanoStoredForm, WritesTheClassBytesAndReadsThemBack)
{
    ShannonFanoCompression encoder, decoder;
    for (const Block& b : storedBlocks()) {
        SCOPED_TRACE(b.name);
        Bytes form;
        ASSERT_EQ(storedForm(ORVANE_CODEC_SHANNON_FANO, b.input, form), ORVANE_OK);
        EXPECT_EQ(toHex(form), toHex(b.block));
    }
    std::vector<Bytes> inputs = storedFormInputs();
    // The loop keeps the returned vector alive until it ends, so its elements can be moved out
    // instead of copied.
    for (Bytes& input : generatedInputs())
        inputs.push_back(std::move(input));
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        expectSameAsClass(ORVANE_CODEC_SHANNON_FANO, encoder, decoder, input);
    }
}

TEST(ShannonFanoStoredForm, TheBoundHoldsForLopsidedAndFlatCounts)
{
    // Flat counts at every length up to past 256 values, random histograms
    // over the whole alphabet, and Fibonacci and halving counts, whose
    // splits are as uneven as the rule allows.
    std::vector<Bytes> inputs;
    Bytes flat(3000);
    // Since 7 is odd, the sequence visits all 256 values before repeating, and in any prefix the
    // counts differ by at most one.
    for (std::size_t i = 0; i < flat.size(); ++i)
        flat[i] = static_cast<std::uint8_t>(i * 7);
    // Covers each length from 1 to 600, then goes on in steps of 37.
    for (std::size_t len = 1; len <= flat.size(); len += len < 600 ? 1 : 37)
        inputs.emplace_back(flat.begin(), flat.begin() + static_cast<std::ptrdiff_t>(len));
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
        Bytes counts = randomBytes(256, seed);
        Bytes b;
        // The modulus grows with the seed: counts are 0 or 1 for the first and 0 to 20 for the
        // last. A count of 0 leaves the value out of the alphabet.
        for (int v = 0; v < 256; ++v)
            b = concat({b, repeat(static_cast<std::uint8_t>(v), counts[v] % (seed + 2))});
        inputs.push_back(b);
    }
    Bytes fibonacci;
    // The counts are 1, 1, 2, 3, 5 and so on for 25 values, 196417 bytes in total.
    for (std::uint32_t v = 0, a = 1, c = 1; v < 25; ++v) {
        fibonacci = concat({fibonacci, repeat(static_cast<std::uint8_t>(v), a)});
        const std::uint32_t next = a + c;
        a = c;
        c = next;
    }
    inputs.push_back(fibonacci);
    inputs.push_back(geometricCounts(20, 0, 3));
    for (const Bytes& input : inputs) {
        Bytes form;
        ASSERT_EQ(storedForm(ORVANE_CODEC_SHANNON_FANO, input, form), ORVANE_OK) << input.size();
    }
    const internal::BlockCodec* codec = internal::blockCodec(ORVANE_CODEC_SHANNON_FANO);
    ASSERT_NE(codec, nullptr);
    // The largest length whose reservation fits 32 bits: 3904515370 gives 4294966907 + 388 =
    // 4294967295, and one byte more would give 2^32.
    EXPECT_EQ(codec->maxInput, 3904515370u);
    EXPECT_EQ(codec->bound(0), 4u);
    // Four prefix bytes, then 12 tree bits and one code bit, which take two bytes. Unlike the
    // class's reservation, this bound has no floor of 8192.
    EXPECT_EQ(codec->bound(1), 6u);
    EXPECT_EQ(codec->bound(codec->maxInput), reservation(codec->maxInput));
}

TEST(ShannonFanoStoredForm, ADestinationTooSmallIsRefusedAtEveryCapacity)
{
    // The blocks range from the bare four-byte prefix to the 644 bytes of all values once.
    for (const Bytes& input : {Bytes{}, bytesOf("a"), bytesOf("abracadabra"), textLike(300), allValues()}) {
        SCOPED_TRACE(input.size());
        expectTooSmallBelowItsSize(ORVANE_CODEC_SHANNON_FANO, input);
    }
}

TEST(ShannonFanoStoredForm, TheStrictDecoderRefusesWhatNoEncoderWrites)
{
    const Bytes abracadabra = storedBlocks()[5].block; // 57 tree bits, 24 code bits, 7 fill bits
    // Takes the block by value, so the original stays usable, and overwrites its first four bytes;
    // the block must be at least that long.
    const auto withLength = [](Bytes s, std::uint32_t L) {
        const Bytes prefix = le32(L);
        std::copy(prefix.begin(), prefix.end(), s.begin());
        return s;
    };
    const auto withLast = [](Bytes s, std::uint8_t value) {
        s.back() = value;
        return s;
    };
    // A tree by hand: branch presence bits and leaves as written, then codes.
    const auto treeBlock = [](std::uint32_t L, std::initializer_list<int> tree, std::uint64_t codes, unsigned bits) {
        // Negative entries stand for single bits and the rest for a leaf's eight value bits, so a
        // tree can be listed in the order it is stored. The codes follow with their first bit
        // highest: 0b001 in 3 bits is 00 then 1.
        Bits b;
        for (int t : tree) {
            if (t < 0)
                b.put(t == -1 ? 1 : 0, 1);
            else
                b.put(static_cast<std::uint64_t>(t), 8); // a leaf's value
        }
        b.put(codes, bits);
        return lengthPrefixed(L, b.bytes());
    };
    constexpr int I = -2, one = -1; // an internal node's (or absent branch's) 0 bit; a leaf's or present branch's 1 bit
    // Each block goes to both decoders: the strict one must return the given error, while the
    // class may still accept it.
    struct Case {
        const char* name;
        Bytes block;
        orvane_result strict;
        bool classAccepts;
    };
    // The two lone-leaf blocks differ in where they fail. The strict decoder expects at least 12
    // tree bits and one bit per byte: for length 1 that is 13 bits, which the two payload bytes
    // hold, so the tree itself is refused. For length 5 it is 17 bits, or three bytes, so the
    // block counts as truncated.
    const std::vector<Case> cases = {
        {"a byte after the payload", concat({abracadabra, hex("00")}), ORVANE_ERROR_CORRUPT, true},
        {"a byte after the empty input's block", hex("00 00 00 00 00"), ORVANE_ERROR_CORRUPT, false},
        {"a length of 0 with a payload", withLength(abracadabra, 0), ORVANE_ERROR_CORRUPT, false},
        {"a length one short", withLength(abracadabra, 10), ORVANE_ERROR_CORRUPT, true},
        {"a fill bit set", withLast(abracadabra, 0x01), ORVANE_ERROR_CORRUPT, true},
        {"a single value's fill bit set", withLast(storedBlocks()[1].block, 0x21), ORVANE_ERROR_CORRUPT, true},
        {"a lone leaf as the root", hex("01 00 00 00 A0 80"), ORVANE_ERROR_CORRUPT, true},
        {"a lone leaf as the root, many bytes", hex("05 00 00 00 A0 80"), ORVANE_ERROR_TRUNCATED, true},
        {"an absent branch beside two leaves",
         treeBlock(2, {I, one, I, one, one, 'a', I, one, one, 'b'}, 0b001, 3), ORVANE_ERROR_CORRUPT, true},
        {"a single value on the 1 branch", treeBlock(2, {I, I, one, one, 'a'}, 0b11, 2), ORVANE_ERROR_CORRUPT,
         true},
        {"a value with two leaves", treeBlock(2, {I, one, one, 'a', one, one, 'a'}, 0b01, 2), ORVANE_ERROR_CORRUPT,
         true},
    };
    ShannonFanoCompression codec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strictResult(ORVANE_CODEC_SHANNON_FANO, c.block), c.strict);
        EXPECT_EQ(codec.Decompress(c.block.data(), len32(c.block)), c.classAccepts);
    }
    // Cut short of the prefix or of a 12-bit tree and a bit per byte: refused
    // from the prefix; cut inside the tree or the codes: refused by decoding.
    for (std::size_t cut = 0; cut < abracadabra.size(); ++cut)
        EXPECT_EQ(strictResult(ORVANE_CODEC_SHANNON_FANO, Bytes(abracadabra.begin(), abracadabra.begin() + cut)),
                  cut < 7 ? ORVANE_ERROR_TRUNCATED : ORVANE_ERROR_CORRUPT)
            << cut;
    std::uint64_t size = 0;
    // The limit is inclusive: a length of 11 is refused with 10 and accepted with 11.
    EXPECT_EQ(orvane_decoded_size(ORVANE_CODEC_SHANNON_FANO, abracadabra.data(), abracadabra.size(), 10, &size),
              ORVANE_ERROR_OVER_LIMIT);
    ASSERT_EQ(orvane_decoded_size(ORVANE_CODEC_SHANNON_FANO, abracadabra.data(), abracadabra.size(), 11, &size),
              ORVANE_OK);
    EXPECT_EQ(size, 11u);
}
