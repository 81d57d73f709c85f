// RLE rows.
#include "BenchSupport.h"

#include "compression/RLECompression.h"

namespace {

const bool registered = [] {
    orvane_bench::registerCodec("rle", [] { return std::make_unique<Orvane::Data::Compression::RLECompression>(); });
    return true;
}();

} // namespace
