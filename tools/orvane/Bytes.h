// Little-endian integers in the container's headers.
#ifndef ORVANE_TOOL_BYTES_H
#define ORVANE_TOOL_BYTES_H

#include <cstdint>

namespace orvane_tool {

// Assembles the value byte by byte, so neither alignment nor the host's byte order matters. The
// casts keep the shift by 24 out of a signed int's sign bit. Bytes 78 56 34 12 give 0x12345678.
inline std::uint32_t loadLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t loadLE64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(loadLE32(p)) | static_cast<std::uint64_t>(loadLE32(p + 4)) << 32;
}

// The narrowing cast keeps the low 8 bits of each shift: 0x00100000 is written as 00 00 10 00.
inline void storeLE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void storeLE64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace orvane_tool

#endif
