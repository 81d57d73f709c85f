/* orvane.h: the library's own C interface (C99).
 *
 * Conventions, for every function declared here and every one added later:
 *
 * - Names: functions, types and enumerators start with orvane_ / ORVANE_.
 *   An object type orvane_X is made by orvane_X_create and released by
 *   orvane_X_free (which accepts NULL and returns nothing).
 * - Results: every function that can fail returns an orvane_result; ORVANE_OK
 *   is 0, every other value names one kind of failure (orvane_error_name gives
 *   its text). What a function produces is returned through pointer
 *   parameters, written only on success unless said otherwise. No function
 *   raises an exception or aborts: running out of memory is
 *   ORVANE_ERROR_OUT_OF_MEMORY.
 * - Sizes are size_t in memory and uint64_t for stream totals; a destination
 *   is a pointer with its capacity, and nothing is written past the capacity.
 *   A bound function (orvane_container_bound) says how much room suffices.
 * - Options: a struct whose first member, struct_size, is sizeof the struct
 *   as the caller compiled it; orvane_X_options_init fills it with the
 *   defaults. Fields added in later versions go at the end, so a program
 *   built against an older header keeps working. Passing NULL means the
 *   defaults.
 * - Threads: objects are independent. One object is used by one thread at a
 *   time; different objects may be used from different threads at once. The
 *   worker threads an object may start (orvane_container_options.threads)
 *   are its own, stopped by its orvane_X_free.
 *
 * Hosts include <orvane/orvane.h> with the installed include/orvane/ on their
 * path and link -lorvane_data (pkg-config orvane-data, or the CMake target
 * Orvane::Data). docs/api.md describes the interface at length. */
#ifndef ORVANE_ORVANE_H
#define ORVANE_ORVANE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(ORVANE_DATA_STATIC)
#define ORVANE_API
#elif defined(ORVANE_DATA_BUILDING)
#define ORVANE_API __declspec(dllexport)
#else
#define ORVANE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define ORVANE_API __attribute__((visibility("default")))
#else
#define ORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ version */

#define ORVANE_VERSION_MAJOR 1
#define ORVANE_VERSION_MINOR 1
#define ORVANE_VERSION_PATCH 0
/* 10000 * major + 100 * minor + patch: 10100 for 1.1.0. */
#define ORVANE_VERSION_NUMBER (ORVANE_VERSION_MAJOR * 10000 + ORVANE_VERSION_MINOR * 100 + ORVANE_VERSION_PATCH)
#define ORVANE_VERSION_STRING "1.1.0"

/* The version of the library loaded at run time, which may be newer than the
 * header a program was built with. */
ORVANE_API unsigned orvane_version_number(void);
ORVANE_API const char* orvane_version_string(void);

/* ------------------------------------------------------------- result codes */

/* The values are fixed: new codes are added at the end. */
typedef enum orvane_result {
    ORVANE_OK = 0,
    ORVANE_ERROR_CORRUPT = 1,             /* a stored form or a container is damaged */
    ORVANE_ERROR_TRUNCATED = 2,           /* the input ends before the stored form or container does */
    ORVANE_ERROR_DST_TOO_SMALL = 3,       /* the destination's capacity is too small */
    ORVANE_ERROR_OVER_LIMIT = 4,          /* a size above what the format or the caller allows */
    ORVANE_ERROR_UNKNOWN_CODEC = 5,       /* a codec number that names no codec */
    ORVANE_ERROR_OUT_OF_MEMORY = 6,
    ORVANE_ERROR_INVALID_ARGUMENT = 7,    /* a null pointer, an option out of range, a call out of order */
    ORVANE_ERROR_NOT_CONTAINER = 8,       /* the input does not start with the container's magic */
    ORVANE_ERROR_UNSUPPORTED_VERSION = 9, /* a container version this library does not read */
    ORVANE_ERROR_CHECKSUM = 10,           /* a frame's content does not match its check value */
    ORVANE_ERROR_FRAME_OUT_OF_PLACE = 11, /* frames reordered, repeated, left out or from another container */
    ORVANE_ERROR_OVER_BUDGET = 12,        /* the work needs more memory than the budget allows */
    ORVANE_ERROR_TRAILING_DATA = 13,      /* bytes after a container's end that start no further container */
    ORVANE_ERROR_SYSTEM = 14              /* a worker thread could not be started */
} orvane_result;

/* A short English text for the code ("checksum mismatch"), never NULL;
 * "unknown result code" for a value outside the enumeration. */
ORVANE_API const char* orvane_error_name(orvane_result code);

/* ------------------------------------------------------------------- codecs */

/* The codec numbers: the stored formats' type numbers. */
typedef enum orvane_codec {
    ORVANE_CODEC_RLE = 0,
    ORVANE_CODEC_HUFFMAN = 1,       /* the self-describing HUFF stream */
    ORVANE_CODEC_HUFFMAN_BLOCK = 2,
    ORVANE_CODEC_SHANNON_FANO = 3,
    ORVANE_CODEC_LZ77 = 4,
    ORVANE_CODEC_RICE = 5
} orvane_codec;

#ifdef __cplusplus
}
#endif

#endif
