/* Export macro for the public symbols of liborvane_data.
 *
 * The library is built with hidden visibility; exactly the classes and
 * functions marked ORVANE_DATA_API are visible to hosts. */
#ifndef ORVANE_DATA_EXPORT_H
#define ORVANE_DATA_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define ORVANE_DATA_API __attribute__((visibility("default")))
#else
#define ORVANE_DATA_API
#endif

#endif
