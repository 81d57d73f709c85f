// The version and the result codes' names: the parts of the library's own C
// interface that belong to no subsystem.
#include <orvane/orvane.h>

extern "C" {

// The value is fixed when the library itself is built, so a program compiled against another
// orvane.h can compare its own ORVANE_VERSION_NUMBER with this result to notice the mismatch.
unsigned orvane_version_number(void) { return ORVANE_VERSION_NUMBER; }

const char* orvane_version_string(void) { return ORVANE_VERSION_STRING; }

// Each text is a string literal: it lives as long as the library stays loaded, needs no freeing
// and must not be written to.
const char* orvane_error_name(orvane_result code)
{
    switch (code) {
    case ORVANE_OK:
        return "ok";
    case ORVANE_ERROR_CORRUPT:
        return "corrupt stored form";
    case ORVANE_ERROR_TRUNCATED:
        return "truncated input";
    case ORVANE_ERROR_DST_TOO_SMALL:
        return "destination too small";
    case ORVANE_ERROR_OVER_LIMIT:
        return "over a size limit";
    case ORVANE_ERROR_UNKNOWN_CODEC:
        return "unknown codec";
    case ORVANE_ERROR_OUT_OF_MEMORY:
        return "out of memory";
    case ORVANE_ERROR_INVALID_ARGUMENT:
        return "invalid argument";
    case ORVANE_ERROR_NOT_CONTAINER:
        return "not a container (bad magic)";
    case ORVANE_ERROR_UNSUPPORTED_VERSION:
        return "unsupported container version";
    case ORVANE_ERROR_CHECKSUM:
        return "checksum mismatch";
    case ORVANE_ERROR_FRAME_OUT_OF_PLACE:
        return "frame out of place";
    case ORVANE_ERROR_OVER_BUDGET:
        return "over the memory budget";
    case ORVANE_ERROR_TRAILING_DATA:
        return "trailing data";
    case ORVANE_ERROR_SYSTEM:
        return "system resource unavailable";
    case ORVANE_ERROR_AMBIGUOUS:
        return "ambiguous stored form";
    }
    // Any value without a case above ends here, so the result is never null and a caller can print
    // it without checking the code first.
    return "unknown result code";
}

} // extern "C"
