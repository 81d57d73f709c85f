// LZ77 encoder levels: every level's payload read back by the library's
// decoder, the strict one of the stored form and the byte-at-a-time one, the
// default equal to LZCompression, the densest never above it, and the
// destination's capacity respected.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <orvane/compression/LZCompression.h>
#include "codecs/lz/LZLevels.h"
#include "codecs/lz/LZTokens.h"
#include <orvane/orvane.h>
#include "support/CodecChecks.h"
#include "support/FailingAllocator.h"
#include "support/GuardedBuffer.h"
#include "support/LZLiteralDecoder.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace Orvane::Data::Compression::internal;
using namespace orvane_test;

namespace {

constexpr int kDense = kLZLevelMax;

Bytes levelPayload(int level, const std::uint8_t* data, std::uint32_t n)
{
    Bytes out(static_cast<std::size_t>(lzLevelBound(n)));
    const LZLevelResult r = lzCompressLevel(level, data, n, out.data(), static_cast<std::uint32_t>(out.size()));
    EXPECT_EQ(r.status, LZLevelStatus::ok) << "level " << level;
    out.resize(r.status == LZLevelStatus::ok ? r.size : 0);
    return out;
}

Bytes levelPayload(int level, const Bytes& in)
{
    return levelPayload(level, in.data(), static_cast<std::uint32_t>(in.size()));
}

Bytes legacyPayload(const Bytes& in)
{
    LZCompression codec;
    EXPECT_TRUE(codec.Compress(in.data(), static_cast<std::uint32_t>(in.size())));
    return Bytes(codec.GetResult() + 4, codec.GetResult() + codec.GetSize());
}

// The library's decoder on the payload in a block claiming n bytes.
bool libraryDecodes(const Bytes& payload, const Bytes& expected)
{
    const Bytes stored = lengthPrefixed(static_cast<std::uint32_t>(expected.size()), payload);
    const GuardedBuffer guarded(stored);
    LZCompression codec;
    const bool ok = codec.Decompress(guarded.data(), guarded.size());
    if (expected.empty())
        return !ok && codec.GetSize() == 0;
    return ok && result(codec) == expected;
}

// The level's payload through the stored form: orvane_compress into a
// destination of the bound, its length prefix checked and taken off.
Bytes storedPayload(int level, const std::uint8_t* data, std::size_t n)
{
    Bytes stored(orvane_compress_bound(ORVANE_CODEC_LZ77, n));
    std::size_t written = 0;
    EXPECT_EQ(orvane_compress(ORVANE_CODEC_LZ77, level, data, n, stored.data(), stored.size(), &written), ORVANE_OK)
        << "level " << level;
    stored.resize(written);
    if (written < 4 || Bytes(stored.begin(), stored.begin() + 4) != le32(static_cast<std::uint32_t>(n))) {
        ADD_FAILURE() << "no length prefix of " << n << " at level " << level;
        return {};
    }
    return Bytes(stored.begin() + 4, stored.end());
}

// The strict decoder of the stored form, into exactly the expected size.
bool strictDecodes(const Bytes& payload, const Bytes& expected)
{
    const Bytes stored = lengthPrefixed(static_cast<std::uint32_t>(expected.size()), payload);
    const GuardedBuffer guarded(stored);
    Bytes decoded(expected.size());
    std::size_t size = 0;
    return orvane_decompress(ORVANE_CODEC_LZ77, guarded.data(), guarded.size(), decoded.data(), decoded.size(),
                             &size) == ORVANE_OK &&
           size == expected.size() && decoded == expected;
}

bool literalDecodes(const Bytes& payload, const Bytes& expected)
{
    Bytes out;
    return lzLiteralDecode(payload, expected.size(), out) && out == expected;
}

// Random bytes in which the bytes at [0, length) come back at `distance`.
Bytes repeatAt(std::uint32_t distance, std::uint32_t length, std::uint32_t seed)
{
    Bytes out = randomBytes(distance + length, seed);
    std::memcpy(out.data() + distance, out.data(), length);
    return out;
}

Bytes cycleOf(const std::string& pattern, std::size_t length)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    return out;
}

// The Fibonacci word over "ab": its longest matches reach far back, past
// what a match finder that stops at the nearest long match sees.
Bytes fibonacciWord(std::size_t length)
{
    std::string a = "a", b = "ab";
    while (b.size() < length) {
        std::string next = b + a;
        a = std::move(b);
        b = std::move(next);
    }
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes everyValue()
{
    Bytes out(256);
    for (unsigned v = 0; v < 256; ++v)
        out[v] = static_cast<std::uint8_t>(v);
    return out;
}

struct Case {
    std::string name;
    Bytes data;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = [] {
        std::vector<Case> c = {
            {"empty", {}},
            {"one", bytesOf("a")},
            {"two", bytesOf("ab")},
            {"three", hex("00 00 00")},
            {"four", bytesOf("abab")},
            {"every-value", everyValue()},
            // The marker (the rarest value) occurs: every value is present.
            {"every-value-twice-and-text", concat({everyValue(), bytesOf("the cat and the hat"), everyValue()})},
            {"marker-runs", concat({everyValue(), repeat(0x00, 300), everyValue(), repeat(0x00, 5)})},
            {"run-of-a", repeat('a', 1000)},
            {"run-of-zeros", repeat(0, 100000)},
            {"run-after-one-byte", concat({bytesOf("x"), repeat('y', 70000)})},
            {"period-2", cycleOf("ab", 10001)},
            {"period-7", cycleOf("abcdefg", 5003)},
            {"fibonacci", fibonacciWord(300000)},
            {"period-3-in-noise", concat({randomBytes(500, 7), cycleOf("xyz", 999), randomBytes(500, 8)})},
            {"text", textLike(200000)},
            {"random", randomBytes(65536)},
            {"runs", runHeavy(200000)},
            {"int32", smallInt32Samples(30000)},
            // A byte either side of where the distance takes one more byte,
            // and of the legacy window.
            {"rare-at-4095", concat({randomBytes(4095, 9), bytesOf("abcd")})},
        };
        // Lengths either side of where a reference at that distance pays.
        auto repeats = [&c](std::initializer_list<std::uint32_t> distances,
                            std::initializer_list<std::uint32_t> lengths) {
            for (const std::uint32_t distance : distances)
                for (const std::uint32_t length : lengths)
                    c.push_back({"repeat-" + std::to_string(length) + "-at-" + std::to_string(distance),
                                 repeatAt(distance, length, distance + length)});
        };
        repeats({127u, 128u, 16383u, 16384u, 100000u, 100001u}, {4u, 5u, 6u, 40u});
        repeats({2097151u, 2097152u}, {6u, 7u});
        // Longer than every level's window: the repeat lies 9 MiB back.
        c.push_back({"beyond-every-window", repeatAt(9u << 20, 4096, 11)});
        return c;
    }();
    return all;
}

TEST(LZLevels, EveryLevelRoundTripsThroughBothDecoders)
{
    for (const Case& c : cases()) {
        // The input ends against an unmapped page: no encoder reads past it.
        const GuardedBuffer guarded(c.data);
        const Bytes legacy = legacyPayload(c.data);
        for (int level = kLZLevelMin; level <= kLZLevelMax; ++level) {
            SCOPED_TRACE(c.name + " at level " + std::to_string(level));
            const Bytes payload = storedPayload(level, guarded.data(), guarded.size());
            EXPECT_LE(payload.size(), lzLevelBound(guarded.size()));
            EXPECT_TRUE(libraryDecodes(payload, c.data));
            EXPECT_TRUE(literalDecodes(payload, c.data));
            EXPECT_TRUE(strictDecodes(payload, c.data));
            if (!c.data.empty()) {
                ASSERT_FALSE(payload.empty());
                EXPECT_EQ(payload[0], lzChooseMarker(c.data.data(), guarded.size()));
            }
            if (level == kLZLevelDefault) {
                EXPECT_EQ(toHex(payload), toHex(legacy));
            }
            if (level > kLZLevelDefault) {
                EXPECT_LE(payload.size(), legacy.size());
            }
        }
    }
}

// Twice, and through the stored form.
TEST(LZLevels, TheSameInputGivesTheSameBytes)
{
    const Bytes in = concat({textLike(50000, 5), runHeavy(50000, 6), everyValue()});
    for (int level = kLZLevelMin; level <= kLZLevelMax; ++level) {
        const Bytes payload = levelPayload(level, in);
        EXPECT_EQ(levelPayload(level, in), payload) << "level " << level;
        EXPECT_EQ(storedPayload(level, in.data(), in.size()), payload) << "level " << level;
    }
}

TEST(LZLevels, TheDenseLevelIsAtLeastATenthSmallerThanTheLegacyOnText)
{
    const Bytes text = textLike(1u << 20);
    const std::size_t dense = levelPayload(kDense, text).size();
    const std::size_t legacy = legacyPayload(text).size();
    EXPECT_LE(dense * 10, legacy * 9) << dense << " against " << legacy;
}

// What only a reference that overlaps its copy, or one beyond the legacy
// window, can give.
TEST(LZLevels, DenseLevelsUseOverlappingCopiesAndDistantMatches)
{
    const Bytes run = repeat('a', 100000);
    const Bytes distant = repeatAt(150000, 20000, 3);
    for (int level : {1, 2, 3, 4, 5, 7, 8, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        // 'a', then M, 99999 (3 bytes), 1: a handful of bytes.
        EXPECT_LE(levelPayload(level, run).size(), 8u);
        // The fast level's one candidate per hash is long gone by then.
        if (level != 1) {
            EXPECT_LT(levelPayload(level, distant).size(), distant.size() - 18000);
        }
    }
    EXPECT_GT(legacyPayload(run).size(), 50u);
    EXPECT_GT(legacyPayload(distant).size(), distant.size());
}

// The optimal levels take the legacy parse's references among their
// candidates and cut their segments where a legacy token ends, so they beat
// it even where their own match finder cannot (the Fibonacci word's longest
// matches lie behind many nearer long ones), across a segment boundary too.
TEST(LZLevels, TheOptimalLevelsBeatTheLegacyParseWhereItIsStrongest)
{
    const Bytes word = fibonacciWord(300000);
    const std::size_t legacy = legacyPayload(word).size();
    for (int level = kLZLevelDefault + 1; level <= kLZLevelMax; ++level)
        EXPECT_LT(levelPayload(level, word).size(), legacy) << "level " << level;
}

TEST(LZLevels, NeverWritesPastTheCapacity)
{
    const Bytes in = concat({textLike(30000, 12), everyValue(), randomBytes(3000, 13)});
    const auto n = static_cast<std::uint32_t>(in.size());
    constexpr std::uint8_t kCanary = 0xA5;
    constexpr std::size_t kSlack = 64;
    for (int level = kLZLevelMin; level <= kLZLevelMax; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const Bytes expected = levelPayload(level, in);
        ASSERT_FALSE(expected.empty());
        const auto size = static_cast<std::uint32_t>(expected.size());
        // The bound, exactly the payload, one byte short, nothing at all.
        for (const std::uint32_t capacity : {static_cast<std::uint32_t>(lzLevelBound(n)), size, size - 1, 0u}) {
            Bytes dst(capacity + kSlack, kCanary);
            const LZLevelResult r = lzCompressLevel(level, in.data(), n, dst.data(), capacity);
            for (std::size_t i = capacity; i < dst.size(); ++i)
                ASSERT_EQ(dst[i], kCanary) << "capacity " << capacity << ", byte " << i;
            if (capacity >= size) {
                ASSERT_EQ(r.status, LZLevelStatus::ok);
                EXPECT_EQ(Bytes(dst.begin(), dst.begin() + r.size), expected);
            } else {
                EXPECT_EQ(r.status, LZLevelStatus::dstTooSmall) << "capacity " << capacity;
            }
        }
    }
}

TEST(LZLevels, TheBoundHoldsWhereTheMarkerIsAsCommonAsItCanBe)
{
    // Every value equally often, shuffled so that little repeats: the marker
    // occurs n / 256 times and each costs two bytes.
    Bytes in;
    const Bytes noise = randomBytes(256 * 64, 21);
    for (int round = 0; round < 64; ++round) {
        Bytes values = everyValue();
        for (std::size_t i = 255; i > 0; --i)
            std::swap(values[i], values[noise[static_cast<std::size_t>(round) * 256 + i] % (i + 1)]);
        in.insert(in.end(), values.begin(), values.end());
    }
    for (int level = kLZLevelMin; level <= kLZLevelMax; ++level) {
        const Bytes payload = levelPayload(level, in);
        EXPECT_LE(payload.size(), lzLevelBound(static_cast<std::uint32_t>(in.size()))) << "level " << level;
        EXPECT_TRUE(literalDecodes(payload, in)) << "level " << level;
    }
}

// Every allocation of a call failed in turn, with a destination of the bound
// and with one just large enough (the payload then goes aside first): out of
// memory, nothing leaked, and the next call gives the payload.
TEST(LZLevels, OutOfMemoryAtAnyAllocationIsReportedAndLeaksNothing)
{
    const Bytes in = concat({textLike(20000, 14), everyValue()});
    const auto n = static_cast<std::uint32_t>(in.size());
    for (int level = kLZLevelMin; level <= kLZLevelMax; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const Bytes expected = levelPayload(level, in);
        for (const auto capacity : {static_cast<std::uint32_t>(lzLevelBound(n)),
                                    static_cast<std::uint32_t>(expected.size())}) {
            Bytes dst(capacity);
            const std::int64_t before = bytesInUse();
            LZLevelResult r{LZLevelStatus::outOfMemory, 0};
            int failures = 0;
            for (std::int64_t successes = 0; r.status == LZLevelStatus::outOfMemory && successes < 64; ++successes) {
                AllocationFailure fail(successes);
                r = lzCompressLevel(level, in.data(), n, dst.data(), capacity);
                failures += r.status == LZLevelStatus::outOfMemory ? 1 : 0;
                EXPECT_EQ(bytesInUse(), before) << "after " << successes << " allocations";
            }
            EXPECT_GT(failures, 0);
            ASSERT_EQ(r.status, LZLevelStatus::ok);
            EXPECT_EQ(Bytes(dst.begin(), dst.begin() + r.size), expected);
        }
    }
}

TEST(LZLevels, RefusesALevelOutOfRange)
{
    const Bytes in = bytesOf("abcabcabc");
    Bytes dst(64, kLZLevelMin);
    for (int level : {kLZLevelMin - 1, kLZLevelMax + 1, -6}) {
        EXPECT_EQ(lzCompressLevel(level, in.data(), 9, dst.data(), 64).status, LZLevelStatus::invalidLevel);
        EXPECT_EQ(lzCompressLevel(level, nullptr, 0, nullptr, 0).status, LZLevelStatus::invalidLevel);
    }
    EXPECT_EQ(lzCompressLevel(kDense, nullptr, 0, nullptr, 0).status, LZLevelStatus::ok);
}

TEST(LZTokens, IntegersTakeTheFewestBytesAtEachBoundary)
{
    const std::vector<std::pair<std::uint32_t, std::string>> vectors = {
        {0, "00"},          {127, "7F"},          {128, "81 00"},          {16383, "FF 7F"},
        {16384, "81 80 00"}, {100000, "86 8D 20"}, {2097151, "FF FF 7F"}, {2097152, "81 80 80 00"},
        {268435456, "81 80 80 80 00"}, {4294967295u, "8F FF FF FF 7F"},
    };
    for (const auto& [value, bytes] : vectors) {
        std::uint8_t out[5] = {};
        const std::uint32_t written = lzWriteVarSize(value, out);
        EXPECT_EQ(written, lzVarSizeBytes(value)) << value;
        EXPECT_EQ(toHex(out, written), toHex(hex(bytes))) << value;
    }
}

TEST(LZTokens, LiteralStretchesEscapeTheMarkerInEveryPositionOfAWord)
{
    for (std::size_t length : {1u, 7u, 8u, 9u, 16u, 23u}) {
        for (std::size_t at = 0; at < length; ++at) {
            Bytes in = cycleOf("bcdefghijk", length);
            in[at] = 'M';
            Bytes out(2 * length);
            out.resize(lzWriteLiterals('M', in.data(), static_cast<std::uint32_t>(length), out.data()));
            Bytes expected = in;
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at) + 1, 0);
            EXPECT_EQ(out, expected) << "length " << length << ", marker at " << at;
        }
    }
}

// The reference decoder holds every other test up: it must read what the
// format says and refuse what it cannot.
TEST(LZLiteralDecoder, DecodesTheFormatAndRefusesWhatItCannot)
{
    struct Vector {
        const char* name;
        Bytes payload;
        std::size_t expected;
        bool ok;
        Bytes result;
    };
    const std::vector<Vector> vectors = {
        {"literals and an escape", hex("4D 61 4D 00 62"), 3, true, bytesOf("aMb")},
        {"a copy of its own output", hex("00 61 00 87 67 01"), 1000, true, repeat('a', 1000)},
        {"a period-2 overlap", hex("00 61 62 00 08 02"), 10, true, bytesOf("ababababab")},
        {"no token", hex("00"), 0, true, {}},
        {"marker cut short", hex("00 61 00"), 1, false, {}},
        {"distance cut short", hex("00 61 62 63 64 00 04 84"), 8, false, {}},
        {"integer of 6 bytes", hex("00 61 00 04 80 80 80 80 80 01"), 5, false, {}},
        {"before the start", hex("00 61 00 04 02"), 5, false, {}},
        {"distance 0", hex("00 61 00 04 00"), 5, false, {}},
        {"more than expected", hex("00 61 00 04 01"), 4, false, {}},
        {"less than expected", hex("00 61 00 04 01"), 6, false, {}},
    };
    for (const Vector& v : vectors) {
        Bytes out;
        EXPECT_EQ(lzLiteralDecode(v.payload, v.expected, out), v.ok) << v.name;
        if (v.ok) {
            EXPECT_EQ(out, v.result) << v.name;
        }
    }
}

// The library's decoder on the references the legacy encoder never writes.
TEST(LZLevels, TheLibraryDecoderFollowsOverlapsAndLongDistances)
{
    const Bytes run = repeat('a', 1000);
    EXPECT_TRUE(libraryDecodes(hex("00 61 00 87 67 01"), run));
    EXPECT_TRUE(libraryDecodes(hex("00 61 62 00 08 02"), bytesOf("ababababab")));
    // "qz", 2^21 + 4 bytes copied from 1 back, then 5 from 2^21 + 6 back:
    // a distance of 4 bytes, reaching the very first byte.
    std::uint8_t buffer[16];
    Bytes tokens = hex("00 71 7A");
    tokens.insert(tokens.end(), buffer, buffer + lzWriteReference(0, 2097152 + 4, 1, buffer));
    tokens.insert(tokens.end(), buffer, buffer + lzWriteReference(0, 5, 2097152 + 6, buffer));
    Bytes in = concat({bytesOf("qz"), repeat('z', 2097152 + 4), bytesOf("qzzzz")});
    EXPECT_TRUE(literalDecodes(tokens, in));
    EXPECT_TRUE(libraryDecodes(tokens, in));
}

} // namespace
