// Arbitrary bytes as a Rice block: never a crash, a read past the block or a
// write past its length; an accepted block decodes exactly as the bit-at-a-
// time reference reads it, and its bytes come back through the encoder.
// The strict decoder of the stored form: what it takes, the class takes with
// the same bytes, and a coded form it takes is exactly what the encoder
// writes for them.
#include "FuzzSupport.h"

#include "common/ByteOrder.h"
#include <orvane/orvane.h>
#include "support/RiceReference.h"

using Orvane::Data::Compression::RiceCompression;
using Peer = Orvane::Data::Compression::RiceCompressionTestPeer;

namespace {

constexpr orvane_codec kRice = ORVANE_CODEC_RICE;

void checkStrict(const std::vector<std::uint8_t>& block)
{
    const std::size_t size = block.size();
    std::uint64_t claimed = 0;
    const orvane_result sized = orvane_decoded_size(kRice, block.data(), size, ORVANE_NO_LIMIT, &claimed);
    std::size_t written = 0;
    if (sized != ORVANE_OK) {
        std::uint8_t out[64];
        orvane_fuzz::require(orvane_decompress(kRice, block.data(), size, out, sizeof out, &written) == sized);
        return;
    }
    // Every word takes a bit at least: a size the header lets through is one
    // a block of this length can hold.
    orvane_fuzz::require(claimed < 32 * std::uint64_t{size});
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(claimed));
    if (claimed != 0)
        orvane_fuzz::require(orvane_decompress(kRice, block.data(), size, decoded.data(), decoded.size() - 1,
                                               &written) == ORVANE_ERROR_DST_TOO_SMALL);
    if (orvane_decompress(kRice, block.data(), size, decoded.data(), decoded.size(), &written) != ORVANE_OK)
        return;
    orvane_fuzz::require(written == claimed);

    RiceCompression codec;
    const bool lenient = codec.Decompress(block.data(), static_cast<std::uint32_t>(size));
    orvane_fuzz::require(lenient == (claimed != 0) && codec.GetSize() == claimed);
    orvane_fuzz::require(claimed == 0 || std::memcmp(codec.GetResult(), decoded.data(), decoded.size()) == 0);

    // The raw form may hold words the coded one would have taken; any other
    // form is the encoder's own.
    if (claimed >= 4 && block[4] == 0)
        return;
    std::vector<std::uint8_t> again(size + 8);
    std::size_t againSize = 0;
    orvane_fuzz::require(orvane_compress(kRice, 0, decoded.data(), decoded.size(), again.data(), again.size(),
                                         &againSize) == ORVANE_OK);
    orvane_fuzz::require(againSize == size && std::memcmp(again.data(), block.data(), size) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto block = orvane_fuzz::exactCopy(data, size);
    checkStrict(block);
    RiceCompression codec;
    if (!codec.Decompress(block.data(), static_cast<std::uint32_t>(block.size())))
        return 0;
    const std::uint32_t length = Orvane::Data::Compression::internal::loadLE32(block.data());
    orvane_fuzz::require(codec.GetSize() == length && length > 0);
    const std::uint32_t tail = length % 4;
    std::vector<std::uint8_t> reference(length, 0);
    Peer::referenceUncompress(codec, block.data() + 4, reference.data(),
                              static_cast<std::uint32_t>(block.size() - 4 - tail), length, Peer::kSigned32);
    orvane_fuzz::require(std::memcmp(reference.data(), codec.GetResult(), length - tail) == 0);
    orvane_fuzz::require(std::memcmp(codec.GetResult() + length - tail, block.data() + block.size() - tail, tail) == 0);
    orvane_fuzz::checkRoundTrip<RiceCompression>(codec.GetResult(), codec.GetSize());
    return 0;
}
