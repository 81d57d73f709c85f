// LZ77 codec: the payload byte for byte, the encoder against the exhaustive
// search, malformed payloads, round trips; and the stored form in caller
// memory (orvane_compress and the strict orvane_decompress) against the class.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include <orvane/compression/LZCompression.h>
#include "common/BlockCodec.h"
#include "codecs/lz/LZLevels.h"
#include "codecs/lz/LZTokens.h"
#include <orvane/orvane.h>
#include "support/CodecChecks.h"
#include "support/LZExhaustive.h"
#include "support/FailingAllocator.h"
#include "support/GuardedBuffer.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace Orvane::Data::Compression {
struct LZCompressionTestPeer {
    static Bytes payload(const Bytes& in)
    {
        Bytes out(in.size() + in.size() / 256 + 1);
        out.resize(LZCompression::LZ_Compress(in.data(), out.data(), static_cast<std::uint32_t>(in.size())));
        return out;
    }
    static Bytes fastPayload(const Bytes& in)
    {
        std::vector<std::uint32_t> work(65536 + in.size());
        Bytes out(in.size() + in.size() / 256 + 1);
        out.resize(LZCompression::LZ_CompressFast(in.data(), out.data(), static_cast<std::uint32_t>(in.size()),
                                                  work.data()));
        return out;
    }
    static std::uint32_t writeVarSize(std::uint32_t value, std::uint8_t* out)
    {
        return LZCompression::_LZ_WriteVarSize(value, out);
    }
    static std::uint32_t readVarSize(std::uint32_t* value, const Bytes& in)
    {
        return LZCompression::_LZ_ReadVarSize(value, in.data(), static_cast<std::uint32_t>(in.size()));
    }
    static std::uint32_t stringCompare(const Bytes& a, const Bytes& b, std::uint32_t start, std::uint32_t limit)
    {
        return LZCompression::_LZ_StringCompare(a.data(), b.data(), start, limit);
    }
    static std::uint32_t capacity(const LZCompression& c) { return c.capacity; }
};
} // namespace Orvane::Data::Compression

namespace {

using Peer = LZCompressionTestPeer;

Bytes reference(const Bytes& in)
{
    Bytes out(in.size() + in.size() / 256 + 1);
    out.resize(orvane_test::lzExhaustivePayload(in.data(), static_cast<std::uint32_t>(in.size()), out.data()));
    return out;
}

Bytes block(const Bytes& payload, std::size_t n)
{
    const auto v = static_cast<std::uint32_t>(n);
    return concat({Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)},
                   payload});
}

// `pattern` repeated up to `length` bytes.
Bytes cycleOf(const Bytes& pattern, std::size_t length)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = pattern[i % pattern.size()];
    return out;
}

Bytes ascending(int from, int to)
{
    Bytes out;
    for (int v = from; v <= to; ++v)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Bytes from 1 to 240 in which no three-byte string occurs twice, so that no
// match of length 4 or more exists inside them; the values 241 to 255 are left
// for the strings a test places on purpose.
Bytes filler(std::size_t length)
{
    constexpr std::uint32_t kSpan = 240;
    std::vector<bool> used(1u << 24);
    Bytes out = {1, 2};
    while (out.size() < length) {
        const std::uint32_t x = out[out.size() - 2];
        const std::uint32_t y = out[out.size() - 1];
        const std::uint32_t start = (x * 31 + y * 17 + static_cast<std::uint32_t>(out.size())) % kSpan;
        bool placed = false;
        for (std::uint32_t t = 0; t < kSpan && !placed; ++t) {
            const std::uint32_t z = 1 + (start + t) % kSpan;
            const std::uint32_t key = x << 16 | y << 8 | z;
            if (!used[key]) {
                used[key] = true;
                out.push_back(static_cast<std::uint8_t>(z));
                placed = true;
            }
        }
        if (!placed) {
            ADD_FAILURE() << "filler ran out of fresh strings";
            break;
        }
    }
    out.resize(length);
    return out;
}

// The decoder's rules one byte at a time: the decoded bytes, or nothing when
// the payload does not give exactly `expected` bytes.
std::optional<Bytes> decodedOneByteAtATime(const Bytes& payload, std::uint32_t expected)
{
    if (payload.size() < 2)
        return expected == 0 ? std::optional<Bytes>(Bytes{}) : std::nullopt;
    const std::uint8_t marker = payload[0];
    Bytes out;
    std::size_t in = 1;
    auto integer = [&](std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < 5 && in < payload.size(); ++i) {
            const std::uint8_t b = payload[in++];
            value = (value << 7) + (b & 0x7Fu);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    };
    while (in < payload.size()) {
        if (payload[in] != marker) {
            out.push_back(payload[in++]);
        } else if (++in < payload.size() && payload[in] == 0) {
            out.push_back(marker);
            ++in;
        } else {
            std::uint32_t length = 0, distance = 0;
            if (!integer(length) || !integer(distance) || distance == 0 || distance > out.size() ||
                length > expected - out.size())
                return std::nullopt;
            for (std::uint32_t i = 0; i < length; ++i)
                out.push_back(out[out.size() - distance]);
        }
        if (out.size() > expected)
            return std::nullopt;
    }
    if (out.size() != expected)
        return std::nullopt;
    return out;
}

// Big-endian base-128 digits of value, padded with `padding` redundant 80 bytes.
void putInteger(Bytes& out, std::uint32_t value, int padding)
{
    for (int i = 0; i < padding; ++i)
        out.push_back(0x80);
    std::uint8_t digits[5];
    out.insert(out.end(), digits, digits + Peer::writeVarSize(value, digits));
}

// A random token stream over `marker` and the number of bytes it decodes to:
// literal stretches of every length, escaped markers, and references of
// every distance up to what is written (overlapping ones too), long and short.
std::pair<Bytes, std::uint32_t> randomTokens(std::mt19937& rng, std::uint8_t marker, std::size_t tokens)
{
    Bytes payload = {marker};
    std::uint32_t out = 0;
    for (std::size_t t = 0; t < tokens; ++t) {
        const std::uint32_t kind = rng() % 8;
        if (kind < 3 || out == 0) {
            const std::uint32_t count = rng() % 8 == 0 ? rng() % 400 : rng() % 24;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint8_t b = static_cast<std::uint8_t>(rng());
                payload.push_back(b == marker ? static_cast<std::uint8_t>(b + 1) : b);
            }
            out += count;
        } else if (kind == 3) {
            payload.insert(payload.end(), {marker, 0});
            ++out;
        } else {
            const std::uint32_t reach = rng() % 2 == 0 ? std::min<std::uint32_t>(out, 40) : out;
            const std::uint32_t distance = 1 + rng() % reach;
            const std::uint32_t length = rng() % 16 == 0 ? rng() % 70000 : 1 + rng() % 80;
            payload.push_back(marker);
            putInteger(payload, length, rng() % 8 == 0 ? 1 : 0);
            putInteger(payload, distance, rng() % 8 == 0 ? 1 : 0);
            out += length;
        }
    }
    return {payload, out};
}

// The payload that writes every byte of the input as a literal (marker 00, absent).
Bytes allLiterals(const Bytes& in) { return concat({hex("00"), in}); }

struct Vector {
    std::string name;
    Bytes input;
    Bytes payload;
};

std::vector<Vector> storedVectors()
{
    std::vector<Vector> v;
    v.push_back({"abc", bytesOf("abc"), hex("00 61 62 63")});
    v.push_back({"abc four times", bytesOf("abcabcabcabc"), hex("00 61 62 63 61 62 63 00 06 06")});
    v.push_back({"abcd four times", bytesOf("abcdabcdabcdabcd"), hex("00 61 62 63 64 00 04 04 00 08 08")});
    v.push_back({"abcde three times", bytesOf("abcdeabcdeabcde"), hex("00 61 62 63 64 65 00 05 05 00 05 05")});
    v.push_back({"ten a", bytesOf("aaaaaaaaaa"), hex("00 61 61 61 61 00 04 04 61 61")});
    v.push_back({"eight 00", repeat(0, 8), hex("01 00 00 00 00 01 04 04")});
    v.push_back({"01..C8 twice", concat({ascending(1, 200), ascending(1, 200)}),
                 concat({hex("00"), ascending(1, 200), hex("00 81 48 81 48")})});
    v.push_back({"all values once", ascending(0, 255), concat({hex("00 00 00"), ascending(1, 255)})});
    v.push_back({"all values twice: a reference over the marker", concat({ascending(0, 255), ascending(0, 255)}),
                 concat({hex("00 00 00"), ascending(1, 255), hex("00 82 00 82 00")})});
    v.push_back({"one byte", hex("41"), hex("00 41")});
    v.push_back({"three 00 bytes", hex("00 00 00"), hex("01 00 00 00")});
    // The last three bytes are literals even when they repeat.
    v.push_back({"repeat ending three short", bytesOf("wxyzwxy"), hex("00 77 78 79 7A 77 78 79")});

    const Bytes four = ascending(241, 244);
    v.push_back({"length 4 at distance 127", concat({four, filler(123), four}), {}});
    v.back().payload = concat({hex("00"), Bytes(v.back().input.begin(), v.back().input.begin() + 127), hex("00 04 7F")});
    v.push_back({"length 4 at distance 128", concat({four, filler(124), four}), {}});
    v.back().payload = allLiterals(v.back().input);

    // A length-4 match at distance 5 and the whole five bytes further back.
    const Bytes five = ascending(241, 245);
    auto fiveAt = [&](std::size_t distance) {
        return concat({five, filler(distance - 10), ascending(241, 244), hex("F9"), five});
    };
    v.push_back({"length 5 at distance 16383", fiveAt(16383), {}});
    v.back().payload =
        concat({hex("00"), Bytes(v.back().input.begin(), v.back().input.begin() + 16383), hex("00 05 FF 7F")});
    v.push_back({"length 5 at distance 16384 loses to nothing", fiveAt(16384), {}});
    v.back().payload = allLiterals(v.back().input);

    const Bytes eight = ascending(241, 248);
    v.push_back({"length 8 exactly 100000 back", concat({eight, filler(99992), eight}), {}});
    v.back().payload =
        concat({hex("00"), Bytes(v.back().input.begin(), v.back().input.begin() + 100000), hex("00 08 86 8D 20")});
    v.push_back({"length 8 at 100001 is out of the window", concat({eight, filler(99993), eight}), {}});
    v.back().payload = allLiterals(v.back().input);
    return v;
}

} // namespace

TEST(LZPayload, EncodesAndDecodesEveryVectorExactly)
{
    for (const Vector& v : storedVectors()) {
        SCOPED_TRACE(v.name);
        LZCompression codec;
        ASSERT_TRUE(codec.Compress(v.input.data(), static_cast<std::uint32_t>(v.input.size())));
        EXPECT_EQ(toHex(result(codec)), toHex(block(v.payload, v.input.size())));
        // (The exhaustive search takes seconds on the two window-edge inputs.)
        if (v.input.size() < 50000) {
            EXPECT_EQ(toHex(reference(v.input)), toHex(v.payload));
        }

        const Bytes stored = block(v.payload, v.input.size());
        LZCompression decoder;
        ASSERT_TRUE(decoder.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size())));
        EXPECT_EQ(result(decoder), v.input);
    }
}

TEST(LZPayload, TheTwoByteChainEncoderStopsItsWindowBelow100000)
{
    const Bytes eight = ascending(241, 248);
    const Bytes at100000 = concat({eight, filler(99992), eight});
    EXPECT_EQ(Peer::fastPayload(at100000), allLiterals(at100000));
    const Bytes at99999 = concat({eight, filler(99991), eight});
    const Bytes inside = Peer::fastPayload(at99999);
    EXPECT_EQ(toHex(Bytes(inside.end() - 5, inside.end())), "00 08 86 8D 1F");
    EXPECT_EQ(inside, Peer::payload(at99999));
    // Elsewhere it follows the same rules as the exhaustive search.
    for (const Vector& v : storedVectors()) {
        if (v.input.size() < 99999) {
            EXPECT_EQ(toHex(Peer::fastPayload(v.input)), toHex(v.payload)) << v.name;
        }
    }
}

TEST(LZPayload, TheTwoByteChainEncoderRoundTrips)
{
    const std::vector<Bytes> inputs = {randomBytes(50000), textLike(200000), runHeavy(150000),
                                       repeat('a', 5000), smallInt32Samples(30000), hex("00 00 00"), {}};
    for (const Bytes& input : inputs) {
        const Bytes payload = Peer::fastPayload(input);
        const Bytes stored = block(payload, input.size());
        LZCompression decoder;
        if (input.empty()) {
            EXPECT_TRUE(payload.empty());
            continue;
        }
        ASSERT_TRUE(decoder.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size())));
        EXPECT_EQ(result(decoder), input) << "length " << input.size();
    }
}

TEST(LZVarSize, WritesTheFewestBytesAndReadsThemBack)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00"},           {4, "04"},           {127, "7F"},
        {128, "81 00"},      {200, "81 48"},      {16383, "FF 7F"},
        {16384, "81 80 00"}, {100000, "86 8D 20"}, {2097151, "FF FF 7F"},
        {2097152, "81 80 80 00"}, {268435455, "FF FF FF 7F"}, {268435456, "81 80 80 80 00"},
        {4294967295u, "8F FF FF FF 7F"},
    };
    for (const auto& [value, text] : cases) {
        std::uint8_t out[8] = {};
        const std::uint32_t written = Peer::writeVarSize(value, out);
        EXPECT_EQ(toHex(out, written), text) << value;
        std::uint32_t back = 0;
        EXPECT_EQ(Peer::readVarSize(&back, hex(text)), written);
        EXPECT_EQ(back, value);
        // A trailing byte is not read.
        EXPECT_EQ(Peer::readVarSize(&back, concat({hex(text), hex("85")})), written);
    }
}

TEST(LZVarSize, RefusesCutAndOverlongIntegers)
{
    std::uint32_t value = 7;
    for (const char* text : {"", "81", "81 80", "FF FF FF FF", "81 80 80 80 80 00", "80 80 80 80 80"})
        EXPECT_EQ(Peer::readVarSize(&value, hex(text)), 0u) << text;
    EXPECT_EQ(value, 7u);
    // Five bytes are allowed even when they carry more than 32 bits (the top bits shift out).
    EXPECT_EQ(Peer::readVarSize(&value, hex("FF FF FF FF 7F")), 5u);
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST(LZStringCompare, StopsAtTheFirstDifferenceOrTheLimit)
{
    const Bytes a = bytesOf("abcdefghijklmnopqrstuvwxyz0123456789");
    Bytes b = a;
    b[20] = '!';
    EXPECT_EQ(Peer::stringCompare(a, b, 0, 36), 20u);
    EXPECT_EQ(Peer::stringCompare(a, b, 3, 19), 19u);
    EXPECT_EQ(Peer::stringCompare(a, b, 21, 36), 36u);
    EXPECT_EQ(Peer::stringCompare(a, a, 0, 36), 36u);
    EXPECT_EQ(Peer::stringCompare(a, b, 30, 30), 30u);
    EXPECT_EQ(Peer::stringCompare(a, b, 31, 30), 31u);
    for (std::uint32_t at = 0; at < 36; ++at) {
        Bytes c = a;
        c[at] ^= 0x40;
        EXPECT_EQ(Peer::stringCompare(a, c, 0, 36), at);
    }
}

TEST(LZDecode, AcceptsEveryCompleteTokenSequence)
{
    struct Case {
        const char* block;
        Bytes decoded;
    };
    const Case cases[] = {
        {"05 00 00 00  00 61 00 04 01", bytesOf("aaaaa")},   // a copy longer than its distance repeats
        {"03 00 00 00  07 07 00 61 07 00", hex("07 61 07")}, // escaped markers
        {"06 00 00 00  00 61 62 00 80 04 80 80 80 80 02", bytesOf("ababab")}, // non-minimal integers
        {"01 00 00 00  00 61", bytesOf("a")},
    };
    for (const Case& c : cases) {
        const Bytes stored = hex(c.block);
        LZCompression codec;
        ASSERT_TRUE(codec.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()))) << c.block;
        EXPECT_EQ(result(codec), c.decoded) << c.block;
    }
}

// Random token streams, whole, cut short, with one byte changed and with the
// length one off: the decoder (its wide copies and literal scans, at the end
// of the output too, and the walk before a large reservation) accepts what
// the one-byte-at-a-time rules accept and gives the same bytes.
TEST(LZDecode, AgreesWithTheOneByteAtATimeRulesOnRandomTokenStreams)
{
    std::mt19937 rng(17);
    LZCompression codec;
    for (int round = 0; round < 3000; ++round) {
        const auto marker = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
        auto [payload, length] = randomTokens(rng, marker, 1 + rng() % 40);
        switch (rng() % 4) {
        case 0:
            payload.resize(1 + rng() % payload.size());
            break;
        case 1:
            if (payload.size() > 1)
                payload[1 + rng() % (payload.size() - 1)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 2:
            length = rng() % 2 == 0 ? length + 1 : length - 1;
            break;
        default:
            break;
        }
        const Bytes stored = block(payload, length);
        const std::optional<Bytes> expected = decodedOneByteAtATime(payload, length);
        const bool accepted = codec.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()));
        ASSERT_EQ(accepted, expected.has_value() && length != 0) << toHex(stored).substr(0, 300);
        if (accepted) {
            ASSERT_TRUE(result(codec) == *expected) << toHex(stored).substr(0, 300);
        } else {
            EXPECT_EQ(codec.GetSize(), 0u);
        }
    }
}

TEST(LZDecode, RefusesPayloadsThatDoNotFillTheLengthExactly)
{
    const char* refused[] = {
        "05 00 00 00  00 61 62 63 64 00",             // ends right after the marker
        "08 00 00 00  00 61 62 63 64 00 04",          // no distance
        "08 00 00 00  00 61 62 63 64 00 04 84",       // distance cut short
        "90 00 00 00  00 61 62 63 64 00 81",          // length cut short
        "08 00 00 00  00 61 62 63 64 00 04 00",       // distance 0
        "09 00 00 00  00 61 62 63 64 00 05 05",       // reaches before the output
        "07 00 00 00  00 61 62 63 64 00 04 04",       // passes the length with a copy
        "03 00 00 00  00 61 62 63 64",                // passes it with literals
        "01 00 00 00  00 61 00 00",                   // passes it with an escaped marker
        "06 00 00 00  00 61 62 63 64",                // stops short of it
        "01 00 00 00  00",                            // a marker and no token
        "01 00 00 00",                                // no payload at all
        "40 00 00 00  00 61 00 81 80 80 80 80 00 01", // a six-byte integer
        "10 00 00 00  00 61 00 8F FF FF FF 7F 01",    // copies more than the length allows
    };
    for (const char* text : refused) {
        const Bytes stored = hex(text);
        LZCompression codec;
        const Bytes earlier = block(hex("00 61 62 63"), 3);
        ASSERT_TRUE(codec.Decompress(earlier.data(), static_cast<std::uint32_t>(earlier.size())));
        EXPECT_FALSE(codec.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()))) << text;
        EXPECT_EQ(codec.GetSize(), 0u) << text;
    }
}

// Lengths far above what the block's size suggests: the tokens are walked
// before anything is reserved, so a refused block leaves no reservation
// behind (a fresh object no buffer, an earlier buffer its capacity and place),
// and one whose tokens fill the length is decoded as usual.
TEST(LZDecode, ReservesALengthFarAboveThePayloadOnlyWhenTheTokensFillIt)
{
    const char* refused[] = {
        "FF FF FF FF",                                   // no payload at all
        "FF FF FF FF  00",                               // a marker and no token
        "FF FF FF FF  00 61 62 63",                      // literals far short of it
        "00 00 10 00  00 61 00 BF FF 7E 01",             // one byte short of 2^20
        "00 00 10 00  00 61 00 BF FF 7F 01 61",          // one byte past it
        "00 00 10 00  00 61 00 BF FF 7F 01 00 00",       // one byte past it with an escaped marker
        "00 00 00 40  00 61 00 8F FF FF FF 7F 01",       // a copy longer than what is left
        "00 00 00 40  00 61 00 83 FF FF FF 7F 02",       // a copy reaching before the output
        "00 00 00 40  00 61 00 04 00",                   // distance 0
        "00 00 00 40  00 61 00 8F FF",                   // a length cut short
        "00 00 00 40  00 61 00 BF FF 7F",                // no distance
        "00 00 00 40  00 61 00 81 80 80 80 80 00 01",    // a six-byte integer
        "FF FF FF FF  00 61 00 8F FF FF FF 7E 01 00",    // 4 GiB, but the last token is cut
    };
    for (const char* text : refused) {
        const Bytes stored = hex(text);
        LZCompression fresh;
        EXPECT_FALSE(fresh.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()))) << text;
        EXPECT_EQ(fresh.GetResult(), nullptr) << text;
        EXPECT_EQ(Peer::capacity(fresh), 0u) << text;

        LZCompression used;
        const Bytes earlier = block(hex("00 61 62 63"), 3);
        ASSERT_TRUE(used.Decompress(earlier.data(), static_cast<std::uint32_t>(earlier.size())));
        const std::uint8_t* buffer = used.GetResult();
        EXPECT_FALSE(used.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()))) << text;
        EXPECT_EQ(used.GetSize(), 0u) << text;
        EXPECT_EQ(used.GetResult(), buffer) << text;
        EXPECT_EQ(Peer::capacity(used), 3u) << text;
    }

    struct Filled {
        const char* block;
        Bytes decoded;
    };
    const Filled filled[] = {
        {"00 00 10 00  00 61 00 BF FF 7F 01", repeat('a', 1u << 20)},
        {"00 00 10 00  00 61 00 BF FF 7E 01 00 00", concat({repeat('a', (1u << 20) - 1), Bytes{0x00}})},
        {"00 00 10 00  00 61 62 00 BF FF 7E 02", cycleOf(bytesOf("ab"), 1u << 20)},
    };
    for (const Filled& f : filled) {
        const Bytes stored = hex(f.block);
        LZCompression codec;
        ASSERT_TRUE(codec.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()))) << f.block;
        EXPECT_EQ(Peer::capacity(codec), f.decoded.size()) << f.block;
        EXPECT_TRUE(result(codec) == f.decoded) << f.block;
    }
}

TEST(LZCodec, EmptyShortAndNullInputs)
{
    LZCompression codec;
    ASSERT_TRUE(codec.Compress(nullptr, 0));
    EXPECT_EQ(toHex(result(codec)), "00 00 00 00");
    EXPECT_EQ(Peer::capacity(codec), 8192u);

    LZCompression decoder;
    EXPECT_FALSE(decoder.Decompress(codec.GetResult(), codec.GetSize()));
    EXPECT_EQ(decoder.GetSize(), 0u);

    const Bytes earlier = block(hex("00 61 62 63"), 3);
    ASSERT_TRUE(decoder.Decompress(earlier.data(), static_cast<std::uint32_t>(earlier.size())));
    const std::uint8_t* buffer = decoder.GetResult();
    EXPECT_FALSE(decoder.Decompress(earlier.data(), 3));
    EXPECT_EQ(decoder.GetResult(), buffer);
    EXPECT_EQ(result(decoder), bytesOf("abc"));

    EXPECT_FALSE(decoder.Compress(nullptr, 10));
    EXPECT_FALSE(decoder.Decompress(nullptr, 10));
    EXPECT_EQ(result(decoder), bytesOf("abc"));
}

TEST(LZCodec, ReservesByTheCapacityRuleAndRefusesWhatDoesNotFit)
{
    const Bytes input = textLike(20000);
    LZCompression codec;
    ASSERT_TRUE(codec.Compress(input.data(), 7000));
    EXPECT_EQ(Peer::capacity(codec), 8192u);
    ASSERT_TRUE(codec.Compress(input.data(), 20000));
    EXPECT_EQ(Peer::capacity(codec), (110u * 20000 + 50) / 100 + 384);
    const Bytes oneByte = block(hex("00 61"), 1);
    ASSERT_TRUE(codec.Decompress(oneByte.data(), static_cast<std::uint32_t>(oneByte.size())));
    EXPECT_EQ(Peer::capacity(codec), (110u * 20000 + 50) / 100 + 384);

    // (110 n + 50) / 100 + 384 passes 2^32 - 1 for n above 3904515374.
    const std::uint8_t one[1] = {0};
    LZCompression fresh;
    EXPECT_FALSE(fresh.Compress(one, 3904515375u));
    EXPECT_FALSE(fresh.Compress(one, 0xFFFFFFFFu));
    EXPECT_EQ(fresh.GetResult(), nullptr);
}

TEST(LZCodec, OutOfMemoryForTheMatchIndexReachesTheCallerAndLeaksNothing)
{
    const Bytes input = textLike(5000);
    const std::int64_t before = bytesInUse();
    {
        LZCompression codec;
        {
            // The result buffer is the first allocation, the match index the second.
            AllocationFailure fail(1);
            EXPECT_THROW(codec.Compress(input.data(), static_cast<std::uint32_t>(input.size())), std::bad_alloc);
        }
        ASSERT_TRUE(codec.Compress(input.data(), static_cast<std::uint32_t>(input.size())));
        EXPECT_EQ(result(codec), block(reference(input), input.size()));
        LZCompression decoder;
        ASSERT_TRUE(decoder.Decompress(codec.GetResult(), codec.GetSize()));
        EXPECT_EQ(result(decoder), input);
    }
    EXPECT_EQ(bytesInUse(), before);
}

TEST(LZEncoder, EqualsTheExhaustiveSearchByteForByte)
{
    std::vector<Bytes> inputs = {randomBytes(20000), textLike(40000), runHeavy(30000), repeat('a', 3000),
                                 smallInt32Samples(5000)};
    // Short periods and their mixtures, with and without glitches.
    for (std::size_t period : {2u, 3u, 4u, 7u, 12u, 64u}) {
        Bytes unit = randomBytes(period, static_cast<std::uint32_t>(period));
        Bytes b;
        while (b.size() < 4000)
            b = concat({b, unit});
        inputs.push_back(b);
        Bytes glitched = b;
        for (std::size_t i = 97; i < glitched.size(); i += 331)
            glitched[i] ^= 1;
        inputs.push_back(concat({glitched, repeat('x', 500), b}));
    }
    // Few distinct bytes (two to four, like base sequences): every 4-byte key
    // is common and the longest matches run well past 8 bytes.
    for (std::uint32_t letters : {2u, 3u, 4u}) {
        Bytes b = randomBytes(12000, 20 + letters);
        for (auto& byte : b)
            byte = static_cast<std::uint8_t>("ACGT"[byte % letters]);
        inputs.push_back(b);
    }
    // Two letters at random (where the 16-byte keys are walked first), mostly
    // zeros, and the Thue-Morse and Fibonacci words.
    {
        Bytes letters = randomBytes(60000, 26);
        for (auto& byte : letters)
            byte &= 1;
        inputs.push_back(letters);
        Bytes sparse = randomBytes(60000, 27);
        for (std::size_t i = 0; i < sparse.size(); ++i)
            if (letters[i] != 0 || sparse[i] % 16 != 0)
                sparse[i] = 0;
        inputs.push_back(sparse);
        Bytes thueMorse(50000);
        for (std::size_t i = 0; i < thueMorse.size(); ++i)
            thueMorse[i] = static_cast<std::uint8_t>(std::popcount(i) & 1);
        inputs.push_back(thueMorse);
        Bytes fibonacci = {1}, next = {1, 0};
        while (next.size() < 50000)
            fibonacci = std::exchange(next, concat({next, fibonacci}));
        inputs.push_back(next);
    }
    // Long runs of one byte between other material, a repeated 4-byte sync word.
    inputs.push_back(concat({textLike(2000), repeat(0, 2500), textLike(1000, 9), repeat(0, 700), repeat(1, 3)}));
    {
        Bytes sync;
        std::mt19937 rng(5);
        while (sync.size() < 30000) {
            sync.insert(sync.end(), {0xFA, 0xF3, 0x20, 0x01});
            for (std::uint32_t i = rng() % 9; i > 0; --i)
                sync.push_back(rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : 0);
        }
        inputs.push_back(sync);
    }
    // Just over the window: the same content 99998 to 100002 bytes apart.
    {
        const Bytes head = randomBytes(3000, 11);
        Bytes middle;
        const Bytes unit = randomBytes(1000, 12);
        while (middle.size() < 100000 - 3000 - 2)
            middle = concat({middle, unit});
        middle.resize(100000 - 3000 - 2);
        inputs.push_back(concat({head, middle, head, randomBytes(2, 13), head}));
    }
    // Longer than the ring of chain links, with a mutation now and then so
    // that matches restart at many distances.
    {
        const Bytes unit = randomBytes(1000, 14);
        Bytes b;
        while (b.size() < 300000)
            b = concat({b, unit});
        std::mt19937 mutate(15);
        for (std::size_t i = 500; i < b.size(); i += 500 + mutate() % 2000)
            b[i] = static_cast<std::uint8_t>(mutate());
        inputs.push_back(b);
    }
    // Many short inputs over small alphabets, where periods start and stop everywhere.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        Bytes b(1 + rng() % 300);
        const std::uint32_t alphabet = 1 + rng() % 3;
        for (auto& x : b)
            x = static_cast<std::uint8_t>(rng() % (alphabet + (rng() % 16 == 0 ? 1 : 0)));
        inputs.push_back(b);
    }
    // Runs and short-period stretches of random lengths, one after another
    // and repeating: stretches of p's own period both before p and around it.
    for (int i = 0; i < 300; ++i) {
        Bytes b;
        const std::size_t length = 200 + rng() % 6000;
        while (b.size() < length) {
            const std::uint32_t kind = rng() % 4;
            const std::size_t count = 1 + rng() % (kind == 3 ? 40 : 700);
            if (kind == 0) {
                b.insert(b.end(), count, static_cast<std::uint8_t>(rng() % 3));
            } else if (kind == 3) {
                for (std::size_t k = 0; k < count; ++k)
                    b.push_back(static_cast<std::uint8_t>(rng()));
            } else {
                Bytes unit(1 + rng() % 9);
                for (auto& x : unit)
                    x = static_cast<std::uint8_t>(rng() % 3);
                for (std::size_t k = 0; k < count; ++k)
                    b.push_back(unit[k % unit.size()]);
            }
        }
        inputs.push_back(b);
    }
    for (const Bytes& input : inputs) {
        ASSERT_EQ(toHex(Peer::payload(input)), toHex(reference(input))) << "input " << toHex(input).substr(0, 200);
    }
}

TEST(LZCodec, RoundTripsGeneratedAndRealData)
{
    std::vector<Bytes> inputs = {randomBytes(300000), textLike(500000), runHeavy(400000),
                                 smallInt32Samples(100000), repeat(0, 400000), repeat(0xAB, 100003),
                                 concat({repeat(0, 1), repeat(7, 250000)})};
    for (const char* path : {"/bin/sh", "/etc/services"})
        if (Bytes file = readFile(path); !file.empty())
            inputs.push_back(file);

    LZCompression encoder, decoder;
    for (const Bytes& input : inputs) {
        ASSERT_TRUE(encoder.Compress(input.data(), static_cast<std::uint32_t>(input.size())));
        EXPECT_LE(encoder.GetSize(), 4 + input.size() + input.size() / 256 + 1);
        ASSERT_TRUE(decoder.Decompress(encoder.GetResult(), encoder.GetSize()));
        ASSERT_EQ(result(decoder), input) << "length " << input.size();
    }
}

// ------------------------------------------------------------ the stored form

namespace {

constexpr orvane_codec kLZ = ORVANE_CODEC_LZ77;

// orvane_compress into exactly `capacity` bytes with a canary after them:
// the result code, and the stored form when it is ORVANE_OK. A byte written
// past the capacity fails the test.
std::pair<orvane_result, Bytes> storedForm(const Bytes& in, int level, std::size_t capacity)
{
    constexpr std::uint8_t kCanary = 0xC5;
    constexpr std::size_t kSlack = 32;
    Bytes dst(capacity + kSlack, kCanary);
    std::size_t written = 0;
    const orvane_result r = orvane_compress(kLZ, level, in.data(), in.size(), dst.data(), capacity, &written);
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

Bytes storedForm(const Bytes& in, int level = 0)
{
    auto [r, stored] = storedForm(in, level, orvane_compress_bound(kLZ, in.size()));
    EXPECT_EQ(r, ORVANE_OK);
    return stored;
}

Bytes classBlock(const Bytes& in)
{
    LZCompression codec;
    EXPECT_TRUE(codec.Compress(in.data(), static_cast<std::uint32_t>(in.size())));
    return result(codec);
}

// The strict decoder on a form placed against an unmapped page, into exactly
// `capacity` bytes: the result code and the decoded bytes.
std::pair<orvane_result, Bytes> strictDecode(const Bytes& stored, std::size_t capacity)
{
    const GuardedBuffer guarded(stored);
    Bytes dst(capacity);
    std::size_t written = 0;
    const orvane_result r = orvane_decompress(kLZ, guarded.data(), guarded.size(), dst.data(), capacity, &written);
    if (r != ORVANE_OK)
        return {r, {}};
    dst.resize(written);
    return {r, dst};
}

std::vector<Bytes> spreadOfInputs()
{
    std::vector<Bytes> inputs = {{},
                                 hex("41"),
                                 hex("00 00"),
                                 hex("00 00 00"),
                                 bytesOf("abab"),
                                 bytesOf("abcabcabcabc"),
                                 ascending(0, 255),
                                 concat({ascending(0, 255), ascending(0, 255)}),
                                 randomBytes(5000, 31),
                                 textLike(120000, 32),
                                 runHeavy(80000, 33),
                                 smallInt32Samples(20000, 34),
                                 repeat(0, 70000)};
    for (const Vector& v : storedVectors())
        if (v.input.size() < 50000)
            inputs.push_back(v.input);
    return inputs;
}

} // namespace

TEST(LZStoredForm, TheTableEntryNamesTheCodecItsLevelsAndItsLimits)
{
    const auto* codec = Orvane::Data::Compression::internal::blockCodec(kLZ);
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->name, "lz");
    EXPECT_EQ(codec->type, 4);
    int low = 0, high = 0, normal = 0;
    ASSERT_EQ(orvane_codec_levels(kLZ, &low, &high, &normal), ORVANE_OK);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 9);
    EXPECT_EQ(normal, 6);
    // The longest input is the longest the class compresses, and its form
    // still fits 32 bits.
    const std::uint8_t one[1] = {0};
    LZCompression fresh;
    EXPECT_FALSE(fresh.Compress(one, static_cast<std::uint32_t>(codec->maxInput + 1)));
    EXPECT_EQ(codec->maxInput, 3904515374u);
    EXPECT_LE(codec->bound(codec->maxInput), UINT32_MAX);
    EXPECT_EQ(orvane_compress_bound(kLZ, static_cast<std::size_t>(codec->maxInput) + 1), 0u);
    // Levels out of range are refused before anything is written.
    Bytes dst(64, 0xEE);
    std::size_t written = 99;
    for (int level : {-1, 10})
        EXPECT_EQ(orvane_compress(kLZ, level, one, 1, dst.data(), dst.size(), &written),
                  ORVANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(dst, Bytes(64, 0xEE));
}

// The default level writes the class's very bytes (level 0 and 6 alike);
// every form decodes strictly back, from a capacity of exactly its size.
TEST(LZStoredForm, TheDefaultLevelWritesTheClassBytesAndEveryFormDecodesStrictly)
{
    for (const Bytes& in : spreadOfInputs()) {
        SCOPED_TRACE("input of " + std::to_string(in.size()) + " bytes: " + toHex(in).substr(0, 60));
        const Bytes stored = storedForm(in);
        EXPECT_EQ(toHex(stored), toHex(classBlock(in)));
        EXPECT_EQ(storedForm(in, 6), stored);
        std::uint64_t size = 0;
        ASSERT_EQ(orvane_decoded_size(kLZ, stored.data(), stored.size(), in.size(), &size), ORVANE_OK);
        EXPECT_EQ(size, in.size());
        const auto [r, decoded] = strictDecode(stored, in.size());
        ASSERT_EQ(r, ORVANE_OK);
        EXPECT_TRUE(decoded == in);
    }
}

// Sizes 0 to 300 and a few larger, at every level: random bytes (nothing to
// match), every value equally often (the marker as common as it can be, each
// escape two bytes), and one value (all references). A form of exactly the
// bound's capacity always fits.
TEST(LZStoredForm, TheBoundHoldsAtEveryLevelOnIncompressibleAndAdversarialInputs)
{
    std::vector<Bytes> inputs;
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 12u, 13u, 255u, 256u, 257u, 300u, 4096u, 70000u}) {
        inputs.push_back(randomBytes(n, static_cast<std::uint32_t>(n) + 40));
        Bytes spread(n);
        const Bytes noise = randomBytes(n, static_cast<std::uint32_t>(n) + 41);
        for (std::size_t i = 0; i < n; ++i)
            spread[i] = static_cast<std::uint8_t>(i % 256 == 0 ? noise[i] : (spread[i - 1] + 1 + noise[i] % 2));
        inputs.push_back(spread);
        inputs.push_back(repeat(0x5A, n));
    }
    // Every value exactly 64 times, shuffled: 64 escapes of the marker.
    Bytes shuffled;
    for (int round = 0; round < 64; ++round)
        shuffled = concat({shuffled, ascending(0, 255)});
    std::mt19937 rng(42);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    inputs.push_back(shuffled);
    for (const Bytes& in : inputs) {
        const std::size_t bound = orvane_compress_bound(kLZ, in.size());
        EXPECT_EQ(bound, in.empty() ? 4u : 4 + in.size() + in.size() / 256 + 1);
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(in.size()) + " bytes");
            const auto [r, stored] = storedForm(in, level, bound);
            ASSERT_EQ(r, ORVANE_OK);
            EXPECT_LE(stored.size(), bound);
            EXPECT_TRUE(strictDecode(stored, in.size()).second == in);
        }
    }
}

// Every capacity below the form's size is refused without a byte written
// past it, at every level (the default one checks as it writes; the others
// write aside); the size itself gives the same bytes as the bound.
TEST(LZStoredForm, EveryCapacityBelowTheSizeIsTooSmall)
{
    const std::vector<Bytes> inputs = {{}, hex("4D"), bytesOf("abcabcabcabc"), concat({ascending(0, 255), ascending(0, 40)}),
                                       concat({textLike(300, 50), repeat(0, 40), bytesOf("xyzw")})};
    for (const Bytes& in : inputs) {
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(in.size()) + " bytes");
            const Bytes full = storedForm(in, level);
            for (std::size_t capacity = 0; capacity < full.size(); ++capacity)
                ASSERT_EQ(storedForm(in, level, capacity).first, ORVANE_ERROR_DST_TOO_SMALL) << capacity;
            const auto [r, exact] = storedForm(in, level, full.size());
            ASSERT_EQ(r, ORVANE_OK);
            EXPECT_EQ(exact, full);
        }
    }
}

// What the strict decoder refuses and the class (lenient) may accept, and
// what it must take although no encoder of ours writes it.
TEST(LZStoredForm, TheStrictDecoderRefusesWhatNoEncoderWritesAndNothingElse)
{
    struct Case {
        const char* name;
        const char* block;
        orvane_result strict;
        bool classAccepts;
    };
    const Case cases[] = {
        {"nothing", "", ORVANE_ERROR_TRUNCATED, false},
        {"a cut length", "03 00 00", ORVANE_ERROR_TRUNCATED, false},
        {"the empty input", "00 00 00 00", ORVANE_OK, false},
        {"a zero length with a payload", "00 00 00 00  00 61", ORVANE_ERROR_CORRUPT, false},
        {"a zero length with one byte", "00 00 00 00  00", ORVANE_ERROR_CORRUPT, false},
        {"a length and no payload", "01 00 00 00", ORVANE_ERROR_TRUNCATED, false},
        {"a marker and no token", "01 00 00 00  00", ORVANE_ERROR_TRUNCATED, false},
        {"one trailing literal", "03 00 00 00  00 61 62 63 64", ORVANE_ERROR_CORRUPT, false},
        {"one trailing escape", "03 00 00 00  00 61 62 63 00 00", ORVANE_ERROR_CORRUPT, false},
        {"a trailing marker", "03 00 00 00  00 61 62 63 00", ORVANE_ERROR_TRUNCATED, false},
        {"a trailing reference of length 0", "03 00 00 00  00 61 62 63 00 80 00 01", ORVANE_ERROR_CORRUPT, true},
        {"a reference of length 3", "07 00 00 00  00 61 62 63 64 00 03 04", ORVANE_ERROR_CORRUPT, true},
        {"cut before the distance", "08 00 00 00  00 61 62 63 64 00 04", ORVANE_ERROR_TRUNCATED, false},
        {"cut inside the distance", "08 00 00 00  00 61 62 63 64 00 04 84", ORVANE_ERROR_TRUNCATED, false},
        {"cut inside the length", "90 00 00 00  00 61 62 63 64 00 81", ORVANE_ERROR_TRUNCATED, false},
        {"tokens short of the length", "06 00 00 00  00 61 62 63 64", ORVANE_ERROR_TRUNCATED, false},
        {"distance 0", "08 00 00 00  00 61 62 63 64 00 04 00", ORVANE_ERROR_CORRUPT, false},
        {"before the start", "09 00 00 00  00 61 62 63 64 00 05 05", ORVANE_ERROR_CORRUPT, false},
        {"past the length", "07 00 00 00  00 61 62 63 64 00 04 04", ORVANE_ERROR_CORRUPT, false},
        {"a six-byte integer", "40 00 00 00  00 61 00 81 80 80 80 80 00 01", ORVANE_ERROR_CORRUPT, false},
        // Taken: what the format leaves to the writer.
        {"a marker that is not the rarest", "03 00 00 00  07 07 00 61 07 00", ORVANE_OK, true},
        {"integers longer than needed", "06 00 00 00  00 61 62 00 80 04 80 80 80 80 02", ORVANE_OK, true},
        {"a copy overlapping itself", "05 00 00 00  00 61 00 04 01", ORVANE_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stored = hex(c.block);
        Bytes dst(256, 0xEE);
        std::size_t written = 0;
        const GuardedBuffer guarded(stored);
        EXPECT_EQ(orvane_decompress(kLZ, guarded.data(), guarded.size(), dst.data(), dst.size(), &written), c.strict);
        LZCompression codec;
        const bool lenient = codec.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()));
        EXPECT_EQ(lenient, c.classAccepts);
        if (c.strict == ORVANE_OK && lenient) {
            EXPECT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(written)), result(codec));
        }
    }
    // A reference more than 100000 bytes back, which the default level never writes.
    const Bytes distant = concat({bytesOf("qz"), repeat('z', 100001), bytesOf("qzzz")});
    Bytes tokens = hex("00 71 7A");
    std::uint8_t reference[16];
    const auto length = Orvane::Data::Compression::internal::lzWriteReference(0, 100001, 1, reference);
    tokens.insert(tokens.end(), reference, reference + length);
    tokens.insert(tokens.end(), reference,
                  reference + Orvane::Data::Compression::internal::lzWriteReference(0, 4, 100003, reference));
    const auto [r, decoded] =
        strictDecode(lengthPrefixed(static_cast<std::uint32_t>(distant.size()), tokens), distant.size());
    ASSERT_EQ(r, ORVANE_OK);
    EXPECT_TRUE(decoded == distant);
}

// The length alone decides the decoded size and the capacity it needs: a
// claim of 4 GiB from 13 bytes is its size, above a limit it is over it, and
// a destination one byte short is refused before a byte is written.
TEST(LZStoredForm, TheLengthGivesTheSizeTheLimitAndTheRoomNeeded)
{
    const Bytes huge = hex("FF FF FF FF  00 61 00 8F FF FF FF 7E 01");
    std::uint64_t size = 0;
    ASSERT_EQ(orvane_decoded_size(kLZ, huge.data(), huge.size(), ORVANE_NO_LIMIT, &size), ORVANE_OK);
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_EQ(orvane_decoded_size(kLZ, huge.data(), huge.size(), 0xFFFFFFFEu, &size), ORVANE_ERROR_OVER_LIMIT);

    const Bytes in = textLike(5000, 60);
    const Bytes stored = storedForm(in);
    EXPECT_EQ(orvane_decoded_size(kLZ, stored.data(), stored.size(), in.size(), &size), ORVANE_OK);
    EXPECT_EQ(orvane_decoded_size(kLZ, stored.data(), stored.size(), in.size() - 1, &size), ORVANE_ERROR_OVER_LIMIT);
    Bytes dst(in.size(), 0xEE);
    std::size_t written = 0;
    EXPECT_EQ(orvane_decompress(kLZ, stored.data(), stored.size(), dst.data(), in.size() - 1, &written),
              ORVANE_ERROR_DST_TOO_SMALL);
    EXPECT_EQ(dst, Bytes(in.size(), 0xEE));
    // One byte more or less in the length: the tokens no longer fill it.
    for (const std::uint32_t claim : {static_cast<std::uint32_t>(in.size()) - 1, static_cast<std::uint32_t>(in.size()) + 1}) {
        Bytes wrong = stored;
        std::copy_n(le32(claim).begin(), 4, wrong.begin());
        EXPECT_NE(strictDecode(wrong, claim).first, ORVANE_OK) << claim;
    }
    // Cut anywhere: never accepted.
    for (std::size_t cut = 0; cut < stored.size(); cut += 97)
        EXPECT_NE(strictDecode(Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut)), in.size()).first,
                  ORVANE_OK)
            << cut;
}

// Every allocation of a call failed in turn, at the default level and one
// that writes aside: out of memory reported, nothing thrown or leaked.
TEST(LZStoredForm, OutOfMemoryIsReportedAndLeaksNothing)
{
    const Bytes in = textLike(20000, 61);
    for (int level : {6, 2, 8}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const Bytes expected = storedForm(in, level);
        for (const std::size_t capacity : {expected.size() + in.size(), expected.size()}) {
            Bytes dst(capacity);
            const std::int64_t before = bytesInUse();
            orvane_result r = ORVANE_ERROR_OUT_OF_MEMORY;
            std::size_t written = 0;
            int failures = 0;
            for (std::int64_t successes = 0; r == ORVANE_ERROR_OUT_OF_MEMORY && successes < 64; ++successes) {
                {
                    AllocationFailure fail(successes);
                    r = orvane_compress(kLZ, level, in.data(), in.size(), dst.data(), capacity, &written);
                }
                failures += r == ORVANE_ERROR_OUT_OF_MEMORY ? 1 : 0;
                EXPECT_EQ(bytesInUse(), before) << "after " << successes << " allocations";
            }
            EXPECT_GT(failures, 0);
            ASSERT_EQ(r, ORVANE_OK);
            EXPECT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(written)), expected);
        }
    }
}
