// The six codecs as the tool names them.
#ifndef ORVANE_TOOL_CODECS_H
#define ORVANE_TOOL_CODECS_H

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <orvane/compression/Compression.h>
#include <orvane/orvane.h>

namespace orvane_tool {

using Codec = Orvane::Data::Compression::Compression;

struct CodecInfo {
    int id;              // the orvane_codec number, also the container's codec id
    const char* goodFor; // one line for --help
};

inline constexpr int kCodecCount = ORVANE_CODEC_COUNT;
inline constexpr int kAutoCodec = -1; // -m auto


std::span<const CodecInfo> codecTable();
// The library's name of the codec ("lz"), "unknown" for any other id.
const char* codecName(int id);

// A codec by name ("rle") or number ("0"), or kAutoCodec for "auto";
// nothing for anything else.
std::optional<int> parseCodec(std::string_view text);

// A fresh codec object for an id from codecTable().
std::unique_ptr<Codec> makeCodec(int id);

// The codec's help block: one line per codec with its name, number and use.
std::string codecHelp();

} // namespace orvane_tool

#endif
