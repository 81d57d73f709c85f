// The stored form in caller memory (orvane_compress, orvane_decoded_size,
// orvane_decompress) of the prefix-code codecs (types 1, 2 and 3), held to
// their classes: the same bytes, a bound that holds, no byte written past a
// capacity.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CodecChecks.h"
#include "TestData.h"
#include <orvane/compression/Compression.h>
#include <orvane/orvane.h>

namespace orvane_test {

// A spread of inputs for round trips: empty, a byte, short ones, the
// generators' kinds of data, skewed alphabets from 1-bit to 20-bit codes,
// geometric counts (codes as deep as the alphabet), every byte value.
inline std::vector<Bytes> storedFormInputs()
{
    std::vector<Bytes> inputs = {{}, bytesOf("a"), bytesOf("ab"), bytesOf("abracadabra"), repeat(0, 3),
                                 textLike(5000), randomBytes(70000), runHeavy(30000), smallInt32Samples(8000),
                                 repeat(0x41, 100001), geometricCounts(20, 'a', 1), geometricCounts(9, 0, 37)};
    for (std::size_t n = 1; n <= 40; n += 3)
        inputs.push_back(randomBytes(n, static_cast<std::uint32_t>(n)));
    for (std::uint32_t seed : {0u, 7u, 53u, 120u, 254u, 299u})
        inputs.push_back(skewedAlphabet(20000, seed));
    Bytes all;
    for (int round = 0; round < 2; ++round)
        for (int v = 0; v < 256; ++v)
            all.push_back(static_cast<std::uint8_t>(v));
    inputs.push_back(all);
    return inputs;
}

// Around every destination: bytes that must still hold this after a call.
constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::size_t kGuard = 64;

// The stored form through orvane_compress into exactly its bound's room.
inline orvane_result storedForm(orvane_codec codec, const Bytes& input, Bytes& form)
{
    const std::size_t bound = orvane_compress_bound(codec, input.size());
    form.assign(bound + kGuard, kUntouched);
    std::size_t written = 0;
    const orvane_result r = orvane_compress(codec, 0, input.data(), input.size(), form.data(), bound, &written);
    for (std::size_t i = bound; i < form.size(); ++i)
        EXPECT_EQ(form[i], kUntouched) << "written past the bound at " << i;
    form.resize(r == ORVANE_OK ? written : 0);
    return r;
}

// The strict decoder into exactly `capacity` bytes; out gets what it wrote.
inline orvane_result strictDecode(orvane_codec codec, const Bytes& form, std::size_t capacity, Bytes& out)
{
    out.assign(capacity + kGuard, kUntouched);
    std::size_t written = 0;
    const orvane_result r = orvane_decompress(codec, form.data(), form.size(), out.data(), capacity, &written);
    for (std::size_t i = capacity; i < out.size(); ++i)
        EXPECT_EQ(out[i], kUntouched) << "written past the capacity at " << i;
    out.resize(r == ORVANE_OK ? written : capacity);
    return r;
}

// What decodedSize and the strict decoder say of a form, as one code (the
// decoder's, which must agree with decodedSize's whenever that refuses).
inline orvane_result strictResult(orvane_codec codec, const Bytes& form)
{
    std::uint64_t size = 0;
    const orvane_result sized = orvane_decoded_size(codec, form.data(), form.size(), ORVANE_NO_LIMIT, &size);
    Bytes out;
    const orvane_result decoded = strictDecode(codec, form, sized == ORVANE_OK ? size : 0, out);
    if (sized != ORVANE_OK) {
        EXPECT_EQ(decoded, sized) << "decompress and decoded_size disagree";
    }
    return decoded;
}

// The class writes the same bytes as orvane_compress, within the bound, and
// both decoders read them back: the class's and the strict one, with a
// destination of exactly the decoded size.
inline void expectSameAsClass(orvane_codec codec, Orvane::Data::Compression::Compression& encoder,
                              Orvane::Data::Compression::Compression& decoder, const Bytes& input)
{
    ASSERT_TRUE(encoder.Compress(input.data(), len32(input)));
    const Bytes classBytes = result(encoder);
    Bytes form;
    ASSERT_EQ(storedForm(codec, input, form), ORVANE_OK);
    ASSERT_EQ(form, classBytes);
    EXPECT_LE(form.size(), orvane_compress_bound(codec, input.size()));

    std::uint64_t size = 0;
    ASSERT_EQ(orvane_decoded_size(codec, form.data(), form.size(), ORVANE_NO_LIMIT, &size), ORVANE_OK);
    ASSERT_EQ(size, input.size());
    Bytes out;
    ASSERT_EQ(strictDecode(codec, form, input.size(), out), ORVANE_OK);
    ASSERT_EQ(out, input);
    if (!input.empty()) {
        ASSERT_TRUE(decoder.Decompress(form.data(), len32(form)));
        ASSERT_EQ(result(decoder), input);
    }
}

// Every capacity below the form's size gives DST_TOO_SMALL and writes
// nothing at or past the capacity; the size itself gives the form. On the
// way back, every capacity below the decoded size is DST_TOO_SMALL, found
// before a byte is written.
inline void expectTooSmallBelowItsSize(orvane_codec codec, const Bytes& input)
{
    Bytes form;
    ASSERT_EQ(storedForm(codec, input, form), ORVANE_OK);
    for (std::size_t capacity = 0; capacity <= form.size(); ++capacity) {
        Bytes dst(capacity + kGuard, kUntouched);
        std::size_t written = 0;
        const orvane_result r = orvane_compress(codec, 0, input.data(), input.size(), dst.data(), capacity, &written);
        for (std::size_t i = capacity; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], kUntouched) << "capacity " << capacity << ", byte " << i;
        if (capacity < form.size()) {
            ASSERT_EQ(r, ORVANE_ERROR_DST_TOO_SMALL) << "capacity " << capacity;
        } else {
            ASSERT_EQ(r, ORVANE_OK);
            ASSERT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(written)), form);
        }
    }
    for (std::size_t capacity = 0; capacity < input.size(); ++capacity) {
        Bytes out;
        ASSERT_EQ(strictDecode(codec, form, capacity, out), ORVANE_ERROR_DST_TOO_SMALL) << "capacity " << capacity;
        ASSERT_EQ(out, Bytes(capacity, kUntouched)) << "capacity " << capacity;
    }
}

} // namespace orvane_test
