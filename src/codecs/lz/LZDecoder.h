// The LZ77 decoder's token loop (LZDecoder.cpp), for the class and the
// stored form: one loop, instantiated for writing or only checking, lenient
// (the class) or strict (the stored form).
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_LZ_DECODER_H
#define ORVANE_DATA_INTERNAL_LZ_DECODER_H

#include <cstdint>

namespace Orvane::Data::Compression::internal {

// Why a token walk failed: the payload ended inside a token or before the
// length was reached (truncated), or a token is impossible there (corrupt).
enum class TokenWalk { ok, truncated, corrupt };

// The token loop of the decoder, and with kWrite false the walk that checks a
// payload without writing (output may be null): k payload bytes must give
// exactly `expected` bytes. Every token is checked against the bytes left in
// the payload and in the output before it is used. The loop ends only where
// the payload does (a token that would pass it is refused), so a payload is
// accepted only when its tokens fill it and the length exactly. kStrict also
// refuses references shorter than the format's 4 bytes: a length of 0
// (80 00) would let tokens that give nothing follow the last byte.
// Instantiated in LZDecoder.cpp for all four combinations.
template <bool kWrite, bool kStrict = false>
TokenWalk lzRunTokens(const std::uint8_t* payload, std::uint32_t k, std::uint8_t* output, std::uint32_t expected);

} // namespace Orvane::Data::Compression::internal

#endif
