// Rice block: the 4-byte little-endian length L, then the payload, then the
// last L mod 4 input bytes unchanged (the bytes that make no whole word).
//
// Payload of n words (empty when n is 0): a form byte, then one bit stream
// from bit 8, each byte filled from bit 7 down, fill bits 0.
//   form 0       raw: each word's zigzag-mapped value x in w bits, MSB first
//   form k0 1-32 coded: each word's Rice code with parameter k
// Rice code of x with parameter k (q = x >> k, 0 for k = 32):
//   q <= 8   q one-bits, a zero-bit
//   q >= 9   eight one-bits, then with r = q - 8 of bit length m: m one-bits,
//            a zero-bit, the m - 1 bits of r below its leading 1
//   then the k low bits of x, MSB first.
// Words 0-15 use k0, the rounded mean bit length of the first min(16, n)
// words (raised to 1 if 0); word i >= 16 uses (sum of the bit lengths of words
// i-16 .. i-1 + 8) / 16. The coded form is kept when its code bits are at
// most 8 bits per word byte; otherwise the payload is the raw form.
//
// Speed: the named steps _Rice_EncodeWord/_Rice_DecodeWord over
// rice_bitstream_t move one bit per call; Rice_Compress and Rice_Uncompress
// move whole codes instead. The encoder builds each code (at most 41 bits
// for a quotient up to 8, the common case) as one field, joins two of them
// when they fit 56 bits, shifts them into a 64-bit accumulator and stores
// whole bytes with one 8-byte big-endian store. The decoder keeps 56 to 63
// upcoming bits in a register, refilled without a branch, finds the unary
// quotient with a count of leading ones, takes the k low bits with one
// shift, and decodes up to three words per refill. Both keep a running sum
// of the 16 ring entries, which gives the same k as summing the ring.
// The decoder takes an escape without leaving its loop, from the register
// when it holds the whole code and from the stream otherwise, so that a
// stream of nothing but escapes costs little more per bit than one of short
// codes. The encoder's escapes, the first 16 words and the last bytes of the
// stream take a general path that reads and writes with bounds. The bits are
// the very bits the single-bit steps produce and consume; the tests and
// fuzzers check the two against each other.
//
// One coder behind the class and the stored form in caller memory
// (kRiceCompressionCodec): both write the block with encodeBlock, whose
// payload encoder takes a room and never writes past it (the class's room is
// always large enough), and both decode a coded body with the same decoder;
// the stored form's instance of it also notes codes no encoder writes, and
// the stored form checks the block's end, which the class does not.
#include <orvane/compression/RiceCompression.h>

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "common/BlockCodec.h"
#include "common/ByteOrder.h"
#include "common/MsbBitStream.h"
#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

namespace {

using internal::BitReader;
using internal::BitWriter;

constexpr std::uint32_t zigzag(std::int32_t v) noexcept
{
    return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}

constexpr std::uint32_t unzigzag(std::uint32_t x) noexcept
{
    return (x >> 1) ^ (0u - (x & 1u));
}

constexpr std::int32_t bitLength(std::uint32_t x) noexcept
{
    return static_cast<std::int32_t>(std::bit_width(x));
}

// One word format: its width in bytes and how a word maps to x and back.
template <std::int32_t Format>
struct WordFormat {
    static constexpr bool isSigned = Format == 1 || Format == 3 || Format == 7;
    static constexpr std::uint32_t width = Format <= 2 ? 1 : Format <= 4 ? 2 : 4;

    static std::uint32_t load(const std::uint8_t* in, std::uint32_t i) noexcept
    {
        if constexpr (width == 1) {
            const std::uint8_t b = in[i];
            return isSigned ? zigzag(static_cast<std::int8_t>(b)) : b;
        } else if constexpr (width == 2) {
            const auto w = static_cast<std::uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
            return isSigned ? zigzag(static_cast<std::int16_t>(w)) : w;
        } else {
            const std::uint32_t w = internal::loadLE32(in + 4 * static_cast<std::size_t>(i));
            return isSigned ? zigzag(static_cast<std::int32_t>(w)) : w;
        }
    }

    static void store(std::uint8_t* out, std::uint32_t i, std::uint32_t x) noexcept
    {
        const std::uint32_t v = isSigned ? unzigzag(x) : x;
        if constexpr (width == 1) {
            out[i] = static_cast<std::uint8_t>(v);
        } else if constexpr (width == 2) {
            out[2 * i] = static_cast<std::uint8_t>(v);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        } else {
            internal::storeLE32(out + 4 * static_cast<std::size_t>(i), v);
        }
    }
};

// Calls f(WordFormat<F>{}) for the format's traits; false for a value that
// names no format.
template <typename F>
bool withFormat(std::int32_t format, F&& f)
{
    switch (format) {
    case 1: f(WordFormat<1>{}); return true;
    case 2: f(WordFormat<2>{}); return true;
    case 3: f(WordFormat<3>{}); return true;
    case 4: f(WordFormat<4>{}); return true;
    case 7: f(WordFormat<7>{}); return true;
    case 8: f(WordFormat<8>{}); return true;
    default: return false;
    }
}

// The k of words 16 and on: the rounded mean of the ring's bit lengths.
// The entries stay in memory; their running sum is a plain local of the
// caller, so that it stays in a register on the path from one word's bit
// length to the next word's k.
struct BitLengthRing {
    std::uint8_t entries[16] = {};

    static std::int32_t k(std::uint32_t sum) noexcept { return static_cast<std::int32_t>((sum + 8) >> 4); }
    void put(std::uint32_t i, std::int32_t length, std::uint32_t& sum) noexcept
    {
        // The old entry is dropped first: it is known long before the new one.
        sum = (sum - entries[i & 15]) + static_cast<std::uint32_t>(length);
        entries[i & 15] = static_cast<std::uint8_t>(length);
    }
};

template <typename Fmt>
std::int32_t firstK(const std::uint8_t* in, std::uint32_t n) noexcept
{
    const std::uint32_t j = n < 16 ? n : 16;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < j; ++i)
        sum += static_cast<std::uint32_t>(bitLength(Fmt::load(in, i)));
    const std::uint32_t k0 = (j / 2 + sum) / j;
    return k0 == 0 ? 1 : static_cast<std::int32_t>(k0);
}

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

// The largest code a word can take when the stream is sound: 8 + m ones with
// m <= 32, so 40 leading ones at most.
constexpr unsigned kLongestUnary = 40;

// Whether a quotient q with parameter k gives a value past 32 bits. No
// encoder writes one (its q is x >> k of a 32-bit x): the strict decoder
// refuses it, the class's decoder keeps the low 32 bits as it always has.
constexpr bool wraps(std::uint64_t q, unsigned k) noexcept
{
    return q > (std::uint64_t{0xFFFFFFFFu} >> k);
}

// The escape form of a word whose code starts with `ones` (9 to 40) one-bits:
// a zero-bit, the m - 1 bits of r below its leading 1 (m = ones - 8), the k
// low bits. bitsAt(offset) gives the code's bits from `offset` on at the top
// of a word. Returns the bits the code takes; Strict also or's into *wrapped
// whether the value passes 32 bits.
template <bool Strict, typename BitsAt>
inline unsigned decodeEscape(unsigned ones, unsigned k, BitsAt&& bitsAt, std::uint32_t* x, bool* wrapped) noexcept
{
    const unsigned m = ones - 8;
    const std::uint64_t rest = m == 1 ? 0 : bitsAt(ones + 1) >> (65 - m);
    const std::uint64_t wideQ = ((std::uint64_t{1} << (m - 1)) | rest) + 8;
    if constexpr (Strict)
        *wrapped |= wraps(wideQ, k);
    const auto q = static_cast<std::uint32_t>(wideQ);
    const std::uint64_t low = k == 0 ? 0 : bitsAt(ones + m) >> (64 - k);
    *x = static_cast<std::uint32_t>((std::uint64_t{q} << k) | low);
    return ones + m + k;
}

// Decodes one word from `window` (the next 57 or more bits, left-aligned);
// returns the bits it takes, or 0 for a quotient wider than 32 bits. The
// escape form, which is rare, reads on through `peekAt`.
template <bool Strict, typename PeekAt>
inline unsigned decodeWord(std::uint64_t window, unsigned k, std::uint64_t position, PeekAt&& peekAt,
                           std::uint32_t* x, bool* wrapped) noexcept
{
    // Leading ones; a window of 63 or more ones counts as 63, which is refused below.
    const auto ones = static_cast<unsigned>(__builtin_clzll(~window | 1));
    if (ones <= 8) [[likely]] {
        // ones + 1 + k <= 41 bits, all inside the window; k = 0 shifts out everything.
        const std::uint64_t low = ((window << ones << 1) >> 1) >> (63 - k);
        if constexpr (Strict)
            *wrapped |= wraps(ones, k);
        *x = static_cast<std::uint32_t>((std::uint64_t{ones} << k) | low);
        return ones + 1 + k;
    }
    if (ones > kLongestUnary)
        return 0;
    return decodeEscape<Strict>(ones, k, [&](unsigned offset) { return peekAt(position + offset); }, x, wrapped);
}

// The next 57 or more bits from the bit `at` on, left-aligned: unchecked
// (while 24 bytes of room remain past `at`), and through bounds.
struct FastPeek {
    const std::uint8_t* in;
    std::uint64_t operator()(std::uint64_t at) const noexcept
    {
        return internal::loadBE64(in + (at >> 3)) << (at & 7);
    }
};

struct SafePeek {
    const std::uint8_t* in;
    std::uint32_t size;
    std::uint64_t operator()(std::uint64_t at) const noexcept { return BitReader(in, size, at).peek(); }
};

// The decoder of a coded body, one object per payload, in the steps the
// comment at the top describes. Words 0-15 (head) and the words near the
// payload's end (tail) go one at a time through generalWord, which reads
// through bounds near the end; the rest (bulk) through a register of
// upcoming bits: after each refill a short code (takeShort) and up to two
// more the register still holds (nextFits), or an escape, taken from the
// register when it holds the whole code (escapeInRegister) and from the
// stream otherwise (escapeFromStream), after which the register starts
// afresh (startAt).
//
// Every step is inlined and the ring of bit lengths, which is indexed and so
// lives in memory, is kept outside the object: the object's address is then
// never taken, and its fields stay in registers instead of being reloaded
// after every store of a decoded word (a byte store may alias them).
//
// Strict (the stored-form decoder) also notes any code whose value passes 32
// bits; the class's decoder is the same code without that note.
template <typename Fmt, bool Strict>
class CodedBodyDecoder {
public:
    CodedBodyDecoder(const std::uint8_t* in, std::uint32_t size, std::uint32_t n, std::int32_t k0,
                     std::uint8_t* out, BitLengthRing& ring) noexcept
        : in_(in), size_(size), n_(n), k0_(k0), out_(out), ring_(ring)
    {
    }

    // False when the payload ends inside a word or holds a quotient wider than 32 bits.
    [[gnu::always_inline]] bool decode() noexcept { return head() && bulk() && tail(); }

    // After decode(): the bit after the last code (past the payload when it
    // ended inside a word), and whether a code's value passed 32 bits.
    [[gnu::always_inline]] std::uint64_t position() const noexcept { return position_; }
    [[gnu::always_inline]] bool wrapped() const noexcept { return wrapped_; }

private:
    // While 24 bytes remain past the bit `at`, every load of a word stays
    // inside the payload (a word reads at most 72 bits, through loads at most
    // 9 bytes apart).
    [[gnu::always_inline]] bool roomAt(std::uint64_t at) const noexcept { return (at >> 3) + 24 <= size_; }

    [[gnu::always_inline]] unsigned ringK() const noexcept { return static_cast<unsigned>(ring_.k(ringSum_)); }

    // Word i_ is x.
    [[gnu::always_inline]] void put(std::uint32_t x) noexcept
    {
        ring_.put(i_, bitLength(x), ringSum_);
        Fmt::store(out_, i_, x);
        ++i_;
    }

    // One word at position_, any form; false when it is broken.
    template <typename PeekAt>
    [[gnu::always_inline]] bool generalWord(PeekAt peekAt) noexcept
    {
        const unsigned k = i_ < 16 ? static_cast<unsigned>(k0_) : ringK();
        std::uint32_t x;
        const unsigned taken = decodeWord<Strict>(peekAt(position_), k, position_, peekAt, &x, &wrapped_);
        if (taken == 0)
            return false;
        position_ += taken;
        put(x);
        return true;
    }

    [[gnu::always_inline]] bool head() noexcept
    {
        const std::uint32_t head = n_ < 16 ? n_ : 16;
        while (i_ < head && roomAt(position_))
            if (!generalWord(FastPeek{in_}))
                return false;
        return true;
    }

    [[gnu::always_inline]] bool tail() noexcept
    {
        while (i_ < n_)
            if (!generalWord(SafePeek{in_, size_}))
                return false;
        return position_ <= std::uint64_t{size_} * 8;
    }

    // The register: count_ upcoming bits at the top of bits_, zeros below,
    // next_ the first byte not yet in it.

    // The register holding the bits from `at` on: 49 to 56 of them.
    [[gnu::always_inline]] void startAt(std::uint64_t at) noexcept
    {
        next_ = in_ + (at >> 3);
        bits_ = internal::loadBE64(next_) << (at & 7);
        next_ += 7;
        count_ = 56 - static_cast<unsigned>(at & 7);
        bits_ &= ~std::uint64_t{0} << (64 - count_);
    }

    // Tops the register up to 56-63 bits without a branch.
    [[gnu::always_inline]] void refill() noexcept
    {
        bits_ |= internal::loadBE64(next_) >> count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
    }

    [[gnu::always_inline]] std::uint64_t registerPosition() const noexcept
    {
        return static_cast<std::uint64_t>(next_ - in_) * 8 - count_;
    }

    // The short code of `ones` one-bits (at most 8) and k low bits, off the register.
    [[gnu::always_inline]] void takeShort(unsigned ones, unsigned k) noexcept
    {
        const std::uint64_t low = ((bits_ << ones << 1) >> 1) >> (63 - k);
        if constexpr (Strict)
            wrapped_ |= wraps(ones, k);
        put(static_cast<std::uint32_t>((std::uint64_t{ones} << k) | low));
        bits_ <<= ones + 1 + k;
        count_ -= ones + 1 + k;
    }

    // Whether the next word is a short code that the register still holds.
    [[gnu::always_inline]] bool nextFits(unsigned* ones, unsigned* k) const noexcept
    {
        *k = ringK();
        *ones = static_cast<unsigned>(std::countl_one(bits_));
        return *ones <= 8 && *ones + 1 + *k <= count_;
    }

    // An escape of `ones` (9 or more) one-bits whose ones + m + k bits the register holds.
    [[gnu::always_inline]] bool escapeFits(unsigned ones, unsigned k) const noexcept { return 2 * ones - 8 + k <= count_; }

    [[gnu::always_inline]] void escapeInRegister(unsigned ones, unsigned k) noexcept
    {
        std::uint32_t x;
        const unsigned taken =
            decodeEscape<Strict>(ones, k, [bits = bits_](unsigned offset) { return bits << offset; }, &x, &wrapped_);
        put(x);
        bits_ <<= taken;
        count_ -= taken;
    }

    // A longer one takes up to 104 bits, read through loads at most 17 bytes
    // past its start: inside the 24 bytes of room. False when it is broken.
    [[gnu::always_inline]] bool escapeFromStream(unsigned k) noexcept
    {
        const std::uint64_t at = registerPosition();
        std::uint32_t x;
        const FastPeek peek{in_};
        const unsigned taken = decodeWord<Strict>(peek(at), k, at, peek, &x, &wrapped_);
        if (taken == 0)
            return false;
        put(x);
        startAt(at + taken);
        return true;
    }

    // Words 16 on while 24 bytes of room remain past the register: the first
    // word of each refill takes at most 41 of its bits (or is an escape), and
    // each further one is checked before it is taken.
    [[gnu::always_inline]] bool bulk() noexcept
    {
        if (i_ < 16) // head ran out of room: the tail takes every word left
            return true;
        const std::uint8_t* const fastStop = size_ >= 24 ? in_ + (size_ - 24) : in_;
        if (in_ + (position_ >> 3) > fastStop)
            return true;
        startAt(position_);
        const std::uint32_t lastPair = n_ - 1;
        while (i_ < lastPair && next_ <= fastStop) {
            refill();
            const unsigned k = ringK();
            const auto ones = static_cast<unsigned>(std::countl_one(bits_));
            if (ones > 8) [[unlikely]] {
                if (escapeFits(ones, k))
                    escapeInRegister(ones, k);
                else if (!escapeFromStream(k))
                    return false;
                continue;
            }
            takeShort(ones, k);
            unsigned nextOnes, nextK;
            if (nextFits(&nextOnes, &nextK)) [[likely]] {
                takeShort(nextOnes, nextK);
                if (i_ <= lastPair && nextFits(&nextOnes, &nextK))
                    takeShort(nextOnes, nextK);
            }
        }
        position_ = registerPosition();
        return true;
    }

    const std::uint8_t* const in_;
    const std::uint32_t size_;
    const std::uint32_t n_;
    const std::int32_t k0_;
    std::uint8_t* const out_;
    BitLengthRing& ring_;
    std::uint32_t ringSum_ = 0;
    std::uint64_t position_ = 8; // the next bit of the payload outside the register
    std::uint32_t i_ = 0;        // the next word
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    const std::uint8_t* next_ = nullptr;
    bool wrapped_ = false;
};

// Where a strict decoding of a coded body ended.
struct CodedEnd {
    std::uint64_t position = 0; // the bit after the last code
    bool wrapped = false;       // a code's value passed 32 bits
};

template <typename Fmt, bool Strict>
[[gnu::always_inline]] inline bool decodeCodedBody(const std::uint8_t* in, std::uint32_t size, std::uint32_t n,
                                                   std::int32_t k0, std::uint8_t* out, CodedEnd* end) noexcept
{
    BitLengthRing ring;
    CodedBodyDecoder<Fmt, Strict> decoder(in, size, n, k0, out, ring);
    const bool decoded = decoder.decode();
    if constexpr (Strict) {
        end->position = decoder.position();
        end->wrapped = decoder.wrapped();
    }
    return decoded;
}

// The coders lean on counting leading zeros and on variable shifts. Plain
// x86-64 counts with BSR, which is slow on some processors; where the
// processor has LZCNT and BMI2 the same code is also compiled for them and
// picked at run time. Both copies give the same bits.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_RICE_FAST_BITS __attribute__((target("lzcnt,bmi,bmi2")))

bool hasFastBitInstructions() noexcept
{
    static const bool present = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0 || (c & (1u << 5)) == 0) // LZCNT
            return false;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
            return false;
        return (b & (1u << 3)) != 0 && (b & (1u << 8)) != 0; // BMI1, BMI2
    }();
    return present;
}

template <typename Fmt>
ORVANE_RICE_FAST_BITS bool encodeCodedFastBits(const std::uint8_t* in, std::uint32_t n, std::int32_t k0,
                                               std::uint64_t limit, std::uint8_t* begin, std::uint8_t* end,
                                               std::uint8_t** finished) noexcept
{
    return encodeCodedBody<Fmt>(in, n, k0, limit, begin, end, finished);
}

template <typename Fmt, bool Strict>
ORVANE_RICE_FAST_BITS bool decodeCodedFastBits(const std::uint8_t* in, std::uint32_t size, std::uint32_t n,
                                               std::int32_t k0, std::uint8_t* out, CodedEnd* end) noexcept
{
    return decodeCodedBody<Fmt, Strict>(in, size, n, k0, out, end);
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

// Strict fills *end; the class's lenient decoding passes nullptr.
template <typename Fmt, bool Strict>
bool decodeCoded(const std::uint8_t* in, std::uint32_t size, std::uint32_t n, std::int32_t k0, std::uint8_t* out,
                 CodedEnd* end) noexcept
{
#ifdef ORVANE_RICE_FAST_BITS
    if (hasFastBitInstructions())
        return decodeCodedFastBits<Fmt, Strict>(in, size, n, k0, out, end);
#endif
    return decodeCodedBody<Fmt, Strict>(in, size, n, k0, out, end);
}

template <typename Fmt>
void decodeRaw(const std::uint8_t* words, std::uint32_t n, std::uint8_t* out) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = words + static_cast<std::size_t>(i) * Fmt::width;
        std::uint32_t x = 0;
        for (unsigned b = 0; b < Fmt::width; ++b)
            x = x << 8 | p[b];
        Fmt::store(out, i, x);
    }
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

using BlockWords = WordFormat<7>; // RiceSigned32

// The whole block of src[0, n) written to dst[0, capacity): its length, or
// 0 when it does not fit (a block is at least its 4-byte prefix).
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

// What a payload must hold, checked before anything is decoded: true when a
// payload of `size` bytes can hold n words, as far as its form byte tells.
bool payloadCanHold(const std::uint8_t* payload, std::uint32_t size, std::uint32_t n,
                    std::uint32_t width) noexcept
{
    if (n == 0)
        return true;
    if (size == 0)
        return false;
    const std::uint8_t form = payload[0];
    if (form > 32)
        return false;
    const std::uint64_t available = size - 1;
    if (form == 0)
        return available >= std::uint64_t{n} * width;
    return available * 8 >= n; // every code is at least one bit long
}

// The class's reservation for a block of len input bytes.
constexpr std::uint64_t reservation(std::uint64_t len) noexcept
{
    const std::uint64_t scaled = (110 * len + 50) / 100 + 388;
    return scaled > 8192 ? scaled : 8192;
}

// The longest input: the longest whose reservation fits the class's 32-bit
// capacity (3904515370 bytes). The 32-bit length field would hold more, but
// no encoder writes a block the class cannot reserve.
constexpr std::uint64_t kMaxInput = internal::longestReservedInput(388);
static_assert(internal::fitsCapacity(reservation(kMaxInput)) && !internal::fitsCapacity(reservation(kMaxInput + 1)));

// ---------------------------------------------------------------------------
// The stored form in caller memory: the block exactly as the class writes it.
//
// Bound: n + 5 bytes (n + 4 below 4 bytes, where the payload is empty): the
// prefix, a payload of at most 1 + the word bytes (the coded form stands only
// when it is no longer than the raw one), the tail.
//
// Strict decoding takes a block as the format fixes it, where the class
// decodes whatever it can:
// - the prefix L at most kMaxInput; after the payload exactly L mod 4 tail
//   bytes (any values), which end the block;
// - no words (L < 4): an empty payload;
// - the raw form: exactly 1 + 4n payload bytes;
// - the coded form: a form byte of 1 to 32, which must be the k0 of the
//   decoded words; codes whose values fit 32 bits; the payload ending with
//   the byte that holds the last code's last bit, its fill bits 0 as the
//   encoder writes them. Its length is then between the least its codes can
//   take (each one bit at least, words 0-15 1 + k0) and the raw form's.
// The raw form is taken even when the coded one would have fitted: telling
// would take a second pass over the words.

struct BlockLayout {
    std::uint32_t length = 0;      // L
    std::uint32_t words = 0;       // n = L / 4
    std::uint32_t tail = 0;        // L mod 4
    std::uint32_t payloadSize = 0; // the block less its prefix and tail
    std::uint8_t form = 0;         // the form byte, when there are words
};

// The block's layout from its prefix and form byte, or why it cannot be one.
orvane_result readBlock(const std::uint8_t* src, std::size_t n, BlockLayout* block) noexcept
{
    if (n < 4)
        return ORVANE_ERROR_TRUNCATED;
    block->length = internal::loadLE32(src);
    if (block->length > kMaxInput)
        return ORVANE_ERROR_CORRUPT;
    block->words = block->length / 4;
    block->tail = block->length % 4;
    if (n - 4 < block->tail)
        return ORVANE_ERROR_TRUNCATED;
    const std::uint64_t payload = n - 4 - block->tail;
    if (block->words == 0)
        return payload == 0 ? ORVANE_OK : ORVANE_ERROR_CORRUPT;
    if (payload == 0)
        return ORVANE_ERROR_TRUNCATED; // no form byte
    const std::uint64_t raw = 1 + std::uint64_t{4} * block->words;
    if (payload > raw)
        return ORVANE_ERROR_CORRUPT;
    block->payloadSize = static_cast<std::uint32_t>(payload);
    block->form = src[4];
    if (block->form == 0)
        return payload < raw ? ORVANE_ERROR_TRUNCATED : ORVANE_OK;
    if (block->form > 32)
        return ORVANE_ERROR_CORRUPT;
    const std::uint64_t head = block->words < 16 ? block->words : 16;
    const std::uint64_t leastBits = 8 + head * (1 + std::uint64_t{block->form}) + (block->words - head);
    const std::uint64_t leastBytes = (leastBits + 7) / 8;
    if (leastBytes > raw)
        return ORVANE_ERROR_CORRUPT; // a k0 whose codes never stand
    return payload < leastBytes ? ORVANE_ERROR_TRUNCATED : ORVANE_OK;
}

std::uint64_t blockBound(std::uint64_t n) noexcept
{
    return n + 4 + (n >= 4 ? 1 : 0);
}

orvane_result blockDecodedSize(const std::uint8_t* src, std::size_t n, std::uint64_t limit,
                               std::uint64_t* size) noexcept
{
    BlockLayout block;
    const orvane_result read = readBlock(src, n, &block);
    if (read != ORVANE_OK)
        return read;
    if (block.length > limit)
        return ORVANE_ERROR_OVER_LIMIT;
    *size = block.length;
    return ORVANE_OK;
}

orvane_result blockCompress(const std::uint8_t* src, std::size_t n, int /*level*/, std::uint8_t* dst,
                            std::size_t capacity, std::size_t* written) noexcept
{
    const std::size_t size = encodeBlock(src, static_cast<std::uint32_t>(n), dst, capacity);
    if (size == 0)
        return ORVANE_ERROR_DST_TOO_SMALL;
    *written = size;
    return ORVANE_OK;
}

orvane_result blockDecompress(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t capacity,
                              std::size_t* written) noexcept
{
    BlockLayout block;
    const orvane_result read = readBlock(src, n, &block);
    if (read != ORVANE_OK)
        return read;
    if (block.length > capacity)
        return ORVANE_ERROR_DST_TOO_SMALL;
    const std::uint8_t* payload = src + 4;
    if (block.words != 0 && block.form == 0) {
        decodeRaw<BlockWords>(payload + 1, block.words, dst);
    } else if (block.words != 0) {
        CodedEnd end;
        const std::uint64_t payloadBits = std::uint64_t{8} * block.payloadSize;
        if (!decodeCoded<BlockWords, true>(payload, block.payloadSize, block.words, block.form, dst, &end))
            return end.position > payloadBits ? ORVANE_ERROR_TRUNCATED : ORVANE_ERROR_CORRUPT;
        const std::uint64_t fill = payloadBits - end.position;
        if (end.wrapped || fill >= 8)
            return ORVANE_ERROR_CORRUPT;
        if ((payload[block.payloadSize - 1] & ((1u << fill) - 1)) != 0)
            return ORVANE_ERROR_CORRUPT;
        if (firstK<BlockWords>(dst, block.words) != block.form)
            return ORVANE_ERROR_CORRUPT;
    }
    if (block.tail != 0)
        std::memcpy(dst + std::size_t{4} * block.words, src + (n - block.tail), block.tail);
    *written = block.length;
    return ORVANE_OK;
}

// Nothing on the heap: the ring of bit lengths and the coder's registers,
// on the stack.
std::uint64_t blockCompressMemory(std::uint64_t /*n*/, int /*level*/) noexcept
{
    return sizeof(BitLengthRing) + sizeof(BitWriter);
}

std::uint64_t blockDecompressMemory(std::uint64_t /*n*/) noexcept
{
    return sizeof(BitLengthRing) + sizeof(CodedBodyDecoder<BlockWords, true>);
}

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
    std::int32_t written = 0;
    withFormat(format, [&](auto fmt) {
        // Room for in_size + 1 bytes, where every payload fits: never a byte past payload byte in_size.
        written = static_cast<std::int32_t>(encodePayload<decltype(fmt)>(
            static_cast<const std::uint8_t*>(in), in_size, static_cast<std::uint8_t*>(out), std::size_t{in_size} + 1));
    });
    return written;
}

bool RiceCompression::Rice_Uncompress(const void* in, void* out, std::uint32_t in_size,
                                      std::uint32_t out_size, std::int32_t format)
{
    const auto* payload = static_cast<const std::uint8_t*>(in);
    auto* output = static_cast<std::uint8_t*>(out);
    bool complete = false;
    const bool known = withFormat(format, [&](auto fmt) {
        using Fmt = decltype(fmt);
        const std::uint32_t n = out_size / Fmt::width;
        if (!payloadCanHold(payload, in_size, n, Fmt::width))
            return;
        if (n == 0) {
            complete = true;
        } else if (payload[0] == 0) {
            decodeRaw<Fmt>(payload + 1, n, output);
            complete = true;
        } else {
            complete = decodeCoded<Fmt, false>(payload, in_size, n, payload[0], output, nullptr);
        }
    });
    return known && complete;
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

namespace internal {

const BlockCodec kRiceCompressionCodec = {
    ORVANE_CODEC_RICE, "rice", 0, 0, 0, kMaxInput, &blockBound, &blockDecodedSize, &blockCompress,
    &blockDecompress, &blockCompressMemory, &blockDecompressMemory,
    nullptr, // checked by decoding
};

} // namespace internal

} // namespace Orvane::Data::Compression
