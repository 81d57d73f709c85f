// The one place that turns a CompressionType value into a codec object.
#ifndef ORVANE_DATA_COMPRESSION_FACTORY_H
#define ORVANE_DATA_COMPRESSION_FACTORY_H

#include "../export/orvane_export.h"
#include "Compression.h"
#include "CompressionType.h"

namespace Orvane::Data::Compression {

class ORVANE_DATA_API CompressionFactory {
public:
    CompressionFactory() = default;
    virtual ~CompressionFactory();

    // A fresh codec for the values 0 to 5, owned by the caller (delete it
    // through the Compression pointer); null for every other value. Throws
    // std::bad_alloc when memory runs out, having released any part-built object.
    static Compression* NewCompression(CompressionType type);
};

} // namespace Orvane::Data::Compression

#endif
