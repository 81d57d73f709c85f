// How many bytes a stored form will decode to, read before the codec is
// called, so that a frame's stored form must agree with the length its frame
// header gives before the codec reserves anything: the only knowledge of the
// codecs' layouts the container holds, until the codecs answer the question
// themselves.
#ifndef ORVANE_CONTAINER_STORED_SIZE_H
#define ORVANE_CONTAINER_STORED_SIZE_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Orvane::Data::Container {

// From the form's own header or, for RLE, by walking its tokens without
// decoding them. Nothing when the form is too short or cut inside a token.
// Walking stops once the count passes `limit`, so a hostile RLE frame costs
// no more than its own length.
std::optional<std::uint64_t> decodedLength(int codec, const std::uint8_t* stored, std::size_t length,
                                           std::uint64_t limit);

} // namespace Orvane::Data::Container

#endif
