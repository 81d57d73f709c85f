// Decoding time of degenerate streams. For each codec, streams written by
// hand that make its decoder do the most work per byte (the deepest codes,
// the shortest tokens, the longest escapes, overlapping copies, outputs far
// larger than their streams) must not cost much more per byte handled
// (stream bytes plus decoded bytes) than the codec's own output for text.
// A decoder whose work grows faster than its input and output, or that
// crawls through some token, fails here. Each stream's result is checked as
// well, so that no decoder passes by giving up early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <orvane/compression/CompressionFactory.h>
#include "support/CodecChecks.h"
#include "support/CpuTime.h"
#include "support/TestData.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

// Under a sanitizer or valgrind every load and store of a decoder's own loop
// costs extra, while memchr, memcpy and memset are intercepted with one
// check of a whole range.
bool instrumentedRun()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
#if __has_include(<valgrind/valgrind.h>)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

// How many times the text stream's cost per byte handled a degenerate
// stream may take. Worst cases measured in the optimised build: about 5
// times for the tree codecs (the deepest codes), 3.5 for LZ77 (copies of
// length 0) and 3 for Rice; the factor leaves twice that for a shared, noisy
// machine, and a decoder that walks deep codes a bit at a time (13 to 18
// times) fails. Sanitizers and valgrind stay within 5; the 32-bit build
// reaches 7 for Rice, whose escapes lean on 64-bit shifts that take two
// registers there.
//
// RLE stands apart: text has no runs and no marker, so its stream decodes as
// one memchr and one memcpy, at copying speed (into a new codec's buffer),
// while a stream of nothing but two- to four-byte tokens (each looked at
// twice, to size the result and to write it) costs about 55 to 75 times as
// much per byte (125 to 155 when each token took a memchr call), and up to
// 85 times under AddressSanitizer and 180 under ThreadSanitizer, whose
// interceptors leave the copy at full speed.
double allowedFactor(CompressionType type)
{
    if (type == TypeRLE)
        return instrumentedRun() ? 400.0 : 100.0;
    return sizeof(void*) == 4 ? 20.0 : 10.0;
}

// ------------------------------------------------------------ measuring

// CPU time of one Decompress of `stream`, in nanoseconds (rounds of 2 ms or more).
double decodeNanoseconds(Compression& codec, const Bytes& stream)
{
    return cheapestCallNanoseconds(
        [&] { codec.Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())); }, 2000000);
}

std::unique_ptr<Compression> codecOf(CompressionType type)
{
    return std::unique_ptr<Compression>(CompressionFactory::NewCompression(type));
}

// ------------------------------------------------------------ writing streams

// `pattern` repeated up to `length` bytes.
Bytes cycle(const Bytes& pattern, std::size_t length)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = pattern[i % pattern.size()];
    return out;
}

Bytes repeated(const Bytes& token, std::size_t times)
{
    Bytes out;
    out.reserve(token.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out.insert(out.end(), token.begin(), token.end());
    return out;
}

// ------------------------------------------------------------ the check

struct Degenerate {
    std::string name;
    Bytes stream;
    bool accepted;
    Bytes expected; // the result of an accepted stream; empty for a refused one
};

// Byte-wise comparison that reports the first difference, not megabytes of hex.
::testing::AssertionResult sameBytes(const std::uint8_t* got, const Bytes& expected)
{
    const auto diff = std::mismatch(expected.begin(), expected.end(), got);
    if (diff.first == expected.end())
        return ::testing::AssertionSuccess();
    const auto at = static_cast<std::size_t>(diff.first - expected.begin());
    return ::testing::AssertionFailure() << "first difference at byte " << at << ": got "
                                         << int{got[at]} << ", expected " << int{expected[at]};
}

// Time per byte handled of the codec's own stream for 1 MB of text.
//
// RLE's is decoded by a new codec each time. Into the buffer a codec kept,
// RLE decodes text in one pass, as it does any stream whose last token is
// seen to be complete without reading the stream; the degenerate streams
// below are mostly not such streams and take the size pass as well, so the
// reference is text with its size pass too.
double textCostPerByte(CompressionType type)
{
    static const Bytes text = textLike(1 << 20);
    const auto codec = codecOf(type);
    EXPECT_TRUE(codec->Compress(text.data(), static_cast<std::uint32_t>(text.size())));
    const Bytes stream = result(*codec);
    EXPECT_TRUE(codec->Decompress(stream.data(), static_cast<std::uint32_t>(stream.size())));
    EXPECT_EQ(codec->GetSize(), text.size());
    EXPECT_TRUE(sameBytes(codec->GetResult(), text));
    const double nanoseconds =
        type == TypeRLE ? cheapestCallNanoseconds(
                              [&] {
                                  const auto fresh = codecOf(type);
                                  fresh->Decompress(stream.data(), static_cast<std::uint32_t>(stream.size()));
                              },
                              2000000)
                        : decodeNanoseconds(*codec, stream);
    return nanoseconds / static_cast<double>(stream.size() + text.size());
}

void checkDecodingCost(CompressionType type, const std::vector<Degenerate>& cases)
{
    const double factor = allowedFactor(type);
    double text = textCostPerByte(type);
    for (const Degenerate& c : cases) {
        SCOPED_TRACE(c.name);
        const auto codec = codecOf(type);
        const bool accepted = codec->Decompress(c.stream.data(), static_cast<std::uint32_t>(c.stream.size()));
        ASSERT_EQ(accepted, c.accepted);
        ASSERT_EQ(codec->GetSize(), c.expected.size());
        ASSERT_TRUE(sameBytes(codec->GetResult(), c.expected));

        const auto handled = static_cast<double>(c.stream.size() + c.expected.size());
        double cost = decodeNanoseconds(*codec, c.stream) / handled;
        // A ratio over the bound is measured again, both sides afresh, before it counts:
        // a burst of load elsewhere on the machine can slow one measurement down.
        for (int retry = 0; retry < 2 && cost > factor * text; ++retry) {
            text = textCostPerByte(type);
            cost = decodeNanoseconds(*codec, c.stream) / handled;
        }
        std::printf("[ cost     ] type %d, %-48s %8.3f ns/byte, %6.2f x text (%.3f ns/byte)\n",
                    static_cast<int>(type), c.name.c_str(), cost, cost / text, text);
        EXPECT_LE(cost, factor * text) << "ns per byte handled; text: " << text;
    }
}

// ------------------------------------------------------------ RLE (type 0)

std::vector<Degenerate> rleCases()
{
    // Marker 00 throughout.
    Bytes maximalRuns = {0x00};
    Bytes maximalRunsOut;
    for (int i = 0; i < 64; ++i) {
        const auto value = static_cast<std::uint8_t>(0x41 + i % 2);
        maximalRuns.insert(maximalRuns.end(), {0x00, 0xFF, 0xFF, value});
        maximalRunsOut.insert(maximalRunsOut.end(), 32768, value);
    }

    Bytes oneByteCounts = {0x00};
    Bytes oneByteCountsOut;
    for (int i = 0; i < 250000; ++i) {
        const auto value = static_cast<std::uint8_t>(0x41 + i % 2);
        oneByteCounts.insert(oneByteCounts.end(), {0x00, 0x80, 0x00, value});
        oneByteCountsOut.push_back(value);
    }

    Bytes literalsAndRuns = {0x00};
    Bytes literalsAndRunsOut;
    for (int i = 0; i < 333333; ++i) {
        const auto value = static_cast<std::uint8_t>(1 + i % 255);
        literalsAndRuns.insert(literalsAndRuns.end(), {value, 0x00, 0x00});
        literalsAndRunsOut.insert(literalsAndRunsOut.end(), {value, 0x00});
    }

    Bytes literals = randomBytes(1 << 20, 11);
    std::replace(literals.begin(), literals.end(), std::uint8_t{0x00}, std::uint8_t{0x01});

    return {
        {"maximal runs (M FF FF S)", maximalRuns, true, maximalRunsOut},
        {"maximal runs of the marker (M FF FF M)", concat({Bytes{0x00}, repeated(hex("00 FF FF 00"), 64)}), true,
         repeat(0x00, 64 * 32768)},
        {"one-byte runs of the marker (M 00)", concat({Bytes{0x00}, repeated(hex("00 00"), 400000)}), true,
         repeat(0x00, 400000)},
        {"two-byte counts of one byte (M 80 00 S)", oneByteCounts, true, oneByteCountsOut},
        {"literals between marker runs (B M 00)", literalsAndRuns, true, literalsAndRunsOut},
        {"one-byte literals only", concat({Bytes{0x00}, literals}), true, literals},
        {"maximal runs adding up to 2^32 (refused)", concat({Bytes{0x00}, repeated(hex("00 FF FF 41"), 131072)}),
         false, {}},
        {"marker runs, then a cut token (refused)", concat({Bytes{0x00}, repeated(hex("00 00"), 400000), Bytes{0x00}}),
         false, {}},
    };
}

// ------------------------------------------------------------ LZ77 (type 4)

// A length or distance in exactly `width` bytes (leading 80 bytes when the value needs fewer).
Bytes varint(std::uint32_t value, unsigned width)
{
    Bytes out;
    for (unsigned i = width; i-- > 0;) {
        const std::uint32_t group = 7 * i < 32 ? (value >> (7 * i)) & 0x7F : 0;
        out.push_back(static_cast<std::uint8_t>(group | (i != 0 ? 0x80 : 0)));
    }
    return out;
}

std::vector<Degenerate> lzCases()
{
    // Marker 00 throughout.
    constexpr std::uint32_t kLong = 2u << 20;
    std::vector<Degenerate> cases;
    const Bytes abc = bytesOf("abc");
    for (std::uint32_t d = 1; d <= 3; ++d) {
        const Bytes seed(abc.begin(), abc.begin() + d);
        cases.push_back({"one copy of 2 MB at distance " + std::to_string(d) + ", 5-byte integers",
                         lengthPrefixed(kLong, concat({Bytes{0x00}, seed, Bytes{0x00}, varint(kLong - d, 5), varint(d, 5)})),
                         true, cycle(seed, kLong)});
    }
    const Bytes sixteen = bytesOf("abcdefghijklmnop");
    const Bytes five = bytesOf("vwxyz");
    cases.push_back({"copies of 4 at distance 1 (M 04 01)",
                     lengthPrefixed(1 + 4 * 250000, concat({hex("00 61"), repeated(hex("00 04 01"), 250000)})), true,
                     repeat(0x61, 1 + 4 * 250000)});
    cases.push_back({"copies of 4 at distance 5 (M 04 05)",
                     lengthPrefixed(5 + 4 * 250000, concat({Bytes{0x00}, five, repeated(hex("00 04 05"), 250000)})), true,
                     cycle(five, 5 + 4 * 250000)});
    cases.push_back({"copies of 4 at distance 16 (M 04 10)",
                     lengthPrefixed(16 + 4 * 250000, concat({Bytes{0x00}, sixteen, repeated(hex("00 04 10"), 250000)})), true,
                     cycle(sixteen, 16 + 4 * 250000)});
    cases.push_back({"copies of 1 (M 01 01)",
                     lengthPrefixed(1 + 333333, concat({hex("00 61"), repeated(hex("00 01 01"), 333333)})), true,
                     repeat(0x61, 1 + 333333)});
    cases.push_back({"escaped marker literals (M 00)", lengthPrefixed(500000, concat({Bytes{0x00}, repeated(hex("00 00"), 500000)})),
                     true, repeat(0x00, 500000)});
    cases.push_back({"copies of length 0 (M 80 00 01)",
                     lengthPrefixed(1, concat({hex("00 61"), repeated(hex("00 80 00 01"), 250000)})), true, bytesOf("a")});
    cases.push_back({"copies with redundant 80 bytes (5-byte 4 and 1)",
                     lengthPrefixed(1 + 4 * 95000,
                           concat({hex("00 61"), repeated(concat({Bytes{0x00}, varint(4, 5), varint(1, 5)}), 95000)})),
                     true, repeat(0x61, 1 + 4 * 95000)});
    cases.push_back({"copies of length 0, then a distance too far (refused)",
                     lengthPrefixed(5, concat({hex("00 61"), repeated(hex("00 80 00 01"), 250000), hex("00 04 02")})), false,
                     {}});
    return cases;
}

// ------------------------------------------------------------ Rice (type 5)

constexpr std::uint32_t unzigzag(std::uint32_t x) { return (x >> 1) ^ (0u - (x & 1u)); }

Bytes wordsLE(const std::vector<std::uint32_t>& words)
{
    Bytes out;
    out.reserve(4 * words.size());
    for (const std::uint32_t w : words) {
        const Bytes b = le32(w);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::vector<Degenerate> riceCases()
{
    std::mt19937 rng(21);
    // k = 32 from the form byte on, kept there by words of bit length 32: an
    // escape's quotient then shifts out and the word is its 32 low bits.
    constexpr std::uint32_t kLongest = 65536;
    Bits longest;
    longest.put(32, 8);
    std::vector<std::uint32_t> longestOut;
    for (std::uint32_t i = 0; i < kLongest; ++i) {
        const std::uint32_t low = 0x80000000u | static_cast<std::uint32_t>(rng());
        longest.ones(40); // r of bit length 32: the most ones a sound stream has
        longest.put(0, 1);
        longest.put(rng() & 0x7FFFFFFFu, 31);
        longest.put(low, 32);
        longestOut.push_back(unzigzag(low));
    }
    constexpr std::uint32_t kShortest = 131072;
    Bits shortest;
    shortest.put(32, 8);
    std::vector<std::uint32_t> shortestOut;
    for (std::uint32_t i = 0; i < kShortest; ++i) {
        const std::uint32_t low = 0x80000000u | static_cast<std::uint32_t>(rng());
        shortest.ones(9); // quotient 9: r = 1, no bits below its leading 1
        shortest.put(0, 1);
        shortest.put(low, 32);
        shortestOut.push_back(unzigzag(low));
    }
    // x = 1 with k = 1 throughout: the code 01, 16 decoded bytes per stream byte.
    constexpr std::uint32_t kTwoBit = 1u << 20;
    Bits twoBit;
    twoBit.put(1, 8);
    for (std::uint32_t i = 0; i < kTwoBit; ++i)
        twoBit.put(1, 2);
    constexpr std::uint32_t kRaw = 262144;
    Bytes raw = {0x00};
    std::vector<std::uint32_t> rawOut;
    for (std::uint32_t i = 0; i < kRaw; ++i) {
        const auto x = static_cast<std::uint32_t>(rng());
        raw.insert(raw.end(), {static_cast<std::uint8_t>(x >> 24), static_cast<std::uint8_t>(x >> 16),
                               static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)});
        rawOut.push_back(unzigzag(x));
    }
    const Bytes cut(longest.bytes().begin(), longest.bytes().end() - 8);
    return {
        {"longest escapes (40 ones) at k = 32", lengthPrefixed(4 * kLongest, longest.bytes()), true, wordsLE(longestOut)},
        {"shortest escapes (9 ones) at k = 32", lengthPrefixed(4 * kShortest, shortest.bytes()), true, wordsLE(shortestOut)},
        {"two-bit codes", lengthPrefixed(4 * kTwoBit, twoBit.bytes()), true, repeat(0xFF, 4 * kTwoBit)},
        {"raw form", lengthPrefixed(4 * kRaw, raw), true, wordsLE(rawOut)},
        {"longest escapes, cut short (refused)", lengthPrefixed(4 * kLongest, cut), false, {}},
    };
}

// ------------------------------------------------------------ tree codes

// A code of the caterpillars and chains below: `ones` one-bits, then a
// zero-bit unless it is the code at the very end of the spine.
struct OnesCode {
    std::uint8_t value;
    std::size_t ones;
    bool closed;
};

// The codes of `length` bytes, a and b in turn.
void writeCodes(Bits& bits, OnesCode a, OnesCode b, std::size_t length, Bytes* decoded)
{
    for (std::size_t i = 0; i < length; ++i) {
        const OnesCode& code = i % 2 == 0 ? a : b;
        bits.ones(code.ones);
        if (code.closed)
            bits.put(0, 1);
        decoded->push_back(code.value);
    }
}

// ------------------------------------------------------------ Shannon-Fano (type 3)

// The caterpillar of 256 leaves: node i has leaf i on its 0 branch and node
// i + 1 on its 1 branch; node 254 ends in leaves 254 and 255. Leaf i < 255 has
// the code of i ones and a 0; leaf 255 is 255 ones.
void sfCaterpillar(Bits& bits)
{
    for (unsigned i = 0; i < 255; ++i) {
        bits.put(0, 1);         // internal node
        bits.put(1, 1);         // 0 branch present
        bits.put(0x100 | i, 9); // leaf i
        bits.put(1, 1);         // 1 branch present
    }
    bits.put(0x1FF, 9); // leaf 255
}

std::vector<Degenerate> shannonFanoCases()
{
    Bits deepest;
    sfCaterpillar(deepest);
    Bytes deepestOut;
    writeCodes(deepest, {254, 254, true}, {255, 255, false}, 32768, &deepestOut);

    Bits pastTable;
    sfCaterpillar(pastTable);
    Bytes pastTableOut;
    writeCodes(pastTable, {11, 11, true}, {12, 12, true}, 1u << 20, &pastTableOut);

    // 510 internal nodes with only a 1 branch, then a leaf: 510 bits per byte.
    Bits chain;
    for (int i = 0; i < 510; ++i)
        chain.put(1, 3); // 0 (internal node), 0 (no 0 branch), 1 (1 branch present)
    chain.put(0x1C3, 9); // leaf C3
    Bits chainBroken = chain;
    Bytes chainOut;
    writeCodes(chain, {0xC3, 510, false}, {0xC3, 510, false}, 16384, &chainOut);
    Bytes ignored;
    writeCodes(chainBroken, {0xC3, 510, false}, {0xC3, 510, false}, 16383, &ignored);
    chainBroken.ones(509);
    chainBroken.put(0, 1); // into the absent 0 branch of the last node

    // 510 internal nodes with only a 0 branch: the leaf's code is 510 zeros,
    // as is everything past the end of the stream. L claims a byte for every
    // bit behind the tree, far more than the 16384 codes there: the decoder
    // must stop where they end, not go on walking zeros.
    Bits zeros;
    for (int i = 0; i < 510; ++i)
        zeros.put(1, 2); // 0 (internal node), 1 (0 branch present)
    zeros.put(0x15A, 9); // leaf 5A
    zeros.zeros(510);    // no 1 branch, for each node from the deepest up
    const std::uint64_t zerosTree = zeros.size();
    zeros.zeros(16384 * 510);
    const auto zerosLength = static_cast<std::uint32_t>(zeros.bytes().size() * 8 - zerosTree);

    return {
        {"lone leaf as root, 4 MB", lengthPrefixed(4u << 20, hex("A0 80")), true, repeat(0x41, 4u << 20)},
        {"caterpillar of depth 255, deepest codes", lengthPrefixed(32768, deepest.bytes()), true, deepestOut},
        {"caterpillar, codes of 12 and 13 bits (past the table)", lengthPrefixed(1u << 20, pastTable.bytes()), true, pastTableOut},
        {"chain of 510 one-child nodes", lengthPrefixed(16384, chain.bytes()), true, chainOut},
        {"chain, last code into an absent branch (refused)", lengthPrefixed(16384, chainBroken.bytes()), false, {}},
        {"chain of 0 branches, L past its codes (refused)", lengthPrefixed(zerosLength, zeros.bytes()), false, {}},
    };
}

// ------------------------------------------------------------ HUFF stream (type 1)

// 256 table entries of count 0, entry i for the value i: every merge keeps
// its node behind the entry before it, which gives the caterpillar (entry i <
// 255: i ones and a 0; entry 255: 255 ones).
Bytes huffStream(const Bytes& table, std::uint32_t n, std::uint32_t length, const Bytes& payload)
{
    const auto total = static_cast<std::uint32_t>(16 + table.size() + payload.size());
    return concat({bytesOf("HUFF"), le32(n), le32(length), le32(total), table, payload});
}

std::vector<Degenerate> huffCases()
{
    Bytes zeroCounts;
    for (unsigned v = 0; v < 256; ++v)
        zeroCounts.insert(zeroCounts.end(), {0, 0, 0, 0, static_cast<std::uint8_t>(v)});

    Bits deepest;
    Bytes deepestOut;
    writeCodes(deepest, {254, 254, true}, {255, 255, false}, 32768, &deepestOut);
    Bits pastTable;
    Bytes pastTableOut;
    writeCodes(pastTable, {12, 12, true}, {13, 13, true}, 1u << 20, &pastTableOut);

    const Bytes cut(deepest.bytes().begin(), deepest.bytes().begin() + deepest.bytes().size() / 2);
    constexpr std::uint32_t kLone = 4u << 20;
    // Each stream ends with the byte being filled, a whole 00 byte when the bits end on a byte.
    return {
        {"256 counts of 0, deepest codes", huffStream(zeroCounts, 256, 32768, concat({deepest.bytes(), Bytes{0x00}})),
         true, deepestOut},
        {"256 counts of 0, codes of 13 and 14 bits (past the table)",
         huffStream(zeroCounts, 256, 1u << 20, concat({pastTable.bytes(), Bytes{0x00}})), true, pastTableOut},
        {"one value, 4 MB", huffStream(concat({le32(kLone), Bytes{0x5A}}), 1, kLone, Bytes(kLone / 8 + 1, 0x00)), true,
         repeat(0x5A, kLone)},
        {"256 counts of 0, deepest codes, cut short (refused)", huffStream(zeroCounts, 256, 32768, cut), false, {}},
    };
}

// ------------------------------------------------------------ Huffman block (type 2)

// The pre-order caterpillar of 256 leaves: node i has leaf i on the left and
// node i + 1 on the right; node 254 ends in leaves 254 and 255 (codes as in
// the other caterpillars).
void blockCaterpillar(Bits& bits)
{
    for (unsigned i = 0; i < 255; ++i) {
        bits.put(0, 1);         // internal node
        bits.put(0x100 | i, 9); // its left child, leaf i
    }
    bits.put(0x1FF, 9); // the last right child, leaf 255
}

std::vector<Degenerate> huffmanBlockCases()
{
    Bits deepest;
    blockCaterpillar(deepest);
    Bits cut = deepest;
    Bytes deepestOut;
    writeCodes(deepest, {254, 254, true}, {255, 255, false}, 32768, &deepestOut);
    Bytes ignored;
    writeCodes(cut, {254, 254, true}, {255, 255, false}, 20000, &ignored);

    Bits pastTable;
    blockCaterpillar(pastTable);
    Bytes pastTableOut;
    writeCodes(pastTable, {12, 12, true}, {13, 13, true}, 1u << 20, &pastTableOut);

    constexpr std::uint32_t kLone = 4u << 20;
    return {
        {"caterpillar of depth 255, deepest codes", lengthPrefixed(32768, deepest.bytes()), true, deepestOut},
        {"caterpillar, codes of 13 and 14 bits (past the table)", lengthPrefixed(1u << 20, pastTable.bytes()), true, pastTableOut},
        {"single leaf, 4 MB", lengthPrefixed(kLone, concat({hex("B4 80"), Bytes(kLone / 8, 0x00)})), true, repeat(0x69, kLone)},
        {"caterpillar, deepest codes, cut short (refused)", lengthPrefixed(32768, cut.bytes()), false, {}},
    };
}

TEST(DecodeTime, RLE) { checkDecodingCost(TypeRLE, rleCases()); }
TEST(DecodeTime, HuffStream) { checkDecodingCost(TypeHuffman, huffCases()); }
TEST(DecodeTime, HuffmanBlock) { checkDecodingCost(TypeHuffmanCompression, huffmanBlockCases()); }
TEST(DecodeTime, ShannonFano) { checkDecodingCost(TypeShannonFano, shannonFanoCases()); }
TEST(DecodeTime, LZ77) { checkDecodingCost(TypeLZ, lzCases()); }
TEST(DecodeTime, Rice) { checkDecodingCost(TypeRice, riceCases()); }

} // namespace
