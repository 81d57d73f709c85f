// Benchmark mode (-b): each codec on each file, in frames as the container
// would cut them, timed over a few rounds with the round trip checked.
#ifndef ORVANE_TOOL_BENCH_H
#define ORVANE_TOOL_BENCH_H

#include "Options.h"

namespace orvane_tool {

int runBenchmark(const Options& options);

} // namespace orvane_tool

#endif
