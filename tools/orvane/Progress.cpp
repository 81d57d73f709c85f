/*
 * Draws one status line on standard error and redraws it in place as the work reports its byte
 * counts. The constructor decides once whether there is a terminal to draw on and starts the clock
 * that the rate and the time left are taken from. After that, update does the drawing, and finish,
 * also run by the destructor, wipes the line.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace orvane_tool {

// Divides by 1024 until the number fits its unit, TiB at the latest: 1536 gives "1.5 KiB".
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

// "7 s", "3 min 05 s", "2 h 10 min".
std::string durationText(double seconds)
{
    // Rounded before the unit is chosen, so 59.6 becomes "1 min 00 s" and not "60 s".
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[48];
    if (whole < 60)
        std::snprintf(text, sizeof text, "%llu s", whole);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "%llu min %02llu s", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu h %02llu min", whole / 3600, whole / 60 % 60);
    return text;
}

Progress::Progress(bool enabled, std::string what, std::uint64_t inputSize)
    : active(enabled && ::isatty(2) == 1), label(std::move(what)), total(inputSize), start(Clock::now()), last(start)
{
}

double Progress::elapsed() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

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
    // At least half a second by now, so the rate below never divides by zero.
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double ratio = bytesIn == 0 ? 0.0 : 100.0 * static_cast<double>(bytesOut) / static_cast<double>(bytesIn);
    std::string done;
    if (total > 0 && bytesIn <= total) {
        // The rate so far carries the rest: good enough for a line that moves.
        const double in = static_cast<double>(bytesIn);
        // 25 of 100 MiB in 10 s leaves 10 * 75 / 25 = 30 s.
        const double left = bytesIn == 0 ? 0.0 : seconds * (static_cast<double>(total) - in) / in;
        char text[64];
        std::snprintf(text, sizeof text, "%3.0f%%, %s left, ", 100.0 * in / static_cast<double>(total),
                      bytesIn == 0 ? "?" : durationText(left).c_str());
        done = text;
    }
    std::fprintf(stderr, "\r\033[K%s: %s%s -> %s (%.1f%%) %s/s", label.c_str(), done.c_str(),
                 humanSize(static_cast<double>(bytesIn)).c_str(), humanSize(static_cast<double>(bytesOut)).c_str(),
                 ratio, humanSize(static_cast<double>(bytesIn) / seconds).c_str());
    std::fflush(stderr);
    shown = true;
}

// May run more than once; later updates draw nothing.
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
