// The library's container reader on arbitrary input: it must report every
// damage as a result code, never crash, read out of bounds or hold more than
// its memory budget. The input is read as it is and, when it starts like a
// container, once more with its version byte turned to each other version, so
// that every version's checks see every shape of input; it is read whole and
// in two pushes, and its headers alone. A second pass writes the input as an
// RLE container (tiny frames, so that many frames occur) and as a chain of
// two codecs, checks that writing is deterministic and reads back to the same
// bytes, and that moving one of its frames is found.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include <orvane/orvane.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMagic[4] = {0x89, 'O', 'R', 'V'};
constexpr std::uint64_t kBudget = 256u << 20; // a few of the largest frames, as a small machine's default

orvane_container_options options(int codec, std::uint32_t threads, bool headersOnly)
{
    orvane_container_options chosen;
    orvane_container_options_init(&chosen);
    chosen.codec = codec;
    chosen.chain[0] = -1; // one codec at its default level; the chains are chosen apart
    chosen.level = 0;
    chosen.frame_size = ORVANE_FRAME_SIZE_MIN;
    chosen.threads = threads;
    chosen.memory_budget = kBudget;
    chosen.headers_only = headersOnly ? 1 : 0;
    return chosen;
}

struct Read {
    orvane_result result = ORVANE_OK;
    Bytes content;
    orvane_container_info info{};
};

// Reads `bytes` in pushes of `piece` bytes; what a read that succeeds
// delivers is what it counts, and the budget holds either way.
Read readPieces(const Bytes& bytes, std::size_t piece, std::uint32_t threads, bool headersOnly)
{
    Read read;
    orvane_container_options chosen = options(ORVANE_CODEC_RLE, threads, headersOnly);
    orvane_reader* reader = nullptr;
    orvane_fuzz::require(orvane_reader_create(&chosen, &reader) == ORVANE_OK);
    std::uint8_t out[4096];
    std::size_t at = 0;
    for (bool done = false; !done && read.result == ORVANE_OK;) {
        const std::size_t length = std::min(piece, bytes.size() - at);
        const bool last = at + length == bytes.size();
        orvane_in_buffer in{bytes.data() + at, length, 0};
        for (;;) {
            orvane_out_buffer target{out, sizeof out, 0};
            std::size_t remaining = 0;
            read.result = orvane_reader_stream(reader, &target, &in, last ? ORVANE_END : ORVANE_CONTINUE, &remaining);
            read.content.insert(read.content.end(), out, out + target.pos);
            if (read.result != ORVANE_OK || (last ? remaining == 0 : in.pos == in.size && target.pos < target.size))
                break;
        }
        at += in.pos;
        done = last;
    }
    read.info.struct_size = sizeof read.info;
    orvane_fuzz::require(orvane_reader_info(reader, &read.info) == ORVANE_OK);
    orvane_fuzz::require(read.info.memory_peak <= kBudget);
    if (read.result == ORVANE_OK)
        orvane_fuzz::require(headersOnly ? read.content.empty() : read.info.content_bytes == read.content.size());
    else
        orvane_fuzz::require(orvane_reader_message(reader)[0] != '\0');
    orvane_reader_free(reader);
    return read;
}

void readAny(const Bytes& bytes)
{
    const Read whole = readPieces(bytes, bytes.size() + 1, 2, false);
    const Read split = readPieces(bytes, bytes.size() / 2 + 1, 0, false);
    // The same verdict and content however the input arrives and whatever the thread count.
    orvane_fuzz::require(whole.result == split.result && whole.content == split.content);
    const Read listed = readPieces(bytes, bytes.size() + 1, 0, true);
    // What reads whole has a sound structure.
    orvane_fuzz::require(whole.result != ORVANE_OK || listed.result == ORVANE_OK);
}

Bytes writeContainer(const std::uint8_t* data, std::size_t size, std::uint32_t threads, int then = -1)
{
    orvane_container_options chosen = options(ORVANE_CODEC_RLE, threads, false);
    chosen.chain[0] = then;
    Bytes out(orvane_container_bound(size, chosen.frame_size));
    std::size_t written = 0;
    orvane_fuzz::require(orvane_container_compress(&chosen, data, size, out.data(), out.size(), &written) ==
                         ORVANE_OK);
    out.resize(written);
    return out;
}

std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes input = orvane_fuzz::exactCopy(data, size);
    readAny(input);
    if (size > 4 && std::memcmp(data, kMagic, 4) == 0 && data[4] >= 1 && data[4] <= ORVANE_CONTAINER_VERSION_CHAIN) {
        for (std::uint8_t version = 1; version <= ORVANE_CONTAINER_VERSION_CHAIN; ++version) {
            if (version == data[4])
                continue;
            Bytes other = input;
            other[4] = version;
            readAny(other);
        }
    }
    const Bytes chained = writeContainer(data, size, 2, ORVANE_CODEC_HUFFMAN_BLOCK);
    const Read chainedBack = readPieces(chained, chained.size() / 3 + 1, 3, false);
    orvane_fuzz::require(chainedBack.result == ORVANE_OK && chainedBack.content == input);

    const Bytes container = writeContainer(data, size, 0);
    orvane_fuzz::require(writeContainer(data, size, 3) == container);
    const Read back = readPieces(container, container.size() + 1, 2, false);
    orvane_fuzz::require(back.result == ORVANE_OK && back.content == input);

    // With two frames or more, the first frame moved to the end: no longer
    // the same container, and a version-2 reader must say so.
    if (size > ORVANE_FRAME_SIZE_MIN) {
        const std::size_t first = 12;
        const std::size_t firstLength = 16 + (le32(container, first + 4) & 0x7fffffffu);
        const std::size_t end = container.size() - 24;
        Bytes moved(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(first));
        moved.insert(moved.end(), container.begin() + static_cast<std::ptrdiff_t>(first + firstLength),
                     container.begin() + static_cast<std::ptrdiff_t>(end));
        moved.insert(moved.end(), container.begin() + static_cast<std::ptrdiff_t>(first),
                     container.begin() + static_cast<std::ptrdiff_t>(first + firstLength));
        moved.insert(moved.end(), container.begin() + static_cast<std::ptrdiff_t>(end), container.end());
        orvane_fuzz::require(readPieces(moved, moved.size() + 1, 0, false).result != ORVANE_OK);
    }
    return 0;
}
