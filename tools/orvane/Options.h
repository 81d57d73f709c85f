// What the command line asked for, once parsed.
#ifndef ORVANE_TOOL_OPTIONS_H
#define ORVANE_TOOL_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Codecs.h"
#include <orvane/orvane.h>

namespace orvane_tool {

enum class Mode { Compress, Decompress, Test, List, Bench };

struct Options {
    // What is written without -m, a level or --frame-size is the library's
    // default (orvane_container_options_init), the one list of defaults every
    // host of the container takes; the tool keeps none of its own.
    Options()
    {
        orvane_container_options defaults;
        orvane_container_options_init(&defaults);
        codec = defaults.codec;
        for (int next : defaults.chain) {
            if (next == -1)
                break;
            then.push_back(next);
        }
        level = defaults.level;
        frameSize = defaults.frame_size;
    }

    Mode mode = Mode::Compress;
    bool toStdout = false;
    bool removeInput = false; // --rm; inputs are kept otherwise (-k is the default)
    bool force = false;
    bool raw = false;
    bool recursive = false; // -r: the files under directories, one by one
    bool noProgress = false; // --no-progress
    bool noSparse = false;   // --no-sparse: a restored file gets every zero byte written
    int quiet = 0; // -q: no progress or summary; -qq: no error messages either (the status still tells)
    int verbose = 0;
    std::optional<std::string> output;
    int codec = 0;         // kAutoCodec: -m auto, the codec a bare stored form is identified as
    std::vector<int> then; // -m a+b+...: the codecs after the first
    bool codecGiven = false;
    int level = 0; // the encoder level of the chain's codecs that take levels, 0 their default
    unsigned threads = 1;
    std::uint64_t memoryBudget = 256u << 20; // bytes the frames in flight may hold
    std::uint32_t frameSize = 0;
    unsigned rounds = 5;
    std::vector<std::string> files; // "-" is standard input; empty means standard input
};

// The codec or chain as -m names it: "lz", "lz+huffman-block".
inline std::string chainName(const Options& options)
{
    std::string name = codecName(options.codec);
    for (int next : options.then)
        name += std::string("+") + codecName(next);
    return name;
}

} // namespace orvane_tool

#endif
