/* A C99 host: compresses a buffer with every codec the library offers and
 * checks that it decodes back, through the six plain functions and through
 * the container of orvane.h, whose version must be the package's. */
#include <orvane/api/orvane_data.h>
#include <orvane/orvane.h>

#include <stdio.h>
#include <string.h>

/* Takes one 4000-byte buffer through every codec that CreateCompression gives, then through the
   container, and last damages the container to see the checksum refuse it. The program is its own
   test: any mismatch returns 1, and only the end of main returns 0. The version check is compiled
   in only when the build defines the expected version. */
int main(void)
{
    uint8_t input[4000];
    int type, found = 0;
    /* Every seventh byte is an x, and the bytes between stay on a, b or c for fifty positions at a
       time, so the input mixes short runs with changes. */
    for (size_t i = 0; i < sizeof input; ++i)
        input[i] = (uint8_t)(i % 7 == 0 ? 'x' : 'a' + (i / 50) % 3);
    for (type = ORVANE_TYPE_RLE; type <= ORVANE_TYPE_RICE; ++type) {
        uint8_t stored[8192];
        uint32_t size;
        CompressionHandle codec = CreateCompression(type);
        /* A null handle means that the codec is not offered; found makes sure below that at least
           one was. */
        if (codec == NULL)
            continue;
        ++found;
        /* size is set in the second half of the condition, so only after Compress succeeded, and
           it is checked against stored before the copy. */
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
    /* DeleteCompression refuses a null handle with false, so a true answer here is the error. */
    if (found == 0 || CreateCompression(ORVANE_TYPE_RICE + 1) != NULL || DeleteCompression(NULL))
        return 1;

#ifdef ORVANE_EXPECTED_VERSION
    if (strcmp(orvane_version_string(), ORVANE_EXPECTED_VERSION) != 0 ||
        strcmp(ORVANE_VERSION_STRING, ORVANE_EXPECTED_VERSION) != 0) {
        fprintf(stderr, "version %s (header %s), the package says %s\n", orvane_version_string(),
                ORVANE_VERSION_STRING, ORVANE_EXPECTED_VERSION);
        return 1;
    }
#endif
    {
        static uint8_t container[65536], back[4000];
        orvane_container_options options;
        size_t size = 0, restored = 0;
        orvane_result result;
        orvane_container_options_init(&options);
        options.codec = ORVANE_CODEC_RLE;
        /* 4000 bytes make three full frames and a last one of 928, enough to give both threads
           work. */
        options.frame_size = 1024;
        options.threads = 2;
        if (orvane_container_bound(sizeof input, options.frame_size) > sizeof container)
            return 1;
        result = orvane_container_compress(&options, input, sizeof input, container, sizeof container, &size);
        if (result != ORVANE_OK) {
            fprintf(stderr, "container: %s\n", orvane_error_name(result));
            return 1;
        }
        /* No options are needed for reading, because codec and frame size stand in the container's
           header. */
        result = orvane_container_decompress(NULL, container, size, back, sizeof back, &restored);
        if (result != ORVANE_OK || restored != sizeof input || memcmp(back, input, sizeof input) != 0) {
            fprintf(stderr, "container round trip: %s\n", orvane_error_name(result));
            return 1;
        }
        container[20] ^= 1; /* the first frame's check value */
        if (orvane_container_decompress(NULL, container, size, back, sizeof back, &restored) != ORVANE_ERROR_CHECKSUM)
            return 1;
    }
    printf("c consumer: %d codecs ok, container ok, version %s\n", found, orvane_version_string());
    return 0;
}
