// Arbitrary bytes through the Rice encoder and back: identical bytes, the same
// block twice, within len + 5 bytes, and each word format's payload exactly
// the bit-at-a-time reference's. The stored form is the class's block, within
// the bound, decodes strictly back, and a smaller capacity is too small
// without a byte written past it.
#include "FuzzSupport.h"

#include <orvane/orvane.h>
#include "support/RiceReference.h"

using Orvane::Data::Compression::RiceCompression;
using Peer = Orvane::Data::Compression::RiceCompressionTestPeer;

namespace {

constexpr orvane_codec kRice = ORVANE_CODEC_RICE;

// codec must already hold the block of this same input: its result is what the stored-form calls
// are compared with.
void checkStoredForm(const std::vector<std::uint8_t>& input, const RiceCompression& codec)
{
    constexpr std::uint8_t kCanary = 0xC5;
    const std::size_t bound = orvane_compress_bound(kRice, input.size());
    // The bound adds 4 bytes, and a fifth once the input holds a whole 32-bit word: 3 input bytes
    // give 7, 4 give 9.
    orvane_fuzz::require(bound == input.size() + (input.size() >= 4 ? 5 : 4));
    // The 16 bytes after bound are not offered as capacity, so a canary changed there shows a
    // write past the limit.
    std::vector<std::uint8_t> stored(bound + 16, kCanary);
    std::size_t written = 0;
    orvane_fuzz::require(orvane_compress(kRice, 0, input.data(), input.size(), stored.data(), bound, &written) ==
                         ORVANE_OK);
    orvane_fuzz::require(written == codec.GetSize() && std::memcmp(stored.data(), codec.GetResult(), written) == 0);
    for (std::size_t i = bound; i < stored.size(); ++i)
        orvane_fuzz::require(stored[i] == kCanary);

    std::vector<std::uint8_t> decoded(input.size() + 16, kCanary);
    std::size_t decodedSize = 0;
    orvane_fuzz::require(orvane_decompress(kRice, stored.data(), written, decoded.data(), input.size(),
                                           &decodedSize) == ORVANE_OK);
    // An empty vector may have a null data(), which memcmp must not be given.
    orvane_fuzz::require(decodedSize == input.size() &&
                         (input.empty() || std::memcmp(decoded.data(), input.data(), input.size()) == 0));

    // One byte short, and a capacity the input picks.
    for (const std::size_t capacity : {written - 1, input.empty() ? 0 : input[0] * written / 256}) {
        // Both capacities lie below written: input[0] is at most 255, so its product divided by
        // 256 falls short of written; 128 with written 9 gives 4. The subtraction is unsigned, so
        // written must not be 0.
        std::vector<std::uint8_t> small(capacity + 16, kCanary);
        orvane_fuzz::require(orvane_compress(kRice, 0, input.data(), input.size(), small.data(), capacity,
                                             &decodedSize) == ORVANE_ERROR_DST_TOO_SMALL);
        for (std::size_t i = capacity; i < small.size(); ++i)
            orvane_fuzz::require(small[i] == kCanary);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The cap also keeps the casts of size to 32 bits lossless.
    if (size > (1u << 20))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<RiceCompression>(input.data(), input.size());
    RiceCompression codec;
    orvane_fuzz::require(codec.Compress(input.data(), static_cast<std::uint32_t>(size)) && codec.GetSize() <= size + 5);
    checkStoredForm(input, codec);

    if (size == 0)
        return 0;
    const auto len = static_cast<std::uint32_t>(size);
    for (std::int32_t format : {Peer::kSigned8, Peer::kUnsigned8, Peer::kSigned16, Peer::kUnsigned16,
                                Peer::kSigned32, Peer::kUnsigned32}) {
        // Each payload gets room for one byte more than the input, and both encoders must stay
        // within it.
        std::vector<std::uint8_t> fast(size + 1), slow(size + 1, 0);
        const std::int32_t p = Peer::compress(codec, input.data(), fast.data(), len, format);
        // The lengths must agree first, so that the memcmp over p bytes covers the whole of both
        // payloads.
        orvane_fuzz::require(p == Peer::referenceCompress(codec, input.data(), slow.data(), len, format));
        orvane_fuzz::require(std::memcmp(fast.data(), slow.data(), static_cast<std::size_t>(p)) == 0);
        std::vector<std::uint8_t> decoded(size);
        orvane_fuzz::require(Peer::uncompress(codec, fast.data(), decoded.data(), static_cast<std::uint32_t>(p), len, format));
        // Only whole words are compared: width is in bits, and the division drops the remainder.
        // Of 7 bytes, 16-bit words cover 6 and 32-bit words 4.
        const std::size_t covered = size / (Peer::width(format) / 8) * (Peer::width(format) / 8);
        orvane_fuzz::require(std::memcmp(decoded.data(), input.data(), covered) == 0);
    }
    return 0;
}
