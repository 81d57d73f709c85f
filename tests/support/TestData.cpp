/*
 * Builds byte buffers for codec tests: small helpers convert, repeat and join bytes, generators
 * make inputs of different character, and one function loads a file. Nothing is shared between
 * calls, since each random generator owns an engine started from its seed. The order of the draws
 * is therefore part of the result: adding, dropping or moving one changes the bytes that follow
 * it.
 */
#include "support/TestData.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace orvane_test {

Bytes le32(std::uint32_t value)
{
    // Shifts make the order independent of the host: 0x01020304 gives 04 03 02 01.
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes hex(const std::string& text)
{
    Bytes out;
    // The pending high digit, -1 when none waits. Skipped spaces and newlines leave it alone, so
    // "1 F" still gives 31.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == '\n')
            continue;
        else
            throw std::invalid_argument("bad hex digit in test vector");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits in test vector");
    return out;
}

std::string toHex(const std::uint8_t* data, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Parentheses select the count-and-value constructor; braces would mean a list of two elements.
Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes randomBytes(std::size_t length, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(length);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng() >> 24);
    return out;
}

Bytes textLike(std::size_t length, std::uint32_t seed)
{
    static const char* const words[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be",
        "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have",
        "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her", "has",
        "there", "been", "if", "more", "when", "will", "would", "who", "so", "no", "compression",
        "buffer", "stream", "marker", "symbol", "const", "return", "std::uint32_t", "void"};
    std::mt19937 rng(seed);
    Bytes out;
    // The longest word has 13 characters and at most two more follow it, so the overshoot before
    // the final resize fits in 16.
    out.reserve(length + 16);
    std::size_t lineLength = 0;
    while (out.size() < length) {
        // Zipf-like choice: small indices are much more common.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        // Cubing favours the front of the list: u = 0.5 gives 0.125 * 57 = 7.125, index 7, so
        // about half the draws pick the first eight words.
        const auto index = static_cast<std::size_t>(std::pow(u, 3.0) * (std::size(words) - 1));
        for (const char* w = words[index]; *w; ++w)
            out.push_back(static_cast<std::uint8_t>(*w));
        lineLength += 5;
        // Words count as 5 whatever their length, so a line ends by its 15th word (75). At that
        // limit the short circuit skips the % 29 draw.
        if (lineLength > 70 || rng() % 29 == 0) {
            out.push_back(rng() % 5 == 0 ? '.' : ',');
            out.push_back('\n');
            lineLength = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(length);
    return out;
}

Bytes runHeavy(std::size_t length, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(length);
    while (out.size() < length) {
        const auto value = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0xFF);
        const std::size_t run = rng() % 8 == 0 ? 1 + rng() % 3 : 64 + rng() % 4000;
        // A run is at least 1 long, so the loop ends, and clipping the last one gives exactly
        // length bytes.
        out.insert(out.end(), std::min(run, length - out.size()), value);
    }
    return out;
}

Bytes smallInt32Samples(std::size_t words, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    Bytes out(words * 4);
    for (std::size_t i = 0; i < words; ++i) {
        const double signal = 900.0 * std::sin(static_cast<double>(i) * 0.01) +
                              300.0 * std::sin(static_cast<double>(i) * 0.137);
        const auto v = static_cast<std::int32_t>(std::lround(signal + noise(rng)));
        // Unsigned conversion is modulo 2^32, so -2 is stored as FE FF FF FF.
        const auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b)
            out[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(u >> (8 * b));
    }
    return out;
}

Bytes skewedAlphabet(std::size_t length, std::uint32_t seed)
{
    Bytes b = randomBytes(length, seed);
    const unsigned alphabet = 2 + seed % 255;
    for (std::size_t i = 0; i < b.size(); ++i) {
        unsigned v = b[i] % alphabet;
        for (unsigned k = 0; k < seed % 5 && v > 0; ++k)
            v = (v * (b[(i * 13 + k) % b.size()] & 0x7F)) >> 7;
        // 251 is odd, so different values below 256 stay different modulo 256; this only scatters
        // the alphabet.
        b[i] = static_cast<std::uint8_t>(v * 251 + seed);
    }
    return b;
}

Bytes geometricCounts(int levels, std::uint8_t first, std::uint8_t step)
{
    Bytes out;
    // Three levels give 4, 2 and 1 copies, 2^3 - 1 = 7 bytes in all.
    for (int k = 0; k < levels; ++k)
        out.insert(out.end(), std::size_t{1} << (levels - 1 - k), static_cast<std::uint8_t>(first + k * step));
    return out;
}

Bytes readFile(const std::string& path)
{
    // Binary mode keeps Windows from translating line endings.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace orvane_test
