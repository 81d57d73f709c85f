// The RLE encoder's entry point (RLEEncoder.cpp), for the class and the
// stored form: one loop, unchecked into room for the bound or checked
// against a capacity.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_RLE_ENCODER_H
#define ORVANE_DATA_INTERNAL_RLE_ENCODER_H

#include <cstddef>
#include <cstdint>

namespace Orvane::Data::Compression::internal {

// Writes the stream of input[0, n), 1 <= n <= kMaxInput (RLEStoredForm.cpp),
// to output and returns its length. Unchecked, output has room for
// rleBound(n) bytes, which every store stays inside (see the loop);
// checked, each store is checked against `capacity` and 0 means the stream
// does not fit, which costs one comparison per block or token and a careful
// byte-at-a-time tail. Instantiated in RLEEncoder.cpp for both.
template <bool kChecked>
std::uint32_t rleEncodeStream(const std::uint8_t* input, std::uint32_t n, std::uint8_t* output,
                              std::size_t capacity) noexcept;

} // namespace Orvane::Data::Compression::internal

#endif
