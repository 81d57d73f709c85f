/*
 * Hands staged bytes to the caller's buffer, over several calls if need be, and words byte counts
 * for messages.
 */
#include "Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Orvane::Data::Container {

std::size_t Staged::deliver(orvane_out_buffer& out)
{
    std::size_t sent = 0;
    while (next < count && out.pos < out.size) {
        Piece& piece = pieces[next];
        const std::size_t n = std::min(piece.length, out.size - out.pos);
        std::memcpy(static_cast<std::uint8_t*>(out.dst) + out.pos, piece.data, n);
        out.pos += n;
        sent += n;
        // Moving the piece forward lets the next call resume where a full buffer cut it.
        piece.data += n;
        piece.length -= n;
        if (piece.length == 0)
            ++next;
    }
    // Rewinds both indexes, as add() writes at count and there is room for two pieces.
    if (next == count)
        clear();
    return sent;
}

std::string sizeText(std::uint64_t bytes)
{
    // Whole MiB stay exact: 1 GiB reads "1024 MiB", while 1536 bytes become "1.5 KiB".
    if (bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

} // namespace Orvane::Data::Container
