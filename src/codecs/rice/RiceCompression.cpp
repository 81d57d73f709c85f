// Rice codec (type 5): the class, its bit-at-a-time steps, and the block
// they and the stored form share.
//
// The block
// - the 4-byte little-endian length L, then the payload, then the last
//   L mod 4 input bytes unchanged (the bytes that make no whole word).
//
// The payload of n words
// - empty when n is 0; otherwise a form byte, then one bit stream from
//   bit 8, each byte filled from bit 7 down, fill bits 0.
// - form 0: raw, each word's zigzag-mapped value x in w bits, MSB first.
// - form k0 of 1 to 32: coded, each word's Rice code with parameter k.
// - the coded form is kept when its code bits are at most 8 bits per word
//   byte; otherwise the payload is the raw form.
//
// The Rice code of x with parameter k (q = x >> k, 0 for k = 32)
// - q <= 8: q one-bits, a zero-bit;
// - q >= 9: eight one-bits, then with r = q - 8 of bit length m: m one-bits,
//   a zero-bit, the m - 1 bits of r below its leading 1;
// - then the k low bits of x, MSB first.
//
// Choosing k
// - words 0-15 use k0, the rounded mean bit length of the first min(16, n)
//   words (raised to 1 if 0);
// - word i >= 16 uses (sum of the bit lengths of words i-16 .. i-1 + 8) / 16.
//
// Where the work is done
// - The named steps _Rice_EncodeWord/_Rice_DecodeWord over rice_bitstream_t
//   move one bit per call; they define the code.
// - Rice_Compress and Rice_Uncompress move whole codes, through the encoder
//   (RiceEncoder.cpp) and the decoder (RiceDecoder.cpp), with the very bits
//   of the single-bit steps.
// - The stored form in caller memory (RiceStoredForm.cpp) writes the block
//   with the same encodeBlock and decodes with the same decoder, strictly:
//   it also refuses codes no encoder writes, and checks the block's end,
//   which the class does not.
#include <orvane/compression/RiceCompression.h>

#include <cstdint>
#include <cstring>

#include "RiceDecoder.h"
#include "RiceEncoder.h"
#include "RiceWords.h"
#include "common/ByteOrder.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

using internal::rice::bitLength;
using internal::rice::encodeBlock;
using internal::rice::payloadCanHold;
using internal::rice::reservation;
using internal::rice::withFormat;

} // namespace

RiceCompression::~RiceCompression() = default;

bool RiceCompression::IsType(CompressionType type) const
{
    return type == TypeRice;
}

void RiceCompression::_CheckBuffer(std::uint32_t n)
{
    internal::reserveExactly(buffer, capacity, size, n);
}

std::int32_t RiceCompression::_Rice_NumBits(std::uint32_t x)
{
    return bitLength(x);
}

void RiceCompression::_Rice_InitBitstream(rice_bitstream_t* stream, void* buf, std::uint32_t bytes)
{
    stream->bytes = static_cast<std::uint8_t*>(buf);
    stream->bit_position = 0;
    stream->byte_count = bytes;
}

void RiceCompression::_Rice_WriteBit(rice_bitstream_t* stream, std::int32_t bit)
{
    const std::uint32_t byte = stream->bit_position >> 3;
    if (byte >= stream->byte_count)
        return;
    const unsigned shift = 7 - (stream->bit_position & 7);
    stream->bytes[byte] = static_cast<std::uint8_t>((stream->bytes[byte] & ~(1u << shift)) |
                                                    (static_cast<unsigned>(bit & 1) << shift));
    ++stream->bit_position;
}

std::int32_t RiceCompression::_Rice_ReadBit(rice_bitstream_t* stream)
{
    const std::uint32_t byte = stream->bit_position >> 3;
    if (byte >= stream->byte_count)
        return 0;
    const unsigned shift = 7 - (stream->bit_position & 7);
    ++stream->bit_position;
    return (stream->bytes[byte] >> shift) & 1;
}

void RiceCompression::_Rice_EncodeWord(std::uint32_t x, std::int32_t k, rice_bitstream_t* stream)
{
    const std::uint32_t q = k >= 32 ? 0 : x >> k;
    if (q <= 8) {
        for (std::uint32_t i = 0; i < q; ++i)
            _Rice_WriteBit(stream, 1);
        _Rice_WriteBit(stream, 0);
    } else {
        const std::uint32_t r = q - 8;
        const std::int32_t m = _Rice_NumBits(r);
        for (std::int32_t i = 0; i < 8 + m; ++i)
            _Rice_WriteBit(stream, 1);
        _Rice_WriteBit(stream, 0);
        for (std::int32_t b = m - 2; b >= 0; --b)
            _Rice_WriteBit(stream, static_cast<std::int32_t>(r >> b));
    }
    for (std::int32_t b = k - 1; b >= 0; --b)
        _Rice_WriteBit(stream, static_cast<std::int32_t>(x >> b));
}

std::uint32_t RiceCompression::_Rice_DecodeWord(std::int32_t k, rice_bitstream_t* stream)
{
    std::uint32_t u = 0;
    while (_Rice_ReadBit(stream) == 1)
        ++u;
    std::uint32_t q = u;
    if (u > 8) {
        q = 1;
        for (std::uint32_t i = 0; i < u - 9; ++i)
            q = (q << 1) | static_cast<std::uint32_t>(_Rice_ReadBit(stream));
        q += 8;
    }
    std::uint32_t x = q;
    for (std::int32_t i = 0; i < k; ++i)
        x = (x << 1) | static_cast<std::uint32_t>(_Rice_ReadBit(stream));
    return x;
}

std::uint32_t RiceCompression::_Rice_ReadWord(const void* ptr, std::uint32_t idx, std::int32_t format)
{
    std::uint32_t x = 0;
    withFormat(format, [&](auto fmt) { x = decltype(fmt)::load(static_cast<const std::uint8_t*>(ptr), idx); });
    return x;
}

void RiceCompression::_Rice_WriteWord(void* ptr, std::uint32_t idx, std::int32_t format, std::uint32_t x)
{
    withFormat(format, [&](auto fmt) { decltype(fmt)::store(static_cast<std::uint8_t*>(ptr), idx, x); });
}

std::int32_t RiceCompression::Rice_Compress(const void* in, void* out, std::uint32_t in_size,
                                            std::int32_t format)
{
    // Room for in_size + 1 bytes, where every payload fits: never a byte past payload byte in_size.
    return static_cast<std::int32_t>(internal::rice::encodeWords(format, static_cast<const std::uint8_t*>(in),
                                                                 in_size, static_cast<std::uint8_t*>(out),
                                                                 std::size_t{in_size} + 1));
}

bool RiceCompression::Rice_Uncompress(const void* in, void* out, std::uint32_t in_size,
                                      std::uint32_t out_size, std::int32_t format)
{
    return internal::rice::decodeWords(format, static_cast<const std::uint8_t*>(in), in_size,
                                       static_cast<std::uint8_t*>(out), out_size);
}

bool RiceCompression::Compress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    const std::uint64_t wanted = reservation(len);
    if (!internal::fitsCapacity(wanted))
        return false;
    _CheckBuffer(static_cast<std::uint32_t>(wanted));
    // The reservation is at least len + 5 bytes, so the block always fits.
    size = static_cast<std::uint32_t>(encodeBlock(data, len, buffer, capacity));
    return true;
}

bool RiceCompression::Decompress(const std::uint8_t* data, std::uint32_t len)
{
    if (data == nullptr && len != 0)
        return false;
    if (len < 4)
        return false;
    const std::uint32_t L = internal::loadLE32(data);
    const std::uint32_t tail = L % 4;
    if (len - 4 < tail)
        return false;
    const std::uint8_t* payload = data + 4;
    const std::uint32_t payloadSize = len - 4 - tail;
    if (!payloadCanHold(payload, payloadSize, L / 4, 4))
        return false;
    _CheckBuffer(L);
    if (L == 0) {
        size = 0;
        return false;
    }
    if (!Rice_Uncompress(payload, buffer, payloadSize, L, RiceSigned32)) {
        size = 0;
        return false;
    }
    if (tail != 0)
        std::memcpy(buffer + (L - tail), data + (len - tail), tail);
    size = L;
    return true;
}

} // namespace Orvane::Data::Compression
