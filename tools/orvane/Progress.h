// The progress line: on a terminal only, on standard error, a few updates a
// second, cleared when the work ends; with the input's size known, the
// percent done and the time left.
#ifndef ORVANE_TOOL_PROGRESS_H
#define ORVANE_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane_tool {

class Progress {
public:
    // `enabled` is false for -q; the line also stays off unless standard error
    // is a terminal. `inputSize` is the input's length when known, else 0.
    Progress(bool enabled, std::string label, std::uint64_t inputSize = 0);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Input consumed and output produced so far.
    void update(std::uint64_t bytesIn, std::uint64_t bytesOut);
    void finish();
    // Seconds since the work began.
    double elapsed() const;

private:
    using Clock = std::chrono::steady_clock;
    bool active;
    bool shown = false;
    std::string label;
    std::uint64_t total;
    Clock::time_point start;
    Clock::time_point last;
};

// "12.3 MiB", "512 B".
std::string humanSize(double bytes);
// "7 s", "3 min 05 s", "2 h 10 min".
std::string durationText(double seconds);

} // namespace orvane_tool

#endif
