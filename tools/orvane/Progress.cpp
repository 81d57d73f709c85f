#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace orvane_tool {

std::string humanSize(double bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

Progress::Progress(bool enabled, std::string what)
    : active(enabled && ::isatty(2) == 1), label(std::move(what)), start(Clock::now()), last(start)
{
}

Progress::~Progress() { finish(); }

void Progress::update(std::uint64_t bytesIn, std::uint64_t bytesOut)
{
    if (!active)
        return;
    const Clock::time_point now = Clock::now();
    // Quiet for the first half second, so that quick jobs print nothing; then about four lines a second.
    if (now - start < std::chrono::milliseconds(500) || now - last < std::chrono::milliseconds(250))
        return;
    last = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double ratio = bytesIn == 0 ? 0.0 : 100.0 * static_cast<double>(bytesOut) / static_cast<double>(bytesIn);
    std::fprintf(stderr, "\r\033[K%s: %s -> %s (%.1f%%) %s/s", label.c_str(),
                 humanSize(static_cast<double>(bytesIn)).c_str(), humanSize(static_cast<double>(bytesOut)).c_str(),
                 ratio, humanSize(static_cast<double>(bytesIn) / seconds).c_str());
    std::fflush(stderr);
    shown = true;
}

void Progress::finish()
{
    if (shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown = false;
    }
    active = false;
}

} // namespace orvane_tool
