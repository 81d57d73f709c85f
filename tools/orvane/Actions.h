// The tool's work on each named file: compress, decompress, test, list, with
// the output naming and safety rules of gzip and zstd.
#ifndef ORVANE_TOOL_ACTIONS_H
#define ORVANE_TOOL_ACTIONS_H

#include "Options.h"

namespace orvane_tool {

inline constexpr const char* kSuffix = ".orv";

// Works through every input in turn; a failure with one is reported on one
// line and the rest still run. Returns the exit status: 0, or 1 when any failed.
int runFiles(const Options& options);

} // namespace orvane_tool

#endif
