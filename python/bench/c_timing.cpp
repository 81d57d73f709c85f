// The C reference of the package's benchmark (bench.py): one orvane.h call
// timed in a loop, as a C host makes it, with the library's code linked in
// the same way as into the extension module.
//
//   orvane_python_c_timing compress|decompress|decompress-sized|decoded-size CODEC FILE ROUNDS CALLS
//
// FILE is the input (compress) or its stored form (decompress). compress and
// decompress write into a buffer made once; decompress-sized is the whole job
// of a host that does not know the content's size: orvane_decoded_size, a
// buffer of that size, orvane_decompress, the buffer freed. Prints the best
// round's nanoseconds per call.
#include <orvane/orvane.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s compress|decompress CODEC FILE ROUNDS CALLS\n", argv[0]);
        return 2;
    }
    const std::string op = argv[1];
    int codec = -1;
    for (int c = 0; c < ORVANE_CODEC_COUNT; ++c)
        if (std::strcmp(orvane_codec_name(static_cast<orvane_codec>(c)), argv[2]) == 0)
            codec = c;
    std::ifstream file(argv[3], std::ios::binary);
    const std::vector<unsigned char> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const long rounds = std::atol(argv[4]);
    const long calls = std::atol(argv[5]);
    const bool sized = op == "decompress-sized";
    const bool sizeOnly = op == "decoded-size";
    if (codec < 0 || !file.is_open() || rounds <= 0 || calls <= 0 ||
        (op != "compress" && op != "decompress" && !sized && !sizeOnly)) {
        std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
        return 2;
    }
    const auto id = static_cast<orvane_codec>(codec);
    std::size_t capacity = 0;
    if (op == "compress") {
        capacity = orvane_compress_bound(id, in.size());
    } else {
        std::uint64_t size = 0;
        if (orvane_decoded_size(id, in.data(), in.size(), ORVANE_NO_LIMIT, &size) != ORVANE_OK) {
            std::fprintf(stderr, "%s: not a stored form of %s\n", argv[0], argv[2]);
            return 1;
        }
        capacity = static_cast<std::size_t>(size);
    }
    std::vector<unsigned char> out(capacity + 1);
    double best = 1e300;
    // Round -1 warms up: the pages of the buffers mapped, malloc's thresholds
    // settled, as in a process that has run a while (the package's is).
    for (long round = -1; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < calls; ++i) {
            std::size_t written = 0;
            orvane_result r;
            if (sizeOnly) {
                std::uint64_t size = 0;
                r = orvane_decoded_size(id, in.data(), in.size(), ORVANE_NO_LIMIT, &size);
            } else if (sized) {
                std::uint64_t size = 0;
                r = orvane_decoded_size(id, in.data(), in.size(), ORVANE_NO_LIMIT, &size);
                void* dst = std::malloc(static_cast<std::size_t>(size) + 1);
                if (r == ORVANE_OK)
                    r = dst == nullptr ? ORVANE_ERROR_OUT_OF_MEMORY
                                       : orvane_decompress(id, in.data(), in.size(), dst,
                                                           static_cast<std::size_t>(size), &written);
                std::free(dst);
            } else if (op == "compress") {
                r = orvane_compress(id, 0, in.data(), in.size(), out.data(), capacity, &written);
            } else {
                r = orvane_decompress(id, in.data(), in.size(), out.data(), capacity, &written);
            }
            if (r != ORVANE_OK) {
                std::fprintf(stderr, "%s: %s\n", argv[0], orvane_error_name(r));
                return 1;
            }
        }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        if (round >= 0)
            best = std::min(best, took.count() / static_cast<double>(calls));
    }
    std::printf("%.1f\n", best);
    return 0;
}
