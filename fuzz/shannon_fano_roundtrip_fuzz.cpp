// Arbitrary bytes through the Shannon-Fano encoder and back: identical bytes,
// the same block twice, within the reserved bound, and the payload exactly the
// bit-at-a-time reference's; the stored form's encoder writes the class's block.
#include "FuzzSupport.h"

#include <algorithm>

#include "orvane/orvane.h"
#include "tests/support/ShannonFanoReference.h"

using Orvane::Data::Compression::ShannonFanoCompression;
using Peer = Orvane::Data::Compression::ShannonFanoCompressionTestPeer;

namespace {

// The stored form's encoder writes the class's bytes within the bound, reads
// them back strictly, and refuses a destination one byte short without
// writing past it.
void checkStoredForm(orvane_codec codec, const std::uint8_t* input, std::size_t size, const std::uint8_t* classBytes,
                     std::uint32_t classSize)
{
    const std::size_t bound = orvane_compress_bound(codec, size);
    orvane_fuzz::require(bound >= classSize);
    std::vector<std::uint8_t> form(bound);
    std::size_t written = 0;
    orvane_fuzz::require(orvane_compress(codec, 0, input, size, form.data(), bound, &written) == ORVANE_OK);
    orvane_fuzz::require(written == classSize && std::memcmp(form.data(), classBytes, classSize) == 0);
    std::vector<std::uint8_t> shorter(written, 0xA5);
    orvane_fuzz::require(orvane_compress(codec, 0, input, size, shorter.data(), written - 1, &written) ==
                         ORVANE_ERROR_DST_TOO_SMALL);
    orvane_fuzz::require(shorter.back() == 0xA5);
    std::vector<std::uint8_t> back(size);
    orvane_fuzz::require(orvane_decompress(codec, classBytes, classSize, back.data(), size, &written) == ORVANE_OK);
    orvane_fuzz::require(written == size && (size == 0 || std::memcmp(back.data(), input, size) == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto input = orvane_fuzz::exactCopy(data, size);
    orvane_fuzz::checkRoundTrip<ShannonFanoCompression>(input.data(), input.size());

    const auto len = static_cast<std::uint32_t>(size);
    const std::size_t room = std::max<std::size_t>((110 * size + 50) / 100 + 388, 8192) - 4;
    ShannonFanoCompression codec;
    std::vector<std::uint8_t> fast(room), slow(room, 0);
    const std::int32_t p = Peer::compress(codec, input.data(), fast.data(), len);
    orvane_fuzz::require(static_cast<std::size_t>(p) <= room);
    orvane_fuzz::require(p == Peer::referenceCompress(codec, input.data(), slow.data(), len));
    orvane_fuzz::require(std::memcmp(fast.data(), slow.data(), static_cast<std::size_t>(p)) == 0);
    ShannonFanoCompression whole;
    orvane_fuzz::require(whole.Compress(input.data(), len));
    checkStoredForm(ORVANE_CODEC_SHANNON_FANO, input.data(), input.size(), whole.GetResult(), whole.GetSize());
    return 0;
}
