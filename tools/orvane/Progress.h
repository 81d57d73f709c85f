// The progress line: on a terminal only, on standard error, a few updates a
// second, cleared when the work ends.
#ifndef ORVANE_TOOL_PROGRESS_H
#define ORVANE_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane_tool {

class Progress {
public:
    // `enabled` is false for -q; the line also stays off unless standard error is a terminal.
    Progress(bool enabled, std::string label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::uint64_t bytesIn, std::uint64_t bytesOut);
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    bool active;
    bool shown = false;
    std::string label;
    Clock::time_point start;
    Clock::time_point last;
};

// "12.3 MiB", "512 B".
std::string humanSize(double bytes);

} // namespace orvane_tool

#endif
