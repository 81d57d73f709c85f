// The Rice encoder: the coded body, the raw form and the choice between
// them, and the block around the payload.
//
// How the coded body goes fast
// - Each code with a quotient up to 8 (the common case) is built as one
//   field of at most 41 bits, and two of them are joined when they fit 56
//   bits.
// - The fields shift into a 64-bit accumulator, which stores whole bytes
//   with one 8-byte big-endian store.
// - A running sum of the 16 ring entries gives the same k as summing the
//   ring.
// - Escapes, the first 16 words and the last bytes of the stream take a
//   general path that writes with bounds.
// The bits are the very bits the class's single-bit _Rice_EncodeWord
// writes; the tests and fuzzers check the two against each other.
//
// The loop is instantiated here twice, plainly and with the fast bit
// instructions (RiceFastBits.h), for each word format.
#include "RiceEncoder.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "RiceFastBits.h"
#include "RiceWords.h"
#include "common/ByteOrder.h"
#include "common/MsbBitStream.h"

namespace Orvane::Data::Compression::internal::rice {

namespace {

using internal::BitWriter;

// A word's Rice code with parameter k as one field, when its quotient is at
// most 8: q one-bits, a zero-bit, the k low bits (at most 41 bits in all).
struct ShortCode {
    std::uint64_t value;
    unsigned length;
};

inline bool shortCode(std::uint32_t x, unsigned k, ShortCode* code) noexcept
{
    const std::uint64_t q = std::uint64_t{x} >> k;
    if (q > 8)
        return false;
    const std::uint64_t low = x & ((std::uint64_t{1} << k) - 1);
    code->value = ((((std::uint64_t{1} << q) - 1) << 1) << k) | low;
    code->length = static_cast<unsigned>(q) + 1 + k;
    return true;
}

// Writes the coded words from payload byte 1; returns false, having written
// no byte past `end`, as soon as the code bits would exceed `limit`.
//
// The bulk of the words go two at a time into a register accumulator that
// is stored with unconditional 8-byte stores while at least 32 bytes of room
// remain (two codes take at most 15 bytes). The range holds limit / 8 bytes,
// so in that stretch the code bits are below the limit and need no count.
// Words 0-15 (k0), escapes and the last words take the general path.
template <typename Fmt>
[[gnu::always_inline]] inline bool encodeCodedBody(const std::uint8_t* in, std::uint32_t n, std::int32_t k0,
                                                   std::uint64_t limit, std::uint8_t* begin, std::uint8_t* end,
                                                   std::uint8_t** finished) noexcept
{
    BitLengthRing ring;
    std::uint32_t ringSum = 0;
    std::uint8_t* next = begin;
    std::uint64_t pending = 0;
    unsigned used = 0; // bits of pending not yet past `next`, < 8 between codes
    auto emit = [&](std::uint64_t value, unsigned count) {
        pending = (pending << count) | value;
        used += count; // 1 to 7 + 56
        internal::storeBE64(next, pending << (64 - used));
        next += used >> 3;
        used &= 7;
    };
    // One word, any form, through the accumulator (room for 9 bytes is there).
    // Inlined: a call would keep the accumulator in memory for the whole loop.
    auto emitWord = [&](std::uint32_t x, unsigned k) __attribute__((always_inline)) {
        ShortCode c;
        if (shortCode(x, k, &c)) {
            emit(c.value, c.length);
            return;
        }
        const std::uint64_t r = (std::uint64_t{x} >> k) - 8;
        const unsigned m = static_cast<unsigned>(std::bit_width(r));
        emit(((std::uint64_t{1} << (8 + m)) - 1) << 1, 9 + m); // at most 41 bits
        if (m > 1)
            emit(r & ((std::uint64_t{1} << (m - 1)) - 1), m - 1);
        if (k > 0)
            emit(x & ((std::uint64_t{1} << k) - 1), k); // q >= 9 leaves k <= 28
    };
    const std::uint32_t head = n < 16 ? n : 16;
    std::uint32_t i = 0;
    for (; i < head && end - next >= 32; ++i) {
        const std::uint32_t x = Fmt::load(in, i);
        emitWord(x, static_cast<unsigned>(k0));
        ring.put(i, bitLength(x), ringSum);
    }
    if (i == head) {
        for (; i + 1 < n && end - next >= 32; i += 2) {
            const std::uint32_t x1 = Fmt::load(in, i);
            const auto k1 = static_cast<unsigned>(ring.k(ringSum));
            ring.put(i, bitLength(x1), ringSum);
            const std::uint32_t x2 = Fmt::load(in, i + 1);
            const auto k2 = static_cast<unsigned>(ring.k(ringSum));
            ring.put(i + 1, bitLength(x2), ringSum);
            ShortCode c1, c2;
            if (shortCode(x1, k1, &c1) && shortCode(x2, k2, &c2)) [[likely]] {
                // Wide words (random data) give two codes that pass 56 bits
                // together: they still go in as they are, one after the other.
                if (c1.length + c2.length <= 56) [[likely]] {
                    emit((c1.value << c2.length) | c2.value, c1.length + c2.length);
                } else {
                    emit(c1.value, c1.length);
                    emit(c2.value, c2.length);
                }
            } else {
                emitWord(x1, k1);
                emitWord(x2, k2);
            }
        }
    }
    // The last few codes: the bounded writer takes over the partial byte.
    std::uint64_t bits = static_cast<std::uint64_t>(next - begin) * 8 + used;
    BitWriter writer(next, end, used);
    for (; i < n; ++i) {
        const auto k = static_cast<unsigned>(i < 16 ? k0 : ring.k(ringSum));
        const std::uint32_t x = Fmt::load(in, i);
        ShortCode c;
        if (shortCode(x, k, &c)) {
            bits += c.length;
            if (bits > limit)
                return false;
            writer.put(c.value, c.length);
        } else {
            const std::uint64_t r = (std::uint64_t{x} >> k) - 8;
            const unsigned m = static_cast<unsigned>(std::bit_width(r));
            bits += 2 * m + 8 + k;
            if (bits > limit)
                return false;
            writer.put(((std::uint64_t{1} << (8 + m)) - 1) << 1, 9 + m);
            writer.put(r & ((std::uint64_t{1} << (m - 1)) - 1), m - 1);
            writer.put(x & ((std::uint64_t{1} << k) - 1), k);
        }
        ring.put(i, bitLength(x), ringSum);
    }
    *finished = writer.finish();
    return true;
}

template <typename Fmt>
void encodeRaw(const std::uint8_t* in, std::uint32_t n, std::uint8_t* words) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t x = Fmt::load(in, i);
        std::uint8_t* p = words + static_cast<std::size_t>(i) * Fmt::width;
        for (unsigned b = 0; b < Fmt::width; ++b)
            p[b] = static_cast<std::uint8_t>(x >> (8 * (Fmt::width - 1 - b)));
    }
}

#ifdef ORVANE_RICE_FAST_BITS
template <typename Fmt>
ORVANE_RICE_FAST_BITS bool encodeCodedFastBits(const std::uint8_t* in, std::uint32_t n, std::int32_t k0,
                                               std::uint64_t limit, std::uint8_t* begin, std::uint8_t* end,
                                               std::uint8_t** finished) noexcept
{
    return encodeCodedBody<Fmt>(in, n, k0, limit, begin, end, finished);
}
#endif

template <typename Fmt>
bool encodeCoded(const std::uint8_t* in, std::uint32_t n, std::int32_t k0, std::uint64_t limit,
                 std::uint8_t* begin, std::uint8_t* end, std::uint8_t** finished) noexcept
{
#ifdef ORVANE_RICE_FAST_BITS
    if (hasFastBitInstructions())
        return encodeCodedFastBits<Fmt>(in, n, k0, limit, begin, end, finished);
#endif
    return encodeCodedBody<Fmt>(in, n, k0, limit, begin, end, finished);
}

// Returned by encodePayload when the payload does not fit its room.
constexpr std::size_t kNoRoom = SIZE_MAX;

// The payload of the words of in[0, inSize) written to out[0, room): its
// length, or kNoRoom. The class gives room for inSize + 1 bytes, where every
// payload fits; the stored-form encoder gives the caller's room, and passes
// only whole words then (inSize a multiple of the width).
//
// The coded body gets inSize bytes of room (its code bits must not pass
// 8 x inSize), or fewer when the room is short. A coded body that does not
// fit the shorter room means that no form fits: either the coded form stands
// and is longer than the room, or it does not and the raw form, never shorter
// than a coded form that stands, is longer still.
template <typename Fmt>
std::size_t encodePayload(const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                          std::size_t room) noexcept
{
    const std::uint32_t n = inSize / Fmt::width;
    if (n == 0)
        return 0;
    if (room == 0)
        return kNoRoom;
    const std::int32_t k0 = firstK<Fmt>(in, n);
    out[0] = static_cast<std::uint8_t>(k0);
    const bool roomIsShort = room - 1 < inSize;
    const std::size_t bodyRoom = roomIsShort ? room - 1 : inSize;
    std::uint8_t* finished = nullptr;
    if (encodeCoded<Fmt>(in, n, k0, std::uint64_t{bodyRoom} * 8, out + 1, out + 1 + bodyRoom, &finished))
        return static_cast<std::size_t>(finished - out);
    const std::size_t raw = 1 + std::size_t{n} * Fmt::width;
    if (roomIsShort || raw > room)
        return kNoRoom;
    out[0] = 0;
    encodeRaw<Fmt>(in, n, out + 1);
    return raw;
}

} // namespace

std::size_t encodeWords(std::int32_t format, const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                        std::size_t room) noexcept
{
    std::size_t written = 0;
    withFormat(format, [&](auto fmt) { written = encodePayload<decltype(fmt)>(in, inSize, out, room); });
    return written;
}

std::size_t encodeBlock(const std::uint8_t* src, std::uint32_t n, std::uint8_t* dst, std::size_t capacity) noexcept
{
    // The words are coded as an input of their own, so the coded form gets
    // the budget of the word bytes (all of n when n is a multiple of 4); the
    // bytes that make no whole word follow the payload as they are, and the
    // block stays within n + 5 bytes.
    const std::uint32_t tail = n % 4;
    if (capacity < 4 + std::size_t{tail})
        return 0;
    internal::storeLE32(dst, n);
    const std::size_t payload = encodePayload<BlockWords>(src, n - tail, dst + 4, capacity - 4 - tail);
    if (payload == kNoRoom)
        return 0;
    if (tail != 0)
        std::memcpy(dst + 4 + payload, src + (n - tail), tail);
    return 4 + payload + tail;
}

} // namespace Orvane::Data::Compression::internal::rice
