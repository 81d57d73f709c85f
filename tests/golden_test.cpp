// Golden vectors: committed inputs and the exact stored bytes every codec gives
// for them. A change of any stored format fails here loudly.
//
// After a deliberate, documented format change (never otherwise), rewrite the
// expected files with:  ORVANE_UPDATE_GOLDEN=1 build/default/tests/orvane_tests --gtest_filter='Golden*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <orvane/compression/CompressionFactory.h>
#include <orvane/orvane.h>
#include "support/CodecChecks.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

namespace {

std::filesystem::path goldenDir() { return std::filesystem::path(ORVANE_TEST_DATA_DIR) / "golden"; }

} // namespace

TEST(Golden, EveryCodecGivesTheCommittedBytes)
{
    const bool update = std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(goldenDir()))
        if (entry.path().extension() == ".in")
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GE(inputs.size(), 6u);

    for (std::int32_t type = TypeRLE; type <= TypeRice; ++type) {
        std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(CompressionType(type)));
        ASSERT_TRUE(codec) << "type " << type;
        for (const auto& path : inputs) {
            const Bytes input = readFile(path.string());
            const char* suffix = orvane_codec_name(static_cast<orvane_codec>(type));
            const auto expectedPath = goldenDir() / (path.stem().string() + "." + suffix);
            SCOPED_TRACE(expectedPath.filename().string());
            // An input a codec refuses (RLE and the empty input) is stored as an empty file.
            Bytes stored;
            if (codec->Compress(input.data(), static_cast<std::uint32_t>(input.size())))
                stored = result(*codec);
            if (update) {
                std::ofstream(expectedPath, std::ios::binary)
                    .write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
                continue;
            }
            ASSERT_TRUE(std::filesystem::exists(expectedPath)) << "no golden file";
            EXPECT_EQ(stored, readFile(expectedPath.string()));

            // And the committed bytes decode back to the input.
            const Bytes committed = readFile(expectedPath.string());
            if (!committed.empty()) {
                std::unique_ptr<Compression> decoder(CompressionFactory::NewCompression(CompressionType(type)));
                const bool decoded = decoder->Decompress(committed.data(), static_cast<std::uint32_t>(committed.size()));
                // An empty input's block decodes to size 0; whether that call
                // reports true differs by codec.
                EXPECT_TRUE(decoded || input.empty());
                if (decoded || input.empty()) {
                    EXPECT_EQ(decoder->GetSize(), input.size());
                }
                if (decoded && !input.empty()) {
                    EXPECT_EQ(result(*decoder), input);
                }
            }
        }
    }
}
