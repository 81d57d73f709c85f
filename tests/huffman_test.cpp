// Huffman codec (type 1): the HUFF stream byte for byte, the tie order of the
// sort, the reservation, malformed streams, the coder's lifetime, and the fast
// paths against the bit-at-a-time reference.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include <orvane/api/orvane_data.h>
#include <orvane/compression/CompressionFactory.h>
#include <orvane/compression/Huffman.h>
#include "common/BlockCodec.h"
#include "codecs/huffman/HuffmanCoder.h"
#include "support/CodecChecks.h"
#include "support/EntropyStoredForm.h"
#include "support/FailingAllocator.h"
#include "support/HuffmanReference.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

// Gives the stream of the bit-at-a-time encoder, which the fast path of Huffman::Compress must
// match byte for byte. The encoder is told no capacity, so the buffer is first sized with
// MaxStreamLength and then cut to the length reported back.
Bytes encodeBitwise(const Bytes& input)
{
    // The coder is a large object, so the helpers here hold it on the heap and free it on return.
    // Each call gets a new one, so no table from an earlier input can reach the next result.
    auto coder = std::make_unique<HuffmanCoder>();
    Bytes out(HuffmanCoder::MaxStreamLength(static_cast<std::uint32_t>(input.size())));
    std::uint32_t length = 0;
    HuffmanTestPeer::encodeBitwise(*coder, out.data(), &length, input.data(), static_cast<std::uint32_t>(input.size()));
    out.resize(length);
    return out;
}

// Reads the little-endian count of decoded bytes at offset 8. The stream must hold at least 12
// bytes. The cast on the top byte matters: shifting a promoted int left by 24 would reach the sign
// bit for values of 0x80 and up, while the cast keeps the whole expression unsigned.
std::uint32_t lengthField(const Bytes& stream)
{
    return stream[8] | stream[9] << 8 | stream[10] << 16 | static_cast<std::uint32_t>(stream[11]) << 24;
}

// The reference decoder on a stream Decompress would accept; false when it ran out of codes.
bool decodeBitwise(const Bytes& stream, Bytes& out)
{
    auto coder = std::make_unique<HuffmanCoder>();
    // The output is sized from the length field before decoding, and nothing here limits that
    // field, so a caller should pass just streams whose length is reasonable. A stream too short
    // to hold the field gets an empty buffer.
    out.assign(stream.size() >= 12 ? lengthField(stream) : 0, 0);
    std::uint32_t length = 0;
    const bool ok = HuffmanTestPeer::decodeBitwise(*coder, out.data(), &length, stream.data(),
                                                   static_cast<std::uint32_t>(stream.size()));
    out.resize(length);
    return ok;
}

// Code lengths the encoder gives a histogram.
std::vector<std::uint32_t> codeLengths(const Bytes& input)
{
    // The code lengths are read out of the coder's state after Encode, so the same coder object
    // has to serve both steps. The encoded bytes themselves are dropped.
    auto coder = std::make_unique<HuffmanCoder>();
    Bytes out(HuffmanCoder::MaxStreamLength(static_cast<std::uint32_t>(input.size())));
    std::uint32_t length = 0;
    coder->Encode(out.data(), &length, input.data(), static_cast<std::uint32_t>(input.size()));
    std::vector<std::uint32_t> lengths(256);
    for (int v = 0; v < 256; ++v)
        lengths[v] = HuffmanTestPeer::codeLength(*coder, static_cast<std::uint8_t>(v));
    return lengths;
}

} // namespace

namespace {

// Builds table records of five bytes each, a 32-bit little-endian count of 1 and then the value.
// The letters must be given in rising order to match what the encoder writes. Six letters give 30
// bytes, so that vector's total is 16 + 30 + 3 = 49, or 0x31.
Bytes tableOfOnes(const std::string& letters)
{
    Bytes out;
    for (char c : letters)
        out = concat({out, hex("01 00 00 00"), Bytes{static_cast<std::uint8_t>(c)}});
    return out;
}

// One input with its exact stream, checked in both directions. The name is what SCOPED_TRACE
// prints when a check fails.
struct Vector {
    const char* name;
    Bytes input;
    Bytes stream;
};

// Layout: magic, symbol count, decoded length and total length, each four bytes, then five bytes
// per symbol, then the payload of codeBits / 8 + 1 bytes. For "abbcccc" the codes are c = 0, b =
// 10, a = 11, so the bits are 11 10 10 0 0 0 0, or E8 00. Eight code bits still take two bytes.
// Other tests pick entries by index and patch fixed offsets in them, so add new vectors at the
// end.
std::vector<Vector> storedVectors()
{
    // The tie order can be traced in "aabbcd": c and d merge to a node of count 2, which goes
    // behind a and b. That node then merges with b, giving a = 1, b = 00, c = 010, d = 011 and the
    // bytes C1 30. Placed ahead of a and b, it would give four codes of two bits: the same 12 bits
    // in total, but different bytes.
    return {
        {"empty", {}, hex("48 55 46 46 00 00 00 00 00 00 00 00 11 00 00 00 00")},
        {"aaaa", bytesOf("aaaa"),
         hex("48 55 46 46 01 00 00 00 04 00 00 00 16 00 00 00 04 00 00 00 61 00")},
        {"abbcccc", bytesOf("abbcccc"),
         hex("48 55 46 46 03 00 00 00 07 00 00 00 21 00 00 00 04 00 00 00 63 02 00 00 00 62"
             "01 00 00 00 61 E8 00")},
        {"nine code bits", bytesOf("aaaaaaaab"),
         hex("48 55 46 46 02 00 00 00 09 00 00 00 1C 00 00 00 08 00 00 00 61 01 00 00 00 62 00 80")},
        {"eight code bits end in a whole 00", bytesOf("aaaaaaab"),
         hex("48 55 46 46 02 00 00 00 08 00 00 00 1C 00 00 00 07 00 00 00 61 01 00 00 00 62 01 00")},
        // Equal counts: the table lists them by rising byte value, and a merged
        // node goes behind every record of its count. Another tie order (an
        // unstable sort, or merged nodes ahead of their equals) changes these bytes.
        {"six equal counts", bytesOf("abcdef"),
         concat({hex("48 55 46 46 06 00 00 00 06 00 00 00 31 00 00 00"), tableOfOnes("abcdef"),
                 hex("4C 1B 00")})},
        {"merged node ties with leaves", bytesOf("aabbcd"),
         hex("48 55 46 46 04 00 00 00 06 00 00 00 26 00 00 00 02 00 00 00 61 02 00 00 00 62"
             "01 00 00 00 63 01 00 00 00 64 C1 30")},
        {"sixteen equal counts", bytesOf("abcdefghijklmnop"),
         concat({hex("48 55 46 46 10 00 00 00 10 00 00 00 69 00 00 00"), tableOfOnes("abcdefghijklmnop"),
                 hex("AB 89 EF CD 23 01 67 45 00")})},
    };
}

} // namespace

TEST(HuffmanStream, EncodesAndDecodesEveryVectorExactly)
{
    // Both objects are reused for all the vectors, so tables or sizes left over from one stream
    // would show up in the next.
    Huffman codec, decoder;
    for (const Vector& v : storedVectors()) {
        SCOPED_TRACE(v.name);
        ASSERT_TRUE(codec.Compress(v.input.data(), len32(v.input)));
        EXPECT_EQ(toHex(result(codec)), toHex(v.stream));
        EXPECT_EQ(toHex(encodeBitwise(v.input)), toHex(v.stream));

        ASSERT_TRUE(decoder.Decompress(v.stream.data(), len32(v.stream)));
        EXPECT_EQ(result(decoder), v.input);
        Bytes reference;
        ASSERT_TRUE(decodeBitwise(v.stream, reference));
        EXPECT_EQ(reference, v.input);
    }
}

TEST(HuffmanStream, AllByteValuesGiveAFullTable)
{
    // Three rounds give each value a count of 3. The stream is then 16 header bytes, 256 * 5 =
    // 1280 table bytes, 768 payload bytes and the one extra byte that follows a payload ending on
    // a byte boundary.
    Bytes input;
    for (int round = 0; round < 3; ++round)
        for (int v = 0; v < 256; ++v)
            input.push_back(static_cast<std::uint8_t>(v));
    Huffman codec;
    ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
    const Bytes stream = result(codec);
    EXPECT_EQ(toHex(Bytes(stream.begin() + 4, stream.begin() + 8)), "00 01 00 00");
    // Equal counts: every code is 8 bits, the table lists values 0..255 in order.
    ASSERT_EQ(stream.size(), 16u + 1280u + input.size() + 1u);
    for (int v = 0; v < 256; ++v) {
        // Record v starts at 16 + 5 * v with the low byte of its count, and the value sits four
        // bytes further on. Since the counts tie, the position of a value shows directly whether
        // the sort kept rising byte order.
        EXPECT_EQ(stream[16 + 5 * v], 3);
        EXPECT_EQ(stream[16 + 5 * v + 4], v);
    }
    Huffman decoder;
    ASSERT_TRUE(decoder.Decompress(stream.data(), len32(stream)));
    EXPECT_EQ(result(decoder), input);
}

TEST(HuffmanStream, MagicAndTotalLengthAreNotExamined)
{
    // The patched bytes are the first of the magic and two bytes of the total length at offset 12.
    // The decoder takes what it needs from the symbol count, the decoded length and the table. The
    // strict decoder tested further down refuses the same kinds of change.
    Bytes stream = storedVectors()[2].stream;
    stream[0] = 'X';
    stream[12] = 0x99;
    stream[15] = 0x7F;
    Huffman decoder;
    ASSERT_TRUE(decoder.Decompress(stream.data(), len32(stream)));
    EXPECT_EQ(result(decoder), bytesOf("abbcccc"));
    // Bytes behind the payload are ignored as well.
    stream.insert(stream.end(), {0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(decoder.Decompress(stream.data(), len32(stream)));
    EXPECT_EQ(result(decoder), bytesOf("abbcccc"));
}

TEST(HuffmanStream, ALengthOfZeroLeavesSizeZero)
{
    Huffman decoder;
    const Bytes earlier = storedVectors()[1].stream;
    // The object first holds the four bytes of "aaaa", so a size of 0 afterwards must come from
    // the empty stream and cannot be a value that was there from the start.
    ASSERT_TRUE(decoder.Decompress(earlier.data(), len32(earlier)));
    ASSERT_EQ(decoder.GetSize(), 4u);
    const Bytes empty = storedVectors()[0].stream;
    EXPECT_TRUE(decoder.Decompress(empty.data(), len32(empty)));
    EXPECT_EQ(decoder.GetSize(), 0u);
    // A table with symbols but no bytes to produce decodes to nothing too.
    const Bytes noBytes = hex("48 55 46 46 02 00 00 00 00 00 00 00 1A 00 00 00 01 00 00 00 61 01 00 00 00 62 00");
    ASSERT_TRUE(decoder.Decompress(earlier.data(), len32(earlier)));
    EXPECT_TRUE(decoder.Decompress(noBytes.data(), len32(noBytes)));
    EXPECT_EQ(decoder.GetSize(), 0u);
    // A single symbol and no bytes, into an object that has no buffer yet.
    const Bytes oneSymbol = hex("48 55 46 46 01 00 00 00 00 00 00 00 16 00 00 00 01 00 00 00 61 00");
    Huffman fresh;
    EXPECT_TRUE(fresh.Decompress(oneSymbol.data(), len32(oneSymbol)));
    EXPECT_EQ(fresh.GetSize(), 0u);
}

TEST(HuffmanStream, ReservesEnoughForTheLargestStreamAtEveryLength)
{
    // Every byte value about equally often: all codes 8 bits, the stream is
    // len + 1297 bytes, more than the 8192-byte minimum or 1.1 len + 384 give
    // for 6896 to 9124 bytes. AddressSanitizer watches the writes.
    Bytes input(9125);
    // 7 is odd, so i * 7 runs through all 256 byte values before it repeats, and the counts in any
    // prefix differ by at most 1. For the lengths tested the counts are 26 or more, so the largest
    // stays below twice the smallest and the tree is level at 8 bits.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::uint8_t>(i * 7);
    Huffman codec, decoder;
    // The loop starts just below the range and ends just past it. At 6895 the stream is exactly
    // 8192 bytes and at 6896 it is one byte more. At 9124 the rule gives 10420 against a stream of
    // 10421, and at 9125 both are 10422.
    for (std::uint32_t len = 6890; len <= 9125; ++len) {
        ASSERT_TRUE(codec.Compress(input.data(), len));
        ASSERT_EQ(codec.GetSize(), len + 1297u) << len;
        // The expected capacity is the larger of the rounded rule and the true maximum. It does
        // not fall as len rises, so the equality holds whether or not a reused object keeps a
        // bigger buffer from an earlier pass.
        const std::uint64_t rule = std::max<std::uint64_t>((110ull * len + 50) / 100 + 384, 8192);
        ASSERT_EQ(HuffmanTestPeer::capacity(codec), std::max<std::uint64_t>(rule, len + 1297u)) << len;
        if (len % 97 == 0 || len == 6896 || len == 9124) {
            ASSERT_TRUE(decoder.Decompress(codec.GetResult(), codec.GetSize()));
            ASSERT_EQ(result(decoder), Bytes(input.begin(), input.begin() + len));
        }
    }
    // Outside that range the reservation is the plain rule.
    Huffman fresh;
    ASSERT_TRUE(fresh.Compress(input.data(), 100));
    EXPECT_EQ(HuffmanTestPeer::capacity(fresh), 8192u);
    const Bytes big = randomBytes(20000);
    ASSERT_TRUE(fresh.Compress(big.data(), 20000));
    EXPECT_EQ(HuffmanTestPeer::capacity(fresh), 22000u + 384u);
}

TEST(HuffmanStream, RefusesMalformedStreams)
{
    const Bytes abbcccc = storedVectors()[2].stream; // n = 3, L = 7, payload E8 00
    // Overwrites a 32-bit little-endian field in a copy of the stream, so the vector stays intact
    // for the next case. Offset 4 is the symbol count, 8 the decoded length and 12 the total
    // length.
    auto withField = [](Bytes s, int offset, std::uint32_t value) {
        for (int k = 0; k < 4; ++k)
            s[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
        return s;
    };
    struct Case {
        const char* name;
        Bytes stream;
    };
    // These fail on sizes alone, before any code is read. Each decoded byte needs at least one
    // bit, so a length L needs L / 8 + 1 payload bytes: L = 16 asks for three where "abbcccc" has
    // two. Its table ends at offset 31, so a cut at 30 loses a table byte and a cut at 31 leaves
    // no payload.
    std::vector<Case> refusedUpFront = {
        {"n above 256", withField(abbcccc, 4, 257)},
        {"n far above 256", withField(abbcccc, 4, 0xFFFFFFFF)},
        {"length without symbols", withField(storedVectors()[0].stream, 8, 1)},
        {"table cut short", Bytes(abbcccc.begin(), abbcccc.begin() + 30)},
        {"no payload byte", Bytes(abbcccc.begin(), abbcccc.begin() + 31)},
        {"payload shorter than one bit per byte", withField(abbcccc, 8, 16)},
        {"single symbol, payload cut", withField(storedVectors()[1].stream, 8, 8)},
        {"huge length, tiny stream", withField(abbcccc, 8, 0xFFFFFFF0)},
    };
    for (std::size_t cut = 0; cut < 16; ++cut)
        refusedUpFront.push_back({"header cut", Bytes(abbcccc.begin(), abbcccc.begin() + cut)});

    Huffman codec;
    const Bytes earlier = storedVectors()[3].stream;
    for (const Case& c : refusedUpFront) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(codec.Decompress(earlier.data(), len32(earlier)));
        // A refusal up front must leave the object as it was. The same buffer pointer and the same
        // contents show that the old result was neither freed nor overwritten.
        const std::uint8_t* buffer = codec.GetResult();
        EXPECT_FALSE(codec.Decompress(c.stream.data(), len32(c.stream)));
        EXPECT_EQ(codec.GetResult(), buffer);
        EXPECT_EQ(result(codec), bytesOf("aaaaaaaab"));
    }

    // Long enough for one bit per byte, but the codes run out: 11 bits give
    // the seven bytes, five 0 bits five more 'c', then nothing is left.
    const Bytes runsOut = withField(abbcccc, 8, 15);
    ASSERT_TRUE(codec.Decompress(earlier.data(), len32(earlier)));
    EXPECT_FALSE(codec.Decompress(runsOut.data(), len32(runsOut)));
    // This failure shows up in the middle of decoding, when output has already been written. The
    // earlier result is gone, so the object reports a size of 0 and does not keep the old bytes as
    // the cases above do.
    EXPECT_EQ(codec.GetSize(), 0u);
    Bytes reference;
    EXPECT_FALSE(decodeBitwise(runsOut, reference));

    EXPECT_FALSE(codec.Decompress(nullptr, 20));
    EXPECT_FALSE(codec.Compress(nullptr, 20));
}

TEST(HuffmanStream, FastPathsMatchTheBitwiseReference)
{
    // Seed 0 asks skewedAlphabet for a length of 0, so the empty input runs through this
    // comparison too.
    std::vector<Bytes> inputs = {textLike(200000), randomBytes(70000), runHeavy(100000),
                                 smallInt32Samples(30000), repeat(0x41, 100001)};
    // Skewed alphabets of every size give codes from 1 to over 20 bits.
    for (std::uint32_t seed = 0; seed < 300; ++seed)
        inputs.push_back(skewedAlphabet(seed * 37 % 5000, seed));
    // Geometric frequencies: codes longer than the decoding table's bits.
    const Bytes geometric = geometricCounts(22, 100, 1);
    inputs.push_back(geometric);

    Huffman codec, decoder;
    for (const Bytes& input : inputs) {
        ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
        const Bytes stream = result(codec);
        // Equality with the bitwise encoder is checked before the round trip, because a round trip
        // alone would also pass if the fast encoder and decoder shared the same mistake.
        ASSERT_EQ(stream, encodeBitwise(input)) << "length " << input.size();
        ASSERT_TRUE(decoder.Decompress(stream.data(), len32(stream)));
        ASSERT_EQ(result(decoder), input) << "length " << input.size();
    }
    // Confirms that the geometric input really produced a code of 21 bits or more. Without this, a
    // change to the generator could leave the long-code path untested while the loop still passed.
    EXPECT_GE(codeLengths(geometric)[121], 21u);
}

TEST(HuffmanStream, DecodesArbitraryPayloadsLikeTheReference)
{
    // Tables the encoder never writes (unsorted, zero counts: a chain 255 deep)
    // under random payloads: the fast decoder gives the reference's bytes and verdict.
    for (std::uint32_t seed = 0; seed < 400; ++seed) {
        const Bytes noise = randomBytes(2000, seed + 1000);
        // n runs from 2 to 256, the full range the decoder accepts apart from the tables with no
        // symbol or one. The values come from noise, so the same value may occur in more than one
        // record.
        const std::uint32_t n = 2 + seed % 255;
        const std::uint32_t L = noise[0] * 7 + seed;
        Bytes stream = hex("48 55 46 46");
        for (std::uint32_t field : {n, L, 0u})
            for (int k = 0; k < 4; ++k)
                stream.push_back(static_cast<std::uint8_t>(field >> (8 * k)));
        for (std::uint32_t k = 0; k < n; ++k) {
            // Zero counts make the deepest trees: each merged node has count 0 as well and goes
            // behind its equals, so it is merged again at once. Seed 252 gives n = 254 and a chain
            // 253 deep. Other seeds draw small counts with many ties, in no sorted order.
            const std::uint32_t count = seed % 3 == 0 ? 0 : noise[k % 1000] % (seed % 7 + 1);
            for (int b = 0; b < 4; ++b)
                stream.push_back(static_cast<std::uint8_t>(count >> (8 * b)));
            stream.push_back(noise[1000 + k % 1000]);
        }
        // At least the L / 8 + 1 bytes needed to pass the size check, plus up to 299 more. Some
        // streams therefore decode fully and others run out of codes, and both outcomes are
        // compared.
        const std::size_t payload = L / 8 + 1 + seed % 300;
        stream.insert(stream.end(), noise.begin(), noise.begin() + std::min<std::size_t>(payload, 2000));
        if (stream.size() < 16 + 5 * n + L / 8 + 1)
            continue;

        // Every few seeds an all-ones payload: with zero counts every code is
        // the chain's full depth, longer than one 64-bit load.
        if (seed % 9 == 0)
            std::fill(stream.begin() + 16 + 5 * n, stream.end(), 0xFF);

        Huffman decoder;
        Bytes reference;
        const bool expected = decodeBitwise(stream, reference);
        ASSERT_EQ(decoder.Decompress(stream.data(), len32(stream)), expected) << seed;
        if (expected) {
            ASSERT_EQ(result(decoder), reference) << seed;
        } else {
            // The stream has passed the size checks by now, so a refusal means the codes ran out,
            // and that leaves no partial output behind.
            ASSERT_EQ(decoder.GetSize(), 0u);
        }
    }
}

TEST(HuffmanStream, CodesLongerThan32BitsRoundTrip)
{
    // Fibonacci counts 1, 1, 2, 3, 5, ... over 34 values make a chain 33 deep.
    Bytes input;
    std::uint32_t a = 1, b = 1;
    for (int v = 0; v < 34; ++v) {
        // Adds a copies of the next value, starting at 'A'. Each merged node is still among the
        // two smallest records when the next merge comes, so the tree grows by one level per
        // value. 'A' and 'B' end at depth 33 and the most frequent value at depth 1.
        input.insert(input.end(), a, static_cast<std::uint8_t>('A' + v));
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    // The first 34 Fibonacci numbers add up to the 36th less one, 14930352 - 1. A wrong step in
    // the loop would show here before the code lengths are looked at.
    ASSERT_EQ(input.size(), 14930351u);
    const auto lengths = codeLengths(input);
    EXPECT_EQ(lengths['A'], 33u);
    EXPECT_EQ(lengths['B'], 33u);
    EXPECT_EQ(lengths['A' + 33], 1u);
    Huffman codec, decoder;
    ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
    ASSERT_TRUE(decoder.Decompress(codec.GetResult(), codec.GetSize()));
    EXPECT_TRUE(result(decoder) == input);
}

TEST(HuffmanCodec, RoundTripsRealData)
{
    std::vector<Bytes> inputs = {textLike(300000), randomBytes(100000), runHeavy(300000)};
    for (const char* path : {"/bin/sh", "/etc/services", "/usr/include/stdio.h"})
        if (Bytes file = readFile(path); !file.empty())
            inputs.push_back(file);
    Huffman codec, decoder;
    for (const Bytes& input : inputs) {
        ASSERT_TRUE(codec.Compress(input.data(), len32(input)));
        // 1297 is 16 header bytes, 1280 bytes for a full table and one final byte. The payload
        // itself cannot exceed the input, since a Huffman code is at least as short in total as
        // plain 8-bit codes.
        EXPECT_LE(codec.GetSize(), input.size() + 1297);
        ASSERT_TRUE(decoder.Decompress(codec.GetResult(), codec.GetSize()));
        ASSERT_EQ(result(decoder), input);
    }
}

TEST(HuffmanCodec, IsTypeOne)
{
    Huffman codec;
    for (int t = 0; t <= 6; ++t)
        EXPECT_EQ(codec.IsType(CompressionType(t)), t == 1) << t;
}

TEST(HuffmanCodec, EveryRouteOfDestructionReleasesTheCoder)
{
    const Bytes input = textLike(50000);
    // The baseline is taken after the input is allocated, so what is left to count comes from the
    // codec objects. Each route has to bring the figure back to exactly this value.
    const std::int64_t before = bytesInUse();
    {
        Huffman onStack;
        EXPECT_GT(bytesInUse(), before + 10000); // the coder
        ASSERT_TRUE(onStack.Compress(input.data(), len32(input)));
    }
    EXPECT_EQ(bytesInUse(), before);

    Compression* base = CompressionFactory::NewCompression(TypeHuffman);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(base->IsType(TypeHuffman));
    ASSERT_TRUE(base->Compress(input.data(), len32(input)));
    // Deletes through the base pointer, so the coder is released just when the base destructor is
    // virtual and the derived one runs.
    delete base;
    EXPECT_EQ(bytesInUse(), before);

    CompressionHandle handle = CreateCompression(TypeHuffman);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(Compress(handle, input.data(), len32(input)));
    EXPECT_TRUE(DeleteCompression(handle));
    EXPECT_EQ(bytesInUse(), before);
}

TEST(HuffmanCodec, AConstructorThatFailsPartWayReleasesWhatItAllocated)
{
    const std::int64_t before = bytesInUse();
    {
        AllocationFailure fail(1); // the object itself succeeds, its coder fails
        EXPECT_THROW(delete new Huffman(), std::bad_alloc);
        EXPECT_THROW(delete CompressionFactory::NewCompression(TypeHuffman), std::bad_alloc);
        // The C interface reports the failed allocation as a null handle, where the two C++ routes
        // above let std::bad_alloc through.
        EXPECT_EQ(CreateCompression(TypeHuffman), nullptr);
    }
    // Read after the scope closes, so that the failure object is gone. A difference would mean
    // that the memory of the half-built object was not returned.
    EXPECT_EQ(bytesInUse(), before);
    {
        // An object on the stack needs no allocation for itself, so failing the very first one
        // already hits the coder.
        AllocationFailure fail(0);
        EXPECT_THROW({ Huffman onStack; (void)onStack; }, std::bad_alloc);
    }
    EXPECT_EQ(bytesInUse(), before);
}

// ------------------------------------------------------------ the stored form

TEST(HuffmanStoredForm, WritesTheClassBytesAndReadsThemBack)
{
    Huffman encoder, decoder;
    for (const Vector& v : storedVectors()) {
        SCOPED_TRACE(v.name);
        Bytes form;
        // The C interface must write the same bytes as the class, so the class vectors serve here
        // unchanged.
        ASSERT_EQ(storedForm(ORVANE_CODEC_HUFFMAN, v.input, form), ORVANE_OK);
        EXPECT_EQ(toHex(form), toHex(v.stream));
    }
    for (const Bytes& input : storedFormInputs()) {
        SCOPED_TRACE(input.size());
        expectSameAsClass(ORVANE_CODEC_HUFFMAN, encoder, decoder, input);
    }
}

TEST(HuffmanStoredForm, TheBoundIsMetByEveryValueEquallyOften)
{
    // Every value about equally often: all codes 8 bits once all 256 occur,
    // and the stream is exactly the bound when they occur equally often.
    Bytes input(9300);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::uint8_t>(i * 7);
    // Every length up to 600 is tried, then steps of 61. The exact comparison applies at 0, 256
    // and 512, where every value occurs equally often: 256 bytes give 16 + 1280 + 256 + 1 = 1553.
    // At other lengths the call just has to succeed.
    for (std::size_t len = 0; len <= input.size(); len += len < 600 ? 1 : 61) {
        const Bytes part(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(len));
        Bytes form;
        ASSERT_EQ(storedForm(ORVANE_CODEC_HUFFMAN, part, form), ORVANE_OK) << len;
        if (len % 256 == 0) {
            ASSERT_EQ(form.size(), orvane_compress_bound(ORVANE_CODEC_HUFFMAN, len)) << len;
        }
    }
    for (const Bytes& input : {randomBytes(1), randomBytes(255), randomBytes(7000), geometricCounts(24, 0, 1)}) {
        Bytes form;
        ASSERT_EQ(storedForm(ORVANE_CODEC_HUFFMAN, input, form), ORVANE_OK) << input.size();
    }
    const internal::BlockCodec* codec = internal::blockCodec(ORVANE_CODEC_HUFFMAN);
    ASSERT_NE(codec, nullptr);
    // This is the largest length for which the class's reservation, (110 * len + 50) / 100 + 384,
    // still fits in 32 bits: it gives exactly 4294967295, and one byte more would pass it.
    EXPECT_EQ(codec->maxInput, 3904515374u);
    EXPECT_EQ(codec->bound(0), 17u);
    EXPECT_EQ(codec->bound(codec->maxInput), codec->maxInput + 17 + 1280);
}

TEST(HuffmanStoredForm, ADestinationTooSmallIsRefusedAtEveryCapacity)
{
    for (const Bytes& input : {Bytes{}, bytesOf("a"), bytesOf("abbcccc"), textLike(300), storedVectors()[7].input}) {
        SCOPED_TRACE(input.size());
        expectTooSmallBelowItsSize(ORVANE_CODEC_HUFFMAN, input);
    }
}

TEST(HuffmanStoredForm, TheStrictDecoderRefusesWhatNoEncoderWrites)
{
    const Bytes abbcccc = storedVectors()[2].stream; // n = 3, L = 7, total 33, payload E8 00
    const auto withField = [](Bytes s, std::size_t offset, std::uint32_t value) {
        for (std::size_t k = 0; k < 4; ++k)
            s[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
        return s;
    };
    const auto withByte = [](Bytes s, std::size_t offset, std::uint8_t value) {
        s[offset] = value;
        return s;
    };
    // The total is raised to 34 to agree with the added byte, so the total matches the real size.
    // The mismatch is with the 33 bytes that the table and payload account for.
    const Bytes trailing = concat({withField(abbcccc, 12, 34), hex("00")});
    struct Case {
        const char* name;
        Bytes stream;
        orvane_result strict;
        // What Huffman::Decompress says to the same bytes. Where it is true, the strict decoder
        // refuses a stream the class still reads, so the two columns record how far their rules
        // differ.
        bool classAccepts;
    };
    // Most cases break one rule and keep the others intact. Setting the count of 'a' at offset 26
    // to 0 also lowers the length to 6, so the counts still add up and the zero itself must be
    // refused. A total above the size counts as truncated, because it promises bytes that are not
    // there.
    const std::vector<Case> cases = {
        {"a byte after the stream", concat({abbcccc, hex("00")}), ORVANE_ERROR_CORRUPT, true},
        {"a byte after the payload, counted in the total", trailing, ORVANE_ERROR_CORRUPT, true},
        {"the magic", withByte(abbcccc, 3, 'X'), ORVANE_ERROR_CORRUPT, true},
        {"a total below the stream's length", withField(abbcccc, 12, 32), ORVANE_ERROR_CORRUPT, true},
        {"a total above it", withField(abbcccc, 12, 34), ORVANE_ERROR_TRUNCATED, true},
        {"n above 256", withField(abbcccc, 4, 257), ORVANE_ERROR_CORRUPT, false},
        {"a length without symbols", withField(storedVectors()[0].stream, 8, 1), ORVANE_ERROR_CORRUPT, false},
        {"symbols without a length",
         hex("48 55 46 46 02 00 00 00 00 00 00 00 1A 00 00 00 01 00 00 00 61 01 00 00 00 62 00"),
         ORVANE_ERROR_CORRUPT, true},
        {"counts rising",
         concat({Bytes(abbcccc.begin(), abbcccc.begin() + 16), hex("02 00 00 00 62 04 00 00 00 63 01 00 00 00 61"),
                 hex("E8 00")}),
         ORVANE_ERROR_CORRUPT, true},
        {"equal counts in falling byte order", withByte(withByte(storedVectors()[5].stream, 20, 'b'), 25, 'a'),
         ORVANE_ERROR_CORRUPT, true},
        {"a value twice", withByte(abbcccc, 30, 'c'), ORVANE_ERROR_CORRUPT, true},
        {"a count of 0", withField(withField(abbcccc, 26, 0), 8, 6), ORVANE_ERROR_CORRUPT, true},
        {"counts adding up past the length", withField(abbcccc, 8, 6), ORVANE_ERROR_CORRUPT, true},
        {"a fill bit set", withByte(abbcccc, 32, 0x01), ORVANE_ERROR_CORRUPT, true},
        {"the whole 00 byte after 8 code bits set", withByte(storedVectors()[4].stream, 27, 0x80),
         ORVANE_ERROR_CORRUPT, true},
        {"a single value's code bit set", withByte(storedVectors()[1].stream, 21, 0x10), ORVANE_ERROR_CORRUPT, true},
        {"codes that run out", withField(abbcccc, 8, 15), ORVANE_ERROR_CORRUPT, false},
    };
    Huffman codec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strictResult(ORVANE_CODEC_HUFFMAN, c.stream), c.strict);
        EXPECT_EQ(codec.Decompress(c.stream.data(), len32(c.stream)), c.classAccepts);
    }
    // Cut anywhere, the stream is short of its header or of what its header says.
    for (std::size_t cut = 0; cut < abbcccc.size(); ++cut)
        EXPECT_EQ(strictResult(ORVANE_CODEC_HUFFMAN, Bytes(abbcccc.begin(), abbcccc.begin() + cut)),
                  ORVANE_ERROR_TRUNCATED)
            << cut;
    std::uint64_t size = 0;
    // The fourth argument is a limit on the decoded size and is inclusive: "abbcccc" decodes to 7
    // bytes, so 6 is refused and 7 is accepted.
    EXPECT_EQ(orvane_decoded_size(ORVANE_CODEC_HUFFMAN, abbcccc.data(), abbcccc.size(), 6, &size),
              ORVANE_ERROR_OVER_LIMIT);
    ASSERT_EQ(orvane_decoded_size(ORVANE_CODEC_HUFFMAN, abbcccc.data(), abbcccc.size(), 7, &size), ORVANE_OK);
    EXPECT_EQ(size, 7u);
}

TEST(HuffmanStoredForm, TheCoderItTakesPerCallIsCountedAndMayBeMissing)
{
    const internal::BlockCodec* codec = internal::blockCodec(ORVANE_CODEC_HUFFMAN);
    ASSERT_NE(codec, nullptr);
    // The memory figures must cover at least the coder, which each call allocates for itself. A
    // caller that budgets by them would otherwise come out short.
    EXPECT_GE(codec->compressMemory(1000, 0), sizeof(HuffmanCoder));
    EXPECT_GE(codec->decompressMemory(1000), sizeof(HuffmanCoder));
    const Bytes input = textLike(1000);
    Bytes form;
    ASSERT_EQ(storedForm(ORVANE_CODEC_HUFFMAN, input, form), ORVANE_OK);
    Bytes out(input.size());
    std::size_t written = 0;
    // Comes after the input, the stored form and the output buffer exist, because from here on the
    // first allocation fails. The two calls below then meet the failure inside the library and
    // must return it as a result code.
    AllocationFailure fail(0);
    EXPECT_EQ(orvane_compress(ORVANE_CODEC_HUFFMAN, 0, input.data(), input.size(), out.data(), out.size(), &written),
              ORVANE_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(orvane_decompress(ORVANE_CODEC_HUFFMAN, form.data(), form.size(), out.data(), out.size(), &written),
              ORVANE_ERROR_OUT_OF_MEMORY);
}
