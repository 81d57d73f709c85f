/* A C host as any Windows program can be one: it loads orvane_data.dll at run
 * time (LoadLibraryW), finds the six functions by their plain names
 * (GetProcAddress), round-trips a buffer through every codec, and checks that
 * the DLL writes exactly the committed golden bytes of every codec (the same
 * files the Linux build is held to) and reads them back. Nothing of the
 * library is linked in.
 *   orvane_c_host GOLDEN_DIR */
#include <windows.h>

#include <orvane/api/orvane_data.h>
#include <orvane/orvane.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef CompressionHandle (*CreateCompressionFn)(int32_t);
typedef bool (*DeleteCompressionFn)(CompressionHandle);
typedef bool (*CodingFn)(CompressionHandle, const uint8_t*, uint32_t);
typedef uint32_t (*GetSizeFn)(CompressionHandle);
typedef uint8_t* (*GetResultFn)(CompressionHandle);

typedef void (*GenericFn)(void);

/* orvane.h's functions, found by name like the six. */
typedef const char* (*VersionStringFn)(void);
typedef size_t (*BoundFn)(size_t, uint32_t);
typedef orvane_result (*OneShotFn)(const orvane_container_options*, const void*, size_t, void*, size_t, size_t*);
typedef void (*OptionsInitFn)(orvane_container_options*);

static FARPROC find(HMODULE library, const char* name)
{
    FARPROC function = GetProcAddress(library, name);
    if (function == NULL)
        fprintf(stderr, "c host: %s is not exported\n", name);
    return function;
}

/* The whole file in a new buffer (NULL when it cannot be read); its size in *size. */
static uint8_t* readFile(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    uint8_t* data = NULL;
    long length;
    if (file == NULL)
        return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
        data = (uint8_t*)malloc((size_t)length + 1);
        if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
            free(data);
            data = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return data;
}

int main(int argc, char** argv)
{
    static uint8_t input[60000], stored[70000];
    static const char* const codecNames[] = {"rle", "huffman", "huffman-block", "shannon-fano", "lz", "rice"};
    static const char* const goldenInputs[] = {"all-values", "binary", "empty", "int32", "runs", "text"};
    if (argc != 2) {
        fprintf(stderr, "usage: orvane_c_host GOLDEN_DIR\n");
        return 2;
    }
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
    /* The golden vectors: the committed bytes, written and read back by the DLL. */
    for (size_t g = 0; g < sizeof goldenInputs / sizeof goldenInputs[0]; ++g) {
        char path[1024];
        size_t inputSize = 0;
        snprintf(path, sizeof path, "%s/%s.in", argv[1], goldenInputs[g]);
        uint8_t* golden = readFile(path, &inputSize);
        if (golden == NULL) {
            fprintf(stderr, "c host: cannot read %s\n", path);
            return 1;
        }
        for (type = ORVANE_TYPE_RLE; type <= ORVANE_TYPE_RICE; ++type) {
            size_t expectedSize = 0;
            snprintf(path, sizeof path, "%s/%s.%s", argv[1], goldenInputs[g], codecNames[type]);
            uint8_t* expected = readFile(path, &expectedSize);
            CompressionHandle codec = create(type);
            if (expected == NULL || codec == NULL) {
                fprintf(stderr, "c host: cannot read %s\n", path);
                return 1;
            }
            /* An input the codec refuses is committed as an empty file. */
            bool written = compress(codec, golden, (uint32_t)inputSize);
            size_t size = written ? getSize(codec) : 0;
            if (size != expectedSize || (size != 0 && memcmp(getResult(codec), expected, size) != 0)) {
                fprintf(stderr, "c host: %s: the DLL wrote other bytes than the golden file\n", path);
                return 1;
            }
            /* (An empty input's block decodes to size 0; whether that call
             * reports true differs by codec.) */
            bool decoded = expectedSize != 0 && decompress(codec, expected, (uint32_t)expectedSize);
            if (expectedSize != 0 && ((!decoded && inputSize != 0) || getSize(codec) != inputSize ||
                                      (inputSize != 0 && memcmp(getResult(codec), golden, inputSize) != 0))) {
                fprintf(stderr, "c host: %s: the golden bytes did not decode to the input\n", path);
                return 1;
            }
            destroy(codec);
            free(expected);
        }
        free(golden);
    }
    printf("c host: every golden vector written and read back byte for byte\n");

    /* Refusals reach a C caller as plain results. */
    if (create(ORVANE_TYPE_RICE + 1) != NULL || create(-1) != NULL || destroy(NULL) || compress(NULL, input, 1) || getSize(NULL) != 0 ||
        getResult(NULL) != NULL) {
        fprintf(stderr, "c host: a refusal was not reported\n");
        return 1;
    }

    /* The library's own interface: its version, and a container written and read back. */
    {
        VersionStringFn versionString = (VersionStringFn)(GenericFn)find(library, "orvane_version_string");
        OptionsInitFn optionsInit = (OptionsInitFn)(GenericFn)find(library, "orvane_container_options_init");
        BoundFn bound = (BoundFn)(GenericFn)find(library, "orvane_container_bound");
        OneShotFn write = (OneShotFn)(GenericFn)find(library, "orvane_container_compress");
        OneShotFn read = (OneShotFn)(GenericFn)find(library, "orvane_container_decompress");
        static uint8_t container[200000], back[sizeof input];
        orvane_container_options options;
        size_t size = 0, restored = 0;
        if (!versionString || !optionsInit || !bound || !write || !read)
            return 1;
        if (strcmp(versionString(), ORVANE_VERSION_STRING) != 0) {
            fprintf(stderr, "c host: the DLL is version %s, the header %s\n", versionString(), ORVANE_VERSION_STRING);
            return 1;
        }
        optionsInit(&options);
        options.codec = ORVANE_CODEC_HUFFMAN;
        options.frame_size = 16384;
        options.threads = 2;
        if (bound(sizeof input, options.frame_size) > sizeof container ||
            write(&options, input, sizeof input, container, sizeof container, &size) != ORVANE_OK ||
            read(&options, container, size, back, sizeof back, &restored) != ORVANE_OK || restored != sizeof input ||
            memcmp(back, input, sizeof input) != 0) {
            fprintf(stderr, "c host: the container round trip failed\n");
            return 1;
        }
        container[20] ^= 1;
        if (read(&options, container, size, back, sizeof back, &restored) != ORVANE_ERROR_CHECKSUM) {
            fprintf(stderr, "c host: a damaged container was read\n");
            return 1;
        }
        printf("c host: orvane %s: container of %u bytes written and read back, damage found\n", versionString(),
               (unsigned)size);
    }
    if (!FreeLibrary(library))
        return 1;
    return 0;
}
