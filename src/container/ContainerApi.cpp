// The container's C functions of orvane.h: argument checks, options, and the
// boundary no exception crosses.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

#include "Reader.h"
#include "Writer.h"
#include "common/BlockCodec.h"

using Orvane::Data::Container::Chain;
using Orvane::Data::Container::kChainMax;
using Orvane::Data::Container::Reader;
using Orvane::Data::Container::Settings;
using Orvane::Data::Container::Totals;
using Orvane::Data::Container::Writer;

struct orvane_writer {
    explicit orvane_writer(const Settings& settings) : impl(settings) {}
    Writer impl;
};

struct orvane_reader {
    explicit orvane_reader(const Settings& settings) : impl(settings) {}
    Reader impl;
};

namespace {

constexpr std::uint32_t kMostThreads = 1024;

// What the container writes by default, for every host that takes the
// defaults (the tool, the Python package): LZ77's level 2 (the greedy
// parse over hash chains of 4 candidates), its stored form coded again by
// the Huffman block codec. Chosen by measurement on text, source code and
// binaries (docs/api.md): the smallest output that compresses no slower than
// LZ77's default search alone (level 3 is smaller still but slower on
// binaries), and 12 to 25% smaller than it.
constexpr int kDefaultCodec = ORVANE_CODEC_LZ77;
constexpr int kDefaultChain[ORVANE_CHAIN_MAX - 1] = {ORVANE_CODEC_HUFFMAN_BLOCK, -1, -1};
constexpr int kDefaultLevel = 2;

bool isDefaultChain(const int (&chain)[ORVANE_CHAIN_MAX - 1])
{
    return std::equal(std::begin(chain), std::end(chain), std::begin(kDefaultChain));
}

// The caller's options over the defaults: only the fields its struct has.
orvane_result readOptions(const orvane_container_options* given, bool writing, Settings& settings)
{
    orvane_container_options options;
    orvane_container_options_init(&options);
    if (given != nullptr) {
        if (given->struct_size < sizeof(size_t))
            return ORVANE_ERROR_INVALID_ARGUMENT;
        std::memcpy(&options, given, std::min(given->struct_size, sizeof options));
        // A struct that ends before the level or the chain comes from a host
        // built before they existed: it asked for its codec alone, at the
        // codec's default, whatever the defaults are now.
        if (given->struct_size < offsetof(orvane_container_options, level) + sizeof options.level)
            options.level = 0;
        if (given->struct_size < offsetof(orvane_container_options, chain) + sizeof options.chain)
            for (int& next : options.chain)
                next = -1;
    }
    // The defaults' chain and level belong to the default codec: options
    // that name another codec and leave both as the defaults have them ask
    // for that codec alone at its default level, as before the defaults had
    // a chain (no codec but LZ77 takes levels, so they could mean nothing
    // else).
    if (options.codec != kDefaultCodec && options.level == kDefaultLevel && isDefaultChain(options.chain)) {
        options.level = 0;
        for (int& next : options.chain)
            next = -1;
    }
    Chain chain;
    chain.codecs[0] = options.codec;
    for (int i = 1; i < kChainMax && options.chain[i - 1] != -1; ++i) {
        chain.codecs[i] = options.chain[i - 1];
        chain.length = i + 1;
    }
    // The level must suit at least one codec of the chain, and nothing may
    // follow the -1 that ends it.
    bool levelFits = options.level == 0;
    for (int i = 0; writing && i < kChainMax; ++i) {
        if (i >= chain.length) {
            if (i > 0 && options.chain[i - 1] != -1)
                return ORVANE_ERROR_INVALID_ARGUMENT;
            continue;
        }
        const Orvane::Data::Compression::internal::BlockCodec* codec =
            Orvane::Data::Compression::internal::blockCodec(chain.codecs[i]);
        if (codec == nullptr)
            return ORVANE_ERROR_UNKNOWN_CODEC;
        levelFits = levelFits || (options.level >= codec->minLevel && options.level <= codec->maxLevel &&
                                  codec->maxLevel > 0);
    }
    if (writing && !levelFits)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    if ((writing && !Orvane::Data::Container::validFrameSize(options.frame_size)) ||
        options.memory_budget < ORVANE_MEMORY_BUDGET_MIN || options.threads > kMostThreads)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    settings.chain = chain;
    settings.frameSize = options.frame_size;
    settings.threads = options.threads;
    settings.memoryBudget = options.memory_budget;
    settings.headersOnly = options.headers_only != 0;
    settings.level = options.level;
    return ORVANE_OK;
}

bool validBuffers(const orvane_out_buffer* out, const orvane_in_buffer* in)
{
    return out != nullptr && in != nullptr && out->pos <= out->size && in->pos <= in->size &&
           (out->dst != nullptr || out->size == 0) && (in->src != nullptr || in->size == 0);
}

template <typename Stream>
orvane_result fillInfo(const Stream& stream, orvane_container_info* info)
{
    if (info == nullptr || info->struct_size < sizeof(size_t))
        return ORVANE_ERROR_INVALID_ARGUMENT;
    const Totals& totals = stream.totals();
    orvane_container_info full{};
    full.struct_size = std::min(info->struct_size, sizeof full);
    full.codec = totals.codec;
    full.frame_size = totals.frameSize;
    full.version = totals.version;
    full.containers = totals.containers;
    full.frames = totals.frames;
    full.content_bytes = totals.contentBytes;
    full.container_bytes = totals.containerBytes;
    full.memory_held = stream.slots().held();
    full.memory_peak = stream.slots().peak();
    full.codecs = totals.codecs;
    for (int i = 0; i < kChainMax; ++i)
        full.chain[i] = i < totals.chain.length ? totals.chain.codecs[i] : -1;
    std::memcpy(info, &full, full.struct_size);
    return ORVANE_OK;
}

template <typename Stream>
orvane_result runStream(Stream& stream, orvane_out_buffer* out, orvane_in_buffer* in, orvane_directive directive,
                        std::size_t* remaining)
{
    std::size_t left = 0;
    orvane_result result = ORVANE_ERROR_INVALID_ARGUMENT;
    if (!validBuffers(out, in) || (directive != ORVANE_CONTINUE && directive != ORVANE_END))
        result = stream.fail(ORVANE_ERROR_INVALID_ARGUMENT, "invalid buffers or directive");
    else
        result = stream.stream(*out, *in, directive == ORVANE_END, left);
    if (remaining != nullptr)
        *remaining = left;
    return result;
}

// Both streams report "nonzero until complete" with ORVANE_END: a complete
// stream has nothing staged, so a call that returns with output left over
// says so through `left`.
template <typename Stream>
orvane_result oneShot(Stream& stream, const void* src, std::size_t srcSize, void* dst, std::size_t dstCapacity,
                      std::size_t* dstSize)
{
    orvane_in_buffer in{src, srcSize, 0};
    orvane_out_buffer out{dst, dstCapacity, 0};
    std::size_t left = 0;
    orvane_result result = runStream(stream, &out, &in, ORVANE_END, &left);
    if (result == ORVANE_OK && left > 0)
        result = ORVANE_ERROR_DST_TOO_SMALL;
    if (result == ORVANE_OK)
        *dstSize = out.pos;
    return result;
}

// Makes a writer or a reader (Handle) from the caller's options.
template <typename Handle>
orvane_result createHandle(const orvane_container_options* options, bool writing, Handle** made)
{
    if (made == nullptr)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    *made = nullptr;
    Settings settings;
    if (const orvane_result result = readOptions(options, writing, settings); result != ORVANE_OK)
        return result;
    try {
        *made = new Handle(settings);
        return ORVANE_OK;
    } catch (const std::bad_alloc&) {
        return ORVANE_ERROR_OUT_OF_MEMORY;
    }
}

// One streaming call on a writer or a reader (Handle), null handles refused.
template <typename Handle>
orvane_result streamHandle(Handle* handle, orvane_out_buffer* out, orvane_in_buffer* in, orvane_directive directive,
                           size_t* remaining)
{
    if (handle == nullptr) {
        if (remaining != nullptr)
            *remaining = 0;
        return ORVANE_ERROR_INVALID_ARGUMENT;
    }
    return runStream(handle->impl, out, in, directive, remaining);
}

} // namespace

extern "C" {

void orvane_container_options_init(orvane_container_options* options)
{
    if (options == nullptr)
        return;
    std::memset(options, 0, sizeof *options);
    options->struct_size = sizeof *options;
    options->codec = kDefaultCodec;
    std::copy(std::begin(kDefaultChain), std::end(kDefaultChain), std::begin(options->chain));
    options->level = kDefaultLevel;
    options->frame_size = ORVANE_FRAME_SIZE_DEFAULT;
    options->threads = 0;
    options->memory_budget = ORVANE_MEMORY_BUDGET_DEFAULT;
    options->headers_only = 0;
}

size_t orvane_container_bound(size_t srcSize, uint32_t frameSize)
{
    using namespace Orvane::Data::Container;
    if (!validFrameSize(frameSize))
        return 0;
    const std::uint64_t full = srcSize / frameSize;
    const std::uint64_t last = srcSize % frameSize;
    const std::uint64_t perFrame = kFrameHeaderSize + codecStoredBound(frameSize);
    if (full > (std::numeric_limits<std::uint64_t>::max() - 4096) / perFrame / 2)
        return 0;
    std::uint64_t bound = kFileHeaderSize + kLargestEndMark + full * perFrame;
    if (last > 0)
        bound += kFrameHeaderSize + codecStoredBound(last);
    if (bound > std::numeric_limits<std::size_t>::max())
        return 0;
    return static_cast<std::size_t>(bound);
}

orvane_result orvane_writer_create(const orvane_container_options* options, orvane_writer** writer)
{
    return createHandle(options, true, writer);
}

void orvane_writer_free(orvane_writer* writer) { delete writer; }

orvane_result orvane_writer_stream(orvane_writer* writer, orvane_out_buffer* out, orvane_in_buffer* in,
                                   orvane_directive directive, size_t* remaining)
{
    return streamHandle(writer, out, in, directive, remaining);
}

orvane_result orvane_writer_reset(orvane_writer* writer)
{
    if (writer == nullptr)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    writer->impl.reset();
    return ORVANE_OK;
}

orvane_result orvane_writer_info(const orvane_writer* writer, orvane_container_info* info)
{
    return writer == nullptr ? ORVANE_ERROR_INVALID_ARGUMENT : fillInfo(writer->impl, info);
}

const char* orvane_writer_message(const orvane_writer* writer)
{
    return writer == nullptr ? "" : writer->impl.failure().message().c_str();
}

orvane_result orvane_reader_create(const orvane_container_options* options, orvane_reader** reader)
{
    return createHandle(options, false, reader);
}

void orvane_reader_free(orvane_reader* reader) { delete reader; }

orvane_result orvane_reader_stream(orvane_reader* reader, orvane_out_buffer* out, orvane_in_buffer* in,
                                   orvane_directive directive, size_t* remaining)
{
    return streamHandle(reader, out, in, directive, remaining);
}

uint64_t orvane_reader_skippable(const orvane_reader* reader)
{
    return reader == nullptr ? 0 : reader->impl.skippable();
}

orvane_result orvane_reader_skip(orvane_reader* reader, uint64_t count)
{
    return reader == nullptr ? ORVANE_ERROR_INVALID_ARGUMENT : reader->impl.skip(count);
}

orvane_result orvane_reader_reset(orvane_reader* reader)
{
    if (reader == nullptr)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    reader->impl.reset();
    return ORVANE_OK;
}

orvane_result orvane_reader_info(const orvane_reader* reader, orvane_container_info* info)
{
    return reader == nullptr ? ORVANE_ERROR_INVALID_ARGUMENT : fillInfo(reader->impl, info);
}

const char* orvane_reader_message(const orvane_reader* reader)
{
    return reader == nullptr ? "" : reader->impl.failure().message().c_str();
}

orvane_result orvane_container_compress(const orvane_container_options* options, const void* src, size_t srcSize,
                                        void* dst, size_t dstCapacity, size_t* dstSize)
{
    if (dstSize == nullptr)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    Settings settings;
    if (const orvane_result result = readOptions(options, true, settings); result != ORVANE_OK)
        return result;
    try {
        std::unique_ptr<Writer> writer = std::make_unique<Writer>(settings);
        return oneShot(*writer, src, srcSize, dst, dstCapacity, dstSize);
    } catch (const std::bad_alloc&) {
        return ORVANE_ERROR_OUT_OF_MEMORY;
    }
}

orvane_result orvane_container_decompress(const orvane_container_options* options, const void* src, size_t srcSize,
                                          void* dst, size_t dstCapacity, size_t* dstSize)
{
    if (dstSize == nullptr)
        return ORVANE_ERROR_INVALID_ARGUMENT;
    Settings settings;
    if (const orvane_result result = readOptions(options, false, settings); result != ORVANE_OK)
        return result;
    try {
        std::unique_ptr<Reader> reader = std::make_unique<Reader>(settings);
        return oneShot(*reader, src, srcSize, dst, dstCapacity, dstSize);
    } catch (const std::bad_alloc&) {
        return ORVANE_ERROR_OUT_OF_MEMORY;
    }
}

} // extern "C"
