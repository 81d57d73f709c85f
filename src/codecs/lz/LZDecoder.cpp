// The LZ77 decoder: the token loop the class and the stored form share, and
// the same loop with nothing written, that checks a payload before its
// claimed length is reserved.
//
// Checks
//
//  - Every token is checked against the bytes left in the payload and
//    against the uncompressed length, and only a payload that fills exactly
//    that length is accepted, so no byte of an accepted result is left
//    unwritten.
//  - A length far beyond what the payload's size suggests is not reserved
//    before a walk over the tokens (this loop, nothing written) has shown
//    that they fill it: a block's claim alone never makes the object hold
//    more memory than its tokens produce (the class's part).
//
// Speed
//
//  - Literals are scanned for the marker 16 (SSE2) or 8 bytes at a time.
//  - Copies move 16 or 8 bytes at a time wherever the output has room past
//    them, so a payload of short tokens costs neither a call nor a loop per
//    byte.
//  - Integers are read without a bound test per byte where a whole token's
//    bytes are left (lzReadVarSize's fast path).
#include "LZDecoder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ByteOrder.h"
#include "LZTokens.h"

namespace Orvane::Data::Compression::internal {

namespace {


#if !defined(__SSE2__)
constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// Bit 7 set in the bytes of `word` equal to the marker (markers: the marker in
// every byte). Borrows can flag a byte above a true one, never below it, so
// the lowest flag is exact.
inline std::uint64_t markerFlags(std::uint64_t word, std::uint64_t markers) noexcept
{
    const std::uint64_t x = word ^ markers;
    return (x - kEveryByte) & ~x & (kEveryByte << 7);
}
#endif

// The length of the stretch of literals at `from` (available payload bytes),
// up to the next marker or the payload's end, copied to `to` (kWrite) when it
// fits the room left; a length above the room writes nothing past it. Short
// stretches are scanned and moved 16 (8) bytes at a time, stored whole (the
// bytes past the marker are overwritten by what follows); past 256 bytes
// memchr and memcpy take over.
template <bool kWrite>
inline std::uint32_t literalStretch(const std::uint8_t* from, std::uint32_t available, std::uint8_t* to,
                                    std::uint32_t room, std::uint8_t marker) noexcept
{
    std::uint32_t done = 0;
    // One bound for the block loop instead of three tests per block: done
    // steps by whole blocks, so done < 256 is done + block <= 256.
    std::uint32_t bound = available < room ? available : room;
    bound = bound < 256 ? bound : 256;
#if defined(__SSE2__)
    const __m128i markers = _mm_set1_epi8(static_cast<char>(marker));
    while (bound - done >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
        if constexpr (kWrite)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), bytes);
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, markers)));
        if (hits != 0)
            return done + static_cast<std::uint32_t>(std::countr_zero(hits));
        done += 16;
    }
#else
    const std::uint64_t markers = kEveryByte * marker;
    while (bound - done >= 8) {
        const std::uint64_t word = loadWord64(from + done);
        if constexpr (kWrite)
            std::memcpy(to + done, &word, 8);
        if (const std::uint64_t flags = markerFlags(word, markers); flags != 0)
            return done + firstNonZeroByte(flags);
        done += 8;
    }
#endif
    const void* hit = std::memchr(from + done, marker, available - done);
    const std::uint32_t plain =
        hit == nullptr ? available : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - from);
    if constexpr (kWrite)
        if (plain <= room)
            std::memcpy(to + done, from + done, plain - done);
    return plain;
}

// One load of 8 bytes, then one store: a copy of up to 8 bytes whose source
// ends before it starts.
inline void copyWord(std::uint8_t* to, const std::uint8_t* from) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}

// Appends the copy of `length` bytes from `distance` back, as the byte-by-byte
// copy writes them, with `room` bytes of output left (length <= room,
// distance <= bytes written). Wide moves may write past the copy, never past
// the room; each reads only bytes already final when it is at least its own
// width behind.
inline void copyMatch(std::uint8_t* to, std::uint32_t distance, std::uint32_t length, std::uint32_t room) noexcept
{
    const std::uint8_t* from = to - distance;
    if (room - length >= 16 && length <= 64) {
        if (distance >= 16) {
            std::uint32_t i = 0;
            do {
                std::memcpy(to + i, from + i, 16);
                i += 16;
            } while (i < length);
            return;
        }
        if (distance >= 8) {
            std::uint32_t i = 0;
            do {
                std::memcpy(to + i, from + i, 8);
                i += 8;
            } while (i < length);
            return;
        }
        if (distance >= length) { // then length < 8
            copyWord(to, from);
            return;
        }
    }
    if (distance >= length && length <= 8 && room >= 8) {
        copyWord(to, from);
    } else if (distance >= length) {
        std::memcpy(to, from, length);
    } else if (length <= 32) {
        for (std::uint32_t i = 0; i < length; ++i)
            to[i] = from[i];
    } else {
        // A long copy of a few bytes back repeats them: they are copied once,
        // then the bytes written so far are copied behind themselves, twice as
        // many each time. A move never overlaps its source, and each starts a
        // whole number of distances on, so the bytes are those of the
        // byte-by-byte copy.
        std::memcpy(to, from, distance);
        std::uint32_t done = distance;
        while (done < length) {
            const std::uint32_t chunk = done < length - done ? done : length - done;
            std::memcpy(to + done, to, chunk);
            done += chunk;
        }
    }
}


// After an integer that could not be read from the `available` bytes at
// `from`: truncated when they ran out with bit 7 still set, corrupt when it
// ran past 5 bytes.
TokenWalk failedInteger(const std::uint8_t* from, std::uint32_t available) noexcept
{
    for (std::uint32_t i = 0; i < available && i < 5; ++i)
        if ((from[i] & 0x80) == 0)
            return TokenWalk::corrupt;
    return available < 5 ? TokenWalk::truncated : TokenWalk::corrupt;
}

} // namespace

// See LZDecoder.h for what the loop checks. The fast paths only drop the
// per-byte tests where a whole token's payload bytes (11 at most) or 8 output
// bytes are known to be there.
template <bool kWrite, bool kStrict>
TokenWalk lzRunTokens(const std::uint8_t* payload, std::uint32_t k, std::uint8_t* output, std::uint32_t expected)
{
    if (k < 2)
        return expected == 0 ? TokenWalk::ok : TokenWalk::truncated;
    const std::uint8_t marker = payload[0];
    std::uint32_t in = 1;
    std::uint32_t out = 0;
    while (in < k) {
        if (payload[in] != marker) {
            std::uint8_t* const to = kWrite ? output + out : nullptr;
            const std::uint32_t plain = literalStretch<kWrite>(payload + in, k - in, to, expected - out, marker);
            if (plain > expected - out)
                return TokenWalk::corrupt;
            out += plain;
            in += plain;
            if (in == k)
                break;
        }
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
        std::uint32_t lengthBytes = 0;
        std::uint32_t distanceBytes = 0;
        if (k - in < 2)
            return TokenWalk::truncated;
        if (payload[in + 1] == 0) { // the escaped marker
            if (out == expected)
                return TokenWalk::corrupt;
            if constexpr (kWrite)
                output[out] = marker;
            ++out;
            in += 2;
            continue;
        }
        if (k - in >= 16) {
            // A whole token (11 bytes at most) is there: the reader takes its
            // fast path for both integers, with no test against the end, and
            // a failure can only be an integer running past 5 bytes.
            lengthBytes = lzReadVarSize(&length, payload + in + 1, k - in - 1);
            if (lengthBytes == 0)
                return TokenWalk::corrupt;
            distanceBytes = lzReadVarSize(&distance, payload + in + 1 + lengthBytes, k - in - 1 - lengthBytes);
            if (distanceBytes == 0)
                return TokenWalk::corrupt;
        } else {
            lengthBytes = lzReadVarSize(&length, payload + in + 1, k - in - 1);
            if (lengthBytes == 0)
                return failedInteger(payload + in + 1, k - in - 1);
            distanceBytes = lzReadVarSize(&distance, payload + in + 1 + lengthBytes, k - in - 1 - lengthBytes);
            if (distanceBytes == 0)
                return failedInteger(payload + in + 1 + lengthBytes, k - in - 1 - lengthBytes);
        }
        if (distance == 0 || distance > out || length > expected - out)
            return TokenWalk::corrupt;
        if constexpr (kStrict)
            if (length < kLZMinLength)
                return TokenWalk::corrupt;
        if constexpr (kWrite)
            copyMatch(output + out, distance, length, expected - out);
        out += length;
        in += 1 + lengthBytes + distanceBytes;
    }
    return out == expected ? TokenWalk::ok : TokenWalk::truncated;
}

template TokenWalk lzRunTokens<true, false>(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t);
template TokenWalk lzRunTokens<false, false>(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t);
template TokenWalk lzRunTokens<true, true>(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t);
template TokenWalk lzRunTokens<false, true>(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t);

} // namespace Orvane::Data::Compression::internal
