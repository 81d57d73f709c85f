/* A C99 host: compresses a buffer with every codec the library offers and
 * checks that it decodes back. */
#include <orvane/api/orvane_data.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    uint8_t input[4000];
    int type, found = 0;
    for (size_t i = 0; i < sizeof input; ++i)
        input[i] = (uint8_t)(i % 7 == 0 ? 'x' : 'a' + (i / 50) % 3);
    for (type = 0; type <= 5; ++type) {
        uint8_t stored[8192];
        uint32_t size;
        CompressionHandle codec = CreateCompression(type);
        if (codec == NULL)
            continue;
        ++found;
        if (!Compress(codec, input, sizeof input) || (size = GetSize(codec)) > sizeof stored) {
            fprintf(stderr, "type %d: Compress failed\n", type);
            return 1;
        }
        memcpy(stored, GetResult(codec), size);
        if (!Decompress(codec, stored, size) || GetSize(codec) != sizeof input ||
            memcmp(GetResult(codec), input, sizeof input) != 0) {
            fprintf(stderr, "type %d: round trip failed\n", type);
            return 1;
        }
        if (!DeleteCompression(codec))
            return 1;
    }
    if (found == 0 || CreateCompression(6) != NULL || DeleteCompression(NULL))
        return 1;
    printf("c consumer: %d codecs ok\n", found);
    return 0;
}
