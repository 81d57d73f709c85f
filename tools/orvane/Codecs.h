// The six codecs as the tool names them, and what the tool needs to know of
// their stored forms to bound memory before decoding a frame.
#ifndef ORVANE_TOOL_CODECS_H
#define ORVANE_TOOL_CODECS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "compression/Compression.h"

namespace orvane_tool {

using Codec = Orvane::Data::Compression::Compression;

struct CodecInfo {
    int id;              // the CompressionType value, also the container's codec id
    const char* name;    // the name -m accepts
    const char* goodFor; // one line for --help
};

inline constexpr int kCodecCount = 6;
inline constexpr int kDefaultCodec = 4; // lz: the general-purpose dictionary coder

std::span<const CodecInfo> codecTable();
const char* codecName(int id);

// A codec by name ("rle") or number ("0"); nothing for anything else.
std::optional<int> parseCodec(std::string_view text);

// A fresh codec object, or null when this build of the library lacks it.
std::unique_ptr<Codec> makeCodec(int id);
bool codecAvailable(int id);

// How many bytes a stored form will decode to, read from its own header or,
// for RLE, by walking its tokens without decoding them. Nothing when the form
// is too short or cut inside a token. Walking stops early once the count
// passes `limit`, so a hostile RLE frame costs no more than its own length.
std::optional<std::uint64_t> decodedLength(int id, const std::uint8_t* stored, std::size_t length,
                                           std::uint64_t limit);

// The codec's help block: one line per codec with its name, number and use.
std::string codecHelp();

} // namespace orvane_tool

#endif
