/*
 * Releases the result buffer a codec object inherits, and passes the object's own memory through
 * the global new and delete.
 */
#include <orvane/compression/Compression.h>

#include "common/ResultBuffer.h"

namespace Orvane::Data::Compression {

Compression::~Compression()
{
    internal::releaseBuffer(buffer);
}

void* Compression::operator new(std::size_t bytes)
{
    return ::operator new(bytes);
}

void Compression::operator delete(void* memory) noexcept
{
    ::operator delete(memory);
}

} // namespace Orvane::Data::Compression
