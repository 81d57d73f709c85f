// The Rice codec's private steps, and a bit-at-a-time coder built from its
// single-bit steps exactly as the algorithm reads: the reference the word-at-a-
// time paths are checked (and benchmarked) against. Test and benchmark code only.
#pragma once

#include <cstdint>

#include <orvane/compression/RiceCompression.h>

namespace Orvane::Data::Compression {

// Holds no state of its own: the codec object and the Stream are passed in by the caller. The
// forwarding methods expose single steps, and the two reference methods at the end are built on
// them.
struct RiceCompressionTestPeer {
    using Stream = RiceCompression::rice_bitstream_t;
    static constexpr std::int32_t kSigned8 = RiceCompression::RiceSigned8;
    static constexpr std::int32_t kUnsigned8 = RiceCompression::RiceUnsigned8;
    static constexpr std::int32_t kSigned16 = RiceCompression::RiceSigned16;
    static constexpr std::int32_t kUnsigned16 = RiceCompression::RiceUnsigned16;
    static constexpr std::int32_t kSigned32 = RiceCompression::RiceSigned32;
    static constexpr std::int32_t kUnsigned32 = RiceCompression::RiceUnsigned32;

    static std::uint32_t capacity(const RiceCompression& c) { return c.capacity; }

    static std::int32_t compress(RiceCompression& c, const void* in, void* out, std::uint32_t size,
                                 std::int32_t format)
    {
        return c.Rice_Compress(in, out, size, format);
    }
    static bool uncompress(RiceCompression& c, const void* in, void* out, std::uint32_t inSize,
                           std::uint32_t outSize, std::int32_t format)
    {
        return c.Rice_Uncompress(in, out, inSize, outSize, format);
    }
    static std::uint32_t readWord(RiceCompression& c, const void* p, std::uint32_t i, std::int32_t f)
    {
        return c._Rice_ReadWord(p, i, f);
    }
    static void writeWord(RiceCompression& c, void* p, std::uint32_t i, std::int32_t f, std::uint32_t x)
    {
        c._Rice_WriteWord(p, i, f, x);
    }
    static std::int32_t numBits(RiceCompression& c, std::uint32_t x) { return c._Rice_NumBits(x); }
    static void init(RiceCompression& c, Stream* s, void* buf, std::uint32_t bytes)
    {
        c._Rice_InitBitstream(s, buf, bytes);
    }
    static void encodeWord(RiceCompression& c, std::uint32_t x, std::int32_t k, Stream* s)
    {
        c._Rice_EncodeWord(x, k, s);
    }
    static std::uint32_t decodeWord(RiceCompression& c, std::int32_t k, Stream* s)
    {
        return c._Rice_DecodeWord(k, s);
    }
    static void writeBit(RiceCompression& c, Stream* s, std::int32_t bit) { c._Rice_WriteBit(s, bit); }
    static std::int32_t readBit(RiceCompression& c, Stream* s) { return c._Rice_ReadBit(s); }

    // Bits per word of a format, 0 for an unknown one. The reference methods must test for 0
    // before they divide by w / 8.
    static std::uint32_t width(std::int32_t format)
    {
        switch (format) {
        case 1: case 2: return 8;
        case 3: case 4: return 16;
        case 7: case 8: return 32;
        default: return 0;
        }
    }

    // Length in bits of the code for x with parameter k. Up to a quotient of 8 it is q + 1 + k: x
    // = 20, k = 2 gives q = 5 and 8 bits. Above that, m is the bit length of q - 8 and the code
    // takes 2m + 8 + k: x = 100, k = 2 gives q = 25, m = 5 and 20 bits.
    static std::int32_t codeLength(std::uint32_t x, std::int32_t k)
    {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such a k is given the
        // quotient 0 directly.
        const std::uint32_t q = k >= 32 ? 0 : x >> k;
        if (q <= 8)
            return static_cast<std::int32_t>(q) + 1 + k;
        std::int32_t m = 0;
        for (std::uint32_t r = q - 8; r != 0; r >>= 1)
            ++m;
        return 2 * m + 8 + k;
    }

    // The encoder one bit at a time. The output is expected cleared: like the
    // algorithm it sets only the bits it writes.
    static std::int32_t referenceCompress(RiceCompression& c, const void* in, void* out,
                                          std::uint32_t len, std::int32_t format)
    {
        const std::uint32_t w = width(format);
        if (w == 0)
            return 0;
        // Only whole words are coded; a remainder of len shorter than a word is left out.
        const std::uint32_t n = len / (w / 8);
        if (n == 0)
            return 0;
        Stream s;
        // The extra byte is for the header in front of the words, which take at most len bytes
        // when stored raw.
        init(c, &s, out, len + 1);
        const std::uint32_t j = n < 16 ? n : 16;
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < j; ++i)
            sum += static_cast<std::uint32_t>(numBits(c, readWord(c, in, i, format)));
        // The mean of the first j bit counts, rounded to nearest: 16 words with a sum of 40 give
        // (8 + 40) / 16 = 3.
        std::int32_t k0 = static_cast<std::int32_t>((j / 2 + sum) / j);
        // A header byte of 0 marks raw words, so a coded stream must start with at least 1.
        if (k0 == 0)
            k0 = 1;
        auto* bytes = static_cast<std::uint8_t*>(out);
        bytes[0] = static_cast<std::uint8_t>(k0);
        s.bit_position = 8;
        std::int32_t ring[16] = {};
        std::uint64_t bits = 0;
        bool abandoned = false;
        for (std::uint32_t i = 0; i < n && !abandoned; ++i) {
            std::int32_t k = k0;
            // The first 16 words use k0 while the ring fills. From then on k is the rounded mean
            // of the previous 16 bit counts, so a total of 56 gives 64 / 16 = 4. Unlike k0 it may
            // become 0, as with a total of 7.
            if (i >= 16) {
                std::int32_t total = 0;
                for (std::int32_t v : ring)
                    total += v;
                k = (total + 8) / 16;
            }
            const std::uint32_t x = readWord(c, in, i, format);
            encodeWord(c, x, k, &s);
            // Stored only after k was chosen, because the decoder knows a word's bit count only
            // once it has decoded that word.
            ring[i % 16] = numBits(c, x);
            bits += static_cast<std::uint64_t>(codeLength(x, k));
            // Exactly len * 8 bits is still accepted, and the header's 8 bits are not counted. The
            // product is taken in 64 bits because it would wrap in 32 bits from a len of
            // 536870912.
            abandoned = bits > std::uint64_t{len} * 8;
        }
        if (abandoned) {
            // Coding did not pay off, so the output starts again behind a 0 header, with each word
            // written at full width, highest bit first.
            bytes[0] = 0;
            s.bit_position = 8;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t x = readWord(c, in, i, format);
                for (std::int32_t b = static_cast<std::int32_t>(w) - 1; b >= 0; --b)
                    writeBit(c, &s, static_cast<std::int32_t>(x >> b));
            }
        }
        // The position counts from the start of the buffer, header included, and a partly used
        // last byte counts whole: 29 bits give 4 bytes.
        return static_cast<std::int32_t>((s.bit_position + 7) / 8);
    }

    // The decoder one bit at a time; bits past the payload read as 0.
    static void referenceUncompress(RiceCompression& c, const void* in, void* out, std::uint32_t inSize,
                                    std::uint32_t outSize, std::int32_t format)
    {
        const std::uint32_t w = width(format);
        if (w == 0)
            return;
        const std::uint32_t n = outSize / (w / 8);
        if (n == 0)
            return;
        Stream s;
        init(c, &s, const_cast<void*>(in), inSize);
        // An empty input has no header byte to read, so it is handled as raw.
        const std::int32_t h = inSize == 0 ? 0 : static_cast<const std::uint8_t*>(in)[0];
        s.bit_position = 8;
        std::int32_t ring[16] = {};
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t x = 0;
            if (h == 0) {
                for (std::uint32_t b = 0; b < w; ++b)
                    x = (x << 1) | static_cast<std::uint32_t>(readBit(c, &s));
            } else {
                std::int32_t k = h;
                // Must choose k exactly as referenceCompress does, with the same ring and
                // rounding; a different k at one word would misread that word and lose the
                // position of those after it.
                if (i >= 16) {
                    std::int32_t total = 0;
                    for (std::int32_t v : ring)
                        total += v;
                    k = (total + 8) / 16;
                }
                x = decodeWord(c, k, &s);
                ring[i % 16] = numBits(c, x);
            }
            writeWord(c, out, i, format, x);
        }
    }
};

} // namespace Orvane::Data::Compression
