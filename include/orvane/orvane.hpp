// orvane.hpp: a thin C++17 layer over orvane.h, header-only. RAII handles own
// the stream objects, byte views stand for (pointer, size) pairs, and a failed
// call throws Orvane::Error, which carries the result code and the stream's
// message; the C functions underneath never throw.
#ifndef ORVANE_ORVANE_HPP
#define ORVANE_ORVANE_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvane.h"

namespace Orvane {

class Error : public std::runtime_error {
public:
    Error(orvane_result code, const std::string& what) : std::runtime_error(what), result(code) {}
    orvane_result code() const noexcept { return result; }

private:
    orvane_result result;
};

// Throws Error for any result but ORVANE_OK; `detail` (when not empty) is the
// stream's own message, otherwise the code's name is the message.
inline void check(orvane_result code, const char* detail = "")
{
    if (code != ORVANE_OK)
        throw Error(code, detail != nullptr && detail[0] != '\0' ? detail : orvane_error_name(code));
}

// A read-only view of bytes: from a pointer and a size, or from any
// contiguous container of bytes (std::vector, std::string, std::array...).
class ConstBytes {
public:
    constexpr ConstBytes() noexcept = default;
    ConstBytes(const void* bytes, std::size_t length) noexcept
        : first(static_cast<const std::uint8_t*>(bytes)), count(length)
    {
    }
    template <typename Container,
              typename = std::enable_if_t<sizeof(*std::declval<const Container&>().data()) == 1>>
    ConstBytes(const Container& bytes) noexcept : ConstBytes(bytes.data(), bytes.size())
    {
    }
    const std::uint8_t* data() const noexcept { return first; }
    std::size_t size() const noexcept { return count; }

private:
    const std::uint8_t* first = nullptr;
    std::size_t count = 0;
};

// A writable view of bytes: a pointer and a capacity, or any contiguous
// container of bytes whose size is the capacity.
class MutableBytes {
public:
    constexpr MutableBytes() noexcept = default;
    MutableBytes(void* bytes, std::size_t capacity) noexcept : first(static_cast<std::uint8_t*>(bytes)), count(capacity)
    {
    }
    template <typename Container, typename = std::enable_if_t<sizeof(*std::declval<Container&>().data()) == 1 &&
                                                              !std::is_const_v<std::remove_reference_t<
                                                                  decltype(*std::declval<Container&>().data())>>>>
    MutableBytes(Container& bytes) noexcept : MutableBytes(bytes.data(), bytes.size())
    {
    }
    std::uint8_t* data() const noexcept { return first; }
    std::size_t size() const noexcept { return count; }

private:
    std::uint8_t* first = nullptr;
    std::size_t count = 0;
};

// ------------------------------------------------------ one stored form

// The most bytes the stored form of `size` input bytes takes; throws for an
// unknown codec or an input longer than a stored form holds.
inline std::size_t compressBound(orvane_codec codec, std::size_t size)
{
    const std::size_t bound = orvane_compress_bound(codec, size);
    if (bound == 0)
        throw Error(orvane_codec_name(codec) == nullptr ? ORVANE_ERROR_UNKNOWN_CODEC : ORVANE_ERROR_OVER_LIMIT,
                    "no stored form of that many bytes");
    return bound;
}

// The stored form of `input` written into `destination`; returns its length.
inline std::size_t compress(orvane_codec codec, ConstBytes input, MutableBytes destination, int level = 0)
{
    std::size_t size = 0;
    check(orvane_compress(codec, level, input.data(), input.size(), destination.data(), destination.size(), &size));
    return size;
}

// The stored form of `input`, whole.
inline std::vector<std::uint8_t> compress(orvane_codec codec, ConstBytes input, int level = 0)
{
    std::vector<std::uint8_t> out(compressBound(codec, input.size()));
    out.resize(compress(codec, input, MutableBytes(out), level));
    return out;
}

// How many bytes `stored` decodes to; throws for a form that cannot be one of
// the codec's or one that decodes to more than `limit`.
inline std::uint64_t decodedSize(orvane_codec codec, ConstBytes stored, std::uint64_t limit = ORVANE_NO_LIMIT)
{
    std::uint64_t size = 0;
    check(orvane_decoded_size(codec, stored.data(), stored.size(), limit, &size));
    return size;
}

// `stored` decoded into `destination`; returns the decoded length.
inline std::size_t decompress(orvane_codec codec, ConstBytes stored, MutableBytes destination)
{
    std::size_t size = 0;
    check(orvane_decompress(codec, stored.data(), stored.size(), destination.data(), destination.size(), &size));
    return size;
}

// `stored` decoded whole. `limit` caps the decoded size accepted: a form that
// claims more throws ORVANE_ERROR_OVER_LIMIT before anything is allocated.
// Take a limit that suits the data: a few stored bytes can claim 4 GiB.
inline std::vector<std::uint8_t> decompress(orvane_codec codec, ConstBytes stored, std::uint64_t limit)
{
    const std::uint64_t size = decodedSize(codec, stored, limit);
    if (size > SIZE_MAX)
        throw Error(ORVANE_ERROR_OVER_LIMIT, "the decoded size does not fit memory");
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    out.resize(decompress(codec, stored, MutableBytes(out)));
    return out;
}

// The codecs whose stored form `blob` is (orvane_identify).
inline std::vector<orvane_candidate> identify(ConstBytes blob, std::uint64_t limit)
{
    orvane_candidate found[ORVANE_CODEC_COUNT];
    std::size_t count = 0;
    check(orvane_identify(blob.data(), blob.size(), limit, found, &count));
    return std::vector<orvane_candidate>(found, found + count);
}

// The one codec whose stored form `blob` is (orvane_identify_codec); throws
// ORVANE_ERROR_AMBIGUOUS when several codecs read it as different contents
// (identify() lists them), ORVANE_ERROR_CORRUPT when none does.
inline orvane_codec identifyCodec(ConstBytes blob, std::uint64_t limit)
{
    orvane_codec codec = ORVANE_CODEC_RLE;
    check(orvane_identify_codec(blob.data(), blob.size(), limit, &codec));
    return codec;
}

// Options with the defaults filled in, and setters that chain.
struct ContainerOptions : orvane_container_options {
    ContainerOptions() noexcept { orvane_container_options_init(this); }
    // One codec alone at its default level: the defaults' chain and level
    // are dropped, so that the container holds this codec's stored forms as
    // it did before the defaults had a chain.
    ContainerOptions& withCodec(orvane_codec value) noexcept
    {
        codec = value;
        level = 0;
        for (int& next : chain)
            next = -1;
        return *this;
    }
    ContainerOptions& withFrameSize(std::uint32_t value) noexcept { frame_size = value; return *this; }
    ContainerOptions& withThreads(std::uint32_t value) noexcept { threads = value; return *this; }
    ContainerOptions& withMemoryBudget(std::uint64_t value) noexcept { memory_budget = value; return *this; }
    ContainerOptions& headersOnly(bool value = true) noexcept { headers_only = value ? 1 : 0; return *this; }
};

namespace detail {

// The one shape of both stream objects: a unique owner of the C handle.
template <typename Handle, orvane_result (*Create)(const orvane_container_options*, Handle**),
          void (*Free)(Handle*),
          orvane_result (*Stream)(Handle*, orvane_out_buffer*, orvane_in_buffer*, orvane_directive, std::size_t*),
          orvane_result (*Reset)(Handle*), orvane_result (*Info)(const Handle*, orvane_container_info*),
          const char* (*Message)(const Handle*)>
class StreamHandle {
public:
    explicit StreamHandle(const ContainerOptions& options = ContainerOptions()) { check(Create(&options, &handle)); }
    ~StreamHandle() { Free(handle); }
    StreamHandle(StreamHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    StreamHandle& operator=(StreamHandle&& other) noexcept
    {
        if (this != &other) {
            Free(handle);
            handle = std::exchange(other.handle, nullptr);
        }
        return *this;
    }
    StreamHandle(const StreamHandle&) = delete;
    StreamHandle& operator=(const StreamHandle&) = delete;

    // One call of the C stream function; returns its `remaining`.
    std::size_t stream(orvane_out_buffer& out, orvane_in_buffer& in, orvane_directive directive)
    {
        std::size_t remaining = 0;
        const orvane_result result = Stream(handle, &out, &in, directive, &remaining);
        check(result, Message(handle));
        return remaining;
    }

    // All of `input` (the last of the stream when `end`), its output appended to `output`.
    void pushAll(ConstBytes input, bool end, std::vector<std::uint8_t>& output)
    {
        orvane_in_buffer in{input.data(), input.size(), 0};
        const orvane_directive directive = end ? ORVANE_END : ORVANE_CONTINUE;
        for (;;) {
            const std::size_t before = output.size();
            output.resize(before + (std::size_t{1} << 16));
            orvane_out_buffer out{output.data() + before, output.size() - before, 0};
            std::size_t remaining = 0;
            try {
                remaining = stream(out, in, directive);
            } catch (...) {
                output.resize(before + out.pos);
                throw;
            }
            output.resize(before + out.pos);
            if (remaining == 0 && (end || (in.pos == in.size && out.pos < out.size)))
                return;
        }
    }

    void reset() { check(Reset(handle)); }

    orvane_container_info info() const
    {
        orvane_container_info result{};
        result.struct_size = sizeof result;
        check(Info(handle, &result));
        return result;
    }

    const char* message() const noexcept { return Message(handle); }
    Handle* get() const noexcept { return handle; }

private:
    Handle* handle = nullptr;
};

} // namespace detail

using ContainerWriter =
    detail::StreamHandle<orvane_writer, orvane_writer_create, orvane_writer_free, orvane_writer_stream,
                         orvane_writer_reset, orvane_writer_info, orvane_writer_message>;
using ContainerReader =
    detail::StreamHandle<orvane_reader, orvane_reader_create, orvane_reader_free, orvane_reader_stream,
                         orvane_reader_reset, orvane_reader_info, orvane_reader_message>;

// The container of `content`, whole.
inline std::vector<std::uint8_t> compressContainer(ConstBytes content,
                                                   const ContainerOptions& options = ContainerOptions())
{
    std::vector<std::uint8_t> out(orvane_container_bound(content.size(), options.frame_size));
    std::size_t size = 0;
    check(orvane_container_compress(&options, content.data(), content.size(), out.data(), out.size(), &size));
    out.resize(size);
    return out;
}

// The content of every container in `container`, checked.
inline std::vector<std::uint8_t> decompressContainer(ConstBytes container,
                                                     const ContainerOptions& options = ContainerOptions())
{
    ContainerReader reader(options);
    std::vector<std::uint8_t> out;
    reader.pushAll(container, true, out);
    return out;
}

} // namespace Orvane

#endif
