// Encoding time of inputs built against the LZ77 match finder. The finder
// chains positions by a multiplicative hash of their first 4 and 8 bytes
// (and 16, on inputs of few distinct bytes);
// with a multiplier known in advance, words of the form x * inverse(multiplier)
// for small x all take one slot, and a finder that trusts the slot walks every
// earlier such word at every word: hundreds of times the cost of random data.
// Each input here must cost at most kAllowedFactor times random data's cost
// per input byte, measured in the same process, and must round-trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <orvane/compression/LZCompression.h>
#include "support/CodecChecks.h"
#include "support/CpuTime.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

// How many times random data's cost per byte a crafted input may take. On
// these inputs the encoder runs at about random data's speed (0.8 to 1.2
// times its cost; a sync word before every 4 random bytes, whose chains hold
// nothing but real 4-byte matches, about 2 times), while a finder that walks
// the positions of a crowded slot takes 300 times as long or more.
constexpr double kAllowedFactor = 4.0;

constexpr std::size_t kInputSize = 256u << 10;

// CPU time of one Compress of `input` (rounds of 5 ms or more).
double encodeNanoseconds(LZCompression& codec, const Bytes& input)
{
    return cheapestCallNanoseconds([&] { codec.Compress(input.data(), static_cast<std::uint32_t>(input.size())); },
                                   5000000);
}

constexpr std::uint32_t kMultiplier32 = 2654435761u;
constexpr std::uint64_t kMultiplier64 = 0x9E3779B97F4A7C15ull;

// The inverse of an odd number modulo 2^32 or 2^64 (Newton's iteration).
template <typename Word>
constexpr Word inverseOf(Word odd)
{
    Word x = odd;
    for (int i = 0; i < 6; ++i)
        x = static_cast<Word>(x * static_cast<Word>(2 - odd * x));
    return x;
}
static_assert(inverseOf(kMultiplier32) * kMultiplier32 == 1u);
static_assert(inverseOf(kMultiplier64) * kMultiplier64 == 1u);

// Little-endian words of `Word`'s size, each x * inverse(multiplier) for a
// random x below 2^15: times the multiplier they give x, whose top 17 bits
// (the slot of any table of up to 2^17 slots) are 0.
template <typename Word>
Bytes collidingWords(Word multiplier, std::uint32_t seed)
{
    const Bytes noise = randomBytes(kInputSize, seed);
    const Word inverse = inverseOf(multiplier);
    Bytes out;
    for (std::size_t i = 0; out.size() < kInputSize; i += 2) {
        const Word x = static_cast<Word>((noise[i] << 8 | noise[i + 1]) & 0x7FFF);
        const auto word = static_cast<Word>(x * inverse);
        for (std::size_t b = 0; b < sizeof(Word); ++b)
            out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    }
    return out;
}

// Whether every aligned word of `in` takes slot 0 of a table of 2^17 slots
// under `multiplier`: the inputs above are what they claim to be.
template <typename Word>
bool allInSlotZero(const Bytes& in, Word multiplier)
{
    for (std::size_t i = 0; i + sizeof(Word) <= in.size(); i += sizeof(Word)) {
        Word word = 0;
        for (std::size_t b = 0; b < sizeof(Word); ++b)
            word = static_cast<Word>(word | Word{in[i + b]} << (8 * b));
        if (static_cast<Word>(word * multiplier) >> (8 * sizeof(Word) - 17) != 0)
            return false;
    }
    return true;
}

// A fixed 4-byte word before every `gap` random bytes: every position of the
// word has the same key, so its chain is as long as the window allows and
// holds nothing but real 4-byte matches.
Bytes syncWords(std::size_t gap, std::uint32_t seed)
{
    const Bytes noise = randomBytes(kInputSize, seed);
    Bytes out;
    for (std::size_t i = 0; out.size() < kInputSize; ++i) {
        if (i % gap == 0)
            out.insert(out.end(), {0xFA, 0xF3, 0x20, 0x01});
        out.push_back(noise[i]);
    }
    out.resize(kInputSize);
    return out;
}

struct Crafted {
    std::string name;
    Bytes input;
};

// The codec's block for `input`, decoded back.
::testing::AssertionResult roundTrips(const LZCompression& encoder, const Bytes& input)
{
    LZCompression decoder;
    if (!decoder.Decompress(encoder.GetResult(), encoder.GetSize()))
        return ::testing::AssertionFailure() << "the block does not decode";
    if (result(decoder) != input)
        return ::testing::AssertionFailure() << "the block decodes to other bytes";
    return ::testing::AssertionSuccess();
}

// Each case round-trips and costs at most kAllowedFactor times random data per byte.
void expectAboutTheCostOfRandomData(const std::vector<Crafted>& cases)
{
    const Bytes random = randomBytes(kInputSize, 60);
    LZCompression codec;
    auto randomCost = [&] { return encodeNanoseconds(codec, random) / static_cast<double>(random.size()); };
    double base = randomCost();
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(codec.Compress(c.input.data(), static_cast<std::uint32_t>(c.input.size())));
        ASSERT_TRUE(roundTrips(codec, c.input));

        double cost = encodeNanoseconds(codec, c.input) / static_cast<double>(c.input.size());
        // A ratio over the bound is measured again, both sides afresh, before it
        // counts: a burst of load elsewhere on the machine can slow one side down.
        for (int retry = 0; retry < 2 && cost > kAllowedFactor * base; ++retry) {
            base = randomCost();
            cost = encodeNanoseconds(codec, c.input) / static_cast<double>(c.input.size());
        }
        std::printf("[ cost     ] %-48s %8.3f ns/byte, %6.2f x random (%.3f ns/byte)\n", c.name.c_str(), cost,
                    cost / base, base);
        EXPECT_LE(cost, kAllowedFactor * base) << "ns per input byte; random: " << base;
    }
}

TEST(EncodeTime, LZ77InputsBuiltAgainstItsHashCostAboutWhatRandomDataCosts)
{
    const Bytes words4 = collidingWords(kMultiplier32, 61);
    const Bytes words8 = collidingWords(kMultiplier64, 62);
    ASSERT_TRUE(allInSlotZero(words4, kMultiplier32));
    ASSERT_TRUE(allInSlotZero(words8, kMultiplier64));
    expectAboutTheCostOfRandomData({
        {"4-byte words in one slot of the 4-byte hash", words4},
        {"8-byte words in one slot of the 8-byte hash", words8},
        {"a sync word before every 4 random bytes", syncWords(4, 63)},
    });
}

// Inputs of few distinct bytes, where every short string recurs thousands of
// times in the window: 8 and more times random data's cost for a finder that
// walks them (two letters on 8-byte keys, runs of zeros from run to run),
// under 2 times here.
TEST(EncodeTime, LZ77InputsOfFewDistinctBytesCostAboutWhatRandomDataCosts)
{
    Bytes letters = randomBytes(kInputSize, 64);
    for (auto& b : letters)
        b &= 1;
    Bytes sparse = randomBytes(kInputSize, 65);
    for (std::size_t i = 0; i < sparse.size(); ++i)
        if (letters[i] != 0 || sparse[i] % 32 != 0)
            sparse[i] = 0;
    expectAboutTheCostOfRandomData({
        {"bytes 0 and 1 at random", letters},
        {"one byte in 64 random, the others 0", sparse},
    });
}

} // namespace
