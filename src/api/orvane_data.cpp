// The six exported C functions. They add nothing to the codec objects but
// tolerance of a null handle, and keep every exception on this side.
#include <orvane/api/orvane_data.h>

#include <new>

#include <orvane/compression/Compression.h>
#include <orvane/compression/CompressionFactory.h>

using Orvane::Data::Compression::CompressionFactory;
using Orvane::Data::Compression::CompressionType;

extern "C" {

CompressionHandle CreateCompression(int32_t type)
{
    try {
        return CompressionFactory::NewCompression(static_cast<CompressionType>(type));
    } catch (...) {
        return nullptr;
    }
}

bool DeleteCompression(CompressionHandle handle)
{
    if (handle == nullptr)
        return false;
    delete handle;
    return true;
}

bool Compress(CompressionHandle handle, const uint8_t* data, uint32_t length)
{
    if (handle == nullptr)
        return false;
    try {
        return handle->Compress(data, length);
    } catch (...) {
        return false;
    }
}

bool Decompress(CompressionHandle handle, const uint8_t* data, uint32_t length)
{
    if (handle == nullptr)
        return false;
    try {
        return handle->Decompress(data, length);
    } catch (...) {
        return false;
    }
}

uint32_t GetSize(CompressionHandle handle)
{
    return handle == nullptr ? 0 : handle->GetSize();
}

uint8_t* GetResult(CompressionHandle handle)
{
    return handle == nullptr ? nullptr : handle->GetResult();
}

} // extern "C"
