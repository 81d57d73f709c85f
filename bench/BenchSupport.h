// Shared inputs and registration helpers of the benchmark suite.
//
// Every codec file registers its rows for the inputs it is meant for; all rows
// report bytes per second of *uncompressed* data and a "ratio" counter
// (stored size / input size), so rows of one input compare directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <orvane/compression/Compression.h>
#include <orvane/orvane.h>

namespace orvane_bench {

using Bytes = std::vector<std::uint8_t>;

struct Input {
    std::string name; // text, random, runs, int32, cxx-headers, elf, ...
    Bytes data;
};

// The inputs, built once (about 4 MB each): text (generated words), random,
// runs (bitmap-like flat areas), int32 (small signed samples), periods
// (stretches of period 2, 3, 4, 7), sync-binary (sparse records behind a
// 4-byte sync word), bases (four letters at random), lz-collisions (random
// words whose hash lands in one slot of a 4-byte-keyed match index),
// two-letters (bytes 0 and 1 at random), fibonacci and thue-morse (the
// words), de-bruijn (binary, order 22), sparse-binary (mostly zeros),
// utf16-text, sorted-int32, runs-in-noise, and, when the files exist on this
// machine, cxx-headers (concatenated C++ headers, with its first 256 KB as
// cxx-headers-256k) and elf.
const std::vector<Input>& inputs();
const Input& input(const std::string& name);

// compress(in, out) returns the stored size and leaves the stored bytes in out
// at least whenever it is called with an empty out; decompress(stored, size,
// out) decodes, and leaves the decoded bytes in out at least when out is empty.
using CompressFn = std::function<std::size_t(const Bytes& in, Bytes& out)>;
using DecompressFn = std::function<void(const Bytes& stored, std::size_t size, Bytes& out)>;

// Registers "<name>/compress/<input>" and "<name>/decompress/<input>" for each
// named input (all inputs when the list is empty). The decompress row checks
// its output against the input once before timing.
void registerPair(const std::string& name, CompressFn compress, DecompressFn decompress,
                  const std::vector<std::string>& inputNames = {});

// The stored form in caller memory beside a codec's class rows:
// "<name>/compress|decompress/<input>" through orvane_compress into a
// bound-sized buffer and the strict orvane_decompress into one of the decoded
// size, as a host that knows its sizes calls them.
void registerStored(const std::string& name, orvane_codec codec, const std::vector<std::string>& inputNames = {});
// The two calls those rows make, for rows of their own.
std::size_t storedCompress(orvane_codec codec, const Bytes& in, Bytes& out);
void storedDecompress(orvane_codec codec, const Bytes& stored, std::size_t size, Bytes& out);

// The same for a codec class of the library.
void registerCodec(const std::string& name,
                   std::function<std::unique_ptr<Orvane::Data::Compression::Compression>()> make,
                   const std::vector<std::string>& inputNames = {});

} // namespace orvane_bench
