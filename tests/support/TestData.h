// Generated and real inputs shared by the codec tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_test {

using Bytes = std::vector<std::uint8_t>;

// Parses "00 07 61 ..." into bytes; spaces are ignored.
Bytes hex(const std::string& text);
std::string toHex(const std::uint8_t* data, std::size_t length);
inline std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }
inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes repeat(std::uint8_t value, std::size_t count);
Bytes concat(std::initializer_list<Bytes> parts);

// Deterministic generators (fixed seeds), so a failure always reproduces.
Bytes randomBytes(std::size_t length, std::uint32_t seed = 1);
Bytes textLike(std::size_t length, std::uint32_t seed = 2);   // words, spaces, newlines
Bytes runHeavy(std::size_t length, std::uint32_t seed = 3);   // bitmap-like flat areas
Bytes smallInt32Samples(std::size_t words, std::uint32_t seed = 4); // smooth signal with noise, LE

// A real file's bytes, or empty if it cannot be read.
Bytes readFile(const std::string& path);

} // namespace orvane_test
