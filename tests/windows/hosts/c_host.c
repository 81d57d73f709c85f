/* A C host as any Windows program can be one: it loads orvane_data.dll at run
 * time (LoadLibraryW), finds the six functions by their plain names
 * (GetProcAddress) and round-trips a buffer through every codec. Nothing of
 * the library is linked in. */
#include <windows.h>

#include "api/orvane_data.h"

#include <stdio.h>
#include <string.h>

typedef CompressionHandle (*CreateCompressionFn)(int32_t);
typedef bool (*DeleteCompressionFn)(CompressionHandle);
typedef bool (*CodingFn)(CompressionHandle, const uint8_t*, uint32_t);
typedef uint32_t (*GetSizeFn)(CompressionHandle);
typedef uint8_t* (*GetResultFn)(CompressionHandle);

typedef void (*GenericFn)(void);

static FARPROC find(HMODULE library, const char* name)
{
    FARPROC function = GetProcAddress(library, name);
    if (function == NULL)
        fprintf(stderr, "c host: %s is not exported\n", name);
    return function;
}

int main(void)
{
    static uint8_t input[60000], stored[70000];
    HMODULE library = LoadLibraryW(L"orvane_data.dll");
    if (library == NULL) {
        fprintf(stderr, "c host: LoadLibraryW failed (%lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    /* GetProcAddress gives every function as FARPROC; void (*)(void) is the
     * neutral function type to convert through. */
    CreateCompressionFn create = (CreateCompressionFn)(GenericFn)find(library, "CreateCompression");
    DeleteCompressionFn destroy = (DeleteCompressionFn)(GenericFn)find(library, "DeleteCompression");
    CodingFn compress = (CodingFn)(GenericFn)find(library, "Compress");
    CodingFn decompress = (CodingFn)(GenericFn)find(library, "Decompress");
    GetSizeFn getSize = (GetSizeFn)(GenericFn)find(library, "GetSize");
    GetResultFn getResult = (GetResultFn)(GenericFn)find(library, "GetResult");
    if (!create || !destroy || !compress || !decompress || !getSize || !getResult)
        return 1;

    /* Words with runs and repeats: every codec has something to find. Rice
     * reads 32-bit words, so the length is a multiple of four. */
    uint32_t seed = 12345;
    for (size_t i = 0; i < sizeof input; ++i) {
        seed = seed * 1103515245u + 12345u;
        input[i] = (uint8_t)(i % 512 < 64 ? 'z' : "the quick brown fox "[(seed >> 16) % 20]);
    }
    int type;
    for (type = ORVANE_TYPE_RLE; type <= ORVANE_TYPE_RICE; ++type) {
        CompressionHandle codec = create(type);
        uint32_t size;
        if (codec == NULL) {
            fprintf(stderr, "c host: no codec of type %d\n", type);
            return 1;
        }
        if (!compress(codec, input, sizeof input) || (size = getSize(codec)) == 0 || size > sizeof stored) {
            fprintf(stderr, "c host: type %d: Compress failed\n", type);
            return 1;
        }
        memcpy(stored, getResult(codec), size);
        if (!decompress(codec, stored, size) || getSize(codec) != sizeof input ||
            memcmp(getResult(codec), input, sizeof input) != 0) {
            fprintf(stderr, "c host: type %d: round trip failed\n", type);
            return 1;
        }
        printf("c host: type %d: %u -> %u bytes, round trip ok\n", type, (unsigned)sizeof input, (unsigned)size);
        if (!destroy(codec))
            return 1;
    }
    /* Refusals reach a C caller as plain results. */
    if (create(6) != NULL || create(-1) != NULL || destroy(NULL) || compress(NULL, input, 1) || getSize(NULL) != 0 ||
        getResult(NULL) != NULL) {
        fprintf(stderr, "c host: a refusal was not reported\n");
        return 1;
    }
    if (!FreeLibrary(library))
        return 1;
    return 0;
}
