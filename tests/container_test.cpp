// The checksummed container through orvane.h: round trips of every codec,
// the committed golden containers, identical bytes for any thread count and
// any push and pull sizes, and every kind of damaged or hostile container.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <orvane/orvane.h>
#include <orvane/orvane.hpp>
#include "support/ContainerFixtures.h"
#include "support/TestData.h"

namespace {

using namespace orvane_test;

// Builds sound containers, reads them back or damages them at known offsets, and compares bytes,
// result codes, messages and counters. The offsets follow the layout: a 12-byte file header
// (version at 4, codec at 5, frame size at 8), then the frames, then a 24-byte end mark. A frame
// is its content length, its stored length, an 8-byte check value and the stored form, so 16 bytes
// precede the stored form. The small frame size used here gives several frames from little input.
constexpr std::uint32_t kSmallFrame = 1024;

// Goes from the test data directory to its sibling, so that these tests and the tool's own tests
// read the same golden files.
std::filesystem::path toolData() { return std::filesystem::path(ORVANE_TEST_DATA_DIR) / ".." / "tool" / "data"; }

// Text-like lines, as the tool's tests compress: numbers and a sentence.
Bytes numberedLines(int count)
{
    // A line is 45 bytes plus the digits of its number, so the total length can be worked out from
    // count; the frame counts expected below depend on it.
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::to_string(i) + " the quick brown fox jumps over the lazy dog\n";
    return bytesOf(text);
}

// Works on a copy, so the caller's container stays whole. Inverting all eight bits guarantees that
// the byte differs, whatever it was.
Bytes flipped(Bytes bytes, std::size_t at)
{
    bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ 0xFF);
    return bytes;
}

// Overwrites without changing the length, so at plus the patch's size must stay within the
// container. A patch equal to the bytes already there would damage nothing.
Bytes patched(Bytes bytes, std::size_t at, const Bytes& with)
{
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<long>(at));
    return bytes;
}

TEST(ContainerApi, VersionAgreesWithItself)
{
    // Version 1.2.3 would give 10203; the minor and patch numbers have to stay below 100 for this
    // form to be unambiguous.
    EXPECT_EQ(ORVANE_VERSION_NUMBER, ORVANE_VERSION_MAJOR * 10000 + ORVANE_VERSION_MINOR * 100 + ORVANE_VERSION_PATCH);
    EXPECT_EQ(orvane_version_number(), static_cast<unsigned>(ORVANE_VERSION_NUMBER));
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", ORVANE_VERSION_MAJOR, ORVANE_VERSION_MINOR, ORVANE_VERSION_PATCH);
    EXPECT_STREQ(orvane_version_string(), text);
    EXPECT_STREQ(ORVANE_VERSION_STRING, text);
}

TEST(ContainerApi, EveryResultCodeHasItsOwnName)
{
    std::set<std::string> names;
    for (int code = ORVANE_OK; code <= ORVANE_ERROR_AMBIGUOUS; ++code) {
        const std::string name = orvane_error_name(static_cast<orvane_result>(code));
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name, "unknown result code") << code;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(ORVANE_ERROR_AMBIGUOUS + 1));
    EXPECT_STREQ(orvane_error_name(static_cast<orvane_result>(ORVANE_ERROR_AMBIGUOUS + 1)), "unknown result code");
    EXPECT_STREQ(orvane_error_name(static_cast<orvane_result>(-1)), "unknown result code");
}

// Every codec, empty input and lengths around frame boundaries (the Rice
// codec's partial last word included), within the bound, read back whole.
TEST(ContainerRoundTrip, EveryCodecAroundFrameBoundaries)
{
    // Different kinds of data follow one another, so the longer prefixes give a codec text, runs,
    // small integers and noise in one container.
    const Bytes source = concat({textLike(2500), runHeavy(2500), smallInt32Samples(600), randomBytes(1500)});
    const std::size_t lengths[] = {0, 1, 3, kSmallFrame - 1, kSmallFrame, kSmallFrame + 1, 3 * kSmallFrame + 2,
                                   source.size()};
    for (int codec = ORVANE_CODEC_RLE; codec <= ORVANE_CODEC_RICE; ++codec) {
        for (const std::size_t length : lengths) {
            SCOPED_TRACE("codec " + std::to_string(codec) + ", " + std::to_string(length) + " bytes");
            const Bytes input(source.begin(), source.begin() + static_cast<long>(length));
            const orvane_container_options options = containerOptions(codec, kSmallFrame);
            const Bytes container = compressWhole(options, input);
            ASSERT_FALSE(container.empty());
            EXPECT_LE(container.size(), orvane_container_bound(length, kSmallFrame));
            // The frame count is the length divided by the frame size, rounded up: 0 bytes give no
            // frame, 1024 give one, 1025 give two and 3074 give four.
            EXPECT_EQ(frameSpans(container).size(), (length + kSmallFrame - 1) / kSmallFrame);
            // One byte more than the input, so that a reader delivering too much shows as a wrong
            // size, and so that the destination is a real buffer even for empty input.
            Bytes back(length + 1);
            std::size_t size = 0;
            ASSERT_EQ(orvane_container_decompress(nullptr, container.data(), container.size(), back.data(),
                                                  back.size(), &size),
                      ORVANE_OK);
            back.resize(size);
            EXPECT_EQ(back, input);
        }
    }
}

// The bound holds where the codecs grow the data most: incompressible bytes.
TEST(ContainerRoundTrip, BoundHoldsForIncompressibleInput)
{
    const Bytes input = randomBytes(10 * kSmallFrame + 7, 99);
    for (int codec = ORVANE_CODEC_RLE; codec <= ORVANE_CODEC_RICE; ++codec) {
        const orvane_container_options options = containerOptions(codec, kSmallFrame);
        // The destination is exactly as large as the promised bound; if the bound were too small,
        // the call itself would fail.
        const std::size_t bound = orvane_container_bound(input.size(), kSmallFrame);
        Bytes out(bound);
        std::size_t size = 0;
        ASSERT_EQ(orvane_container_compress(&options, input.data(), input.size(), out.data(), out.size(), &size),
                  ORVANE_OK)
            << codec;
        EXPECT_LE(size, bound);
        // size still holds the first call's length when size - 1 is worked out, so the destination
        // is one byte short of what the container needs.
        EXPECT_EQ(orvane_container_compress(&options, input.data(), input.size(), out.data(), size - 1, &size),
                  ORVANE_ERROR_DST_TOO_SMALL);
    }
    EXPECT_EQ(orvane_container_bound(100, 1000), 0u); // not a valid frame size
    // Without input only the file header and the end mark remain.
    EXPECT_EQ(orvane_container_bound(0, kSmallFrame), 12u + 24u);
}

TEST(ContainerGolden, OneShotWritesTheToolsCommittedContainers)
{
    const Bytes content = readFile((toolData() / "golden.txt").string());
    const Bytes golden = readFile((toolData() / "golden.txt.rle-1k.v2.orv").string());
    // A missing file must stop the test here, before an empty container is compared with anything.
    ASSERT_FALSE(content.empty());
    ASSERT_FALSE(golden.empty());
    // Compares the written bytes, not just the round trip, so a change in the encoder's choices or
    // in the layout shows even when the reader still copes with it.
    EXPECT_EQ(compressWhole(containerOptions(ORVANE_CODEC_RLE, kSmallFrame), content), golden);
    // Version 1, as earlier tools wrote it, and version 2 both read back.
    for (const char* name : {"golden.txt.rle-1k.v2.orv", "golden.txt.rle-1k.orv"}) {
        const StreamOutcome read = readAll(readFile((toolData() / name).string()));
        EXPECT_EQ(read.result, ORVANE_OK) << name << ": " << read.message;
        EXPECT_EQ(read.output, content) << name;
    }
    // The empty container: header and end mark, the digest of no frames.
    EXPECT_EQ(toHex(compressWhole(containerOptions(ORVANE_CODEC_RLE, ORVANE_FRAME_SIZE_DEFAULT), {})),
              toHex(hex("89 4f 52 56 02 00 00 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                        "c2 94 d3 38 05 80 06 2d")));
    // The example of the format's documentation, byte for byte.
    EXPECT_EQ(toHex(compressWhole(containerOptions(ORVANE_CODEC_RLE, ORVANE_FRAME_SIZE_DEFAULT), bytesOf("aaaaaaaab"))),
              toHex(hex("89 4F 52 56 02 00 00 00 00 00 10 00 09 00 00 00 05 00 00 00 F2 31 EA 7C AC DE 10 31 "
                        "00 00 07 61 62 00 00 00 00 01 00 00 00 09 00 00 00 00 00 00 00 07 B0 57 BB D2 D2 69 5B")));
}

TEST(ContainerThreads, SameBytesForEveryThreadCount)
{
    const Bytes input = numberedLines(6000);
    for (const int codec : {ORVANE_CODEC_RLE, ORVANE_CODEC_LZ77, ORVANE_CODEC_RICE}) {
        // The container written with threads set to 0 is the reference for all the others.
        const Bytes one = compressWhole(containerOptions(codec, 4096, 0), input);
        // The input is 292893 bytes, which is 72 frames of 4096, so even eight threads get several
        // frames each and can finish out of order.
        ASSERT_GT(frameSpans(one).size(), 50u);
        for (const std::uint32_t threads : {1u, 2u, 4u, 8u}) {
            EXPECT_EQ(compressWhole(containerOptions(codec, 4096, threads), input), one)
                << "codec " << codec << ", " << threads << " threads";
            // Pushes of 10007 bytes do not line up with the frames of 4096, so frames have to be
            // put together across calls while the threads work.
            EXPECT_EQ(writeStream(containerOptions(codec, 4096, threads), input, 10007, 333).output, one);
            const StreamOutcome back = readAll(one, threads);
            EXPECT_EQ(back.result, ORVANE_OK) << back.message;
            EXPECT_EQ(back.output, input);
        }
    }
}

// One-byte and odd-sized pushes and pulls give what one call gives.
TEST(ContainerStreaming, PiecesOfAnySizeEqualOneShot)
{
    const Bytes input = concat({numberedLines(300), runHeavy(5000)});
    const orvane_container_options options = containerOptions(ORVANE_CODEC_HUFFMAN, kSmallFrame);
    const Bytes whole = compressWhole(options, input);
    // The pairs cover starved input, starved output, and sizes just below and just above a frame;
    // the last one pushes everything at once and drains it three bytes at a time.
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {1, 4096}, {4096, 1}, {7, 13}, {1023, 1025},
                                                         {input.size(), 3}};
    for (const auto& [push, pull] : sizes) {
        SCOPED_TRACE("push " + std::to_string(push) + ", pull " + std::to_string(pull));
        const StreamOutcome written = writeStream(options, input, push, pull);
        EXPECT_EQ(written.result, ORVANE_OK);
        EXPECT_EQ(written.output, whole);
        EXPECT_EQ(written.info.container_bytes, whole.size());
        EXPECT_EQ(written.info.content_bytes, input.size());
        // One of the push sizes is the whole input's length, which need not fit the container, so
        // it is capped.
        const StreamOutcome read = readStream(options, whole, std::min(push, whole.size()), pull);
        EXPECT_EQ(read.result, ORVANE_OK) << read.message;
        EXPECT_EQ(read.output, input);
        EXPECT_EQ(read.info.container_bytes, whole.size());
    }
}

// A base container of four frames of 4 KiB: the damage cases cut and patch it.
class HostileContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 320 lines are 15252 bytes: three full frames and a last one of 2964.
        content = numberedLines(320); // a little over 3 frames of 4096 bytes
        base = compressWhole(containerOptions(ORVANE_CODEC_RLE, 4096), content);
        spans = frameSpans(base);
        // The tests below index frames 0 to 3. A fatal failure in SetUp keeps googletest from
        // running the test body, so they never index past the end.
        ASSERT_EQ(spans.size(), 4u);
    }
    // Counts from 0, whereas the reader's messages count from 1: at(1) is where frame 2 begins.
    std::size_t at(std::size_t frame) const { return spans[frame].first; }

    // The first frame, a short second frame that checks at its place (from a
    // container of 4196 bytes), then the base's third and fourth frames.
    Bytes shortFrameFirst() const
    {
        // 4196 bytes make one full frame, equal to the base's first, and a second of 100 bytes.
        const Bytes part = compressWhole(containerOptions(ORVANE_CODEC_RLE, 4096),
                                         Bytes(content.begin(), content.begin() + 4096 + 100));
        const auto partSpans = frameSpans(part);
        // The end of the second frame; cutting here leaves out the end mark of this smaller
        // container, so the base's frames can follow directly.
        const std::size_t cut = partSpans[1].first + partSpans[1].second;
        return concat({Bytes(part.begin(), part.begin() + static_cast<long>(cut)),
                       Bytes(base.begin() + static_cast<long>(at(2)), base.end())});
    }

    Bytes content;
    Bytes base;
    // The offset and the length of each frame in base, the length including the 16-byte frame
    // header.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
};

TEST_F(HostileContainer, EveryDamageIsNamedWithItsCodeAndPlace)
{
    const std::size_t size = base.size();
    struct Case {
        const char* name;
        Bytes bytes;
        orvane_result code;
        std::string message; // the start of the message
    };
    // Frame 1 starts at 12: its content length is at 12, its stored length at 16 and its check
    // value at 20. Counted from the end, the end mark begins at size - 24, with the frame count at
    // size - 20, the content total at size - 16 and the digest in the last 8 bytes. Numbers are
    // little-endian, so 01 10 00 00 claims 4097. Frames moved whole still fail their check,
    // because the check value also depends on the frame's place; that is how the reader can name
    // the frame it found.
    const Case cases[] = {
        {"bad magic", patched(base, 0, {0x47, 0x5A}), ORVANE_ERROR_NOT_CONTAINER, "not an orvane file (bad magic)"},
        {"version 4", patched(base, 4, {4}), ORVANE_ERROR_UNSUPPORTED_VERSION, "unsupported container version 4"},
        {"version 0", patched(base, 4, {0}), ORVANE_ERROR_UNSUPPORTED_VERSION, "unsupported container version 0"},
        {"codec 9", patched(base, 5, {9}), ORVANE_ERROR_UNKNOWN_CODEC, "unknown codec id 9"},
        {"reserved", patched(base, 6, {1}), ORVANE_ERROR_CORRUPT, "reserved header bytes are not zero"},
        {"frame size", patched(base, 8, {0, 0, 0, 0x40}), ORVANE_ERROR_CORRUPT, "invalid frame size 1073741824"},
        {"checksum", flipped(base, 20), ORVANE_ERROR_CHECKSUM, "frame 1 (offset 12): checksum mismatch"},
        {"length over the frame size", patched(base, 12, {0x01, 0x10, 0, 0}), ORVANE_ERROR_OVER_LIMIT,
         "frame 1 (offset 12): frame length 4097 exceeds the frame size 4096"},
        {"stored length over the bound", patched(base, 16, {0xff, 0xff, 0xff, 0x7f}), ORVANE_ERROR_OVER_LIMIT,
         "frame 1 (offset 12): stored length 2147483647 is out of bounds"},
        {"stored length zero", patched(base, 16, {0, 0, 0, 0}), ORVANE_ERROR_OVER_LIMIT,
         "frame 1 (offset 12): stored length 0 is out of bounds"},
        {"cut in a frame", Bytes(base.begin(), base.end() - 40), ORVANE_ERROR_TRUNCATED, "frame 4 (offset "},
        {"no end mark", Bytes(base.begin(), base.end() - 24), ORVANE_ERROR_TRUNCATED,
         "truncated: the end mark is missing after frame 4"},
        {"cut in the digest", Bytes(base.begin(), base.end() - 4), ORVANE_ERROR_TRUNCATED,
         "truncated end mark (offset " + std::to_string(size - 24) + ")"},
        {"cut in the header", Bytes(base.begin(), base.begin() + 7), ORVANE_ERROR_TRUNCATED, "truncated file header"},
        {"empty", Bytes(), ORVANE_ERROR_NOT_CONTAINER, "empty file, not an orvane file"},
        {"trailing garbage", concat({base, bytesOf("junk")}), ORVANE_ERROR_TRAILING_DATA,
         "trailing data after the end mark (offset " + std::to_string(size) + ")"},
        {"one trailing byte", concat({base, Bytes{0x89}}), ORVANE_ERROR_TRAILING_DATA, "trailing data"},
        {"end mark count", patched(base, size - 20, {9}), ORVANE_ERROR_FRAME_OUT_OF_PLACE,
         "end mark (offset " + std::to_string(size - 24) + ") counts 9 frames, the container holds 4"},
        {"end mark total", patched(base, size - 16, {0}), ORVANE_ERROR_FRAME_OUT_OF_PLACE, "end mark (offset "},
        {"digest", flipped(base, size - 1), ORVANE_ERROR_FRAME_OUT_OF_PLACE,
         "end mark (offset " + std::to_string(size - 24) + "): the digest does not match"},
        {"swapped", rebuild(base, {0, 2, 1, 3}), ORVANE_ERROR_FRAME_OUT_OF_PLACE,
         "frame 2 (offset " + std::to_string(at(1)) + "): checksum mismatch: this is frame 3's content"},
        {"repeated", rebuild(base, {0, 1, 1, 2}), ORVANE_ERROR_FRAME_OUT_OF_PLACE,
         "frame 3 (offset " + std::to_string(at(2)) + "): checksum mismatch: this is frame 2's content"},
        {"dropped", rebuild(base, {0, 2, 3}), ORVANE_ERROR_FRAME_OUT_OF_PLACE,
         "frame 2 (offset " + std::to_string(at(1)) + "): checksum mismatch: this is frame 3's content"},
        {"last dropped", rebuild(base, {0, 1, 2}), ORVANE_ERROR_FRAME_OUT_OF_PLACE, "end mark (offset "},
        {"short frame not last", shortFrameFirst(), ORVANE_ERROR_FRAME_OUT_OF_PLACE,
         "frame 2 (offset " + std::to_string(at(1)) + "): holds 100 bytes, fewer than the frame size 4096, but is "
         "not the container's last frame"},
    };
    for (const Case& c : cases) {
        // Code and message have to be the same whether or not threads decode ahead.
        for (const std::uint32_t threads : {0u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            const StreamOutcome read = readAll(c.bytes, threads);
            EXPECT_EQ(read.result, c.code) << read.message;
            // rfind from position 0 tests for a prefix, so the message may go on with details that
            // the case does not spell out.
            EXPECT_EQ(read.message.rfind(c.message, 0), 0u) << read.message;
            // Nothing of a damaged frame or after it is delivered.
            EXPECT_LE(read.output.size(), content.size());
            // What was delivered has to be the beginning of the true content.
            EXPECT_TRUE(std::equal(read.output.begin(), read.output.end(), content.begin()));
        }
    }
}

// A short frame before the last: the frames before it are delivered, not it.
TEST_F(HostileContainer, DeliversOnlyTheFramesBeforeTheFirstProblem)
{
    // The short frame passes its own check; only the frame after it shows that it was not the
    // last. The reader therefore has to hold it back until it has seen what follows.
    const StreamOutcome read = readAll(shortFrameFirst(), 4);
    EXPECT_EQ(read.result, ORVANE_ERROR_FRAME_OUT_OF_PLACE);
    EXPECT_EQ(read.output, Bytes(content.begin(), content.begin() + 4096)) << read.output.size() << " " << read.message;
    // 30 bytes into the third frame is past its header and inside its stored form. The fourth
    // frame is intact and may be decoded first, but the output still has to stop after two frames.
    const StreamOutcome damaged = readAll(flipped(base, at(2) + 30), 4);
    EXPECT_EQ(damaged.result, ORVANE_ERROR_CHECKSUM) << damaged.message;
    EXPECT_EQ(damaged.output, Bytes(content.begin(), content.begin() + 2 * 4096));
}

// Every cut of the container fails, and none delivers more than it holds.
TEST_F(HostileContainer, EveryTruncationFails)
{
    // The loop stops before the full length, the one length that is valid.
    for (std::size_t length = 0; length < base.size(); ++length) {
        const StreamOutcome read = readAll(Bytes(base.begin(), base.begin() + static_cast<long>(length)));
        ASSERT_NE(read.result, ORVANE_OK) << length;
        // Only the empty input counts as no container. A cut inside the magic still begins like
        // one, so it is reported as truncated.
        EXPECT_TRUE(read.result == ORVANE_ERROR_TRUNCATED || (length == 0 && read.result == ORVANE_ERROR_NOT_CONTAINER))
            << length << ": " << read.message;
    }
}

// A claimed stored length above the bound, or above what the budget allows,
// is refused before anything is reserved for it; one within both is counted
// against the budget, and a cut input is then found truncated.
TEST_F(HostileContainer, ClaimedSizesAreCheckedBeforeAllocation)
{
    const Bytes header = hex("89 4F 52 56 02 04 00 00 00 00 00 04"); // lz, frames of 64 MiB
    // The claimed 2147483647 bytes exceed the bound for this frame size, 2 * 64 MiB + 64 KiB =
    // 134283264. Just 100 bytes follow, so the refusal can rest only on the header.
    const Bytes overBound = concat({header, le32(1024), le32(0x7fffffff), Bytes(8, 0), Bytes(100, 0)});
    StreamOutcome read = readAll(overBound, 2);
    EXPECT_EQ(read.result, ORVANE_ERROR_OVER_LIMIT) << read.message;
    // A peak of zero shows that the refusal came before any memory was counted.
    EXPECT_EQ(read.info.memory_peak, 0u);
    // 2F + 64 KiB is allowed by the format: 192 MiB with the frame's content.
    const Bytes atBound = concat({header, le32(64u << 20), le32((128u << 20) + 65536), Bytes(8, 0), Bytes(100, 0)});
    // 64 MiB of content and a little over 128 MiB of stored form pass a budget of 150 MiB but fit
    // into 256 MiB, so the same bytes give two different verdicts.
    read = readAll(atBound, 2, 150u << 20);
    EXPECT_EQ(read.result, ORVANE_ERROR_OVER_BUDGET) << read.message;
    EXPECT_EQ(read.message, "frame 1 (offset 12): needs 192.2 MiB of memory, more than the budget of 150 MiB");
    EXPECT_EQ(read.info.memory_peak, 0u);
    // With room in the budget the reader goes on, and only then meets the missing data.
    read = readAll(atBound, 2, 256u << 20);
    EXPECT_EQ(read.result, ORVANE_ERROR_TRUNCATED) << read.message;
    EXPECT_LE(read.info.memory_peak, 256u << 20);
    // A frame of 1 KiB that would decode to 64 KiB (RLE) is refused before the codec runs.
    const Bytes bomb = hex("89 4F 52 56 01 00 00 00 00 04 00 00  00 04 00 00 09 00 00 00 00 00 00 00 00 00 00 00 "
                           "00 00 ff ff 41 00 ff ff 41  00 00 00 00 01 00 00 00 00 04 00 00 00 00 00 00");
    read = readAll(bomb);
    EXPECT_EQ(read.result, ORVANE_ERROR_CORRUPT) << read.message;
    EXPECT_EQ(read.message.rfind("frame 1 (offset 12): stored form is corrupt", 0), 0u) << read.message;
}

TEST_F(HostileContainer, ConcatenatedContainersReadInSequence)
{
    const Bytes other = compressWhole(containerOptions(ORVANE_CODEC_LZ77, kSmallFrame), textLike(3000));
    const Bytes empty = compressWhole(containerOptions(ORVANE_CODEC_RICE, kSmallFrame), {});
    // With pushes of 333 bytes the containers' edges fall inside a push, so the reader has to
    // start the next container in the middle of its input. The empty one adds no content but is
    // still counted.
    const StreamOutcome read = readStream(containerOptions(0, kSmallFrame, 2), concat({base, empty, other, base}),
                                          333, 777);
    EXPECT_EQ(read.result, ORVANE_OK) << read.message;
    EXPECT_EQ(read.output, concat({content, textLike(3000), content}));
    EXPECT_EQ(read.info.containers, 4u);
    EXPECT_EQ(read.info.codec, ORVANE_CODEC_RLE);
    // Damage in a later container is numbered over the whole input.
    const Bytes damaged = concat({base, flipped(base, at(1) + 20)});
    const StreamOutcome bad = readAll(damaged);
    EXPECT_EQ(bad.result, ORVANE_ERROR_CHECKSUM);
    EXPECT_EQ(bad.message.rfind("frame 6 (offset " + std::to_string(base.size() + at(1)) + ")", 0), 0u)
        << bad.message;
}

// Listing reads only the headers: it checks structure and digest, not content.
TEST_F(HostileContainer, HeadersOnlyChecksStructureNotContent)
{
    orvane_container_options options = containerOptions(0, kSmallFrame);
    options.headers_only = 1;
    // The changed byte lies in the second frame's stored form, which this mode passes over, so the
    // listing still succeeds.
    const StreamOutcome listed = readStream(options, flipped(base, at(1) + 30), 1000, 100);
    EXPECT_EQ(listed.result, ORVANE_OK) << listed.message;
    EXPECT_TRUE(listed.output.empty());
    EXPECT_EQ(listed.info.frames, 4u);
    EXPECT_EQ(listed.info.content_bytes, content.size());
    EXPECT_EQ(readStream(options, rebuild(base, {0, 1, 2}), 1000, 100).result, ORVANE_ERROR_FRAME_OUT_OF_PLACE);
    // The digest can be checked without decoding content, so a change in it is found in this mode
    // too.
    EXPECT_EQ(readStream(options, flipped(base, base.size() - 1), 1000, 100).result,
              ORVANE_ERROR_FRAME_OUT_OF_PLACE);

    // A caller that seeks passes over the stored forms, pushing little more than the headers.
    struct Cut {
        std::size_t length;
        orvane_result result;
    };
    // The second cut takes the 24-byte end mark and 16 bytes of the last frame, so the input ends
    // inside a stored form that the caller is about to skip.
    for (const Cut cut : {Cut{base.size(), ORVANE_OK}, Cut{base.size() - 40, ORVANE_ERROR_TRUNCATED}}) {
        orvane_reader* reader = nullptr;
        ASSERT_EQ(orvane_reader_create(&options, &reader), ORVANE_OK);
        std::size_t at = 0;
        std::size_t pushed = 0;
        orvane_result result = ORVANE_OK;
        for (bool last = false; result == ORVANE_OK && !last;) {
            const std::size_t piece = std::min<std::size_t>(16, cut.length - at);
            // The end has to be announced together with the last piece, which may be empty when a
            // skip has just reached the end of the input.
            last = at + piece == cut.length;
            orvane_in_buffer in{base.data() + at, piece, 0};
            orvane_out_buffer out{nullptr, 0, 0};
            std::size_t remaining = 0;
            result = orvane_reader_stream(reader, &out, &in, last ? ORVANE_END : ORVANE_CONTINUE, &remaining);
            // Moves on by what the reader took, not by what was offered; bytes it left are offered
            // again.
            at += in.pos;
            pushed += in.pos;
            const std::uint64_t unread = orvane_reader_skippable(reader);
            if (result == ORVANE_OK && !last && unread > 0) {
                // In the cut container the stored form claims more than is left. The skip stops at
                // the end of the input, and the next round then announces the end with an empty
                // piece, which the reader must report as truncated.
                const std::size_t skipped = std::min<std::size_t>(unread, cut.length - at);
                ASSERT_EQ(orvane_reader_skip(reader, skipped), ORVANE_OK);
                at += skipped;
            }
        }
        EXPECT_EQ(result, cut.result) << orvane_reader_message(reader);
        // Shows that most of the container was skipped, not pushed; without it a reader that
        // offers nothing to skip would also pass.
        EXPECT_LT(pushed, cut.length / 4);
        orvane_container_info info{};
        // The struct states its own size before the call, as the options do.
        info.struct_size = sizeof info;
        orvane_reader_info(reader, &info);
        if (cut.result == ORVANE_OK) {
            EXPECT_EQ(info.frames, 4u);
            EXPECT_EQ(info.content_bytes, content.size());
            // Skipped bytes count as container bytes, so the total matches although far fewer were
            // pushed.
            EXPECT_EQ(info.container_bytes, base.size());
        }
        orvane_reader_free(reader);
    }
    // Passing over more than the rest of the stored form, or outside one, is refused.
    orvane_reader* reader = nullptr;
    ASSERT_EQ(orvane_reader_create(&options, &reader), ORVANE_OK);
    // A new reader is not inside a stored form, so there is nothing to pass over.
    EXPECT_EQ(orvane_reader_skippable(reader), 0u);
    // Exactly the file header and the first frame's header, so that the reader stops in front of
    // the stored form.
    orvane_in_buffer in{base.data(), 12 + 16, 0};
    orvane_out_buffer out{nullptr, 0, 0};
    ASSERT_EQ(orvane_reader_stream(reader, &out, &in, ORVANE_CONTINUE, nullptr), ORVANE_OK);
    const std::uint64_t unread = orvane_reader_skippable(reader);
    // The span includes the 16 header bytes already pushed; the rest is the whole stored form.
    EXPECT_EQ(unread, spans[0].second - 16);
    EXPECT_EQ(orvane_reader_skip(reader, unread + 1), ORVANE_ERROR_INVALID_ARGUMENT);
    orvane_reader_free(reader);
}

// Memory by the library's own count: within the budget whatever the thread
// count or the frame size a file claims, and a budget below one frame refused
// before anything is written or allocated.
TEST(ContainerBudget, PeakStaysWithinTheBudget)
{
    const Bytes zeros(40u << 20, 0);
    const std::uint32_t frame = 1u << 20;
    // Eight threads with a 1 MiB frame each would need 8 MiB for their input alone, so within 6
    // MiB the library has to keep fewer frames in flight.
    const std::uint64_t budget = 6u << 20;
    for (const std::uint32_t threads : {1u, 8u}) {
        // Pushes of 3 MiB offer three whole frames per call, which tempts the writer to take more
        // than the budget lets it hold.
        const StreamOutcome written = writeStream(containerOptions(ORVANE_CODEC_RLE, frame, threads, budget), zeros,
                                                  3u << 20, 1u << 16);
        ASSERT_EQ(written.result, ORVANE_OK) << written.message;
        EXPECT_LE(written.info.memory_peak, budget);
        EXPECT_GE(written.info.memory_peak, frame); // it counted what it held
        const StreamOutcome read = readStream(containerOptions(0, frame, threads, budget), written.output,
                                              written.output.size(), 1u << 16);
        ASSERT_EQ(read.result, ORVANE_OK) << read.message;
        EXPECT_EQ(read.output.size(), zeros.size());
        EXPECT_LE(read.info.memory_peak, budget);
        EXPECT_GE(read.info.memory_peak, frame);
    }
}

TEST(ContainerBudget, BudgetBelowOneFrameIsRefusedClearly)
{
    // Writing: a 64 MiB frame of RLE needs its input and the codec's bound.
    const StreamOutcome written =
        writeStream(containerOptions(ORVANE_CODEC_RLE, ORVANE_FRAME_SIZE_MAX, 8, 128u << 20), bytesOf("hello"), 5, 64);
    // The input is five bytes: the configured frame size decides, not the amount of data.
    EXPECT_EQ(written.result, ORVANE_ERROR_OVER_BUDGET);
    EXPECT_TRUE(written.output.empty());
    EXPECT_EQ(written.message.rfind("a frame of 64 MiB needs 128.3 MiB of memory, more than the budget of 128 MiB", 0),
              0u)
        << written.message;
    // Reading: refused at the file header, before any frame.
    const Bytes wide = compressWhole(containerOptions(ORVANE_CODEC_RLE, ORVANE_FRAME_SIZE_MAX), Bytes(5000, 'a'));
    const StreamOutcome read = readAll(wide, 8, 100u << 20);
    EXPECT_EQ(read.result, ORVANE_ERROR_OVER_BUDGET);
    EXPECT_EQ(read.message, "frame size 67108864: a frame needs 134.5 MiB of memory, more than the budget of 100 MiB");
    EXPECT_EQ(read.info.memory_peak, 0u);
}

// Before a stream has begun a container, its info names no codec at all:
// not in `codec`, and not in `chain` either (a host reads either one).
TEST(ContainerApi, InfoBeforeAnyContainerNamesNoCodec)
{
    orvane_container_options options;
    orvane_container_options_init(&options);
    orvane_writer* writer = nullptr;
    orvane_reader* reader = nullptr;
    ASSERT_EQ(orvane_writer_create(&options, &writer), ORVANE_OK);
    ASSERT_EQ(orvane_reader_create(&options, &reader), ORVANE_OK);
    orvane_container_info infos[2];
    for (orvane_container_info& info : infos)
        info.struct_size = sizeof info;
    EXPECT_EQ(orvane_writer_info(writer, &infos[0]), ORVANE_OK);
    EXPECT_EQ(orvane_reader_info(reader, &infos[1]), ORVANE_OK);
    for (const orvane_container_info& info : infos) {
        EXPECT_EQ(info.codec, -1);
        EXPECT_EQ(info.version, 0);
        EXPECT_EQ(info.codecs, 0u);
        for (int c : info.chain)
            EXPECT_EQ(c, -1);
    }
    orvane_writer_free(writer);
    orvane_reader_free(reader);
}

TEST(ContainerApi, ArgumentsAndCallOrder)
{
    orvane_container_options options;
    orvane_container_options_init(&options);
    orvane_writer* writer = nullptr;
    EXPECT_EQ(orvane_writer_create(&options, nullptr), ORVANE_ERROR_INVALID_ARGUMENT);
    struct Bad {
        void (*change)(orvane_container_options&);
        orvane_result code;
    };
    const Bad bad[] = {
        {[](orvane_container_options& o) { o.codec = 6; }, ORVANE_ERROR_UNKNOWN_CODEC},
        {[](orvane_container_options& o) { o.codec = -1; }, ORVANE_ERROR_UNKNOWN_CODEC},
        {[](orvane_container_options& o) { o.frame_size = 1022; }, ORVANE_ERROR_INVALID_ARGUMENT},
        {[](orvane_container_options& o) { o.frame_size = ORVANE_FRAME_SIZE_MAX + 4; }, ORVANE_ERROR_INVALID_ARGUMENT},
        {[](orvane_container_options& o) { o.memory_budget = ORVANE_MEMORY_BUDGET_MIN - 1; },
         ORVANE_ERROR_INVALID_ARGUMENT},
        {[](orvane_container_options& o) { o.struct_size = 0; }, ORVANE_ERROR_INVALID_ARGUMENT},
        {[](orvane_container_options& o) { o.level = 10; }, ORVANE_ERROR_INVALID_ARGUMENT},
        {[](orvane_container_options& o) { o.level = -1; }, ORVANE_ERROR_INVALID_ARGUMENT},
        {[](orvane_container_options& o) { o.codec = ORVANE_CODEC_RLE, o.level = 1; }, ORVANE_ERROR_INVALID_ARGUMENT},
    };
    for (const Bad& b : bad) {
        orvane_container_options changed = options;
        b.change(changed);
        EXPECT_EQ(orvane_writer_create(&changed, &writer), b.code);
        EXPECT_EQ(writer, nullptr);
    }
    // An older caller's smaller struct: the fields it lacks keep their
    // defaults, but for the chain, which it did not know to ask for.
    orvane_container_options older = options;
    older.struct_size = offsetof(orvane_container_options, frame_size);
    older.codec = ORVANE_CODEC_RLE;
    older.frame_size = 1; // beyond its struct: not read
    const Bytes input = bytesOf("aaaaaaaab");
    Bytes out(100);
    std::size_t size = 0;
    ASSERT_EQ(orvane_container_compress(&older, input.data(), input.size(), out.data(), out.size(), &size), ORVANE_OK);
    EXPECT_EQ(out[4], ORVANE_CONTAINER_VERSION);
    EXPECT_EQ(out[5], ORVANE_CODEC_RLE);
    EXPECT_EQ(loadLE32At(out, 8), ORVANE_FRAME_SIZE_DEFAULT);

    // Input after the end fails, and stays failed until reset.
    ASSERT_EQ(orvane_writer_create(nullptr, &writer), ORVANE_OK);
    orvane_in_buffer in{input.data(), input.size(), 0};
    orvane_out_buffer sink{out.data(), out.size(), 0};
    std::size_t remaining = 1;
    EXPECT_EQ(orvane_writer_stream(writer, &sink, &in, ORVANE_END, &remaining), ORVANE_OK);
    EXPECT_EQ(remaining, 0u);
    in.pos = 0;
    EXPECT_EQ(orvane_writer_stream(writer, &sink, &in, ORVANE_CONTINUE, &remaining), ORVANE_ERROR_INVALID_ARGUMENT);
    EXPECT_STRNE(orvane_writer_message(writer), "");
    in.pos = in.size;
    EXPECT_EQ(orvane_writer_stream(writer, &sink, &in, ORVANE_END, &remaining), ORVANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_writer_stream(writer, nullptr, &in, ORVANE_END, &remaining), ORVANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_writer_reset(writer), ORVANE_OK);
    EXPECT_STREQ(orvane_writer_message(writer), "");
    in.pos = 0;
    sink.pos = 0;
    EXPECT_EQ(orvane_writer_stream(writer, &sink, &in, ORVANE_END, &remaining), ORVANE_OK);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(sink.pos)), compressWhole(options, input));
    orvane_writer_free(writer);
    orvane_writer_free(nullptr);
    orvane_reader_free(nullptr);
    EXPECT_STREQ(orvane_reader_message(nullptr), "");

    // One-shot reading into too small a destination.
    const Bytes container = compressWhole(containerOptions(ORVANE_CODEC_RLE, kSmallFrame), numberedLines(100));
    Bytes back(100);
    EXPECT_EQ(orvane_container_decompress(nullptr, container.data(), container.size(), back.data(), back.size(), &size),
              ORVANE_ERROR_DST_TOO_SMALL);
}

// The C++ layer: the same bytes as the C calls, streams that own their
// handle, and failures as Orvane::Error with the stream's message.
TEST(ContainerCpp, HandlesViewsAndErrors)
{
    const Bytes input = numberedLines(500);
    const Orvane::ContainerOptions options = Orvane::ContainerOptions().withCodec(ORVANE_CODEC_RLE).withFrameSize(
        kSmallFrame).withThreads(2);
    const Bytes whole = Orvane::compressContainer(input, options);
    EXPECT_EQ(whole, compressWhole(containerOptions(ORVANE_CODEC_RLE, kSmallFrame), input));
    EXPECT_EQ(Orvane::decompressContainer(whole), input);

    Orvane::ContainerWriter writer(options);
    Orvane::ContainerWriter moved(std::move(writer));
    // The moved-from writer gives up its handle, so the two destructors free it once.
    EXPECT_EQ(writer.get(), nullptr);
    Bytes streamed;
    // pushAll appends to streamed, so both calls fill the same vector. The flag stays false until
    // the last part, because true ends the container.
    moved.pushAll(Orvane::ConstBytes(input.data(), 1000), false, streamed);
    moved.pushAll(Orvane::ConstBytes(input.data() + 1000, input.size() - 1000), true, streamed);
    EXPECT_EQ(streamed, whole);
    EXPECT_EQ(moved.info().content_bytes, input.size());

    try {
        // Byte 20 is the start of the first frame's check value, so the content itself is intact
        // and the failure is purely a checksum one.
        Orvane::decompressContainer(flipped(whole, 20));
        // Reached only if nothing was thrown; without this line a reader that accepts the damage
        // would pass unnoticed.
        ADD_FAILURE() << "a damaged container was read";
    } catch (const Orvane::Error& error) {
        EXPECT_EQ(error.code(), ORVANE_ERROR_CHECKSUM);
        EXPECT_STREQ(error.what(), "frame 1 (offset 12): checksum mismatch");
    }
    try {
        Orvane::ContainerWriter refused(Orvane::ContainerOptions().withFrameSize(1000));
        ADD_FAILURE() << "a frame size of 1000 was taken";
    } catch (const Orvane::Error& error) {
        EXPECT_EQ(error.code(), ORVANE_ERROR_INVALID_ARGUMENT);
    }
}

} // namespace

// The encoder level is the writer's choice alone: every level's container
// reads back, the default level is the codec's default, and a denser level
// gives a smaller container.
TEST(ContainerApi, EncoderLevels)
{
    const Bytes input = textLike(300000, 6);
    orvane_container_options options = containerOptions(ORVANE_CODEC_LZ77, 65536, 2);
    // The level is left as containerOptions sets it; the loop below expects level 6 to give these
    // very bytes.
    const Bytes byDefault = compressWhole(options, input);
    // fastest keeps the size at level 1. densest is overwritten at every later level, so after the
    // loop it holds the size at level 9.
    std::size_t fastest = 0, densest = 0;
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        options.level = level;
        const Bytes container = compressWhole(options, input);
        EXPECT_EQ(readAll(container).output, input);
        if (level == 6) {
            EXPECT_EQ(container, byDefault);
        }
        (level == 1 ? fastest : densest) = container.size();
    }
    // Both comparisons are strict, so levels that made no difference to the size would fail here.
    EXPECT_LT(densest, byDefault.size());
    EXPECT_GT(fastest, densest);
}

// A chain of codecs: each frame stored by the first, that stored form by the
// next. It makes a version-3 container (one codec stays version 2, byte for
// byte), reads back with any thread count, is named in the stream's info,
// and its header is checked as strictly as the rest.
TEST(ContainerChains, ChainsRoundTripAndAreChecked)
{
    const Bytes input = concat({textLike(150000, 2), runHeavy(60000, 5), smallInt32Samples(9000)});
    struct Chained {
        // In the order in which they are applied when writing; reading has to undo them from the
        // last to the first.
        std::vector<int> codecs;
        int level;
    };
    // The chains run from two to four codecs, and a codec may appear twice, even next to itself.
    const Chained chains[] = {
        {{ORVANE_CODEC_LZ77, ORVANE_CODEC_HUFFMAN_BLOCK}, 0},
        {{ORVANE_CODEC_LZ77, ORVANE_CODEC_SHANNON_FANO}, 9},
        {{ORVANE_CODEC_RLE, ORVANE_CODEC_LZ77, ORVANE_CODEC_HUFFMAN}, 1},
        {{ORVANE_CODEC_RICE, ORVANE_CODEC_RLE, ORVANE_CODEC_HUFFMAN_BLOCK, ORVANE_CODEC_RICE}, 0},
        {{ORVANE_CODEC_HUFFMAN, ORVANE_CODEC_HUFFMAN}, 0},
    };
    for (const Chained& chained : chains) {
        orvane_container_options options = containerOptions(chained.codecs[0], 16384, 3);
        // The first codec goes into options.codec, so the second one belongs in chain[0]; hence
        // the shift by one.
        for (std::size_t i = 1; i < chained.codecs.size(); ++i)
            options.chain[i - 1] = chained.codecs[i];
        options.level = chained.level;
        const Bytes container = compressWhole(options, input);
        SCOPED_TRACE(testing::PrintToString(chained.codecs));
        // Byte 4 of the header is the version.
        EXPECT_EQ(container[4], ORVANE_CONTAINER_VERSION_CHAIN);
        for (std::uint32_t threads : {0u, 4u}) {
            const StreamOutcome read = readAll(container, threads);
            EXPECT_EQ(read.result, ORVANE_OK) << read.message;
            EXPECT_EQ(read.output, input);
            // The info lists the whole chain with the first codec in front, unlike options.chain,
            // and fills the places after the last codec with -1.
            for (std::size_t i = 0; i < ORVANE_CHAIN_MAX; ++i)
                EXPECT_EQ(read.info.chain[i], i < chained.codecs.size() ? chained.codecs[i] : -1);
        }
    }

    // lz then huffman-block beats lz alone on text; one codec is version 2.
    orvane_container_options alone = containerOptions(ORVANE_CODEC_LZ77, 65536);
    // The two option sets differ only in the added codec, so the difference in size comes from
    // that codec alone.
    orvane_container_options chained = alone;
    chained.chain[0] = ORVANE_CODEC_HUFFMAN_BLOCK;
    const Bytes text = textLike(300000, 9);
    const Bytes single = compressWhole(alone, text);
    EXPECT_EQ(single[4], ORVANE_CONTAINER_VERSION);
    EXPECT_LT(compressWhole(chained, text).size(), single.size());

    // The chain's header nibbles: a gap, an unknown codec, the reserved one.
    const Bytes base = compressWhole(chained, text);
    // A later codec is stored as its id plus one in four bits, so that zero can mean none. The
    // second codec sits in the low half of byte 6, the third in its high half.
    EXPECT_EQ(base[6], ORVANE_CODEC_HUFFMAN_BLOCK + 1);
    // 0x30 leaves the second place empty but fills the third. 0x0A is 10, so id 9. 0x10 in byte 7
    // sets bits in the reserved half. 0x01 names codec 0, a valid one but not the one that was
    // used, so the header passes and the first frame fails.
    const struct {
        Bytes bytes;
        orvane_result code;
        const char* message;
    } damaged[] = {
        {patched(base, 6, {0x30}), ORVANE_ERROR_CORRUPT, "codec chain with a gap"},
        {patched(base, 6, {0x0A}), ORVANE_ERROR_UNKNOWN_CODEC, "unknown codec id in the chain 9"},
        {patched(base, 7, {0x10}), ORVANE_ERROR_CORRUPT, "reserved header bits are not zero"},
        {patched(base, 6, {0x01}), ORVANE_ERROR_CORRUPT, "frame 1 (offset 12): stored form is corrupt"},
    };
    for (const auto& d : damaged) {
        const StreamOutcome read = readAll(d.bytes);
        EXPECT_EQ(read.result, d.code);
        EXPECT_NE(read.message.find(d.message), std::string::npos) << read.message;
    }

    // Nothing may follow the -1 that ends a chain.
    orvane_container_options gap = alone;
    // chain[0] still holds the closing -1, so this codec comes after the end.
    gap.chain[1] = ORVANE_CODEC_RLE;
    orvane_writer* writer = nullptr;
    EXPECT_EQ(orvane_writer_create(&gap, &writer), ORVANE_ERROR_INVALID_ARGUMENT);
    gap.chain[0] = 7;
    // Closes the chain again, so that the unknown id in chain[0] is the only thing wrong.
    gap.chain[1] = -1;
    EXPECT_EQ(orvane_writer_create(&gap, &writer), ORVANE_ERROR_UNKNOWN_CODEC);
}

// The defaults every host takes from orvane_container_options_init: lz at
// level 2 with huffman-block over its stored forms, in version 3. A host that
// names another codec, or was built before levels and chains, still writes
// its codec alone in version 2, byte for byte as before.
TEST(ContainerDefaults, TheChainOfTheDefaultsAndWhatStillWritesOneCodec)
{
    orvane_container_options defaults;
    orvane_container_options_init(&defaults);
    EXPECT_EQ(defaults.codec, ORVANE_CODEC_LZ77);
    EXPECT_EQ(defaults.chain[0], ORVANE_CODEC_HUFFMAN_BLOCK);
    EXPECT_EQ(defaults.chain[1], -1);
    EXPECT_EQ(defaults.level, 2);
    EXPECT_EQ(defaults.frame_size, ORVANE_FRAME_SIZE_DEFAULT);

    const Bytes text = textLike(600000, 4);
    const Bytes chained = compressWhole(defaults, text);
    ASSERT_FALSE(chained.empty());
    EXPECT_EQ(chained[4], ORVANE_CONTAINER_VERSION_CHAIN);
    EXPECT_EQ(chained[5], ORVANE_CODEC_LZ77);
    EXPECT_EQ(chained[6], ORVANE_CODEC_HUFFMAN_BLOCK + 1);
    // NULL options are the same defaults.
    Bytes viaNull(orvane_container_bound(text.size(), ORVANE_FRAME_SIZE_DEFAULT));
    std::size_t nullSize = 0;
    ASSERT_EQ(orvane_container_compress(nullptr, text.data(), text.size(), viaNull.data(), viaNull.size(), &nullSize),
              ORVANE_OK);
    viaNull.resize(nullSize);
    EXPECT_EQ(viaNull, chained);

    orvane_container_options lzTwo = defaults;
    lzTwo.chain[0] = -1;
    orvane_container_options explicitChain = lzTwo;
    explicitChain.chain[0] = ORVANE_CODEC_HUFFMAN_BLOCK;
    EXPECT_EQ(compressWhole(explicitChain, text), chained);
    EXPECT_LT(chained.size(), compressWhole(lzTwo, text).size());

    // lz alone at its default search, as the classes write it: version 2,
    // and larger (by a tenth or more on real text; this word salad of a
    // few hundred words at random suits the default search best).
    orvane_container_options alone = lzTwo;
    alone.level = 0;
    const Bytes single = compressWhole(alone, text);
    EXPECT_EQ(single[4], ORVANE_CONTAINER_VERSION);
    EXPECT_EQ(single[6], 0);
    EXPECT_LT(chained.size(), single.size());
    EXPECT_EQ(readAll(chained).output, text);

    // A host built before the chain (or the level) existed passes a shorter
    // struct: it wrote its codec alone, and still does.
    for (std::size_t shorter : {offsetof(orvane_container_options, chain), offsetof(orvane_container_options, level)}) {
        SCOPED_TRACE(shorter);
        orvane_container_options old = defaults;
        old.struct_size = shorter;
        // Within the old struct the level is the host's own, 0; beyond it, not read.
        old.level = shorter > offsetof(orvane_container_options, level) ? 0 : 9;
        EXPECT_EQ(compressWhole(old, text), single);
    }

    // Another codec over the defaults' chain and level is that codec alone,
    // as it was before the defaults had them; a chain or a level the host
    // chose is its own.
    for (int codec : {ORVANE_CODEC_RLE, ORVANE_CODEC_HUFFMAN, ORVANE_CODEC_RICE}) {
        SCOPED_TRACE(codec);
        orvane_container_options other = defaults;
        other.codec = codec;
        const Bytes written = compressWhole(other, text);
        EXPECT_EQ(written, compressWhole(containerOptions(codec, ORVANE_FRAME_SIZE_DEFAULT), text));
        EXPECT_EQ(written[4], ORVANE_CONTAINER_VERSION);
        other.level = 0;
        const Bytes withChain = compressWhole(other, text);
        ASSERT_FALSE(withChain.empty());
        EXPECT_EQ(withChain[4], ORVANE_CONTAINER_VERSION_CHAIN);
        EXPECT_EQ(withChain[6], ORVANE_CODEC_HUFFMAN_BLOCK + 1);
    }
    orvane_container_options rleLevel = containerOptions(ORVANE_CODEC_RLE, ORVANE_FRAME_SIZE_DEFAULT);
    rleLevel.level = 2;
    orvane_writer* refused = nullptr;
    EXPECT_EQ(orvane_writer_create(&rleLevel, &refused), ORVANE_ERROR_INVALID_ARGUMENT);

    // The C++ layer: withCodec is that codec alone at its default level.
    EXPECT_EQ(Orvane::compressContainer(text, Orvane::ContainerOptions().withCodec(ORVANE_CODEC_LZ77)), single);
    EXPECT_EQ(Orvane::compressContainer(text, Orvane::ContainerOptions()), chained);
}
