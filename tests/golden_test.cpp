// Golden vectors: committed inputs and the exact stored bytes every codec gives
// for them, through both ways of writing and reading a stored form. A change
// of any stored format fails here loudly.
//
// One table, one row per codec; every row runs every check on every committed
// input:
// - the class writes exactly the committed bytes, and its decoder reads them
//   back to the input;
// - orvane_compress at the default level, into a destination of
//   orvane_compress_bound bytes, writes the same bytes and nothing past its
//   capacity;
// - the strict orvane_decompress reads them, placed against an unmapped page,
//   back to the input into a destination of exactly the input's size, and
//   writes nothing past it.
//
// After a deliberate, documented format change (never otherwise), rewrite the
// expected files with:  ORVANE_UPDATE_GOLDEN=1 build/default/tests/orvane_tests --gtest_filter='Golden*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include <orvane/compression/CompressionFactory.h>
#include <orvane/orvane.h>
#include "support/CodecChecks.h"
#include "support/GuardedBuffer.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

struct GoldenCodec {
    CompressionType type;
    orvane_codec codec;
    // Whether the class stores the empty input; the others (RLE, the Huffman
    // block) refuse it, and their golden file of it is empty.
    bool storesEmptyInput;
};

constexpr GoldenCodec kGoldenCodecs[] = {
    {TypeRLE, ORVANE_CODEC_RLE, false},
    {TypeHuffman, ORVANE_CODEC_HUFFMAN, true},
    {TypeHuffmanCompression, ORVANE_CODEC_HUFFMAN_BLOCK, false},
    {TypeShannonFano, ORVANE_CODEC_SHANNON_FANO, true},
    {TypeLZ, ORVANE_CODEC_LZ77, true},
    {TypeRice, ORVANE_CODEC_RICE, true},
};

std::filesystem::path goldenDir() { return std::filesystem::path(ORVANE_TEST_DATA_DIR) / "golden"; }

std::vector<std::filesystem::path> goldenInputs()
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(goldenDir()))
        if (entry.path().extension() == ".in")
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

constexpr std::uint8_t kCanary = 0xC5;
constexpr std::size_t kSlack = 32;

// orvane_compress at the default level into orvane_compress_bound bytes with a
// canary after them; a byte written past the capacity fails the test.
Bytes storedForm(orvane_codec codec, const Bytes& in)
{
    const std::size_t capacity = orvane_compress_bound(codec, in.size());
    Bytes dst(capacity + kSlack, kCanary);
    std::size_t written = 0;
    const orvane_result r = orvane_compress(codec, 0, in.data(), in.size(), dst.data(), capacity, &written);
    EXPECT_EQ(r, ORVANE_OK);
    EXPECT_EQ(Bytes(dst.begin() + static_cast<std::ptrdiff_t>(capacity), dst.end()), Bytes(kSlack, kCanary))
        << "written past capacity " << capacity;
    if (r != ORVANE_OK)
        return {};
    EXPECT_LE(written, capacity);
    dst.resize(written);
    return dst;
}

// The strict decoder on a form placed against an unmapped page, into exactly
// `capacity` bytes with a canary after them: the result code and the decoded
// bytes.
std::pair<orvane_result, Bytes> strictDecode(orvane_codec codec, const Bytes& stored, std::size_t capacity)
{
    const GuardedBuffer guarded(stored);
    Bytes dst(capacity + kSlack, kCanary);
    std::size_t written = 0;
    const orvane_result r = orvane_decompress(codec, guarded.data(), guarded.size(), dst.data(), capacity, &written);
    EXPECT_EQ(Bytes(dst.begin() + static_cast<std::ptrdiff_t>(capacity), dst.end()), Bytes(kSlack, kCanary))
        << "written past capacity " << capacity;
    if (r != ORVANE_OK)
        return {r, {}};
    dst.resize(written);
    return {r, dst};
}

// The class's bytes for the input; an input the class refuses (RLE and the
// Huffman block, the empty input) is stored as an empty file.
Bytes classBytes(CompressionType type, const Bytes& input)
{
    std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(type));
    EXPECT_TRUE(codec) << "type " << type;
    if (!codec || !codec->Compress(input.data(), static_cast<std::uint32_t>(input.size())))
        return {};
    return result(*codec);
}

void checkClassDecodes(CompressionType type, const Bytes& committed, const Bytes& input)
{
    std::unique_ptr<Compression> decoder(CompressionFactory::NewCompression(type));
    ASSERT_TRUE(decoder) << "type " << type;
    const bool decoded = decoder->Decompress(committed.data(), static_cast<std::uint32_t>(committed.size()));
    // An empty input's block decodes to size 0; whether that call reports
    // true differs by codec.
    EXPECT_TRUE(decoded || input.empty());
    if (decoded || input.empty()) {
        EXPECT_EQ(decoder->GetSize(), input.size());
    }
    if (decoded && !input.empty()) {
        EXPECT_EQ(result(*decoder), input);
    }
}

void checkGolden(const GoldenCodec& row, const std::filesystem::path& inputPath, bool update)
{
    const Bytes input = readFile(inputPath.string());
    const auto expectedPath = goldenDir() / (inputPath.stem().string() + "." + orvane_codec_name(row.codec));
    SCOPED_TRACE(expectedPath.filename().string());
    const Bytes stored = classBytes(row.type, input);
    if (update) {
        std::ofstream(expectedPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(expectedPath)) << "no golden file";
    const Bytes committed = readFile(expectedPath.string());
    EXPECT_EQ(stored, committed);
    if (input.empty() && !row.storesEmptyInput) {
        EXPECT_TRUE(committed.empty());
        return;
    }
    ASSERT_FALSE(committed.empty());

    // The class reads the committed bytes back.
    checkClassDecodes(row.type, committed, input);

    // The stored-form functions write and strictly read the same bytes.
    EXPECT_EQ(storedForm(row.codec, input), committed);
    const auto [r, decoded] = strictDecode(row.codec, committed, input.size());
    ASSERT_EQ(r, ORVANE_OK);
    EXPECT_TRUE(decoded == input);
}

} // namespace

TEST(Golden, EveryCodecGivesTheCommittedBytes)
{
    static_assert(std::size(kGoldenCodecs) == ORVANE_CODEC_COUNT, "a codec without a golden row");
    const bool update = std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr;
    const auto inputs = goldenInputs();
    ASSERT_GE(inputs.size(), 6u);
    for (const GoldenCodec& row : kGoldenCodecs) {
        SCOPED_TRACE(orvane_codec_name(row.codec));
        for (const auto& path : inputs)
            checkGolden(row, path, update);
    }
}
