// The RLE decoder's token walk (RLEDecoder.cpp), for the class and the
// stored form: one walk, instantiated for decoding or for the size pass
// that only sums what the tokens give.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_RLE_DECODER_H
#define ORVANE_DATA_INTERNAL_RLE_DECODER_H

#include <cstddef>
#include <cstdint>

namespace Orvane::Data::Compression::internal {

namespace rle {

// What a walk over the tokens ended with.
enum class Walked {
    Complete, // the last token ended exactly at the stream's end
    Cut,      // the stream ends inside a token
    Full,     // the tokens give more bytes than `room`
};

} // namespace rle

// The token walk shared by the size pass (kWrite false: output is unused and
// only the sum is kept) and the decoder (kWrite true: output has room for
// `room` bytes): by windows and, where tokens lie far apart, from token to
// token. Stops as soon as the decoded bytes would pass `room`, so the
// decoder never writes past it and the size pass stops at its limit. On
// Complete, *decoded is the sum. m is at least 2. Instantiated in
// RLEDecoder.cpp for both.
template <bool kWrite>
rle::Walked rleWalkTokens(const std::uint8_t* stream, std::size_t m, std::uint8_t* output, std::uint64_t room,
                          std::uint64_t* decoded) noexcept;

} // namespace Orvane::Data::Compression::internal

#endif
