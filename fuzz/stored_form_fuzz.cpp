// Arbitrary bytes as a bare stored form of the codec named by the first
// byte, decoded into a destination of the capacity named by the second:
// never a crash or a write past the capacity, a size query that agrees with
// the decoding, and identification (the list and the one codec chosen)
// that agrees with both.
#include "FuzzSupport.h"

#include <memory>

#include <orvane/orvane.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using orvane_fuzz::require;
    if (size < 2)
        return 0;
    const auto codec = static_cast<orvane_codec>(data[0] % ORVANE_CODEC_COUNT);
    // Small capacities mostly, so that running out of room is reached often;
    // 255 stands for "as much as the form says".
    const std::size_t asked = data[1];
    const auto blob = orvane_fuzz::exactCopy(data + 2, size - 2);
    constexpr std::uint64_t kLimit = 1u << 22;

    std::uint64_t claimed = 0;
    const orvane_result sized = orvane_decoded_size(codec, blob.data(), blob.size(), kLimit, &claimed);
    const std::size_t capacity = asked == 255 && sized == ORVANE_OK ? static_cast<std::size_t>(claimed) : asked * 7;
    // Exactly the capacity, so that one byte written too far is caught.
    const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity == 0 ? 1 : capacity]);
    std::size_t written = 0;
    const orvane_result decoded = orvane_decompress(codec, blob.data(), blob.size(), out.get(), capacity, &written);

    if (decoded == ORVANE_OK) {
        // What decodes had a size, and that size.
        require(sized == ORVANE_OK && claimed == written && written <= capacity);
        orvane_candidate found[ORVANE_CODEC_COUNT];
        std::size_t count = 0;
        require(orvane_identify(blob.data(), blob.size(), kLimit, found, &count) == ORVANE_OK);
        bool listed = false;
        for (std::size_t i = 0; i < count; ++i)
            listed = listed || (found[i].codec == codec && found[i].decoded_size == written);
        require(listed);
        // The one codec chosen reads it too; a form of a codec other than
        // RLE, which the rule always counts, is never "no codec's".
        orvane_codec chosen = ORVANE_CODEC_RLE;
        const orvane_result picked = orvane_identify_codec(blob.data(), blob.size(), kLimit, &chosen);
        require(picked != ORVANE_ERROR_CORRUPT || codec == ORVANE_CODEC_RLE);
        bool choiceListed = picked != ORVANE_OK;
        for (std::size_t i = 0; i < count; ++i)
            choiceListed = choiceListed || found[i].codec == chosen;
        require(choiceListed);
        // And its decoding, stored again, decodes to the same bytes.
        std::vector<std::uint8_t> again(orvane_compress_bound(codec, written) + 1);
        std::size_t stored = 0;
        if (orvane_compress(codec, 0, out.get(), written, again.data(), again.size(), &stored) == ORVANE_OK) {
            std::vector<std::uint8_t> back(written + 1);
            std::size_t restored = 0;
            require(orvane_decompress(codec, again.data(), stored, back.data(), back.size(), &restored) == ORVANE_OK);
            require(restored == written && std::memcmp(back.data(), out.get(), written) == 0);
        }
    } else if (sized == ORVANE_OK && claimed > capacity) {
        // Found from the header before decoding; RLE, which finds it on the
        // way, may meet damage first.
        require(decoded == ORVANE_ERROR_DST_TOO_SMALL ||
                (codec == ORVANE_CODEC_RLE && decoded == ORVANE_ERROR_CORRUPT));
    } else {
        require(decoded != ORVANE_ERROR_OUT_OF_MEMORY && decoded != ORVANE_ERROR_INVALID_ARGUMENT);
    }
    return 0;
}
