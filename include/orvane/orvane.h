/* orvane.h: the library's own C interface (C99).
 *
 * Conventions, for every function declared here and every one added later:
 *
 * - Names: functions, types and enumerators start with orvane_ / ORVANE_.
 *   An object type orvane_X is made by orvane_X_create and released by
 *   orvane_X_free (which accepts NULL and returns nothing).
 * - Results: every function that can fail returns an orvane_result; ORVANE_OK
 *   is 0, every other value names one kind of failure (orvane_error_name gives
 *   its text). What a function produces is returned through pointer
 *   parameters, written only on success unless said otherwise. No function
 *   raises an exception or aborts: running out of memory is
 *   ORVANE_ERROR_OUT_OF_MEMORY.
 * - Sizes are size_t in memory and uint64_t for stream totals; a destination
 *   is a pointer with its capacity, and nothing is written past the capacity.
 *   A bound function (orvane_container_bound) says how much room suffices.
 * - Options: a struct whose first member, struct_size, is sizeof the struct
 *   as the caller compiled it; orvane_X_options_init fills it with the
 *   defaults. Fields added in later versions go at the end, so a program
 *   built against an older header keeps working. Passing NULL means the
 *   defaults.
 * - Threads: objects are independent. One object is used by one thread at a
 *   time; different objects may be used from different threads at once. The
 *   worker threads an object may start (orvane_container_options.threads)
 *   are its own, stopped by its orvane_X_free.
 *
 * Hosts include <orvane/orvane.h> with the installed include/orvane/ on their
 * path and link -lorvane_data (pkg-config orvane-data, or the CMake target
 * Orvane::Data). docs/api.md describes the interface at length. */
#ifndef ORVANE_ORVANE_H
#define ORVANE_ORVANE_H

#include <stddef.h>
#include <stdint.h>

#include "export/orvane_export.h"

/* Exported from the library, imported by hosts: the library's one macro. */
#define ORVANE_API ORVANE_DATA_API

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ version */

#define ORVANE_VERSION_MAJOR 1
#define ORVANE_VERSION_MINOR 3
#define ORVANE_VERSION_PATCH 0
/* 10000 * major + 100 * minor + patch: 10300 for 1.3.0. */
#define ORVANE_VERSION_NUMBER (ORVANE_VERSION_MAJOR * 10000 + ORVANE_VERSION_MINOR * 100 + ORVANE_VERSION_PATCH)
#define ORVANE_VERSION_STRING "1.3.0"

/* The version of the library loaded at run time, which may be newer than the
 * header a program was built with. */
ORVANE_API unsigned orvane_version_number(void);
ORVANE_API const char* orvane_version_string(void);

/* ------------------------------------------------------------- result codes */

/* The values are fixed: new codes are added at the end. */
typedef enum orvane_result {
    ORVANE_OK = 0,
    ORVANE_ERROR_CORRUPT = 1,             /* a stored form or a container is damaged */
    ORVANE_ERROR_TRUNCATED = 2,           /* the input ends before the stored form or container does */
    ORVANE_ERROR_DST_TOO_SMALL = 3,       /* the destination's capacity is too small */
    ORVANE_ERROR_OVER_LIMIT = 4,          /* a size above what the format or the caller allows */
    ORVANE_ERROR_UNKNOWN_CODEC = 5,       /* a codec number that names no codec */
    ORVANE_ERROR_OUT_OF_MEMORY = 6,
    ORVANE_ERROR_INVALID_ARGUMENT = 7,    /* a null pointer, an option out of range, a call out of order */
    ORVANE_ERROR_NOT_CONTAINER = 8,       /* the input does not start with the container's magic */
    ORVANE_ERROR_UNSUPPORTED_VERSION = 9, /* a container version this library does not read */
    ORVANE_ERROR_CHECKSUM = 10,           /* a frame's content does not match its check value */
    ORVANE_ERROR_FRAME_OUT_OF_PLACE = 11, /* frames reordered, repeated, left out or from another container */
    ORVANE_ERROR_OVER_BUDGET = 12,        /* the work needs more memory than the budget allows */
    ORVANE_ERROR_TRAILING_DATA = 13,      /* bytes after a container's end that start no further container */
    ORVANE_ERROR_SYSTEM = 14,             /* a worker thread could not be started */
    ORVANE_ERROR_AMBIGUOUS = 15           /* a blob is the stored form of several codecs, of different contents */
} orvane_result;

/* A short English text for the code ("checksum mismatch"), never NULL;
 * "unknown result code" for a value outside the enumeration. */
ORVANE_API const char* orvane_error_name(orvane_result code);

/* ------------------------------------------------------------------- codecs */

/* The codec numbers: the stored formats' type numbers. */
typedef enum orvane_codec {
    ORVANE_CODEC_RLE = 0,
    ORVANE_CODEC_HUFFMAN = 1,       /* the self-describing HUFF stream */
    ORVANE_CODEC_HUFFMAN_BLOCK = 2,
    ORVANE_CODEC_SHANNON_FANO = 3,
    ORVANE_CODEC_LZ77 = 4,
    ORVANE_CODEC_RICE = 5
} orvane_codec;

#define ORVANE_CODEC_COUNT 6

/* The codec's short name: "rle", "huffman", "huffman-block", "shannon-fano",
 * "lz" or "rice"; NULL for a number that names no codec. */
ORVANE_API const char* orvane_codec_name(orvane_codec codec);

/* The levels a codec's encoder takes. Level 0 always means the codec's
 * default; LZ77 takes 1 (fastest) to 9 (smallest) and its default, 6, is the
 * search the codec class has always used, byte for byte. The other codecs
 * have one encoding: min, max and default are 0. Any pointer may be NULL. */
ORVANE_API orvane_result orvane_codec_levels(orvane_codec codec, int* min_level, int* max_level,
                                             int* default_level);

/* ----------------------------------------------------- one stored form
 *
 * A stored form is the bytes one codec writes for one input, as the codec
 * classes of orvane_data.h write them: these functions read and write exactly
 * those bytes, in memory the caller owns. Every stored format counts its
 * lengths in 32 bits, so an input holds less than 4 GiB (docs/api.md gives
 * each codec's limit; orvane_compress_bound is 0 beyond it).
 *
 * Decoding is strict: a stored form must end exactly where the given bytes
 * end, and its header fields must hold what an encoder writes; anything
 * else is refused with ORVANE_ERROR_CORRUPT or ORVANE_ERROR_TRUNCATED, never
 * decoded into garbage. (The classes accept a few forms these functions
 * refuse, such as bytes after the last code.) */

/* No limit on a decoded size. */
#define ORVANE_NO_LIMIT UINT64_MAX

/* The most bytes the stored form of src_size input bytes takes at any level;
 * a destination of that capacity is always enough. 0 for a codec number
 * that names no codec or an input longer than a stored form holds. */
ORVANE_API size_t orvane_compress_bound(orvane_codec codec, size_t src_size);

/* Writes the stored form of src[0, src_size) at `level` (0: the default; see
 * orvane_codec_levels) into dst[0, dst_capacity); *dst_size receives its
 * length. ORVANE_ERROR_DST_TOO_SMALL when it does not fit (nothing is ever
 * written past dst_capacity), ORVANE_ERROR_OVER_LIMIT for an input longer
 * than a stored form holds, ORVANE_ERROR_INVALID_ARGUMENT for a level the
 * codec does not take. The encoders' working memory is listed in
 * docs/api.md; besides it nothing is allocated. */
ORVANE_API orvane_result orvane_compress(orvane_codec codec, int level, const void* src, size_t src_size,
                                         void* dst, size_t dst_capacity, size_t* dst_size);

/* How many bytes a stored form decodes to, read from its header (for RLE,
 * which has none, from a walk over its tokens) without decoding it. A form
 * that cannot be one of the codec's is refused (ORVANE_ERROR_TRUNCATED,
 * ORVANE_ERROR_CORRUPT), and so is one that decodes to more than max_size
 * bytes (ORVANE_ERROR_OVER_LIMIT; ORVANE_NO_LIMIT for none). Success does
 * not yet say that every code of the form is sound: decoding checks that. */
ORVANE_API orvane_result orvane_decoded_size(orvane_codec codec, const void* src, size_t src_size,
                                             uint64_t max_size, uint64_t* size);

/* Decodes the stored form src[0, src_size) into dst[0, dst_capacity);
 * *dst_size receives the decoded length. dst_capacity is also the decode
 * limit: a form that decodes to more is ORVANE_ERROR_DST_TOO_SMALL, found
 * from its header before anything is decoded (for RLE, whose size only its
 * tokens tell, as soon as the output would pass dst_capacity). A damaged
 * form is refused as described above; dst[0, dst_capacity) may then hold
 * part of the output and bytes of the form copied ahead of it, never
 * anything past dst_capacity. */
ORVANE_API orvane_result orvane_decompress(orvane_codec codec, const void* src, size_t src_size, void* dst,
                                           size_t dst_capacity, size_t* dst_size);

/* One codec whose stored form a blob parses as. */
typedef struct orvane_candidate {
    orvane_codec codec;
    uint64_t decoded_size;
    int exact; /* nonzero when the codec's encoder, at its default level, writes
                  exactly this blob for the decoded content */
} orvane_candidate;

/* Which codecs' stored forms the bare blob src[0, src_size) is: each codec
 * whose decoding of it succeeds completely (header, every token or code,
 * the form ending exactly at src_size), in codec order, with its decoded
 * size; *count receives how many (0 to ORVANE_CODEC_COUNT). A form that
 * claims more than max_size decoded bytes is not tried and not listed.
 * `exact` marks the candidates whose encoder would have written these very
 * bytes: a blob another codec happens to parse is almost never exact, so a
 * caller choosing among several candidates prefers the exact ones (a blob
 * written at a non-default LZ77 level parses, but is not exact).
 * Trying a codec takes a buffer of its decoded size (at most max_size), one
 * of the blob's size for the exact check and the codec's working memory, so
 * max_size also bounds the memory a call takes. Where that memory cannot be
 * had, RLE and LZ77 (whose tokens are checked without decoding them) are
 * listed without `exact`, and the other codecs are not listed; the call
 * itself fails only for invalid arguments. The rate at which one
 * codec's blobs are taken for another's is measured in docs/api.md. */
ORVANE_API orvane_result orvane_identify(const void* src, size_t src_size, uint64_t max_size,
                                         orvane_candidate candidates[ORVANE_CODEC_COUNT], size_t* count);

/* The one codec a bare blob src[0, src_size) is the stored form of, by the
 * rule every host applies (the orvane tool's -m auto among them), written
 * to *codec; the caller then decodes it with orvane_decompress. The rule,
 * over the candidates orvane_identify lists, chooses only where no other
 * reading is left that decodes to something else:
 * - among the codecs other than RLE, exact candidates win over those that
 *   only parse, and must all decode to the same content; a parse that the
 *   codec's encoder writes at another of its levels (LZ77) is as good as
 *   exact, so it must give that content too;
 * - RLE's grammar takes almost any bytes, so its candidate counts only when
 *   exact; it must then give the same content as the others, unless one of
 *   them is exact (at the default level), which wins over it: an RLE
 *   reading never wins over another codec's parse of different content;
 * - the answer is the first exact candidate of those left, or the first of
 *   them, in codec order: they all decode alike.
 * Results: ORVANE_ERROR_AMBIGUOUS when readings that count decode to
 * different contents (the caller names them from orvane_identify's list,
 * or asks for a codec); ORVANE_ERROR_CORRUPT when no codec's stored form it
 * is; ORVANE_ERROR_OVER_LIMIT when a codec other than RLE could read it as
 * more than max_size bytes (a header that claims more and holds up; for
 * LZ77, whose tokens are walked without the output, the whole form), which
 * cannot be compared within the limit; ORVANE_ERROR_OUT_OF_MEMORY when a
 * codec could not be tried or two readings compared for want of memory;
 * ORVANE_ERROR_INVALID_ARGUMENT for a null codec, or a null src with a
 * non-zero size. *codec is written only on success. Memory: what
 * orvane_identify takes, then two buffers of the decoded size (at most
 * max_size each), and the LZ77 encoder's at its other levels, to compare
 * readings. docs/api.md gives the rates at which blobs are read back and
 * refused. */
ORVANE_API orvane_result orvane_identify_codec(const void* src, size_t src_size, uint64_t max_size,
                                               orvane_codec* codec);

/* -------------------------------------------------------------- the container
 *
 * The checksummed container (docs/container.md): a file header naming the
 * codec and the frame size, frames of the content each stored by the codec
 * with an XXH3 check value of its content and its place, and an end mark with
 * the count, the total and a digest of the check values. A reader checks all
 * of it, reads concatenated containers one after another, and holds its
 * memory to a budget whatever sizes a file claims.
 *
 * Streaming follows zstd's ZSTD_compressStream2 and ZSTD_decompressStream:
 * the caller passes an input buffer and an output buffer, and the call
 * advances in->pos past what it consumed and out->pos past what it wrote. */

typedef struct orvane_in_buffer {
    const void* src; /* the input bytes */
    size_t size;     /* how many there are */
    size_t pos;      /* how many have been consumed; updated by the call */
} orvane_in_buffer;

typedef struct orvane_out_buffer {
    void* dst;   /* where output goes */
    size_t size; /* its capacity */
    size_t pos;  /* how many bytes have been written; updated by the call */
} orvane_out_buffer;

typedef enum orvane_directive {
    ORVANE_CONTINUE = 0, /* more input may follow */
    ORVANE_END = 1       /* in holds the last of the input: finish the stream */
} orvane_directive;

/* Container version 2 is written, version 3 for a chain of codecs; versions
 * 1 to 3 are read. */
#define ORVANE_CONTAINER_VERSION 2
#define ORVANE_CONTAINER_VERSION_CHAIN 3
/* The bytes every container starts with: how a host tells one from a bare
 * stored form. */
#define ORVANE_CONTAINER_MAGIC "\x89" "ORV"
#define ORVANE_CONTAINER_MAGIC_SIZE 4
/* The most codecs in a chain: each frame is stored by the first, that stored
 * form by the second, and so on. */
#define ORVANE_CHAIN_MAX 4
/* The frame size: the content length of every frame but the last. */
#define ORVANE_FRAME_SIZE_MIN 1024u
#define ORVANE_FRAME_SIZE_MAX 67108864u
#define ORVANE_FRAME_SIZE_DEFAULT 1048576u
/* The smallest memory budget a stream accepts. */
#define ORVANE_MEMORY_BUDGET_MIN 1048576u
#define ORVANE_MEMORY_BUDGET_DEFAULT 268435456u

typedef struct orvane_container_options {
    size_t struct_size;     /* sizeof(orvane_container_options) */
    int codec;              /* writer: an orvane_codec; default ORVANE_CODEC_LZ77, at level 2
                               and followed by the default chain (below). Another codec with
                               the level and chain left as the defaults have them is that
                               codec alone at its default level. */
    uint32_t frame_size;    /* writer: 1024 to 67108864, a multiple of 4; default 1 MiB */
    uint32_t threads;       /* worker threads; 0 (the default): all work in the caller's thread.
                               The bytes written and read do not depend on it. */
    uint64_t memory_budget; /* bytes the frames in flight may hold: their input, the codec's
                               result and working memory; at least 1 MiB; default 256 MiB */
    int headers_only;       /* reader: nonzero checks the structure, the end marks and the
                               digests but neither decodes nor checks the frames' content, and
                               writes no output (a listing); default 0 */
    int level;              /* writer: the encoder level (orvane_codec_levels) of every codec of
                               the chain that takes levels; 0 is each codec's default level.
                               Default 2, LZ77's greedy hash-chain parse. The reader needs none. */
    int chain[ORVANE_CHAIN_MAX - 1]; /* writer: the codecs applied after `codec`, each to the
                               stored form of the one before; -1 ends the list. Default:
                               ORVANE_CODEC_HUFFMAN_BLOCK, -1, -1 (lz+huffman-block, the
                               tool's default). A chain makes a version-3 container, one
                               codec (chain[0] = -1) a version-2 container. A struct_size
                               that ends before this field means no chain, and one that
                               ends before `level` level 0, as hosts built before them
                               wrote. LZ77 alone as the codec classes write it: codec
                               ORVANE_CODEC_LZ77, level 0, chain[0] = -1. */
} orvane_container_options;

/* Fills options with the defaults, struct_size included: the one list of
 * defaults the tool and every other host take (lz at level 2, then
 * huffman-block over its stored forms; frame size 1 MiB; no worker threads; a
 * budget of 256 MiB). The default chain writes a version-3 container, which
 * readers older than codec chains cannot read (docs/container.md, Versions). */
ORVANE_API void orvane_container_options_init(orvane_container_options* options);

/* What a stream has read or written so far. */
typedef struct orvane_container_info {
    size_t struct_size;       /* sizeof(orvane_container_info), set by the caller */
    int codec;                /* of the container read or written last; -1 before any */
    uint32_t frame_size;      /* likewise */
    int version;              /* likewise its container version; 0 before any */
    uint64_t containers;      /* containers begun */
    uint64_t frames;          /* frames delivered (reader) or written (writer) */
    uint64_t content_bytes;   /* uncompressed bytes in those frames */
    uint64_t container_bytes; /* container bytes consumed (reader) or produced (writer) */
    uint64_t memory_held;     /* bytes the stream's frame buffers hold now, by its own count */
    uint64_t memory_peak;     /* the most they held at once since the stream was made */
    uint32_t codecs;          /* bit (1 << c) set for each codec c of the containers begun
                                 since the stream was made */
    int chain[ORVANE_CHAIN_MAX]; /* the codecs of the container read or written last, `codec`
                                 first, -1 after the last */
} orvane_container_info;

/* The most bytes a container of src_size bytes of content can take with this
 * frame size (any codec); 0 for a frame size out of range or a bound that
 * does not fit size_t. */
ORVANE_API size_t orvane_container_bound(size_t src_size, uint32_t frame_size);

/* One-shot: the container of src_size bytes at src, written to dst. The bytes
 * are those the streaming writer writes for the same options. *dst_size
 * receives the container's length. ORVANE_ERROR_DST_TOO_SMALL when it does
 * not fit dst_capacity (orvane_container_bound bytes always suffice). */
ORVANE_API orvane_result orvane_container_compress(const orvane_container_options* options, const void* src,
                                                   size_t src_size, void* dst, size_t dst_capacity,
                                                   size_t* dst_size);

/* One-shot: every container in src (concatenated containers one after
 * another), checked, with their content written to dst. *dst_size receives
 * the content's length. ORVANE_ERROR_DST_TOO_SMALL when the content does
 * not fit dst_capacity (the end marks record it: see orvane_reader_info). */
ORVANE_API orvane_result orvane_container_decompress(const orvane_container_options* options, const void* src,
                                                     size_t src_size, void* dst, size_t dst_capacity,
                                                     size_t* dst_size);

/* The streaming writer: one container per stream. */
typedef struct orvane_writer orvane_writer;

/* A writer with these options (NULL: the defaults). An invalid option is
 * ORVANE_ERROR_INVALID_ARGUMENT, a codec number out of range
 * ORVANE_ERROR_UNKNOWN_CODEC; *writer is then NULL. */
ORVANE_API orvane_result orvane_writer_create(const orvane_container_options* options, orvane_writer** writer);
ORVANE_API void orvane_writer_free(orvane_writer* writer);

/* Consumes input and writes container bytes. With ORVANE_CONTINUE the call
 * returns once all of in is consumed and nothing more can be written without
 * further input, or once out is full. With ORVANE_END the call finishes the
 * container: it returns when out is full or the container is complete, and
 * is called again (with the same in) until *remaining is 0. *remaining (may
 * be NULL) receives the bytes ready to be written that did not fit out, or,
 * with ORVANE_END, nonzero until the end mark is out. The call may wait for
 * the writer's worker threads.
 * A frame size whose frame cannot fit the memory budget is
 * ORVANE_ERROR_OVER_BUDGET at the first call, before anything is written.
 * After a failure every further call returns the same code until
 * orvane_writer_reset; input after the end is ORVANE_ERROR_INVALID_ARGUMENT. */
ORVANE_API orvane_result orvane_writer_stream(orvane_writer* writer, orvane_out_buffer* out, orvane_in_buffer* in,
                                              orvane_directive directive, size_t* remaining);

/* Starts a new container with the same options, keeping the writer's worker
 * threads and buffers; the totals of orvane_writer_info go on counting. */
ORVANE_API orvane_result orvane_writer_reset(orvane_writer* writer);
ORVANE_API orvane_result orvane_writer_info(const orvane_writer* writer, orvane_container_info* info);
/* What went wrong, in one line ("frame 3 (input offset 2048): out of memory");
 * "" while nothing did. Valid until the next call on the writer. */
ORVANE_API const char* orvane_writer_message(const orvane_writer* writer);

/* The streaming reader: every container of one input, one after another. */
typedef struct orvane_reader orvane_reader;

/* A reader with these options (NULL: the defaults; codec and frame_size are
 * not used, since every container names its own). */
ORVANE_API orvane_result orvane_reader_create(const orvane_container_options* options, orvane_reader** reader);
ORVANE_API void orvane_reader_free(orvane_reader* reader);

/* Consumes container bytes and writes the content of frames whose check value
 * matched, in order. With ORVANE_CONTINUE the call returns once all of in is
 * consumed and no checked content is waiting, or once out is full (in is then
 * consumed only as far as the reader's budget lets it hold frames). With
 * ORVANE_END, in holds the end of the input: the call is repeated (with the
 * same in) until *remaining is 0, which says that every container was
 * complete and checked and all content is out. *remaining (may be NULL)
 * receives the content bytes ready that did not fit out, or, with
 * ORVANE_END, nonzero until the stream is complete.
 * The first problem in the input fails the call, and every further one, with
 * its code; orvane_reader_message names it and its place. Content of the
 * frames before it has been delivered; nothing of the damaged frame or after
 * it is. */
ORVANE_API orvane_result orvane_reader_stream(orvane_reader* reader, orvane_out_buffer* out, orvane_in_buffer* in,
                                              orvane_directive directive, size_t* remaining);

/* Reading headers only: how many input bytes the reader is about to pass over
 * unread (the rest of a frame's stored form); 0 at any other point. A caller
 * that can seek in its input may skip up to that many bytes there and report
 * them with orvane_reader_skip instead of pushing them. */
ORVANE_API uint64_t orvane_reader_skippable(const orvane_reader* reader);
/* Counts `count` bytes, at most orvane_reader_skippable, as passed over. */
ORVANE_API orvane_result orvane_reader_skip(orvane_reader* reader, uint64_t count);

/* Starts on a new input, keeping the reader's worker threads and buffers; the
 * totals of orvane_reader_info go on counting. */
ORVANE_API orvane_result orvane_reader_reset(orvane_reader* reader);
ORVANE_API orvane_result orvane_reader_info(const orvane_reader* reader, orvane_container_info* info);
/* The problem, in one line, with its place: "frame 2 (offset 1040): checksum
 * mismatch"; "" while there is none. Valid until the next call on the reader. */
ORVANE_API const char* orvane_reader_message(const orvane_reader* reader);

#ifdef __cplusplus
}
#endif

#endif
