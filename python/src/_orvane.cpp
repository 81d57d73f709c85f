// orvane._orvane: the Python package's extension module, a thin layer over the
// library's C interface (orvane.h) and nothing else.
//
// - Inputs are taken through the buffer protocol (C-contiguous, as zlib takes
//   them) and never copied; each result is one bytes object, allocated once at
//   its final or bounding size.
// - The GIL is released around every call into the library that touches data,
//   with the buffer views held, so that threads decode side by side.
// - Result codes become the exception classes of orvane/_errors.py, which this
//   module gives their code and name at import.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <orvane/orvane.h>

namespace py = pybind11;

namespace {

// ------------------------------------------------------------------ errors

// The exception class of each result code; leaked on purpose, since the module
// lives as long as the interpreter and must not release them after it.
std::array<PyObject*, 32> gErrorClasses{};
// Strong references set once by bindErrors at import. identify and codec_levels call these classes
// to build their results, so both must be set before either function can run.
PyObject* gCandidateType = nullptr;
PyObject* gLevelsType = nullptr;

// The message of an error: the stream's own line where there is one (it names
// the problem and its place), else the code's text.
std::string errorMessage(orvane_result code, std::string_view detail)
{
    // Empty detail counts as none, which lets raiseReader pass on a reader's message without first
    // checking that it has text.
    if (!detail.empty())
        return std::string(detail);
    return orvane_error_name(code);
}

// Sets the Python exception for `code` and throws, so that pybind11 passes it on.
[[noreturn]] void raiseResult(orvane_result code, std::string_view detail = {})
{
    const std::string message = errorMessage(code, detail);
    // These three codes become Python's built-in exceptions and leave before the class table is
    // consulted, so a class registered for one of them would not be raised from here.
    switch (code) {
    case ORVANE_ERROR_OUT_OF_MEMORY:
        PyErr_SetString(PyExc_MemoryError, message.c_str());
        throw py::error_already_set();
    case ORVANE_ERROR_SYSTEM:
        PyErr_SetString(PyExc_OSError, message.c_str());
        throw py::error_already_set();
    case ORVANE_ERROR_INVALID_ARGUMENT:
        PyErr_SetString(PyExc_ValueError, message.c_str());
        throw py::error_already_set();
    default:
        break;
    }
    const auto index = static_cast<std::size_t>(code);
    // A code past the table's 32 slots, or one without a class, ends as a plain ValueError that
    // shows the number. A negative code turns into a huge size_t and fails the same bound test.
    PyObject* type = index < gErrorClasses.size() ? gErrorClasses[index] : nullptr;
    if (type == nullptr) {
        PyErr_Format(PyExc_ValueError, "%s (result code %d)", message.c_str(), static_cast<int>(code));
        throw py::error_already_set();
    }
    // The class is called with the message, the code's number and the code's name, so its
    // constructor must accept these three positional arguments. If the call itself raises, that
    // Python error is the one passed on.
    py::object error = py::reinterpret_borrow<py::object>(type)(message, static_cast<int>(code),
                                                                orvane_error_name(code));
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raiseValue(const std::string& message)
{
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw py::error_already_set();
}

[[noreturn]] void raiseType(const std::string& message)
{
    PyErr_SetString(PyExc_TypeError, message.c_str());
    throw py::error_already_set();
}

// An error of `code` with a message of our own (an argument the library would
// refuse the same way, said more precisely).
[[noreturn]] void raiseResultWith(orvane_result code, const std::string& message) { raiseResult(code, message); }

// For extension types tp_name can include the module, as in numpy.ndarray, while a class written
// in Python shows its bare name.
std::string typeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// ------------------------------------------------------------------ buffers

// A view of any object with the buffer protocol, held while the library reads
// or writes it (with the GIL released): contiguous bytes, no copy.
class BufferView {
public:
    // Needs the GIL, as does the destructor, so callers close their WithoutGil block before the
    // view goes out of scope. While the view is held the exporter keeps its memory in place; a
    // bytearray, for example, refuses to be resized.
    BufferView(py::handle object, bool writable)
    {
        if (PyObject_GetBuffer(object.ptr(), &view_, writable ? PyBUF_WRITABLE : PyBUF_SIMPLE) != 0) {
            // An object that has the buffer protocol but would not give a writable view gets a
            // message about the destination. One without the protocol keeps Python's own
            // TypeError.
            if (writable && PyObject_CheckBuffer(object.ptr())) {
                PyErr_Clear();
                PyErr_Format(PyExc_TypeError, "the destination must be a writable buffer (bytearray, memoryview, "
                                              "mmap, numpy array ...), not a read-only %s",
                             Py_TYPE(object.ptr())->tp_name);
            }
            throw py::error_already_set();
        }
    }
    // Runs only for a view that was obtained: when the constructor throws, C++ does not call the
    // destructor, so a failed request is not released.
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    void* data() const { return view_.buf; }
    // len counts bytes, not elements: a contiguous array of ten 32-bit integers gives 40.
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// The GIL released for the lifetime of the object.
class WithoutGil {
public:
    // From here until the destructor runs, this thread must not call the Python API. Callers
    // therefore give the object a block of its own and raise only after it closes. A C++ exception
    // thrown inside the block also takes the GIL back on its way out, before pybind11 translates
    // it.
    WithoutGil() : state_(PyEval_SaveThread()) {}
    ~WithoutGil() { PyEval_RestoreThread(state_); }
    WithoutGil(const WithoutGil&) = delete;
    WithoutGil& operator=(const WithoutGil&) = delete;

private:
    PyThreadState* state_;
};

// A bytes object of `size` bytes to be filled, then cut to its length.
class OutBytes {
public:
    explicit OutBytes(std::size_t size)
    {
        // Py_ssize_t is signed, so a larger size would turn negative in the cast below.
        if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
            PyErr_SetString(PyExc_MemoryError, "result larger than a bytes object holds");
            throw py::error_already_set();
        }
        // A null source leaves the bytes uninitialised. Whoever calls take(length) must have
        // written that many bytes first, or stray memory would reach Python.
        object_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
        if (object_ == nullptr)
            throw py::error_already_set();
    }
    ~OutBytes() { Py_XDECREF(object_); }
    OutBytes(const OutBytes&) = delete;
    OutBytes& operator=(const OutBytes&) = delete;

    char* data() const { return PyBytes_AS_STRING(object_); }
    // The bytes object holding the first `length` bytes (at most the size it was made with).
    py::bytes take(std::size_t length)
    {
        // Resizing is allowed only because no one else has seen the object yet. It may move the
        // bytes, so pointers from data() are stale afterwards. An exact fit skips the call.
        if (static_cast<Py_ssize_t>(length) != PyBytes_GET_SIZE(object_) &&
            _PyBytes_Resize(&object_, static_cast<Py_ssize_t>(length)) != 0) {
            object_ = nullptr; // _PyBytes_Resize released it
            throw py::error_already_set();
        }
        // Ownership moves to the returned object and object_ becomes null, so the destructor has
        // nothing to release. Neither data() nor take() may be called after this.
        PyObject* done = object_;
        object_ = nullptr;
        return py::reinterpret_steal<py::bytes>(done);
    }

private:
    PyObject* object_ = nullptr;
};

// ------------------------------------------------------------------ arguments

const char* codecNameOf(int codec) { return orvane_codec_name(static_cast<orvane_codec>(codec)); }

std::string codecList()
{
    // Codec numbers run without a gap from 0 to ORVANE_CODEC_COUNT - 1, so a name's place in this
    // list is also its number.
    std::string names;
    for (int c = 0; c < ORVANE_CODEC_COUNT; ++c)
        names += std::string(c == 0 ? "" : ", ") + codecNameOf(c);
    return names;
}

// A codec by its name ("lz") or number (4); the names are the library's.
orvane_codec parseCodec(py::handle codec)
{
    if (PyUnicode_Check(codec.ptr())) {
        Py_ssize_t length = 0;
        const char* text = PyUnicode_AsUTF8AndSize(codec.ptr(), &length);
        if (text == nullptr)
            throw py::error_already_set();
        // Comparing with the length keeps an embedded zero byte significant: the three characters
        // "lz\0" do not match "lz". Matching is exact, case included. The view points into the str
        // object's own UTF-8 copy, which lives as long as the object.
        const std::string_view name(text, static_cast<std::size_t>(length));
        for (int c = 0; c < ORVANE_CODEC_COUNT; ++c)
            if (name == codecNameOf(c))
                return static_cast<orvane_codec>(c);
        raiseResultWith(ORVANE_ERROR_UNKNOWN_CODEC,
                        "unknown codec '" + std::string(name) + "' (" + codecList() + ", or 0-" +
                            std::to_string(ORVANE_CODEC_COUNT - 1) + ")");
    }
    // bool is a subclass of int in Python. Without the second test True would quietly select codec
    // 1; with it, True falls through to the TypeError.
    if (PyLong_Check(codec.ptr()) && !PyBool_Check(codec.ptr())) {
        int overflow = 0;
        const long number = PyLong_AsLongAndOverflow(codec.ptr(), &overflow);
        // -1 is both a legitimate value and the failure mark, so only a pending exception tells
        // them apart. A number too large for long sets `overflow` without an exception and is
        // refused by the range test below.
        if (number == -1 && PyErr_Occurred())
            throw py::error_already_set();
        if (overflow != 0 || number < 0 || number >= ORVANE_CODEC_COUNT)
            raiseResultWith(ORVANE_ERROR_UNKNOWN_CODEC,
                            "codec number " + std::string(py::str(codec)) + " names no codec (0-" +
                                std::to_string(ORVANE_CODEC_COUNT - 1) + ")");
        return static_cast<orvane_codec>(number);
    }
    raiseType("codec must be a name (str) or a number (int), not " + typeName(codec));
}

// A non-negative integer argument; `what` names it in the error.
std::uint64_t parseCount(py::handle value, const char* what)
{
    // Refuses bool for the same reason as parseCodec: True would pass as a count of 1.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        raiseType(std::string(what) + " must be an int, not " + typeName(value));
    int overflow = 0;
    // The value is tried as signed first, then as unsigned. For example, 5 is returned directly,
    // 2^63 overflows long long and comes from the unsigned conversion, and 2^64 fits neither and
    // becomes UINT64_MAX.
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (number == -1 && PyErr_Occurred())
        throw py::error_already_set();
    // The sign of `overflow` shows the direction, so a number far below the long long range is
    // reported as negative rather than as too large.
    if (overflow < 0 || (overflow == 0 && number < 0))
        raiseValue(std::string(what) + " must not be negative");
    if (overflow > 0) {
        const unsigned long long big = PyLong_AsUnsignedLongLong(value.ptr());
        if (PyErr_Occurred()) {
            // The OverflowError must be cleared because the function returns normally. Left
            // pending, it would surface in some later, unrelated Python call.
            PyErr_Clear();
            return UINT64_MAX;
        }
        return big;
    }
    return static_cast<std::uint64_t>(number);
}

// A decode limit: None for none beyond the format's.
std::uint64_t parseLimit(py::handle value, const char* what)
{
    return value.is_none() ? ORVANE_NO_LIMIT : parseCount(value, what);
}

// A max of 0 marks a codec that takes no levels, and checkLevel and containerOptions both rely on
// that. `fallback` is the level that 0 stands for.
struct Levels {
    int min = 0;
    int max = 0;
    int fallback = 0;
};

Levels levelsOf(orvane_codec codec)
{
    Levels levels;
    const orvane_result r = orvane_codec_levels(codec, &levels.min, &levels.max, &levels.fallback);
    if (r != ORVANE_OK)
        raiseResult(r);
    return levels;
}

// Refuses a level the codec does not take, as orvane_compress would, with a
// message that says which levels it takes.
void checkLevel(orvane_codec codec, int level)
{
    // Level 0 means the default and is valid for every codec, so the library need not be asked.
    if (level == 0)
        return;
    const Levels levels = levelsOf(codec);
    // Tested before the range, because a range of 0 to 0 would make a confusing message for a
    // codec without levels.
    if (levels.max == 0)
        raiseValue(std::string("codec ") + codecNameOf(codec) + " takes no levels (only 0, its default)");
    if (level < levels.min || level > levels.max)
        raiseValue("level " + std::to_string(level) + " out of range for codec " + codecNameOf(codec) + " (" +
                   std::to_string(levels.min) + " to " + std::to_string(levels.max) + ", or 0 for the default)");
}

// ------------------------------------------------------------------ stored forms

py::bytes compress(py::handle data, py::handle codecArg, int level)
{
    // The codec and level are checked before the buffer is taken, so a bad argument costs no
    // allocation. The output is then made at the worst-case bound and cut by take() to what was
    // written.
    const orvane_codec codec = parseCodec(codecArg);
    checkLevel(codec, level);
    BufferView in(data, false);
    const std::size_t bound = orvane_compress_bound(codec, in.size());
    // The library reports an input too long for the codec as a bound of 0, so this must be caught
    // before OutBytes is made with that size.
    if (bound == 0)
        raiseResultWith(ORVANE_ERROR_OVER_LIMIT, "an input of " + std::to_string(in.size()) +
                                                     " bytes is longer than a stored form of " +
                                                     codecNameOf(codec) + " holds");
    OutBytes out(bound);
    std::size_t written = 0;
    orvane_result r;
    {
        // `in` and `out` are declared outside this block on purpose: both memory areas stay held
        // while other Python threads run, and both are released after the GIL is back.
        WithoutGil released;
        r = orvane_compress(codec, level, in.data(), in.size(), out.data(), bound, &written);
    }
    if (r == ORVANE_ERROR_INVALID_ARGUMENT && in.size() == 0) // the level was checked above
        raiseValue(std::string("codec ") + codecNameOf(codec) + " has no stored form of an empty input");
    if (r != ORVANE_OK)
        raiseResult(r);
    return out.take(written);
}

// The decoded size, refused over `limit` with a message that says so.
std::uint64_t decodedSize(orvane_codec codec, const BufferView& in, std::uint64_t limit)
{
    std::uint64_t size = 0;
    orvane_result r;
    {
        WithoutGil released;
        r = orvane_decoded_size(codec, in.data(), in.size(), limit, &size);
    }
    // If the caller set no limit, an over-limit result cannot concern max_size. It then takes the
    // library's own text through raiseResult below.
    if (r == ORVANE_ERROR_OVER_LIMIT && limit != ORVANE_NO_LIMIT)
        raiseResultWith(r, std::string("the stored form decodes to more than max_size (") + std::to_string(limit) +
                               " bytes)");
    if (r != ORVANE_OK)
        raiseResult(r);
    return size;
}

py::bytes decompress(py::handle data, py::handle codecArg, py::handle maxSize)
{
    const orvane_codec codec = parseCodec(codecArg);
    const std::uint64_t limit = parseLimit(maxSize, "max_size");
    BufferView in(data, false);
    // The size is read from the stored form first, so max_size is enforced before any output
    // memory is requested. With max_size 1000 and a form that claims 5000 bytes, decodedSize
    // raises and OutBytes is not reached.
    const std::uint64_t size = decodedSize(codec, in, limit);
    // This has to precede the cast to size_t below: where size_t has 32 bits, a larger size would
    // wrap to a small allocation.
    if (size > static_cast<std::uint64_t>(PY_SSIZE_T_MAX))
        raiseResultWith(ORVANE_ERROR_OVER_LIMIT, "the stored form decodes to more than a bytes object holds");
    OutBytes out(static_cast<std::size_t>(size));
    std::size_t written = 0;
    orvane_result r;
    {
        WithoutGil released;
        r = orvane_decompress(codec, in.data(), in.size(), out.data(), static_cast<std::size_t>(size), &written);
    }
    if (r != ORVANE_OK)
        raiseResult(r);
    if (written != size) // the header promised one size and the codes gave another
        raiseResult(ORVANE_ERROR_CORRUPT);
    return out.take(written);
}

std::size_t decompressInto(py::handle data, py::handle codecArg, py::handle target)
{
    const orvane_codec codec = parseCodec(codecArg);
    // There is no size pass here as there is in decompress: the destination's length is the limit,
    // and the library enforces it. The buffer keeps its length, so the caller needs the returned
    // count to know where the content ends.
    BufferView in(data, false);
    BufferView out(target, true);
    std::size_t written = 0;
    orvane_result r;
    {
        WithoutGil released;
        r = orvane_decompress(codec, in.data(), in.size(), out.data(), out.size(), &written);
    }
    if (r == ORVANE_ERROR_DST_TOO_SMALL)
        raiseResultWith(r, "the stored form decodes to more than the " + std::to_string(out.size()) +
                               " bytes of the destination");
    if (r != ORVANE_OK)
        raiseResult(r);
    return written;
}

std::uint64_t decodedSizeOf(py::handle data, py::handle codecArg)
{
    const orvane_codec codec = parseCodec(codecArg);
    BufferView in(data, false);
    return decodedSize(codec, in, ORVANE_NO_LIMIT);
}

std::size_t compressBound(py::handle codecArg, py::handle size)
{
    const orvane_codec codec = parseCodec(codecArg);
    const std::uint64_t n = parseCount(size, "n");
    // An n above SIZE_MAX is possible only where size_t is narrower than 64 bits. It is treated
    // like an input too long for the codec, since the cast would otherwise wrap it to a small,
    // wrong size.
    const std::size_t bound = n > SIZE_MAX ? 0 : orvane_compress_bound(codec, static_cast<std::size_t>(n));
    if (bound == 0)
        raiseResultWith(ORVANE_ERROR_OVER_LIMIT, "an input of " + std::to_string(n) +
                                                     " bytes is longer than a stored form of " +
                                                     codecNameOf(codec) + " holds");
    return bound;
}

py::list identify(py::handle data, py::handle maxSize)
{
    // Uses parseCount rather than parseLimit, so None raises TypeError here, whereas decompress
    // takes it to mean no limit.
    const std::uint64_t limit = parseCount(maxSize, "max_size");
    BufferView in(data, false);
    // orvane_identify is not told the array's capacity, so the array needs a slot for every codec.
    orvane_candidate candidates[ORVANE_CODEC_COUNT];
    std::size_t count = 0;
    orvane_result r;
    {
        WithoutGil released;
        r = orvane_identify(in.data(), in.size(), limit, candidates, &count);
    }
    if (r != ORVANE_OK)
        raiseResult(r);
    py::list list;
    // A borrowed handle is enough, because the global reference keeps the class alive. The list is
    // built after the GIL is back, as the calls below run Python code.
    py::handle make(gCandidateType);
    for (std::size_t i = 0; i < count; ++i)
        list.append(make(codecNameOf(candidates[i].codec), candidates[i].decoded_size, candidates[i].exact != 0));
    return list;
}

py::str identifyCodec(py::handle data, py::handle maxSize)
{
    const std::uint64_t limit = parseCount(maxSize, "max_size");
    BufferView in(data, false);
    // The initial value only keeps the variable defined; it is read only after a successful
    // result.
    orvane_codec codec = ORVANE_CODEC_RLE;
    orvane_result r;
    {
        WithoutGil released;
        r = orvane_identify_codec(in.data(), in.size(), limit, &codec);
    }
    // The three outcomes a caller can act on get their own wording, while the code, and so the
    // exception class, stays the library's. Other failures keep the library's text.
    if (r == ORVANE_ERROR_CORRUPT)
        raiseResultWith(r, "not the stored form of any codec");
    if (r == ORVANE_ERROR_AMBIGUOUS)
        raiseResultWith(r, "the stored form of several codecs, of different contents (name the codec)");
    if (r == ORVANE_ERROR_OVER_LIMIT)
        raiseResultWith(r, "a codec reads it as more than max_size (" + std::to_string(limit) + " bytes)");
    if (r != ORVANE_OK)
        raiseResult(r);
    return py::str(codecNameOf(codec));
}

bool isContainer(py::handle data)
{
    BufferView in(data, false);
    // The size test comes first so that memcmp does not read past a short input, which gives False
    // rather than an error. Only the opening bytes are compared, so True says nothing about the
    // rest of the data.
    return in.size() >= ORVANE_CONTAINER_MAGIC_SIZE &&
           std::memcmp(in.data(), ORVANE_CONTAINER_MAGIC, ORVANE_CONTAINER_MAGIC_SIZE) == 0;
}

// ------------------------------------------------------------------ the container

// Adds one codec, or a chain "lz+huffman-block", or a sequence of either, to `codecs`.
void appendCodecs(py::handle named, std::vector<int>& codecs)
{
    if (PyUnicode_Check(named.ptr())) {
        const std::string text = py::str(named);
        std::size_t start = 0;
        for (;;) {
            const std::size_t plus = text.find('+', start);
            // With no '+' left, npos as the count takes the rest of the text. For
            // "lz+huffman-block", start 0 and plus 2 give "lz"; start 3 and npos then give
            // "huffman-block", and the loop ends.
            const std::string name = text.substr(start, plus == std::string::npos ? plus : plus - start);
            codecs.push_back(parseCodec(py::str(name)));
            if (plus == std::string::npos)
                break;
            start = plus + 1;
        }
        return;
    }
    // PyLong_Check also accepts bool, but parseCodec refuses it with a TypeError, so no extra test
    // is needed here.
    if (PyLong_Check(named.ptr())) {
        codecs.push_back(parseCodec(named));
        return;
    }
    // Sequences are flattened by recursion, in order: ["lz", ["huffman-block"]] gives the same
    // chain as "lz+huffman-block". Only list and tuple count as sequences; other iterables reach
    // the TypeError below.
    if (PyList_Check(named.ptr()) || PyTuple_Check(named.ptr())) {
        for (py::handle item : named)
            appendCodecs(item, codecs);
        return;
    }
    raiseType("codec must be a name, a number, a chain 'lz+huffman-block' or a list of codecs, not " +
              typeName(named));
}

std::uint32_t defaultThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is unknown. Passed on as it is, 0 would
    // mean no worker threads, so one is used instead.
    return n == 0 ? 1u : n;
}

// Container options from the package's arguments: codec None keeps the
// library's default codec and level (orvane_container_options_init's).
orvane_container_options containerOptions(py::handle codec, int level, py::handle chain, py::handle frameSize,
                                          int threads, py::handle memory)
{
    orvane_container_options options;
    // Must run before any field is set. Each argument left at None, and level 0 with no codec
    // named, keeps what this call stored.
    orvane_container_options_init(&options);
    std::vector<int> codecs;
    if (!codec.is_none())
        appendCodecs(codec, codecs);
    if (!chain.is_none()) {
        // A chain without a codec extends the library's default codec. That default must be put in
        // explicitly, since the list collected here replaces the defaults' whole chain further
        // down.
        if (codecs.empty())
            codecs.push_back(options.codec);
        appendCodecs(chain, codecs);
    }
    // Counts `codec` and `chain` together, and guards options.chain, which has room for
    // ORVANE_CHAIN_MAX - 1 codecs after the first.
    if (codecs.size() > ORVANE_CHAIN_MAX)
        raiseValue("a chain takes at most " + std::to_string(ORVANE_CHAIN_MAX) + " codecs, not " +
                   std::to_string(codecs.size()));
    if (!codecs.empty()) {
        // The codecs named, exactly, at their own default levels: the
        // defaults' chain and level go with the defaults' codec.
        options.codec = codecs[0];
        options.level = 0;
        // The first codec lives in options.codec, so codec i goes to chain[i - 1], and -1 marks an
        // unused slot. Codecs {4, 7} give codec 4, chain[0] = 7 and -1 in every later slot, which
        // also wipes the defaults' chain.
        for (std::size_t i = 1; i < ORVANE_CHAIN_MAX; ++i)
            options.chain[i - 1] = i < codecs.size() ? codecs[i] : -1;
    }
    // Level 0 leaves options.level as it stands: 0 when codecs were named, the library's default
    // level when none were.
    if (level != 0) {
        // The level is for every codec of the chain that takes levels; one must.
        bool fits = false;
        std::string names;
        std::size_t used = 1; // the chain written: the one named, or the defaults'
        // Starts at 1 for options.codec and stops at the first negative slot. With chain[0] = 7
        // and chain[1] = -1, `used` ends at 2.
        while (used < ORVANE_CHAIN_MAX && options.chain[used - 1] >= 0)
            ++used;
        for (std::size_t i = 0; i < used; ++i) {
            const auto c = static_cast<orvane_codec>(i == 0 ? options.codec : options.chain[i - 1]);
            const Levels levels = levelsOf(c);
            // Once one codec accepts the level, `fits` stays true. The loop still runs to the end
            // so that the error can name the whole chain.
            fits = fits || (levels.max > 0 && level >= levels.min && level <= levels.max);
            names += std::string(i == 0 ? "" : "+") + codecNameOf(c);
        }
        if (!fits)
            raiseValue("level " + std::to_string(level) + " suits no codec of " + names +
                       " (lz takes 1 to 9; 0 is each codec's default)");
        options.level = level;
    }
    if (!frameSize.is_none()) {
        const std::uint64_t size = parseCount(frameSize, "frame_size");
        // The range is tested on the 64-bit value, before the cast below, so an oversized number
        // cannot be cut down to one that looks valid.
        if (size < ORVANE_FRAME_SIZE_MIN || size > ORVANE_FRAME_SIZE_MAX || size % 4 != 0)
            raiseValue("frame_size must be " + std::to_string(ORVANE_FRAME_SIZE_MIN) + " to " +
                       std::to_string(ORVANE_FRAME_SIZE_MAX) + " and a multiple of 4, not " + std::to_string(size));
        options.frame_size = static_cast<std::uint32_t>(size);
    }
    if (threads < -1 || threads > 1024)
        raiseValue("threads must be -1 (one per CPU), 0 (none) or 1 to 1024, not " + std::to_string(threads));
    // -1 has to be replaced before the cast, which would turn it into 4294967295 threads.
    options.threads = threads == -1 ? defaultThreads() : static_cast<std::uint32_t>(threads);
    if (!memory.is_none()) {
        const std::uint64_t budget = parseCount(memory, "memory");
        if (budget < ORVANE_MEMORY_BUDGET_MIN)
            raiseValue("memory must be at least " + std::to_string(ORVANE_MEMORY_BUDGET_MIN) + " bytes, not " +
                       std::to_string(budget));
        options.memory_budget = budget;
    }
    return options;
}

py::bytes containerCompress(py::handle data, py::handle codec, int level, py::handle chain, py::handle frameSize,
                            int threads, py::handle memory)
{
    const orvane_container_options options = containerOptions(codec, level, chain, frameSize, threads, memory);
    BufferView in(data, false);
    // The bound depends on the frame size as well as the input length, so the options must be
    // final before it is asked for. It has to be the same frame size the compression call uses.
    const std::size_t bound = orvane_container_bound(in.size(), options.frame_size);
    if (bound == 0)
        raiseResultWith(ORVANE_ERROR_OVER_LIMIT, "an input of " + std::to_string(in.size()) +
                                                     " bytes makes a container larger than memory holds");
    OutBytes out(bound);
    std::size_t written = 0;
    orvane_result r;
    {
        WithoutGil released;
        r = orvane_container_compress(&options, in.data(), in.size(), out.data(), bound, &written);
    }
    if (r != ORVANE_OK)
        raiseResult(r);
    return out.take(written);
}

// A reader made and freed with the object.
class ReaderHandle {
public:
    explicit ReaderHandle(const orvane_container_options& options)
    {
        // When creation fails the constructor throws and the destructor does not run. After a
        // successful construction, the reader is freed on every way out, including the raise
        // functions.
        const orvane_result r = orvane_reader_create(&options, &reader_);
        if (r != ORVANE_OK)
            raiseResult(r);
    }
    ~ReaderHandle() { orvane_reader_free(reader_); }
    ReaderHandle(const ReaderHandle&) = delete;
    ReaderHandle& operator=(const ReaderHandle&) = delete;
    orvane_reader* get() const { return reader_; }

private:
    orvane_reader* reader_ = nullptr;
};

[[noreturn]] void raiseReader(orvane_result r, const orvane_reader* reader)
{
    // raiseResult copies the text into the Python exception before it throws. The order matters
    // because unwinding then frees a ReaderHandle that may own the message.
    raiseResult(r, reader != nullptr ? orvane_reader_message(reader) : "");
}

// Reads all of `in`, content discarded, and raises the first problem a
// reader that checks everything meets; returns if it meets none.
void firstProblem(const BufferView& in, const orvane_container_options& options)
{
    ReaderHandle reader(options);
    // One mebibyte, 1 << 20 or 1048576 bytes, used again for each step: `dst` is rebuilt with
    // position 0 every time round, so each piece of content overwrites the last.
    std::string scratch(std::size_t{1} << 20, '\0');
    orvane_in_buffer src{in.data(), in.size(), 0};
    orvane_result r = ORVANE_OK;
    {
        WithoutGil released;
        for (;;) {
            orvane_out_buffer dst{scratch.data(), scratch.size(), 0};
            std::size_t remaining = 0;
            const std::size_t before = src.pos;
            r = orvane_reader_stream(reader.get(), &dst, &src, ORVANE_END, &remaining);
            // Stops on an error, on a complete input, or when a step neither reads nor writes. The
            // last case leaves `r` at ORVANE_OK, so this function can return without raising, and
            // its caller must be ready to raise its own error.
            if (r != ORVANE_OK || remaining == 0 || (dst.pos == 0 && src.pos == before))
                break;
        }
    }
    if (r != ORVANE_OK)
        raiseReader(r, reader.get());
}

// The content length every container of `in` records, from its headers and
// end marks alone (the frames are passed over unread): what to allocate.
std::uint64_t recordedContentSize(const BufferView& in, const orvane_container_options& base)
{
    // Works on a copy, because the caller needs the unchanged options for decoding. With only
    // headers to read, worker threads would have nothing to do.
    orvane_container_options options = base;
    options.threads = 0;
    options.headers_only = 1;
    ReaderHandle reader(options);
    orvane_in_buffer src{in.data(), in.size(), 0};
    // No room for content is offered, as this pass wants only the recorded lengths.
    orvane_out_buffer dst{nullptr, 0, 0};
    orvane_result r = ORVANE_OK;
    {
        WithoutGil released;
        for (;;) {
            // Limited to the input that is left: with 1000 bytes skippable and 300 remaining, 300
            // are skipped.
            const std::uint64_t skip =
                std::min<std::uint64_t>(orvane_reader_skippable(reader.get()), src.size - src.pos);
            if (skip > 0) {
                r = orvane_reader_skip(reader.get(), skip);
                if (r != ORVANE_OK)
                    break;
                // The skip call is given a count and no buffer, so the position must move here by
                // the same amount. Otherwise the next stream call would hand the reader bytes from
                // the wrong place.
                src.pos += static_cast<std::size_t>(skip);
            }
            std::size_t remaining = 0;
            const std::size_t before = src.pos;
            r = orvane_reader_stream(reader.get(), &dst, &src, ORVANE_END, &remaining);
            // A `remaining` of 0 is not enough to stop: it can mark the end of one container with
            // another right behind it. The pass is done only when the input is used up too.
            if (r != ORVANE_OK || (remaining == 0 && src.pos == src.size))
                break;
            // A step that consumed nothing may still have made new bytes skippable, and the next
            // turn passes over those. Only when neither happened is the pass stuck.
            if (src.pos == before && orvane_reader_skippable(reader.get()) == 0) {
                r = ORVANE_ERROR_TRUNCATED; // no progress: the input ends inside a container
                break;
            }
        }
    }
    if (r != ORVANE_OK) {
        // The headers can show a problem (a digest) only after the frame that
        // caused it: the reader that checks every frame names that one.
        const std::string message = orvane_reader_message(reader.get());
        // Reads the input again with `base`, which lacks the headers_only setting made above, so
        // the frames themselves are checked. If that pass returns without raising, the header
        // pass's own code and message are raised next.
        firstProblem(in, base);
        raiseResult(r, message);
    }
    orvane_container_info info{};
    // Set before the call because it tells the library how large a structure it has been given.
    info.struct_size = sizeof info;
    r = orvane_reader_info(reader.get(), &info);
    if (r != ORVANE_OK)
        raiseResult(r);
    return info.content_bytes;
}

py::bytes containerDecompress(py::handle data, int threads, py::handle memory, py::handle maxSize)
{
    // Only threads and memory come from the caller. The None and 0 arguments leave codec, level,
    // chain and frame size at the library's defaults.
    const orvane_container_options options =
        containerOptions(py::none(), 0, py::none(), py::none(), threads, memory);
    const std::uint64_t limit = parseLimit(maxSize, "max_size");
    BufferView in(data, false);
    // The first of two passes over the input: this one finds the total to allocate, the loop below
    // decodes. Both limit checks sit between them, so a container that records too much is refused
    // before the output is allocated.
    const std::uint64_t size = recordedContentSize(in, options);
    if (size > limit)
        raiseResultWith(ORVANE_ERROR_OVER_LIMIT, "the containers hold " + std::to_string(size) +
                                                     " bytes, more than max_size (" + std::to_string(limit) + ")");
    if (size > static_cast<std::uint64_t>(PY_SSIZE_T_MAX))
        raiseResultWith(ORVANE_ERROR_OVER_LIMIT, "the containers hold more than a bytes object holds");
    OutBytes out(static_cast<std::size_t>(size));
    // A fresh reader, since the one in recordedContentSize was set to headers only and has already
    // gone through the input.
    ReaderHandle reader(options);
    orvane_in_buffer src{in.data(), in.size(), 0};
    // The capacity is exactly the recorded size. Content beyond it has nowhere to go, which shows
    // up below as a step without progress.
    orvane_out_buffer dst{out.data(), static_cast<std::size_t>(size), 0};
    orvane_result r = ORVANE_OK;
    {
        WithoutGil released;
        for (;;) {
            std::size_t remaining = 0;
            const std::size_t before = src.pos;
            const std::size_t wrote = dst.pos;
            r = orvane_reader_stream(reader.get(), &dst, &src, ORVANE_END, &remaining);
            if (r != ORVANE_OK || remaining == 0)
                break;
            if (src.pos == before && dst.pos == wrote) {
                // Content beyond what the end marks record: the headers pass and
                // this one disagree, which only a damaged input makes happen.
                r = ORVANE_ERROR_CORRUPT;
                break;
            }
        }
    }
    if (r != ORVANE_OK)
        raiseReader(r, reader.get());
    return out.take(dst.pos);
}

// ------------------------------------------------------------------ streaming objects

py::dict infoDict(const orvane_container_info& info)
{
    py::dict d;
    // A negative codec number means that there is none. Both branches are wrapped in py::object
    // because the conditional operator needs one common type.
    d["codec"] = info.codec >= 0 ? py::object(py::str(codecNameOf(info.codec))) : py::object(py::none());
    py::list chain;
    // Skips the negative entries that mark unused slots, so the list holds only the codecs after
    // the first, in order.
    for (int c : info.chain)
        if (c >= 0)
            chain.append(py::str(codecNameOf(c)));
    d["chain"] = chain;
    d["frame_size"] = info.frame_size;
    d["version"] = info.version;
    d["containers"] = info.containers;
    d["frames"] = info.frames;
    d["content_bytes"] = info.content_bytes;
    d["container_bytes"] = info.container_bytes;
    d["memory_held"] = info.memory_held;
    d["memory_peak"] = info.memory_peak;
    return d;
}

// Bytes gathered without the GIL, then handed over as one bytes object.
class Gathered {
public:
    // Room for at least `more` further bytes past what is used.
    orvane_out_buffer room(std::size_t more)
    {
        // Growing to at least double keeps the total copying in proportion to the output. With
        // 65536 bytes all used and 65536 more wanted, the string grows to 131072. The buffer
        // returned may be larger than `more`, and the next call can move the memory, so it must
        // not be kept.
        if (bytes_.size() - used_ < more)
            bytes_.resize(std::max(used_ + more, bytes_.size() * 2));
        return {bytes_.data() + used_, bytes_.size() - used_, 0};
    }
    // Must follow each library call, a failed one included: output produced before an error
    // counts, and an uncounted piece would be overwritten by the next step.
    void wrote(const orvane_out_buffer& out) { used_ += out.pos; }
    std::size_t size() const { return used_; }
    // Copies into a new bytes object and needs the GIL. Only the used part goes out, not the spare
    // room behind it.
    py::bytes take() const { return py::bytes(bytes_.data(), used_); }

private:
    std::string bytes_;
    std::size_t used_ = 0;
};

// 65536 bytes: the least output room the writer offers at each step, and the reader's too unless
// max_length leaves less.
constexpr std::size_t kOutputStep = 64 * 1024;

// The incremental writer: one container, written as compress() is given its
// content and finished by flush().
class ContainerWriter {
public:
    ContainerWriter(py::handle codec, int level, py::handle chain, py::handle frameSize, int threads,
                    py::handle memory)
    {
        const orvane_container_options options = containerOptions(codec, level, chain, frameSize, threads, memory);
        const orvane_result r = orvane_writer_create(&options, &writer_);
        if (r != ORVANE_OK)
            raiseResult(r);
    }
    // Frees the writer whether or not flush() was called. A container without a flush has no end
    // mark, so its bytes are incomplete.
    ~ContainerWriter() { orvane_writer_free(writer_); }
    ContainerWriter(const ContainerWriter&) = delete;
    ContainerWriter& operator=(const ContainerWriter&) = delete;

    py::bytes compress(py::handle data)
    {
        BufferView in(data, false);
        checkOpen();
        Gathered out;
        orvane_result r = ORVANE_OK;
        {
            WithoutGil released;
            // Locked after the GIL is released, so a thread waiting here does not stop other
            // Python threads. Locals are destroyed in reverse order, so the mutex is also free
            // before this thread waits for the GIL. The lock covers the whole loop, which keeps
            // the pieces of two calls from mixing.
            std::lock_guard<std::mutex> lock(mutex_);
            orvane_in_buffer src{in.data(), in.size(), 0};
            for (;;) {
                // Half the input is a guess at the compressed size, with a floor of 64 KiB: a 1
                // MiB input is offered 524288 bytes, a 1000-byte one 65536. A wrong guess only
                // costs further rounds.
                orvane_out_buffer dst = out.room(std::max(kOutputStep, in.size() / 2));
                std::size_t remaining = 0;
                r = orvane_writer_stream(writer_, &dst, &src, ORVANE_CONTINUE, &remaining);
                out.wrote(dst);
                // All three conditions are needed: the input is consumed, the library holds
                // nothing ready, and the output was not filled. A full buffer may mean that more
                // is waiting, so the loop goes round again.
                if (r != ORVANE_OK || (src.pos == src.size && remaining == 0 && dst.pos < dst.size))
                    break;
            }
        }
        if (r != ORVANE_OK)
            raiseWriter(r);
        return out.take();
    }

    py::bytes flush()
    {
        checkOpen();
        Gathered out;
        orvane_result r = ORVANE_OK;
        {
            WithoutGil released;
            std::lock_guard<std::mutex> lock(mutex_);
            // There is no input left to give. ORVANE_END tells the library to write what it still
            // holds and then the end mark, and `remaining` stays above 0 until all of that is out.
            orvane_in_buffer src{nullptr, 0, 0};
            for (;;) {
                orvane_out_buffer dst = out.room(kOutputStep);
                std::size_t remaining = 0;
                r = orvane_writer_stream(writer_, &dst, &src, ORVANE_END, &remaining);
                out.wrote(dst);
                if (r != ORVANE_OK || remaining == 0)
                    break;
            }
        }
        if (r != ORVANE_OK)
            raiseWriter(r);
        // Set only after success, and from then on checkOpen refuses compress() and a second
        // flush(). Without it content could be added after the end mark.
        finished_ = true;
        return out.take();
    }

    py::dict info() const
    {
        // Usable before and after flush(), since checkOpen is not called here.
        orvane_container_info info{};
        info.struct_size = sizeof info;
        const orvane_result r = orvane_writer_info(writer_, &info);
        if (r != ORVANE_OK)
            raiseResult(r);
        return infoDict(info);
    }

    bool finished() const { return finished_; }

private:
    void checkOpen() const
    {
        if (finished_)
            raiseValue("the container is finished: flush() has written its end");
    }
    [[noreturn]] void raiseWriter(orvane_result r) const { raiseResult(r, orvane_writer_message(writer_)); }

    orvane_writer* writer_ = nullptr;
    std::mutex mutex_; // one call at a time, whichever threads call
    bool finished_ = false;
};

// The incremental reader: every container of one input, given in pieces to
// decompress() and ended by flush(). Content before a problem is delivered
// first: the error is raised by the call after it.
class ContainerReader {
public:
    ContainerReader(int threads, py::handle memory)
    {
        const orvane_container_options options =
            containerOptions(py::none(), 0, py::none(), py::none(), threads, memory);
        const orvane_result r = orvane_reader_create(&options, &reader_);
        if (r != ORVANE_OK)
            raiseResult(r);
    }
    ~ContainerReader() { orvane_reader_free(reader_); }
    ContainerReader(const ContainerReader&) = delete;
    ContainerReader& operator=(const ContainerReader&) = delete;

    py::bytes decompress(py::handle data, Py_ssize_t maxLength) { return run(data, maxLength, ORVANE_CONTINUE); }
    // An empty bytes object stands in for input, so flush shares the whole path of decompress.
    // ORVANE_END is what lets the library tell a complete input from one that is merely paused.
    py::bytes flush(Py_ssize_t maxLength) { return run(py::bytes(), maxLength, ORVANE_END); }

    // True only when a further call without new data would have nothing to work on: no content is
    // waiting in the library and no input is kept in tail_. After the end it is False, so a loop
    // that feeds on this flag stops.
    bool needsInput() const { return !eof_ && pending_ == 0 && tail_.empty(); }
    bool eof() const { return eof_; }

    py::dict info() const
    {
        orvane_container_info info{};
        info.struct_size = sizeof info;
        const orvane_result r = orvane_reader_info(reader_, &info);
        if (r != ORVANE_OK)
            raiseResult(r);
        return infoDict(info);
    }

private:
    py::bytes run(py::handle data, Py_ssize_t maxLength, orvane_directive directive)
    {
        BufferView in(data, false);
        // A failure is final: each later call raises the same error again before looking at its
        // input, because the reader cannot carry on from a damaged place.
        if (failed_ != ORVANE_OK)
            raiseResult(failed_, failedMessage_);
        if (eof_) {
            // An empty input after the end is harmless and returns empty bytes, so flush() can be
            // repeated. Real data at this point would otherwise be lost without notice.
            if (in.size() > 0)
                raiseValue("the input has ended: flush() has checked its last container");
            return py::bytes();
        }
        const bool bounded = maxLength >= 0;
        // A negative max_length means no limit. 0 is a real limit: the loop breaks at once,
        // nothing is returned, and the input is kept in tail_ for a later call.
        const std::size_t limit = bounded ? static_cast<std::size_t>(maxLength) : SIZE_MAX;
        Gathered out;
        orvane_result r = ORVANE_OK;
        {
            WithoutGil released;
            std::lock_guard<std::mutex> lock(mutex_);
            // Input a bounded call left unconsumed goes first.
            if (!tail_.empty() && in.size() > 0)
                tail_.append(static_cast<const char*>(in.data()), in.size());
            // Once there is a tail, the new input has been appended to it and everything is read
            // from there, so the order of the bytes holds. Without one, the caller's buffer is
            // read directly and nothing is copied.
            const bool fromTail = !tail_.empty();
            orvane_in_buffer src = fromTail ? orvane_in_buffer{tail_.data(), tail_.size(), 0}
                                            : orvane_in_buffer{in.data(), in.size(), 0};
            for (;;) {
                if (out.size() >= limit)
                    break;
                // Room by what the input may give, never all of a large max_length at once.
                const std::size_t want =
                    std::min(limit - out.size(), std::max(kOutputStep, (src.size - src.pos) * 2));
                orvane_out_buffer dst = out.room(want);
                // room() can return more than was asked, so the size is cut again. With max_length
                // 70000 and 65536 already taken, 4464 are wanted, but the doubled string offers
                // 65536; without this line the result could exceed the limit.
                dst.size = std::min(dst.size, limit - out.size());
                std::size_t remaining = 0;
                const std::size_t before = src.pos;
                r = orvane_reader_stream(reader_, &dst, &src, directive, &remaining);
                out.wrote(dst);
                pending_ = remaining;
                if (r != ORVANE_OK)
                    break;
                // The end is reached only under ORVANE_END with nothing left. If a max_length
                // stops the loop earlier, eof_ stays false and the caller has to call flush()
                // again.
                if (directive == ORVANE_END && remaining == 0) {
                    eof_ = true;
                    break;
                }
                // Under ORVANE_CONTINUE, used-up input with no content ready is the normal pause
                // between pieces, not the end.
                if (directive == ORVANE_CONTINUE && src.pos == src.size && remaining == 0)
                    break;
                if (dst.pos == 0 && src.pos == before)
                    break; // nothing moves without more input
            }
            // Whatever a bounded call did not read must survive it. From the tail, the consumed
            // front is dropped; from the caller's buffer, the rest is copied, because the view
            // ends with this call.
            if (fromTail)
                tail_.erase(0, src.pos);
            else if (src.pos < src.size)
                tail_.assign(static_cast<const char*>(in.data()) + src.pos, src.size - src.pos);
        }
        if (r != ORVANE_OK) {
            // The error is stored before deciding whether to raise it. If content was gathered in
            // this call, that content is returned and the check at the top raises the stored error
            // next time; if there was none, it is raised at once.
            failed_ = r;
            failedMessage_ = orvane_reader_message(reader_);
            if (out.size() == 0)
                raiseResult(failed_, failedMessage_);
        }
        return out.take();
    }

    orvane_reader* reader_ = nullptr;
    std::mutex mutex_;
    std::string tail_;        // input consumed by no call yet
    std::size_t pending_ = 0; // content ready that no call has taken yet
    bool eof_ = false;
    orvane_result failed_ = ORVANE_OK;
    std::string failedMessage_;
};

// ------------------------------------------------------------------ the module

void bindErrors(py::module_& m)
{
    // Runs while this module is still being initialised, so the Python modules imported here
    // cannot use its contents at their own import.
    py::module_ errors = py::module_::import("orvane._errors");
    py::dict byCode = errors.attr("_BY_CODE");
    for (auto item : byCode) {
        const int code = item.first.cast<int>();
        py::object type = py::reinterpret_borrow<py::object>(item.second);
        // The class attributes are written from the C library's values, so the Python side does
        // not keep a second list of names that could drift from orvane.h.
        type.attr("code") = code;
        type.attr("name") = orvane_error_name(static_cast<orvane_result>(code));
        // A class whose code lies outside the table still gets its attributes, but raiseResult
        // will not find it and falls back to ValueError. release() gives up the reference without
        // dropping it, so the table owns it.
        if (code >= 0 && static_cast<std::size_t>(code) < gErrorClasses.size())
            gErrorClasses[static_cast<std::size_t>(code)] = type.release().ptr();
    }
    py::module_ types = py::module_::import("orvane._types");
    // Also released into globals. A missing attribute throws here, so the import fails at once
    // instead of the first call that needs the class.
    gCandidateType = py::object(types.attr("Candidate")).release().ptr();
    gLevelsType = py::object(types.attr("Levels")).release().ptr();
    (void)m;
}

} // namespace

PYBIND11_MODULE(_orvane, m)
{
    // Every docstring opens with the call as Python shows it; pybind11's own
    // signatures would name C++ types (handle) there.
    py::options options;
    options.disable_function_signatures();
    m.doc() = "The orvane package's extension module: the library's C interface (orvane.h) for Python.\n"
              "Use it through the orvane package, which re-exports everything here.";
    // Done before any function is defined, so nothing can raise or build a result while the class
    // table is still empty.
    bindErrors(m);

    // Filled in number order, so CODECS[n] is the name of codec n.
    py::tuple codecs(ORVANE_CODEC_COUNT);
    for (int c = 0; c < ORVANE_CODEC_COUNT; ++c)
        codecs[static_cast<std::size_t>(c)] = py::str(codecNameOf(c));
    m.attr("CODECS") = codecs;
    // The length is given explicitly, so the value does not depend on where a zero byte stands.
    m.attr("CONTAINER_MAGIC") = py::bytes(ORVANE_CONTAINER_MAGIC, ORVANE_CONTAINER_MAGIC_SIZE);
    m.attr("CHAIN_MAX") = ORVANE_CHAIN_MAX;
    m.attr("FRAME_SIZE_MIN") = ORVANE_FRAME_SIZE_MIN;
    m.attr("FRAME_SIZE_MAX") = ORVANE_FRAME_SIZE_MAX;
    m.attr("MEMORY_BUDGET_MIN") = ORVANE_MEMORY_BUDGET_MIN;
    // Fixed by the header this module was compiled with, while library_version() asks the linked
    // code. Comparing the two reveals a header and library that do not match.
    m.attr("HEADER_VERSION") = ORVANE_VERSION_STRING;

    m.def("library_version", [] { return std::string(orvane_version_string()); },
          "library_version() -> str\n\nThe version of the library code linked into this module (\"1.2.0\").");

    m.def("codec_name", [](py::handle codec) { return std::string(codecNameOf(parseCodec(codec))); },
          py::arg("codec"),
          "codec_name(codec) -> str\n\nThe codec's name (\"lz\") for a name or a number (4).\n"
          "UnknownCodecError (a ValueError) for neither, TypeError for another type.");
    m.def("codec_number", [](py::handle codec) { return static_cast<int>(parseCodec(codec)); }, py::arg("codec"),
          "codec_number(codec) -> int\n\nThe codec's number (4) for a name (\"lz\") or a number.\n"
          "UnknownCodecError (a ValueError) for neither, TypeError for another type.");
    m.def(
        "codec_levels",
        [](py::handle codec) {
            const Levels levels = levelsOf(parseCodec(codec));
            // Levels is called with positional arguments, so the class must keep the order min,
            // max, default.
            return py::reinterpret_borrow<py::object>(gLevelsType)(levels.min, levels.max, levels.fallback);
        },
        py::arg("codec"),
        "codec_levels(codec) -> Levels\n\nThe levels the codec's encoder takes, as Levels(min, max, default).\n"
        "Level 0 always means the default; lz takes 1 (fastest) to 9 (smallest), default 6;\n"
        "the other codecs have one encoding: (0, 0, 0).");

    // The bound functions take plain handles, so any object reaches parseCodec, parseCount and
    // BufferView and gets their worded errors. A typed parameter would make pybind11 refuse it
    // first, with its own message.
    m.def("compress", &compress, py::arg("data"), py::arg("codec") = "lz", py::arg("level") = 0,
          "compress(data, codec=\"lz\", level=0) -> bytes\n\n"
          "The stored form of `data` (any object with the buffer protocol) by `codec` (a name or a\n"
          "number) at `level` (0: the codec's default; see codec_levels). The bytes are exactly those\n"
          "of the C library and of `orvane --raw`. ValueError for a level the codec does not take,\n"
          "LimitError for an input longer than a stored form holds (4 GiB or less; see compress_bound).");
    m.def("decompress", &decompress, py::arg("data"), py::arg("codec"), py::arg("max_size") = py::none(),
          "decompress(data, codec, max_size=None) -> bytes\n\n"
          "The content of the stored form `data` of `codec`, decoded strictly: a form must end exactly\n"
          "where `data` ends and hold only what an encoder writes, else CorruptError or TruncatedError.\n"
          "The decoded size is read from the form and checked against `max_size` before anything is\n"
          "allocated (LimitError above it). max_size=None sets no limit beyond the format's own, so a\n"
          "few bytes of untrusted input can make this allocate up to 4 GiB: pass a limit for them.");
    m.def("decompress_into", &decompressInto, py::arg("data"), py::arg("codec"), py::arg("out"),
          "decompress_into(data, codec, out) -> int\n\n"
          "Decodes the stored form `data` into the writable buffer `out` (bytearray, memoryview,\n"
          "mmap, numpy array ...), whose length is the limit, and returns the number of bytes written.\n"
          "DestinationTooSmallError when the content is longer than `out` (found from the header before\n"
          "decoding, except for rle). On an error `out` may hold part of the output.");
    m.def("decoded_size", &decodedSizeOf, py::arg("data"), py::arg("codec"),
          "decoded_size(data, codec) -> int\n\n"
          "How many bytes the stored form `data` decodes to, from its header (rle: from a walk over its\n"
          "tokens) without decoding it. A form that cannot be the codec's raises CorruptError or\n"
          "TruncatedError; success does not yet say every code of it is sound.");
    m.def("compress_bound", &compressBound, py::arg("codec"), py::arg("n"),
          "compress_bound(codec, n) -> int\n\n"
          "The most bytes the stored form of n input bytes takes at any level. LimitError for an n\n"
          "longer than a stored form of the codec holds.");
    // 256 << 20 is 268435456 bytes. A finite default matters here because identification decodes
    // the data completely for the codecs it tries.
    m.def("identify", &identify, py::arg("data"), py::arg("max_size") = 256u << 20,
          "identify(data, max_size=256 << 20) -> list[Candidate]\n\n"
          "Every codec whose stored form the bare blob `data` is (it decodes completely and ends where\n"
          "`data` ends), in codec order, as Candidate(codec, decoded_size, exact); `exact` when the\n"
          "codec's encoder at its default level writes exactly these bytes. A form claiming more than\n"
          "max_size bytes is not tried; max_size also bounds the memory the call takes.");
    m.def("identify_codec", &identifyCodec, py::arg("data"), py::arg("max_size") = 256u << 20,
          "identify_codec(data, max_size=256 << 20) -> str\n\n"
          "The name of the one codec whose stored form `data` is, by the library's rule (the one the\n"
          "orvane tool's -m auto applies): AmbiguousError when readings of different contents remain,\n"
          "CorruptError when no codec reads it, LimitError when a codec could read it as more than\n"
          "max_size bytes. Decode it with decompress(data, codec) afterwards.");
    m.def("is_container", &isContainer, py::arg("data"),
          "is_container(data) -> bool\n\nWhether `data` starts with the container's magic (CONTAINER_MAGIC).");

    m.def("container_compress", &containerCompress, py::arg("data"), py::arg("codec") = py::none(),
          py::arg("level") = 0, py::kw_only(), py::arg("chain") = py::none(), py::arg("frame_size") = py::none(),
          py::arg("threads") = 0, py::arg("memory") = py::none(),
          "container_compress(data, codec=None, level=0, *, chain=None, frame_size=None, threads=0,\n"
          "                   memory=None) -> bytes\n\n"
          "The checksummed container of `data`, byte for byte what the streaming writer and the\n"
          "orvane tool write. codec=None writes the library's defaults (orvane_container_options_init:\n"
          "its codec, chain and level; a level given replaces theirs), as the tool does without -m; else\n"
          "a name, a number, a chain \"lz+huffman-block\" (each frame stored by the first, that by the\n"
          "next) or a list of codecs is exactly the chain written; `chain` adds codecs after `codec`.\n"
          "level: for every codec of the chain that takes levels (0 with codecs named: each codec's\n"
          "default). frame_size: content bytes per frame (default 1 MiB).\n"
          "threads: 0 none, -1 one per CPU, N workers; the bytes do not depend on it. memory: the\n"
          "budget in bytes of the frames in flight (None: the library's default).");
    // The py::arg entries must stay in the order of the constructor's parameters, as pybind11
    // pairs them by position. Everything after py::kw_only() has to be named by the caller.
    py::class_<ContainerWriter>(m, "ContainerWriter",
                                "ContainerWriter(codec=None, level=0, *, chain=None, frame_size=None, threads=0,\n"
                                "                memory=None)\n\n"
                                "Writes one container incrementally, as zlib.compressobj does: compress(chunk)\n"
                                "returns the container bytes ready so far (whole frames), flush() the rest and\n"
                                "the end mark. The options are container_compress's; the bytes are the same.")
        .def(py::init<py::handle, int, py::handle, py::handle, int, py::handle>(), py::arg("codec") = py::none(),
             py::arg("level") = 0, py::kw_only(), py::arg("chain") = py::none(), py::arg("frame_size") = py::none(),
             py::arg("threads") = 0, py::arg("memory") = py::none())
        .def("compress", &ContainerWriter::compress, py::arg("data"),
             "compress(data) -> bytes\n\nAdds `data` to the content; returns the container bytes now ready\n"
             "(possibly none: a frame is written once it is complete).")
        .def("flush", &ContainerWriter::flush,
             "flush() -> bytes\n\nFinishes the container: the last frames and the end mark. The writer\n"
             "takes no further content afterwards.")
        .def("info", &ContainerWriter::info,
             "info() -> dict\n\nWhat has been written: codec, chain, frame_size, version, containers,\n"
             "frames, content_bytes, container_bytes, memory_held, memory_peak.")
        .def_property_readonly("finished", &ContainerWriter::finished, "Whether flush() has ended the container.");

    // Both options are keyword-only, and no codec is asked for. The -1 defaults of max_length
    // below reach run() as no limit.
    py::class_<ContainerReader>(m, "ContainerReader",
                                "ContainerReader(*, threads=0, memory=None)\n\n"
                                "Reads containers incrementally, as zlib.decompressobj does: decompress(chunk)\n"
                                "returns the content of the frames checked so far, flush() checks that the input\n"
                                "ended with a complete container and returns the rest. Concatenated containers\n"
                                "are read one after another. Content before a problem is returned first; the\n"
                                "error (ChecksumError, TruncatedError ...) is raised by the next call.")
        .def(py::init<int, py::handle>(), py::kw_only(), py::arg("threads") = 0, py::arg("memory") = py::none())
        .def("decompress", &ContainerReader::decompress, py::arg("data"), py::arg("max_length") = -1,
             "decompress(data, max_length=-1) -> bytes\n\nFeeds container bytes; returns checked content, at most\n"
             "max_length bytes when it is not negative (the input not yet consumed is kept for the next\n"
             "call: see needs_input).")
        .def("flush", &ContainerReader::flush, py::arg("max_length") = -1,
             "flush(max_length=-1) -> bytes\n\nThe input has ended: returns the content still held (at most\n"
             "max_length bytes; call again until eof) and raises TruncatedError if a container is\n"
             "incomplete.")
        .def("info", &ContainerReader::info,
             "info() -> dict\n\nWhat has been read: codec, chain, frame_size, version, containers, frames,\n"
             "content_bytes, container_bytes, memory_held, memory_peak.")
        .def_property_readonly("needs_input", &ContainerReader::needsInput,
                               "True when the content given so far has all been returned.")
        .def_property_readonly("eof", &ContainerReader::eof,
                               "True once flush() has found the input complete and returned all content.");

    // `data` is the only positional argument. max_size=None becomes ORVANE_NO_LIMIT, so the size
    // the containers record is then bounded only by what a bytes object holds.
    m.def("container_decompress", &containerDecompress, py::arg("data"), py::kw_only(), py::arg("threads") = 0,
          py::arg("memory") = py::none(), py::arg("max_size") = py::none(),
          "container_decompress(data, *, threads=0, memory=None, max_size=None) -> bytes\n\n"
          "The content of every container in `data` (concatenated containers one after another), every\n"
          "frame, end mark and digest checked: ChecksumError, CorruptError, TruncatedError,\n"
          "FrameOrderError ... otherwise, with the place of the problem in the message. The size the\n"
          "end marks record is checked against max_size (LimitError) before the result is allocated;\n"
          "the memory the frames in flight take is held to `memory` (None: the library's default).");
}
