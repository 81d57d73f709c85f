/* Export macro for the public symbols of the library.
 *
 * Linux: the library is built with hidden visibility; exactly the classes and
 * functions marked ORVANE_DATA_API are visible to hosts.
 * Windows: they are exported from orvane_data.dll while it is built
 * (ORVANE_DATA_BUILDING) and imported by hosts; code linked against the static
 * archive of the tests defines ORVANE_DATA_STATIC. */
#ifndef ORVANE_DATA_EXPORT_H
#define ORVANE_DATA_EXPORT_H

#if defined(_WIN32)
#if defined(ORVANE_DATA_STATIC)
#define ORVANE_DATA_API
#elif defined(ORVANE_DATA_BUILDING)
#define ORVANE_DATA_API __declspec(dllexport)
#else
#define ORVANE_DATA_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define ORVANE_DATA_API __attribute__((visibility("default")))
#else
#define ORVANE_DATA_API
#endif

#endif
