// Distinct codec objects used from many threads at once, each on its own data.
// Run under ThreadSanitizer this also shows that no codec shares state.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <orvane/compression/CompressionFactory.h>
#include "support/CodecChecks.h"
#include "support/TestData.h"

using namespace Orvane::Data::Compression;
using namespace orvane_test;

// Starts twelve threads that compress and decompress inputs built inside the thread from its own
// seed, so the threads share only the two atomic counters. Each encoder and decoder pair serves
// three rounds over four inputs, which also covers reuse of a codec after larger and smaller data.
// The counters are read after the joins, when no thread can still change them.
TEST(Concurrency, ThreadsWithTheirOwnCodecsOfEveryType)
{
    constexpr int kThreads = 12;
    std::atomic<int> failures{0};
    std::atomic<int> roundTrips{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([t, &failures, &roundTrips] {
            const auto seed = static_cast<std::uint32_t>(t + 1);
            const std::vector<Bytes> inputs = {textLike(20000 + 1000 * static_cast<std::size_t>(t), seed),
                                               runHeavy(30000, seed), smallInt32Samples(4000, seed),
                                               randomBytes(7000, seed)};
            for (std::int32_t type = TypeRLE; type <= TypeRice; ++type) {
                std::unique_ptr<Compression> encoder(CompressionFactory::NewCompression(CompressionType(type)));
                std::unique_ptr<Compression> decoder(CompressionFactory::NewCompression(CompressionType(type)));
                if (!encoder)
                    continue;
                for (int round = 0; round < 3; ++round) {
                    for (const Bytes& input : inputs) {
                        // The order matters: a result is read only after the call that makes it
                        // has succeeded.
                        const bool ok =
                            encoder->Compress(input.data(), static_cast<std::uint32_t>(input.size())) &&
                            decoder->Decompress(encoder->GetResult(), encoder->GetSize()) &&
                            result(*decoder) == input;
                        if (!ok)
                            ++failures;
                        ++roundTrips;
                    }
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The bound is 12 * 3 * 4 = 144, the round trips of a single codec type.
    EXPECT_GE(roundTrips.load(), kThreads * 3 * 4);
}
