// A C++17 host: uses the exported classes through the installed package.
#include <orvane/compression/CompressionFactory.h>
#include <orvane/compression/RLECompression.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace Orvane::Data::Compression;

int main()
{
    std::vector<std::uint8_t> input(5000, 'q');
    for (std::size_t i = 0; i < input.size(); i += 13)
        input[i] = static_cast<std::uint8_t>('a' + i % 17);

    RLECompression direct;
    if (!direct.Compress(input.data(), static_cast<std::uint32_t>(input.size())))
        return 1;
    std::vector<std::uint8_t> stored(direct.GetResult(), direct.GetResult() + direct.GetSize());

    int found = 0;
    for (int type = 0; type <= 5; ++type) {
        std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(CompressionType(type)));
        if (!codec)
            continue;
        ++found;
        if (!codec->IsType(CompressionType(type)) ||
            !codec->Compress(input.data(), static_cast<std::uint32_t>(input.size())))
            return 1;
        std::vector<std::uint8_t> mine(codec->GetResult(), codec->GetResult() + codec->GetSize());
        if (!codec->Decompress(mine.data(), static_cast<std::uint32_t>(mine.size())) ||
            codec->GetSize() != input.size() ||
            std::memcmp(codec->GetResult(), input.data(), input.size()) != 0)
            return 1;
        if (type == TypeRLE && mine != stored)
            return 1;
    }
    std::printf("c++ consumer: %d codecs ok\n", found);
    return found > 0 ? 0 : 1;
}
