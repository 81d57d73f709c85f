// The Rice decoder: the coded body, the raw form, and what a payload must
// hold before it is decoded.
//
// How the coded body goes fast
// - 56 to 63 upcoming bits wait in a register, refilled without a branch.
// - The unary quotient is a count of leading ones, the k low bits one shift.
// - Up to three words come out of each refill.
// - A running sum of the 16 ring entries gives the same k as summing the
//   ring.
// - An escape is taken without leaving the loop, from the register when it
//   holds the whole code and from the stream otherwise, so that a stream of
//   nothing but escapes costs little more per bit than one of short codes.
// - The first 16 words and the last bytes of the stream take a general path
//   that reads with bounds.
// The bits are the very bits the class's single-bit _Rice_DecodeWord reads;
// the tests and fuzzers check the two against each other.
//
// One decoder serves the class and the stored form: the stored form's
// instance of it (Strict) also notes codes no encoder writes. The loop is
// instantiated here twice, plainly and with the fast bit instructions
// (RiceFastBits.h), for each word format.
#include "RiceDecoder.h"

#include <bit>
#include <cstdint>

#include "RiceFastBits.h"
#include "RiceWords.h"
#include "common/ByteOrder.h"
#include "common/MsbBitStream.h"

namespace Orvane::Data::Compression::internal::rice {

namespace {

using internal::BitReader;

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

#ifdef ORVANE_RICE_FAST_BITS
template <typename Fmt, bool Strict>
ORVANE_RICE_FAST_BITS bool decodeCodedFastBits(const std::uint8_t* in, std::uint32_t size, std::uint32_t n,
                                               std::int32_t k0, std::uint8_t* out, CodedEnd* end) noexcept
{
    return decodeCodedBody<Fmt, Strict>(in, size, n, k0, out, end);
}
#endif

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

} // namespace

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

bool decodeWords(std::int32_t format, const std::uint8_t* payload, std::uint32_t inSize, std::uint8_t* out,
                 std::uint32_t outSize) noexcept
{
    bool complete = false;
    const bool known = withFormat(format, [&](auto fmt) {
        using Fmt = decltype(fmt);
        const std::uint32_t n = outSize / Fmt::width;
        if (!payloadCanHold(payload, inSize, n, Fmt::width))
            return;
        if (n == 0) {
            complete = true;
        } else if (payload[0] == 0) {
            decodeRaw<Fmt>(payload + 1, n, out);
            complete = true;
        } else {
            complete = decodeCoded<Fmt, false>(payload, inSize, n, payload[0], out, nullptr);
        }
    });
    return known && complete;
}

void decodeBlockRaw(const std::uint8_t* words, std::uint32_t n, std::uint8_t* out) noexcept
{
    decodeRaw<BlockWords>(words, n, out);
}

bool decodeBlockCoded(const std::uint8_t* in, std::uint32_t size, std::uint32_t n, std::int32_t k0,
                      std::uint8_t* out, CodedEnd* end) noexcept
{
    return decodeCoded<BlockWords, true>(in, size, n, k0, out, end);
}

std::uint64_t blockDecoderStack() noexcept
{
    return sizeof(BitLengthRing) + sizeof(CodedBodyDecoder<BlockWords, true>);
}

} // namespace Orvane::Data::Compression::internal::rice
