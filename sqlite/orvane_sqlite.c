/* orvane_sqlite.c: the library's stored forms as SQL functions, a SQLite
 * loadable extension over orvane.h (docs/sqlite.md).
 *
 * Every function follows the same rules:
 * - NULL in any argument gives NULL out, before anything else is looked at.
 * - Data is a blob as it is, or text as its UTF-8 bytes; numbers are refused,
 *   since they have no one byte form.
 * - The codec is a name ("lz", compared without regard to case) or its
 *   number, an INTEGER 0-5.
 * - A result is never longer than the connection's length limit
 *   (SQLITE_LIMIT_LENGTH): the size is known before anything is allocated,
 *   from orvane_decoded_size or orvane_compress_bound, and a result past the
 *   limit is an SQLITE_TOOBIG error, never a truncated value.
 * - Any failure is an SQL error naming the function, the library's error
 *   (orvane_error_name) and the codec; running out of memory is SQLITE_NOMEM.
 * Results go to SQLite in the buffer they were written to (sqlite3_malloc64,
 * handed over with sqlite3_free as destructor): no value is copied twice. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <orvane/orvane.h>

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#if defined(__GNUC__)
#define ORVANE_SQLITE_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ORVANE_SQLITE_PRINTF(f, a)
#endif

/* Where a zero-length argument points: the library takes no null source. */
static const unsigned char kNoBytes[1] = {0};

/* An SQL error with the given message and result code (SQLITE_ERROR,
 * SQLITE_TOOBIG). Only plain printf conversions are used in the formats. */
static void ORVANE_SQLITE_PRINTF(3, 4) fail(sqlite3_context* ctx, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* message = sqlite3_vmprintf(format, args);
    va_end(args);
    if (message == NULL) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    sqlite3_result_error(ctx, message, -1);
    /* The message set above stays; only the code changes. */
    if (code != SQLITE_ERROR)
        sqlite3_result_error_code(ctx, code);
    sqlite3_free(message);
}

/* The library's failure as an SQL error: "orvane_decompress: corrupt stored
 * form (lz)". */
static void failWith(sqlite3_context* ctx, const char* function, orvane_result result, orvane_codec codec)
{
    if (result == ORVANE_ERROR_OUT_OF_MEMORY) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    fail(ctx, SQLITE_ERROR, "%s: %s (%s)", function, orvane_error_name(result), orvane_codec_name(codec));
}

/* The connection's length limit: no blob or text may be longer. */
static uint64_t lengthLimit(sqlite3_context* ctx)
{
    const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    return limit > 0 ? (uint64_t)limit : 0;
}

static int anyNull(int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return 1;
    return 0;
}

typedef struct Bytes {
    const void* data;
    size_t size;
} Bytes;

/* A data argument's bytes; 0 (the error set) for a number. */
static int bytesArgument(sqlite3_context* ctx, const char* function, sqlite3_value* value, Bytes* bytes)
{
    const void* data = NULL;
    switch (sqlite3_value_type(value)) {
    case SQLITE_BLOB:
        data = sqlite3_value_blob(value);
        break;
    case SQLITE_TEXT:
        data = sqlite3_value_text(value);
        break;
    default:
        fail(ctx, SQLITE_ERROR, "%s: the data must be a blob or text, not a number", function);
        return 0;
    }
    /* The size is asked for after the pointer, as SQLite wants it. */
    const int size = sqlite3_value_bytes(value);
    if (size == 0) {
        data = kNoBytes;
    } else if (data == NULL) {
        sqlite3_result_error_nomem(ctx);
        return 0;
    }
    bytes->data = data;
    bytes->size = (size_t)size;
    return 1;
}

/* "rle, huffman, huffman-block, shannon-fano, lz, rice" from the library's
 * own names, so that a codec added there is listed here too. */
static void codecNames(char* out, size_t capacity)
{
    size_t used = 0;
    out[0] = '\0';
    for (int c = 0; c < ORVANE_CODEC_COUNT; ++c) {
        const char* name = orvane_codec_name((orvane_codec)c);
        const size_t length = strlen(name);
        const size_t separator = c == 0 ? 0 : 2;
        if (used + separator + length + 1 > capacity)
            break;
        memcpy(out + used, ", ", separator);
        memcpy(out + used + separator, name, length + 1);
        used += separator + length;
    }
}

/* A codec argument, by name or number; 0 (the error set) for anything else. */
static int codecArgument(sqlite3_context* ctx, const char* function, sqlite3_value* value, orvane_codec* codec)
{
    char names[128];
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 number = sqlite3_value_int64(value);
        if (number >= 0 && number < ORVANE_CODEC_COUNT) {
            *codec = (orvane_codec)number;
            return 1;
        }
        codecNames(names, sizeof names);
        fail(ctx, SQLITE_ERROR, "%s: unknown codec %lld (a name: %s; or a number 0-%d)", function, number, names,
             ORVANE_CODEC_COUNT - 1);
        return 0;
    }
    case SQLITE_TEXT: {
        const char* text = (const char*)sqlite3_value_text(value);
        if (text == NULL) {
            sqlite3_result_error_nomem(ctx);
            return 0;
        }
        /* A name with a NUL inside matches none: the whole text is compared. */
        const size_t length = (size_t)sqlite3_value_bytes(value);
        for (int c = 0; c < ORVANE_CODEC_COUNT; ++c) {
            const char* name = orvane_codec_name((orvane_codec)c);
            if (strlen(name) == length && sqlite3_stricmp(text, name) == 0) {
                *codec = (orvane_codec)c;
                return 1;
            }
        }
        codecNames(names, sizeof names);
        fail(ctx, SQLITE_ERROR, "%s: unknown codec '%.64s' (a name: %s; or a number 0-%d)", function, text, names,
             ORVANE_CODEC_COUNT - 1);
        return 0;
    }
    default:
        codecNames(names, sizeof names);
        fail(ctx, SQLITE_ERROR, "%s: the codec is a name (%s) or a number 0-%d", function, names,
             ORVANE_CODEC_COUNT - 1);
        return 0;
    }
}

/* An encoder level the codec takes: 0 (its default) or one of its own. */
static int levelArgument(sqlite3_context* ctx, const char* function, sqlite3_value* value, orvane_codec codec,
                         int* level)
{
    int minLevel = 0;
    int maxLevel = 0;
    const orvane_result result = orvane_codec_levels(codec, &minLevel, &maxLevel, NULL);
    if (result != ORVANE_OK) {
        failWith(ctx, function, result, codec);
        return 0;
    }
    const int isInteger = sqlite3_value_type(value) == SQLITE_INTEGER;
    const sqlite3_int64 number = isInteger ? sqlite3_value_int64(value) : -1;
    if (isInteger && (number == 0 || (number >= minLevel && number <= maxLevel))) {
        *level = (int)number;
        return 1;
    }
    if (maxLevel == 0)
        fail(ctx, SQLITE_ERROR, "%s: %s takes no level but 0, its one encoding", function, orvane_codec_name(codec));
    else
        fail(ctx, SQLITE_ERROR, "%s: %s takes the levels %d to %d, or 0 for its default", function,
             orvane_codec_name(codec), minLevel, maxLevel);
    return 0;
}

/* orvane_compress(data, codec [, level]): the codec's stored form of data. */
static void sqlCompress(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    static const char function[] = "orvane_compress";
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Bytes in;
    orvane_codec codec;
    int level = 0;
    if (!bytesArgument(ctx, function, argv[0], &in) || !codecArgument(ctx, function, argv[1], &codec) ||
        (argc > 2 && !levelArgument(ctx, function, argv[2], codec, &level)))
        return;

    const size_t bound = orvane_compress_bound(codec, in.size);
    if (bound == 0) {
        fail(ctx, SQLITE_ERROR, "%s: %s (%s): %llu bytes are more than one stored form holds", function,
             orvane_error_name(ORVANE_ERROR_OVER_LIMIT), orvane_codec_name(codec), (unsigned long long)in.size);
        return;
    }
    /* The bound is checked first; where it passes the limit, the encoder
     * writes into the limit's room and only a form that does not fit there
     * is too big. */
    const uint64_t limit = lengthLimit(ctx);
    const size_t capacity = (uint64_t)bound <= limit ? bound : (size_t)limit;
    unsigned char* out = sqlite3_malloc64(capacity > 0 ? capacity : 1);
    if (out == NULL) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    size_t size = 0;
    const orvane_result result = orvane_compress(codec, level, in.data, in.size, out, capacity, &size);
    if (result != ORVANE_OK) {
        sqlite3_free(out);
        if (result == ORVANE_ERROR_DST_TOO_SMALL && capacity < bound)
            fail(ctx, SQLITE_TOOBIG, "%s: the %s stored form of %llu bytes is longer than the length limit (%llu bytes)",
                 function, orvane_codec_name(codec), (unsigned long long)in.size, (unsigned long long)limit);
        else if (result == ORVANE_ERROR_INVALID_ARGUMENT && in.size == 0)
            fail(ctx, SQLITE_ERROR, "%s: %s (%s): %s has no stored form of empty input", function,
                 orvane_error_name(result), orvane_codec_name(codec), orvane_codec_name(codec));
        else
            failWith(ctx, function, result, codec);
        return;
    }
    sqlite3_result_blob64(ctx, out, size, sqlite3_free);
}

/* orvane_decompress(blob, codec [, max_size]): what the stored form holds. */
static void sqlDecompress(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    static const char function[] = "orvane_decompress";
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Bytes in;
    orvane_codec codec;
    if (!bytesArgument(ctx, function, argv[0], &in) || !codecArgument(ctx, function, argv[1], &codec))
        return;
    const uint64_t limit = lengthLimit(ctx);
    uint64_t maxSize = limit;
    int callersLimit = 0;
    if (argc > 2) {
        if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER || sqlite3_value_int64(argv[2]) < 0) {
            fail(ctx, SQLITE_ERROR, "%s: max_size is a number of bytes, 0 or more", function);
            return;
        }
        const uint64_t given = (uint64_t)sqlite3_value_int64(argv[2]);
        if (given < limit) {
            maxSize = given;
            callersLimit = 1;
        }
    }

    uint64_t size = 0;
    orvane_result result = orvane_decoded_size(codec, in.data, in.size, maxSize, &size);
    if (result == ORVANE_ERROR_OVER_LIMIT) {
        /* Say how large it is where that is known without decoding. */
        uint64_t claimed = 0;
        const int known = orvane_decoded_size(codec, in.data, in.size, ORVANE_NO_LIMIT, &claimed) == ORVANE_OK;
        char what[64] = "";
        if (known)
            sqlite3_snprintf(sizeof what, what, " of %llu bytes", (unsigned long long)claimed);
        if (callersLimit)
            fail(ctx, SQLITE_ERROR, "%s: %s (%s): content%s past max_size (%llu bytes)", function,
                 orvane_error_name(result), orvane_codec_name(codec), what, (unsigned long long)maxSize);
        else
            fail(ctx, SQLITE_TOOBIG, "%s: %s (%s): content%s past the length limit (%llu bytes)", function,
                 orvane_error_name(result), orvane_codec_name(codec), what, (unsigned long long)maxSize);
        return;
    }
    if (result != ORVANE_OK) {
        failWith(ctx, function, result, codec);
        return;
    }
    /* size <= maxSize, which came from an int or fits under it. */
    unsigned char* out = sqlite3_malloc64(size > 0 ? size : 1);
    if (out == NULL) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    size_t written = 0;
    result = orvane_decompress(codec, in.data, in.size, out, (size_t)size, &written);
    if (result == ORVANE_OK && written != size)
        result = ORVANE_ERROR_CORRUPT; /* never hand on a value shorter than its header says */
    if (result != ORVANE_OK) {
        sqlite3_free(out);
        failWith(ctx, function, result, codec);
        return;
    }
    sqlite3_result_blob64(ctx, out, written, sqlite3_free);
}

/* orvane_decoded_size(blob, codec): the content's length, from the header
 * (for RLE, a walk over its tokens), nothing decoded. */
static void sqlDecodedSize(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    static const char function[] = "orvane_decoded_size";
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Bytes in;
    orvane_codec codec;
    if (!bytesArgument(ctx, function, argv[0], &in) || !codecArgument(ctx, function, argv[1], &codec))
        return;
    uint64_t size = 0;
    const orvane_result result = orvane_decoded_size(codec, in.data, in.size, ORVANE_NO_LIMIT, &size);
    if (result != ORVANE_OK) {
        failWith(ctx, function, result, codec);
        return;
    }
    /* Stored forms count in 32 bits: the size fits an INTEGER. */
    sqlite3_result_int64(ctx, (sqlite3_int64)size);
}

/* orvane_identify(blob): the codec orvane_identify_codec chooses, within the
 * connection's length limit; NULL where it chooses none. */
static void sqlIdentify(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    static const char function[] = "orvane_identify";
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Bytes in;
    if (!bytesArgument(ctx, function, argv[0], &in))
        return;
    const uint64_t limit = lengthLimit(ctx);
    orvane_codec codec = ORVANE_CODEC_RLE;
    const orvane_result result = orvane_identify_codec(in.data, in.size, limit, &codec);
    switch (result) {
    case ORVANE_OK:
        sqlite3_result_text(ctx, orvane_codec_name(codec), -1, SQLITE_TRANSIENT);
        return;
    case ORVANE_ERROR_AMBIGUOUS: /* several readings of different contents */
    case ORVANE_ERROR_CORRUPT:   /* no codec's stored form */
        sqlite3_result_null(ctx);
        return;
    case ORVANE_ERROR_OVER_LIMIT:
        /* Not "no codec": a reading past the limit could not be compared,
         * and its content could not be returned either. */
        fail(ctx, SQLITE_TOOBIG, "%s: %s: a reading of the blob is longer than the length limit (%llu bytes)",
             function, orvane_error_name(result), (unsigned long long)limit);
        return;
    case ORVANE_ERROR_OUT_OF_MEMORY:
        sqlite3_result_error_nomem(ctx);
        return;
    default:
        fail(ctx, SQLITE_ERROR, "%s: %s", function, orvane_error_name(result));
        return;
    }
}

/* orvane_candidates(blob): every codec whose stored form the blob parses as,
 * as JSON text: [{"codec":"lz","decoded_size":123,"exact":true}, ...]. */
static void sqlCandidates(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    static const char function[] = "orvane_candidates";
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Bytes in;
    if (!bytesArgument(ctx, function, argv[0], &in))
        return;
    orvane_candidate found[ORVANE_CODEC_COUNT];
    size_t count = 0;
    const orvane_result result = orvane_identify(in.data, in.size, lengthLimit(ctx), found, &count);
    if (result != ORVANE_OK) {
        fail(ctx, SQLITE_ERROR, "%s: %s", function, orvane_error_name(result));
        return;
    }
    sqlite3_str* json = sqlite3_str_new(sqlite3_context_db_handle(ctx));
    sqlite3_str_appendchar(json, 1, '[');
    for (size_t i = 0; i < count; ++i)
        sqlite3_str_appendf(json, "%s{\"codec\":\"%s\",\"decoded_size\":%llu,\"exact\":%s}", i == 0 ? "" : ",",
                            orvane_codec_name(found[i].codec), (unsigned long long)found[i].decoded_size,
                            found[i].exact ? "true" : "false");
    sqlite3_str_appendchar(json, 1, ']');
    const int status = sqlite3_str_errcode(json);
    const int length = sqlite3_str_length(json);
    char* text = sqlite3_str_finish(json);
    if (status != SQLITE_OK || text == NULL) {
        sqlite3_free(text);
        sqlite3_result_error_nomem(ctx);
        return;
    }
    sqlite3_result_text64(ctx, text, (sqlite3_uint64)length, sqlite3_free, SQLITE_UTF8);
}

/* orvane_version(): the loaded library's version, "1.2.0". */
static void sqlVersion(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    (void)argc;
    (void)argv;
    sqlite3_result_text(ctx, orvane_version_string(), -1, SQLITE_TRANSIENT);
}

typedef struct SqlFunction {
    const char* name;
    int arguments;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
} SqlFunction;

static const SqlFunction kFunctions[] = {
    {"orvane_compress", 2, sqlCompress},
    {"orvane_compress", 3, sqlCompress},
    {"orvane_decompress", 2, sqlDecompress},
    {"orvane_decompress", 3, sqlDecompress},
    {"orvane_decoded_size", 2, sqlDecodedSize},
    {"orvane_identify", 1, sqlIdentify},
    {"orvane_candidates", 1, sqlCandidates},
    {"orvane_version", 0, sqlVersion},
};

/* The entry point SQLite derives from the file name orvane_sqlite.so: the
 * letters of its base name, lowercased, so that `.load .../orvane_sqlite`
 * needs no entry point of its own. */
#if defined(_WIN32)
#define ORVANE_SQLITE_ENTRY __declspec(dllexport)
#else
#define ORVANE_SQLITE_ENTRY __attribute__((visibility("default")))
#endif
ORVANE_SQLITE_ENTRY int sqlite3_orvanesqlite_init(sqlite3* db, char** errorMessage,
                                                  const sqlite3_api_routines* api);

int sqlite3_orvanesqlite_init(sqlite3* db, char** errorMessage, const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    /* Every function is a pure function of its arguments (and of the
     * connection's length limit), with no side effect: deterministic, so
     * usable in indexes and generated columns, and innocuous. */
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (size_t i = 0; i < sizeof kFunctions / sizeof kFunctions[0]; ++i) {
        const SqlFunction* f = &kFunctions[i];
        const int rc = sqlite3_create_function_v2(db, f->name, f->arguments, flags, NULL, f->call, NULL, NULL, NULL);
        if (rc != SQLITE_OK) {
            if (errorMessage != NULL)
                *errorMessage = sqlite3_mprintf("orvane_sqlite: %s could not be registered: %s", f->name,
                                                sqlite3_errstr(rc));
            return rc;
        }
    }
    return SQLITE_OK;
}
