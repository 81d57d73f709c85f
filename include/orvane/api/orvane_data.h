/* The plain C interface of liborvane_data: six functions over an opaque
 * codec handle.
 *
 *   handle = CreateCompression(type);        NULL when type names no codec
 *   Compress(handle, data, length);          or Decompress(...)
 *   GetResult(handle), GetSize(handle);      copy the bytes out before the next call
 *   DeleteCompression(handle);
 *
 * No function lets an exception escape: when memory runs out,
 * CreateCompression returns NULL and Compress/Decompress return false. */
#ifndef ORVANE_DATA_C_API_H
#define ORVANE_DATA_C_API_H

#include "../export/orvane_export.h"

#ifdef __cplusplus
#include <cstdint>
namespace Orvane { namespace Data { namespace Compression { class Compression; } } }
typedef ::Orvane::Data::Compression::Compression* CompressionHandle;
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
typedef struct OrvaneCompression* CompressionHandle;
#endif

/* Codec numbers, as CompressionType in the C++ interface. */
#define ORVANE_TYPE_RLE 0
#define ORVANE_TYPE_HUFFMAN 1
#define ORVANE_TYPE_HUFFMAN_COMPRESSION 2
#define ORVANE_TYPE_SHANNON_FANO 3
#define ORVANE_TYPE_LZ 4
#define ORVANE_TYPE_RICE 5

/* A new codec of the given type; NULL for a value that names no codec, or when out of memory. */
ORVANE_DATA_API CompressionHandle CreateCompression(int32_t type);
/* Destroys the codec and everything it owns; false (and nothing done) for NULL. */
ORVANE_DATA_API bool DeleteCompression(CompressionHandle handle);
/* Encodes length bytes at data into the codec's result buffer; false for NULL, on failure or out of memory. */
ORVANE_DATA_API bool Compress(CompressionHandle handle, const uint8_t* data, uint32_t length);
/* Decodes length bytes at data into the codec's result buffer; false for NULL, on failure or out of memory. */
ORVANE_DATA_API bool Decompress(CompressionHandle handle, const uint8_t* data, uint32_t length);
/* Number of valid bytes in the result buffer; 0 for NULL. */
ORVANE_DATA_API uint32_t GetSize(CompressionHandle handle);
/* The codec's result buffer itself (not a copy); NULL for NULL or before any output. */
ORVANE_DATA_API uint8_t* GetResult(CompressionHandle handle);

#ifdef __cplusplus
}
#endif

#endif
