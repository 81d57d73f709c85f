// The orvane_* functions for one stored form: the same bytes as the codec
// classes, caller buffers that are never overrun, decode limits, levels, and
// identification of bare blobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <orvane/compression/CompressionFactory.h>
#include <orvane/orvane.h>
#include <orvane/orvane.hpp>
#include "support/CodecChecks.h"
#include "support/FailingAllocator.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

// Each test drives the C functions over the codec numbers 0 to kCodecs - 1 and holds the outcome
// against something independent of them: the codec class's bytes, a fill pattern, the golden
// vectors or the count of bytes in use. The helpers compress() and decompress() size the
// destination, make the call and cut the buffer to what was written, leaving it empty on failure.
// A stored form made by one call is the input of the next, so the tests assert the compression
// before they go on.
constexpr int kCodecs = ORVANE_CODEC_COUNT;

orvane_codec codecAt(int type) { return static_cast<orvane_codec>(type); }

// What the class writes for the input; nothing when it refuses it.
bool classCompress(int type, const Bytes& input, Bytes* stored)
{
    // The unique_ptr deletes the codec on return, so result() has to copy the bytes out first. A
    // factory that returns null counts as a refusal, like a failed Compress.
    std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(CompressionType(type)));
    if (!codec || !codec->Compress(input.data(), len32(input)))
        return false;
    *stored = result(*codec);
    return true;
}

// Level 0 asks for the codec's default level. On failure `stored` ends up empty, so a caller can't
// mistake the zero fill for a stored form.
orvane_result compress(int type, const Bytes& input, Bytes* stored, int level = 0)
{
    // The bound is the whole capacity, so a bound that is too low shows up as
    // ORVANE_ERROR_DST_TOO_SMALL instead of being hidden by spare room.
    stored->assign(orvane_compress_bound(codecAt(type), input.size()), 0);
    std::size_t size = 0;
    const orvane_result code =
        orvane_compress(codecAt(type), level, input.data(), input.size(), stored->data(), stored->size(), &size);
    stored->resize(code == ORVANE_OK ? size : 0);
    return code;
}

// `capacity` is passed on exactly, with no slack, so callers can test a buffer that just fits.
// Whatever `out` held before is replaced, and it is empty after a failure.
orvane_result decompress(int type, const Bytes& stored, std::size_t capacity, Bytes* out)
{
    out->assign(capacity, 0);
    std::size_t size = 0;
    const orvane_result code =
        orvane_decompress(codecAt(type), stored.data(), stored.size(), out->data(), out->size(), &size);
    out->resize(code == ORVANE_OK ? size : 0);
    return code;
}

// The name only labels a failing case in the trace; the bytes are what is tested.
struct NamedInput {
    const char* name;
    Bytes bytes;
};

std::vector<NamedInput> inputs()
{
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two equal", {7, 7}},
        {"all values", [] {
             // Every byte value once, so no value repeats and none is missing. The counter is an
             // int because a std::uint8_t would wrap from 255 to 0 and never reach 256.
             Bytes b(256);
             for (int i = 0; i < 256; ++i)
                 b[i] = static_cast<std::uint8_t>(i);
             return b;
         }()},
        {"text", textLike(20000)},
        {"random", randomBytes(5000)},
        {"runs", runHeavy(30000)},
        {"int32", smallInt32Samples(4000)},
        {"one value", repeat(0xAB, 70000)},
        {"skewed", skewedAlphabet(9000, 37)},
    };
}

// Only the inputs are listed; the stored forms lie beside them under the same stem. A missing
// directory throws from directory_iterator, which fails the test rather than yielding an empty
// list.
std::vector<std::filesystem::path> goldenInputs()
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ORVANE_TEST_DATA_DIR) / "golden"))
        if (entry.path().extension() == ".in")
            found.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the order of the cases the same from run to
    // run.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(StoredForm, CodecsNamesAndLevels)
{
    // Indexed by codec number, so a renumbered codec fails here as much as a renamed one. The
    // golden files use these names as extensions.
    const char* const names[] = {"rle", "huffman", "huffman-block", "shannon-fano", "lz", "rice"};
    for (int type = 0; type < kCodecs; ++type) {
        SCOPED_TRACE(type);
        ASSERT_NE(orvane_codec_name(codecAt(type)), nullptr);
        EXPECT_STREQ(orvane_codec_name(codecAt(type)), names[type]);
        // -1 is none of the expected values, so an output the function leaves unwritten is caught.
        int low = -1, high = -1, chosen = -1;
        ASSERT_EQ(orvane_codec_levels(codecAt(type), &low, &high, &chosen), ORVANE_OK);
        // Only LZ77 has a range of levels. For the others 0 is both lowest and highest, so any
        // other level is an error.
        if (type == ORVANE_CODEC_LZ77) {
            EXPECT_EQ(low, 1);
            EXPECT_EQ(high, 9);
            EXPECT_EQ(chosen, 6);
        } else {
            EXPECT_EQ(low, 0);
            EXPECT_EQ(high, 0);
            EXPECT_EQ(chosen, 0);
        }
    }
    // Just below the valid range, just above it, and far outside it.
    for (int unknown : {-1, kCodecs, 1000}) {
        // The other arguments are valid, so the codec number is the only thing left to complain
        // about.
        const Bytes input = textLike(100);
        Bytes out(1000);
        std::size_t size = 0;
        std::uint64_t decoded = 0;
        EXPECT_EQ(orvane_codec_name(codecAt(unknown)), nullptr);
        EXPECT_EQ(orvane_codec_levels(codecAt(unknown), nullptr, nullptr, nullptr), ORVANE_ERROR_UNKNOWN_CODEC);
        // The bound has no result code to return, so 0 stands for an unknown codec.
        EXPECT_EQ(orvane_compress_bound(codecAt(unknown), 100), 0u);
        EXPECT_EQ(orvane_compress(codecAt(unknown), 0, input.data(), input.size(), out.data(), out.size(), &size),
                  ORVANE_ERROR_UNKNOWN_CODEC);
        EXPECT_EQ(orvane_decompress(codecAt(unknown), input.data(), input.size(), out.data(), out.size(), &size),
                  ORVANE_ERROR_UNKNOWN_CODEC);
        EXPECT_EQ(orvane_decoded_size(codecAt(unknown), input.data(), input.size(), ORVANE_NO_LIMIT, &decoded),
                  ORVANE_ERROR_UNKNOWN_CODEC);
    }
}

// The default level writes the class's bytes, within the bound, and they
// decode back to the input through both the strict function and its size.
TEST(StoredForm, SameBytesAsTheClassesAndBackAgain)
{
    for (int type = 0; type < kCodecs; ++type) {
        for (const NamedInput& input : inputs()) {
            SCOPED_TRACE(std::string(orvane_codec_name(codecAt(type))) + ", " + input.name);
            Bytes expected;
            // The class runs first, because its refusal decides which of the two sets of checks
            // below applies.
            const bool classStores = classCompress(type, input.bytes, &expected);
            Bytes stored;
            const orvane_result code = compress(type, input.bytes, &stored);
            if (!classStores) {
                // The classes refuse only an empty input (RLE and the Huffman
                // block); the functions either refuse it too or write a form
                // that decodes to nothing.
                ASSERT_TRUE(input.bytes.empty());
                if (code == ORVANE_OK) {
                    // Starts with one byte so that finding it empty afterwards shows that
                    // decompress() replaced it. The capacity is 0, which has to be enough for a
                    // form that decodes to nothing.
                    Bytes back(1);
                    EXPECT_EQ(decompress(type, stored, 0, &back), ORVANE_OK);
                    EXPECT_TRUE(back.empty());
                } else {
                    EXPECT_EQ(code, ORVANE_ERROR_INVALID_ARGUMENT);
                }
                // There are no class bytes to compare with, so the remaining checks don't apply.
                continue;
            }
            ASSERT_EQ(code, ORVANE_OK) << orvane_error_name(code);
            // Compared as hex so that a mismatch prints readable bytes.
            EXPECT_EQ(toHex(stored), toHex(expected));
            EXPECT_LE(stored.size(), orvane_compress_bound(codecAt(type), input.bytes.size()));

            std::uint64_t size = 0;
            ASSERT_EQ(orvane_decoded_size(codecAt(type), stored.data(), stored.size(), ORVANE_NO_LIMIT, &size),
                      ORVANE_OK);
            EXPECT_EQ(size, input.bytes.size());
            Bytes back;
            // The capacity is exactly the input's size, so a decoder that needs even one spare
            // byte fails.
            ASSERT_EQ(decompress(type, stored, input.bytes.size(), &back), ORVANE_OK);
            EXPECT_EQ(back, input.bytes);
        }
    }
}

// A destination one byte short is refused either way, and nothing past its
// capacity is touched; the decoded size is the decode limit.
TEST(StoredForm, CapacitiesAndLimitsAreKept)
{
    const Bytes input = textLike(3000, 9);
    for (int type = 0; type < kCodecs; ++type) {
        SCOPED_TRACE(orvane_codec_name(codecAt(type)));
        Bytes stored;
        // This must hold before going on: with an empty `stored`, the size() - 1 below would wrap
        // around to a huge capacity.
        ASSERT_EQ(compress(type, input, &stored), ORVANE_OK);

        // The buffer is really larger than the capacity it is passed with, so an overrun lands in
        // memory the test owns and can inspect. With a stored form of 1000 bytes, room has 1064,
        // the capacity is 999, and the 65 bytes from index 999 on must still be 0xEE.
        Bytes room(stored.size() + 64, 0xEE);
        // An arbitrary value that must survive the failed call.
        std::size_t size = 12345;
        EXPECT_EQ(orvane_compress(codecAt(type), 0, input.data(), input.size(), room.data(), stored.size() - 1, &size),
                  ORVANE_ERROR_DST_TOO_SMALL);
        EXPECT_EQ(size, 12345u) << "written on failure";
        EXPECT_TRUE(std::all_of(room.begin() + static_cast<std::ptrdiff_t>(stored.size()) - 1, room.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));

        Bytes out(input.size() + 64, 0xEE);
        EXPECT_EQ(orvane_decompress(codecAt(type), stored.data(), stored.size(), out.data(), input.size() - 1, &size),
                  ORVANE_ERROR_DST_TOO_SMALL);
        // From index 2999, the first byte beyond the capacity, to the end of the 3064. Bytes below
        // the capacity may have been written before the refusal and are not checked.
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(input.size()) - 1, out.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));

        std::uint64_t decoded = 0;
        // The limit is inclusive: 2999 refuses the 3000 bytes, 3000 accepts them. The code differs
        // from the one for a short buffer because no destination is involved here.
        EXPECT_EQ(orvane_decoded_size(codecAt(type), stored.data(), stored.size(), input.size() - 1, &decoded),
                  ORVANE_ERROR_OVER_LIMIT);
        EXPECT_EQ(orvane_decoded_size(codecAt(type), stored.data(), stored.size(), input.size(), &decoded), ORVANE_OK);
        EXPECT_EQ(decoded, input.size());
    }
}

TEST(StoredForm, ArgumentsAreChecked)
{
    const Bytes input = textLike(200);
    // Ample room for 200 input bytes, so that a short destination is never the reason for a
    // refusal.
    Bytes out(4096);
    std::size_t size = 0;
    for (int type = 0; type < kCodecs; ++type) {
        SCOPED_TRACE(orvane_codec_name(codecAt(type)));
        const orvane_codec codec = codecAt(type);
        // A null pointer is an error when its length is not 0. Each call here breaks one argument
        // and keeps the others valid.
        EXPECT_EQ(orvane_compress(codec, 0, nullptr, 10, out.data(), out.size(), &size), ORVANE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(orvane_compress(codec, 0, input.data(), input.size(), nullptr, 10, &size),
                  ORVANE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(orvane_compress(codec, 0, input.data(), input.size(), out.data(), out.size(), nullptr),
                  ORVANE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(orvane_decompress(codec, nullptr, 10, out.data(), out.size(), &size), ORVANE_ERROR_INVALID_ARGUMENT);
        int low = 0, high = 0;
        // Outputs the caller doesn't want may be null, as the default level is here.
        ASSERT_EQ(orvane_codec_levels(codec, &low, &high, nullptr), ORVANE_OK);
        // high + 1 is 10 for LZ77 and 1 for the codecs without levels, so the first value past the
        // end is tried for each. Level 0 is left out because it means the default.
        for (int level : {-1, high + 1, 100})
            EXPECT_EQ(orvane_compress(codec, level, input.data(), input.size(), out.data(), out.size(), &size),
                      ORVANE_ERROR_INVALID_ARGUMENT)
                << "level " << level;
        // Nothing is a stored form of no bytes at all.
        std::uint64_t decoded = 0;
        // Null with length 0 is a different case from null with length 10 above. Only success is
        // ruled out; the exact code is left open.
        EXPECT_NE(orvane_decoded_size(codec, nullptr, 0, ORVANE_NO_LIMIT, &decoded), ORVANE_OK);
        EXPECT_NE(orvane_decompress(codec, nullptr, 0, out.data(), out.size(), &size), ORVANE_OK);
    }
}

// Every LZ77 level writes a form that decodes back, the default level is the
// class's search, and the dense level beats it on text.
TEST(StoredForm, LZLevels)
{
    const Bytes input = textLike(200000, 5);
    Bytes legacy;
    ASSERT_TRUE(classCompress(ORVANE_CODEC_LZ77, input, &legacy));
    // Starting from the class's size means that if no level does better, densest stays equal to it
    // and the last check fails.
    std::size_t densest = legacy.size();
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        Bytes stored;
        ASSERT_EQ(compress(ORVANE_CODEC_LZ77, input, &stored, level), ORVANE_OK);
        // Asking for 6 by number must give the same bytes as the class, just as level 0 does in
        // SameBytesAsTheClassesAndBackAgain.
        if (level == 6) {
            EXPECT_EQ(stored, legacy);
        }
        // Levels above the default may not write more than it does. Nothing is required of the
        // sizes of levels 1 to 5.
        if (level >= 7) {
            EXPECT_LE(stored.size(), legacy.size());
        }
        densest = std::min(densest, stored.size());
        Bytes back;
        ASSERT_EQ(decompress(ORVANE_CODEC_LZ77, stored, input.size(), &back), ORVANE_OK);
        EXPECT_EQ(back, input);
    }
    // The densest form must be more than 5% smaller than the class's: if that takes 100000 bytes,
    // densest has to be below 95000. Multiplying both sides keeps the comparison in whole numbers.
    EXPECT_LT(densest * 20, legacy.size() * 19);
}

// Every committed vector is taken for its own codec, exactly, with its size.
TEST(StoredForm, IdentificationFindsEveryGoldenVectorsCodec)
{
    const auto paths = goldenInputs();
    ASSERT_GE(paths.size(), 6u);
    for (const auto& path : paths) {
        const Bytes input = readFile(path.string());
        for (int type = 0; type < kCodecs; ++type) {
            const auto blobPath = path.parent_path() / (path.stem().string() + "." + orvane_codec_name(codecAt(type)));
            const Bytes blob = readFile(blobPath.string());
            SCOPED_TRACE(blobPath.filename().string());
            if (blob.empty())
                continue; // an input the codec does not store
            orvane_candidate found[kCodecs];
            std::size_t count = 99;
            ASSERT_EQ(orvane_identify(blob.data(), blob.size(), ORVANE_NO_LIMIT, found, &count), ORVANE_OK);
            ASSERT_LE(count, static_cast<std::size_t>(kCodecs));
            const auto own = std::find_if(found, found + count, [&](const orvane_candidate& c) { return c.codec == type; });
            ASSERT_NE(own, found + count) << "its own codec is not among the " << count << " candidates";
            EXPECT_EQ(own->decoded_size, input.size());
            EXPECT_NE(own->exact, 0);
            // The rule's one codec reads it as that input.
            orvane_codec chosen = ORVANE_CODEC_RLE;
            ASSERT_EQ(orvane_identify_codec(blob.data(), blob.size(), ORVANE_NO_LIMIT, &chosen), ORVANE_OK);
            Bytes back;
            ASSERT_EQ(decompress(chosen, blob, input.size(), &back), ORVANE_OK);
            EXPECT_EQ(back, input) << "read as " << orvane_codec_name(chosen);
        }
    }
}

TEST(StoredForm, IdentificationRespectsItsLimitAndRefusesNoise)
{
    const Bytes input = textLike(50000, 3);
    Bytes stored;
    ASSERT_EQ(compress(ORVANE_CODEC_HUFFMAN_BLOCK, input, &stored), ORVANE_OK);
    orvane_candidate found[kCodecs];
    std::size_t count = 0;
    // The limit is 49999 for a form that decodes to 50000 bytes. Going over it is not an error of
    // the call: that codec is just left out, while others may still be listed.
    ASSERT_EQ(orvane_identify(stored.data(), stored.size(), input.size() - 1, found, &count), ORVANE_OK);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_NE(found[i].codec, ORVANE_CODEC_HUFFMAN_BLOCK) << "tried beyond the limit";

    // A few bytes no encoder writes.
    EXPECT_EQ(orvane_identify(nullptr, 0, ORVANE_NO_LIMIT, found, &count), ORVANE_OK);
    // No bytes at all give success with no candidates, unlike orvane_decoded_size, which fails on
    // them.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(orvane_identify(stored.data(), stored.size(), ORVANE_NO_LIMIT, nullptr, &count),
              ORVANE_ERROR_INVALID_ARGUMENT);
}

namespace {

std::vector<orvane_candidate> candidatesOf(const Bytes& blob, std::uint64_t limit = ORVANE_NO_LIMIT)
{
    orvane_candidate found[kCodecs];
    std::size_t count = 0;
    EXPECT_EQ(orvane_identify(blob.data(), blob.size(), limit, found, &count), ORVANE_OK);
    return std::vector<orvane_candidate>(found, found + count);
}

// The candidate of that codec, or nullptr.
const orvane_candidate* candidate(const std::vector<orvane_candidate>& found, int type)
{
    const auto it = std::find_if(found.begin(), found.end(), [type](const orvane_candidate& c) { return c.codec == type; });
    return it == found.end() ? nullptr : &*it;
}

bool exactly(const std::vector<orvane_candidate>& found, int type)
{
    const orvane_candidate* c = candidate(found, type);
    return c != nullptr && c->exact != 0;
}

bool onlyParses(const std::vector<orvane_candidate>& found, int type)
{
    const orvane_candidate* c = candidate(found, type);
    return c != nullptr && c->exact == 0;
}

// An LZ77 form at a level other than the default, of a text whose length is
// 1 mod 256: its length prefix starts with 01, which RLE reads as the marker
// of a stream whose content (the rest of the prefix and a payload without
// 01 bytes) its encoder would write just so.
Bytes levelNineTextOfLength(std::size_t length, std::uint32_t seed)
{
    Bytes blob;
    EXPECT_EQ(compress(ORVANE_CODEC_LZ77, textLike(length, seed), &blob, 9), ORVANE_OK);
    return blob;
}

// The first of the blobs made for seeds 1 to 200 whose candidates are as
// wanted; empty when none is (the case's check then fails on the fixture).
Bytes firstBlob(const std::function<Bytes(std::uint32_t)>& make,
                const std::function<bool(const std::vector<orvane_candidate>&)>& wanted)
{
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        Bytes blob = make(seed);
        if (wanted(candidatesOf(blob)))
            return blob;
    }
    return {};
}

// Words with no 00 byte and no repeats worth a reference: the Rice codec
// stores them raw (zigzag-mapped, big-endian) behind a form byte of 00,
// which is also an all-literal LZ77 payload behind its marker 00, exact too,
// of other bytes.
Bytes riceOfRawWords(std::uint32_t seed)
{
    Bytes words = randomBytes(64, seed);
    for (std::uint8_t& b : words)
        b = static_cast<std::uint8_t>(b == 0 ? 1 : b);
    Bytes blob;
    EXPECT_EQ(compress(ORVANE_CODEC_RICE, words, &blob), ORVANE_OK);
    return blob;
}

// The contents whose blobs the identification figures are measured on: the
// golden inputs and generated ones of many kinds and sizes.
std::vector<Bytes> identificationContents()
{
    std::vector<Bytes> contents;
    for (const auto& path : goldenInputs())
        contents.push_back(readFile(path.string()));
    for (std::size_t size : {1u, 2u, 3u, 5u, 16u, 40u, 100u, 300u, 1000u, 10000u}) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            contents.push_back(textLike(size, seed));
            contents.push_back(randomBytes(size, seed));
            contents.push_back(runHeavy(size, seed));
            contents.push_back(skewedAlphabet(size, seed * 31));
        }
    }
    return contents;
}

} // namespace

// The rule that picks one codec for a bare blob, case by case: every
// reading of the codecs other than RLE counts, RLE's only when exact, and
// they must give the same content, except that an exact reading of another
// codec outweighs RLE's; readings past the limit and blobs no codec reads
// are refused too.
TEST(StoredForm, IdentifyCodecPicksOneCodecOrRefuses)
{
    const Bytes levelNine = firstBlob([](std::uint32_t seed) { return levelNineTextOfLength(257 + 256 * (seed % 8), seed); },
                                      [](const std::vector<orvane_candidate>& found) {
                                          return exactly(found, ORVANE_CODEC_RLE) &&
                                                 onlyParses(found, ORVANE_CODEC_LZ77);
                                      });
    const Bytes levelSix = firstBlob(
        [](std::uint32_t seed) {
            Bytes blob;
            EXPECT_EQ(compress(ORVANE_CODEC_LZ77, textLike(257 + 256 * (seed % 8), seed), &blob), ORVANE_OK);
            return blob;
        },
        [](const std::vector<orvane_candidate>& found) {
            return exactly(found, ORVANE_CODEC_RLE) && exactly(found, ORVANE_CODEC_LZ77);
        });
    const Bytes levelNineAlone = firstBlob([](std::uint32_t seed) { return levelNineTextOfLength(300 + seed, seed); },
                                           [](const std::vector<orvane_candidate>& found) {
                                               return found.size() <= 2 && onlyParses(found, ORVANE_CODEC_LZ77) &&
                                                      !exactly(found, ORVANE_CODEC_RLE);
                                           });
    const Bytes rawWords = firstBlob(riceOfRawWords, [](const std::vector<orvane_candidate>& found) {
        return exactly(found, ORVANE_CODEC_LZ77) && exactly(found, ORVANE_CODEC_RICE);
    });
    const Bytes levelOneRaw = firstBlob(
        [](std::uint32_t seed) {
            Bytes blob;
            EXPECT_EQ(compress(ORVANE_CODEC_LZ77, skewedAlphabet(100, seed * 31), &blob, 1), ORVANE_OK);
            return blob;
        },
        [](const std::vector<orvane_candidate>& found) {
            return onlyParses(found, ORVANE_CODEC_LZ77) && exactly(found, ORVANE_CODEC_RICE);
        });
    // A limit below the LZ77 reading's size and above the RLE one's.
    const std::vector<orvane_candidate> levelNineReadings = candidatesOf(levelNine);
    const orvane_candidate* lzReading = candidate(levelNineReadings, ORVANE_CODEC_LZ77);
    const std::uint64_t belowLZ = lzReading != nullptr ? lzReading->decoded_size - 1 : 0;
    EXPECT_TRUE(exactly(candidatesOf(levelNine, belowLZ), ORVANE_CODEC_RLE));
    struct Case {
        const char* name;
        Bytes blob;
        std::uint64_t limit;
        orvane_result expected;
        int codec; // when found
    };
    const Case cases[] = {
        {"an LZ77 form at level 9 that is also an exact RLE stream of other bytes", levelNine, ORVANE_NO_LIMIT,
         ORVANE_ERROR_AMBIGUOUS, 0},
        {"the same beyond the limit, where only the RLE reading is tried", levelNine, belowLZ,
         ORVANE_ERROR_OVER_LIMIT, 0},
        {"an LZ77 form at the default level that is also an exact RLE stream", levelSix, ORVANE_NO_LIMIT, ORVANE_OK,
         ORVANE_CODEC_LZ77},
        {"an LZ77 form at level 9 that RLE reads only as its encoder would not write it", levelNineAlone,
         ORVANE_NO_LIMIT, ORVANE_OK, ORVANE_CODEC_LZ77},
        {"Rice's raw words, also an exact all-literal LZ77 block of other bytes", rawWords, ORVANE_NO_LIMIT,
         ORVANE_ERROR_AMBIGUOUS, 0},
        {"an LZ77 form at level 1, also Rice's exact raw form of other words", levelOneRaw,
         ORVANE_NO_LIMIT, ORVANE_ERROR_AMBIGUOUS, 0},
        {"an exact RLE stream that nothing else reads", hex("00 00 07 61 62"), ORVANE_NO_LIMIT, ORVANE_OK,
         ORVANE_CODEC_RLE},
        {"an RLE stream its encoder would not write, and nothing else", hex("05 05 80 01 41"), ORVANE_NO_LIMIT,
         ORVANE_ERROR_CORRUPT, 0},
        {"no codec's form", hex("07 41 42 07"), ORVANE_NO_LIMIT, ORVANE_ERROR_CORRUPT, 0},
        {"an empty blob", {}, ORVANE_NO_LIMIT, ORVANE_ERROR_CORRUPT, 0},
        {"an LZ77 form of 4 GiB, beyond the limit", hex("FF FF FF FF 00 61 00 8F FF FF FF 7E 01"), 1u << 20,
         ORVANE_ERROR_OVER_LIMIT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.blob.empty() && c.expected != ORVANE_ERROR_CORRUPT) << "no fixture of that kind was found";
        // No case's answer: it stays unless the call succeeds.
        orvane_codec codec = ORVANE_CODEC_HUFFMAN;
        EXPECT_EQ(orvane_identify_codec(c.blob.data(), c.blob.size(), c.limit, &codec), c.expected);
        EXPECT_EQ(codec, c.expected == ORVANE_OK ? c.codec : ORVANE_CODEC_HUFFMAN);
    }
    orvane_codec codec;
    EXPECT_EQ(orvane_identify_codec(nullptr, 1, ORVANE_NO_LIMIT, &codec), ORVANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_identify_codec(levelSix.data(), levelSix.size(), ORVANE_NO_LIMIT, nullptr),
              ORVANE_ERROR_INVALID_ARGUMENT);
}

// The texts of the ambiguous kind, at every level but the default: none is
// ever taken for an RLE stream, and each is read back as it was or refused.
TEST(StoredForm, IdentifyCodecNeverTakesAnLZFormForAnRLEStream)
{
    int refused = 0, total = 0;
    for (std::size_t length : {257u, 513u, 1025u, 4097u}) {
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            const Bytes text = textLike(length, seed);
            for (int level : {1, 2, 3, 4, 5, 7, 8, 9}) {
                SCOPED_TRACE(testing::Message() << length << " bytes, seed " << seed << ", level " << level);
                Bytes blob;
                ASSERT_EQ(compress(ORVANE_CODEC_LZ77, text, &blob, level), ORVANE_OK);
                orvane_codec codec = ORVANE_CODEC_RICE;
                const orvane_result result = orvane_identify_codec(blob.data(), blob.size(), ORVANE_NO_LIMIT, &codec);
                ++total;
                if (result == ORVANE_ERROR_AMBIGUOUS) {
                    ++refused;
                    continue;
                }
                ASSERT_EQ(result, ORVANE_OK) << orvane_error_name(result);
                EXPECT_EQ(codec, ORVANE_CODEC_LZ77);
            }
        }
    }
    std::printf("  %d of %d refused as ambiguous, the rest read as LZ77\n", refused, total);
    EXPECT_GT(refused, 0) << "the fixtures hold no ambiguous blob";
}

// How often one codec's blob is taken for another's, over blobs of many
// kinds and sizes: each blob against the five other codecs' parsers. The
// figures are printed, for short contents (where a few bytes say little) and
// longer ones, and the longer ones are held to low ceilings. RLE's grammar
// takes almost any bytes (a marker, then tokens that only have to be
// complete), so it is counted apart. The rest share the length-prefixed
// block, and a block whose payload is one header byte and n more bytes is
// also an all-literal LZ77 block: the few exact confusions are of that kind.
TEST(StoredForm, OneCodecsBlobsAreRarelyTakenForAnothers)
{
    const std::vector<Bytes> contents = identificationContents();
    struct Tally {
        long pairs = 0, parsed = 0, exact = 0;
    };
    constexpr std::size_t kShort = 64;
    Tally tally[2][kCodecs]; // [content of kShort bytes or more][the codec it was taken for]
    for (const Bytes& content : contents) {
        const bool longer = content.size() >= kShort;
        for (int type = 0; type < kCodecs; ++type) {
            Bytes blob;
            if (compress(type, content, &blob) != ORVANE_OK)
                continue;
            orvane_candidate found[kCodecs];
            std::size_t count = 0;
            ASSERT_EQ(orvane_identify(blob.data(), blob.size(), 1u << 24, found, &count), ORVANE_OK);
            for (int other = 0; other < kCodecs; ++other) {
                if (other == type)
                    continue;
                Tally& t = tally[longer][other];
                ++t.pairs;
                for (std::size_t i = 0; i < count; ++i) {
                    if (found[i].codec != other)
                        continue;
                    ++t.parsed;
                    t.exact += found[i].exact != 0;
                }
            }
        }
    }
    for (int longer = 0; longer < 2; ++longer) {
        std::printf("  contents %s %zu bytes:\n", longer ? "of at least" : "below", kShort);
        Tally others;
        for (int other = 0; other < kCodecs; ++other) {
            const Tally& t = tally[longer][other];
            std::printf("    taken for %-13s %4ld of %4ld foreign blobs (%5.2f%%), %ld of them exactly\n",
                        orvane_codec_name(codecAt(other)), t.parsed, t.pairs,
                        100.0 * static_cast<double>(t.parsed) / static_cast<double>(t.pairs), t.exact);
            if (other != ORVANE_CODEC_RLE) {
                others.pairs += t.pairs;
                others.parsed += t.parsed;
                others.exact += t.exact;
            }
        }
        std::printf("    all but rle: %ld of %ld (%.2f%%), %ld exactly\n", others.parsed, others.pairs,
                    100.0 * static_cast<double>(others.parsed) / static_cast<double>(others.pairs), others.exact);
        if (longer) {
            EXPECT_LT(others.parsed * 20, others.pairs) << "more than 5% of foreign blobs parse";
            EXPECT_LT(others.exact * 50, others.pairs) << "more than 2% of foreign blobs are exact";
            const Tally& rle = tally[1][ORVANE_CODEC_RLE];
            EXPECT_LT(rle.exact * 10, rle.pairs) << "more than 10% of foreign blobs are exact RLE streams";
        }
    }
}

// What the rule makes of each blob, over the same contents as the figures
// above and, for LZ77, every level: read back as its content, refused as
// ambiguous, taken for no codec's, or (never) read as something else. The
// figures are printed; docs/api.md gives them.
TEST(StoredForm, IdentifyCodecReadsBlobsBackOrRefusesThem)
{
    struct Outcomes {
        long blobs = 0, right = 0, refused = 0, none = 0, wrong = 0;
    };
    constexpr std::size_t kShort = 64;
    Outcomes outcomes[2][kCodecs + 1]; // [content of kShort bytes or more][codec; kCodecs: lz at other levels]
    for (const Bytes& content : identificationContents()) {
        const bool longer = content.size() >= kShort;
        for (int source = 0; source <= kCodecs; ++source) {
            const int type = source == kCodecs ? ORVANE_CODEC_LZ77 : source;
            for (int level : source == kCodecs ? std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9} : std::vector<int>{0}) {
                Bytes blob;
                if (compress(type, content, &blob, level) != ORVANE_OK)
                    continue;
                Outcomes& o = outcomes[longer][source];
                ++o.blobs;
                orvane_codec codec = ORVANE_CODEC_RLE;
                const orvane_result result = orvane_identify_codec(blob.data(), blob.size(), 1u << 24, &codec);
                if (result == ORVANE_ERROR_AMBIGUOUS) {
                    ++o.refused;
                    continue;
                }
                if (result == ORVANE_ERROR_CORRUPT) {
                    ++o.none;
                    continue;
                }
                ASSERT_EQ(result, ORVANE_OK) << orvane_error_name(result);
                Bytes back;
                const bool same = decompress(codec, blob, content.size(), &back) == ORVANE_OK && back == content;
                ++(same ? o.right : o.wrong);
                EXPECT_TRUE(same) << orvane_codec_name(codecAt(type)) << " level " << level << " blob of "
                                  << content.size() << " bytes read as " << orvane_codec_name(codec);
            }
        }
    }
    for (int longer = 0; longer < 2; ++longer) {
        std::printf("  contents %s %zu bytes:\n", longer ? "of at least" : "below", kShort);
        for (int source = 0; source <= kCodecs; ++source) {
            const Outcomes& o = outcomes[longer][source];
            std::printf("    %-20s %4ld blobs: %4ld read back, %3ld refused as ambiguous, %ld as no form, %ld wrong\n",
                        source == kCodecs ? "lz, levels 1-5, 7-9" : orvane_codec_name(codecAt(source)), o.blobs,
                        o.right, o.refused, o.none, o.wrong);
            EXPECT_EQ(o.none, 0) << "a blob its own codec wrote is no codec's";
        }
    }
}

// Working memory that cannot be had is a result code, at every allocation
// the functions make, and nothing leaks. Identification does not fail for
// want of memory: it lists less.
TEST(StoredForm, AllocationFailuresAreResults)
{
    const Bytes input = textLike(20000, 4);
    for (int type = 0; type < kCodecs; ++type) {
        SCOPED_TRACE(orvane_codec_name(codecAt(type)));
        Bytes stored;
        ASSERT_EQ(compress(type, input, &stored), ORVANE_OK);
        Bytes room(stored.size()), out(input.size());
        const std::function<orvane_result()> calls[] = {
            [&] {
                std::size_t size = 0;
                return orvane_compress(codecAt(type), 0, input.data(), input.size(), room.data(), room.size(), &size);
            },
            [&] {
                std::size_t size = 0;
                return orvane_decompress(codecAt(type), stored.data(), stored.size(), out.data(), out.size(), &size);
            },
        };
        for (int k = 0; k < 8; ++k) {
            orvane_candidate found[kCodecs];
            std::size_t count = 99;
            const std::int64_t before = bytesInUse();
            {
                AllocationFailure fail(k);
                EXPECT_EQ(orvane_identify(stored.data(), stored.size(), ORVANE_NO_LIMIT, found, &count), ORVANE_OK);
            }
            EXPECT_LE(count, static_cast<std::size_t>(kCodecs));
            EXPECT_EQ(bytesInUse(), before) << "identification leaked after failure " << k;
        }
        // Choosing one codec does fail for want of memory, rather than choose
        // from a list that may miss the right codec.
        orvane_codec unhindered = ORVANE_CODEC_RICE;
        const orvane_result expected =
            orvane_identify_codec(stored.data(), stored.size(), ORVANE_NO_LIMIT, &unhindered);
        for (int k = 0;; ++k) {
            ASSERT_LT(k, 1000);
            const std::int64_t before = bytesInUse();
            orvane_codec codec = ORVANE_CODEC_RICE;
            orvane_result code;
            {
                AllocationFailure fail(k);
                code = orvane_identify_codec(stored.data(), stored.size(), ORVANE_NO_LIMIT, &codec);
            }
            EXPECT_EQ(bytesInUse(), before) << "choosing a codec leaked after failure " << k;
            if (code != ORVANE_ERROR_OUT_OF_MEMORY) {
                EXPECT_EQ(code, expected) << orvane_error_name(code);
                EXPECT_EQ(codec, unhindered);
                break;
            }
        }
        for (const auto& call : calls) {
            for (int k = 0;; ++k) {
                ASSERT_LT(k, 64);
                const std::int64_t before = bytesInUse();
                orvane_result code;
                {
                    AllocationFailure fail(k);
                    code = call();
                }
                EXPECT_EQ(bytesInUse(), before) << "leaked after failure " << k;
                if (code == ORVANE_OK)
                    break;
                ASSERT_EQ(code, ORVANE_ERROR_OUT_OF_MEMORY) << orvane_error_name(code);
            }
        }
    }
}

// The C++ layer: whole buffers, a decode limit enforced before the result
// is allocated, and failures as exceptions carrying their code.
TEST(StoredForm, CppLayer)
{
    const Bytes input = textLike(10000, 8);
    const std::vector<std::uint8_t> stored = Orvane::compress(ORVANE_CODEC_LZ77, input, 9);
    EXPECT_EQ(Orvane::decodedSize(ORVANE_CODEC_LZ77, stored), input.size());
    EXPECT_EQ(Orvane::decompress(ORVANE_CODEC_LZ77, stored, input.size()), input);

    const auto codeOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const Orvane::Error& error) {
            return error.code();
        }
        return ORVANE_OK;
    };
    EXPECT_EQ(codeOf([&] { Orvane::decompress(ORVANE_CODEC_LZ77, stored, input.size() - 1); }),
              ORVANE_ERROR_OVER_LIMIT);
    Bytes small(input.size() - 1);
    EXPECT_EQ(codeOf([&] { Orvane::decompress(ORVANE_CODEC_LZ77, stored, Orvane::MutableBytes(small)); }),
              ORVANE_ERROR_DST_TOO_SMALL);
    EXPECT_EQ(codeOf([&] { Orvane::compress(ORVANE_CODEC_RLE, input, 3); }), ORVANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(codeOf([&] { Orvane::compressBound(static_cast<orvane_codec>(9), 10); }), ORVANE_ERROR_UNKNOWN_CODEC);

    const std::vector<orvane_candidate> found = Orvane::identify(stored, ORVANE_NO_LIMIT);
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const orvane_candidate& c) {
        return c.codec == ORVANE_CODEC_LZ77 && c.exact == 0; // level 9 is not the default encoder's
    }));
    EXPECT_EQ(Orvane::identifyCodec(stored, ORVANE_NO_LIMIT), ORVANE_CODEC_LZ77);
    const Bytes noForm = hex("07 41 42 07");
    EXPECT_EQ(codeOf([&] { Orvane::identifyCodec(noForm, ORVANE_NO_LIMIT); }), ORVANE_ERROR_CORRUPT);
}
