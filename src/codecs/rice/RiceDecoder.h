// The Rice decoder as the class and the stored form call it: the class's
// lenient decoding of a payload of any word format, and the stored form's
// strict decoding of a block's RiceSigned32 words, which also reports where
// the codes ended and whether one of them passed 32 bits.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_RICE_DECODER_H
#define ORVANE_DATA_INTERNAL_RICE_DECODER_H

#include <cstdint>

namespace Orvane::Data::Compression::internal::rice {

// Where a strict decoding of a coded body ended.
struct CodedEnd {
    std::uint64_t position = 0; // the bit after the last code
    bool wrapped = false;       // a code's value passed 32 bits
};

// What a payload must hold, checked before anything is decoded: true when a
// payload of `size` bytes can hold n words, as far as its form byte tells.
bool payloadCanHold(const std::uint8_t* payload, std::uint32_t size, std::uint32_t n,
                    std::uint32_t width) noexcept;

// The class's decoding: out_size / width words of `format` from a payload of
// inSize bytes. False when the payload does not hold them (it ends early,
// its form byte is above 32, a quotient does not fit 32 bits) or the format
// is unknown; every word is written either way except for an unknown format.
bool decodeWords(std::int32_t format, const std::uint8_t* payload, std::uint32_t inSize, std::uint8_t* out,
                 std::uint32_t outSize) noexcept;

// The stored form's decoding of n block words: the raw form's, and the
// coded form's with parameter k0, which fills *end (false when the payload
// ends inside a word or holds a quotient wider than 32 bits).
void decodeBlockRaw(const std::uint8_t* words, std::uint32_t n, std::uint8_t* out) noexcept;
bool decodeBlockCoded(const std::uint8_t* in, std::uint32_t size, std::uint32_t n, std::int32_t k0,
                      std::uint8_t* out, CodedEnd* end) noexcept;

// The stack the strict decoder takes: its registers and the ring of bit lengths.
std::uint64_t blockDecoderStack() noexcept;

} // namespace Orvane::Data::Compression::internal::rice

#endif
