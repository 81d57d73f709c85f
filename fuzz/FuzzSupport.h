// Helpers shared by the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <orvane/compression/Compression.h>
#include <orvane/orvane.h>

namespace orvane_fuzz {

// Aborts (a fuzz finding) when the condition does not hold.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A copy of the fuzz input in a buffer of exactly its size, so that reading one
// byte past it is caught by AddressSanitizer.
inline std::vector<std::uint8_t> exactCopy(const std::uint8_t* data, std::size_t size)
{
    return std::vector<std::uint8_t>(data, data + size);
}

// Compresses, checks that a second compression on a fresh object gives the
// same bytes, decompresses on a third object and checks the round trip.
template <typename Codec>
void checkRoundTrip(const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<std::uint32_t>(size);
    Codec encoder, again, decoder;
    if (!encoder.Compress(data, length))
        return; // codecs that refuse some inputs (an empty one) are tested for that elsewhere
    require(again.Compress(data, length));
    require(encoder.GetSize() == again.GetSize() &&
            std::memcmp(encoder.GetResult(), again.GetResult(), encoder.GetSize()) == 0);
    std::vector<std::uint8_t> stored(encoder.GetResult(), encoder.GetResult() + encoder.GetSize());
    const bool decoded = decoder.Decompress(stored.data(), static_cast<std::uint32_t>(stored.size()));
    require(decoded || size == 0);
    require(!decoded || (decoder.GetSize() == size && std::memcmp(decoder.GetResult(), data, size) == 0));
}

// The stored form's encoder writes the class's bytes within the bound, reads
// them back strictly, and refuses a destination one byte short without
// writing past it.
inline void checkStoredForm(orvane_codec codec, const std::uint8_t* input, std::size_t size,
                            const std::uint8_t* classBytes, std::uint32_t classSize)
{
    const std::size_t bound = orvane_compress_bound(codec, size);
    require(bound >= classSize);
    std::vector<std::uint8_t> form(bound);
    std::size_t written = 0;
    require(orvane_compress(codec, 0, input, size, form.data(), bound, &written) == ORVANE_OK);
    require(written == classSize && std::memcmp(form.data(), classBytes, classSize) == 0);
    std::vector<std::uint8_t> shorter(written, 0xA5);
    require(orvane_compress(codec, 0, input, size, shorter.data(), written - 1, &written) ==
            ORVANE_ERROR_DST_TOO_SMALL);
    require(shorter.back() == 0xA5);
    std::vector<std::uint8_t> back(size);
    require(orvane_decompress(codec, classBytes, classSize, back.data(), size, &written) == ORVANE_OK);
    require(written == size && (size == 0 || std::memcmp(back.data(), input, size) == 0));
}

// The strict decoder of the stored form of a prefix-code codec: what it
// accepts the class accepts too (`lenient`, with the class's bytes), except
// an empty block where `emptyBlock` says the format has one the class
// refuses; and a destination one byte short is refused before anything is
// written.
inline void checkStrict(orvane_codec codec, const std::vector<std::uint8_t>& form, bool lenient,
                        const std::uint8_t* lenientBytes, std::uint32_t lenientSize, bool emptyBlock = false)
{
    std::uint64_t size = 0;
    if (orvane_decoded_size(codec, form.data(), form.size(), ORVANE_NO_LIMIT, &size) != ORVANE_OK)
        return;
    // Every code of an accepted form takes a bit at least.
    require(size <= std::uint64_t{8} * form.size());
    const auto capacity = static_cast<std::size_t>(size);
    std::vector<std::uint8_t> out(capacity);
    std::size_t written = 0;
    if (orvane_decompress(codec, form.data(), form.size(), out.data(), capacity, &written) == ORVANE_OK) {
        require(written == capacity);
        require((emptyBlock && written == 0 && form.size() == 4) ||
                (lenient && written == lenientSize &&
                 (written == 0 || std::memcmp(out.data(), lenientBytes, written) == 0)));
    }
    if (capacity > 0) {
        std::vector<std::uint8_t> shorter(capacity - 1, 0xA5);
        require(orvane_decompress(codec, form.data(), form.size(), shorter.data(), shorter.size(), &written) ==
                ORVANE_ERROR_DST_TOO_SMALL);
        for (const std::uint8_t b : shorter)
            require(b == 0xA5);
    }
}

} // namespace orvane_fuzz
