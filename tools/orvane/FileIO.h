// Files and standard streams for the tool. Inputs are read in whole frames;
// outputs go to a temporary file beside the target and are renamed into place
// only when complete, so a failure or a signal never leaves half a file.
#ifndef ORVANE_TOOL_FILE_IO_H
#define ORVANE_TOOL_FILE_IO_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane_tool {

// Every failure the tool reports: the text after "orvane: ", one line.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The name standard input and output go by in messages.
inline constexpr const char* kStdName = "(stdin)";

class InputFile {
public:
    // "-" is standard input.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& name() const { return displayName; }
    bool isStdin() const { return fd == 0 && !owned; }
    bool isTerminal() const;
    // The file's status (regular files only; nothing for standard input or pipes).
    const std::optional<struct stat>& status() const { return fileStatus; }

    // Reads until `length` bytes are in or the input ends; returns how many came.
    std::size_t read(std::uint8_t* out, std::size_t length);
    // The first `length` bytes (fewer at the end), read and held, so that the
    // reads after it return them again; before any other read only.
    std::vector<std::uint8_t> peek(std::size_t length);
    // Skips `length` bytes; returns how many were there.
    std::uint64_t skip(std::uint64_t length);

    // Whether a regular file, read to its end, is other than it was when
    // opened: its size or modification time now differ (by fstat), or what
    // was read of it is not exactly its size. Appended to, cut or rewritten
    // while the tool read it, that is.
    bool changedSinceOpened() const;

private:
    int fd = -1;
    bool owned = false;
    std::uint64_t consumed = 0; // bytes read or skipped
    std::vector<std::uint8_t> held; // peeked, not yet read
    std::size_t heldAt = 0;
    std::string displayName;
    std::optional<struct stat> fileStatus;
};

// Where output bytes go: standard output, a file, or nowhere (testing).
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const std::uint8_t* data, std::size_t length) = 0;
};

class NullSink final : public Sink {
public:
    void write(const std::uint8_t*, std::size_t) override {}
};

class StdoutSink final : public Sink {
public:
    void write(const std::uint8_t* data, std::size_t length) override;
};

// A file written as a temporary beside `target` and renamed onto it by commit().
// Destroyed uncommitted, it removes the temporary. With `overwrite`, a target
// the user `named` that exists and is not a regular file (a device such as
// /dev/null, a FIFO, or a symbolic link to one) is opened and written in
// place, as standard output would be: it is never unlinked or renamed over.
// A target whose name the tool derived from an input's is never followed or
// written through: whatever is there, a symbolic link or a special file too,
// is replaced by the renamed temporary.
class OutputFile final : public Sink {
public:
    OutputFile(const std::string& target, bool overwrite, bool named);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const std::uint8_t* data, std::size_t length) override;
    // Whole blocks of zeros are passed over by seeking, leaving holes, and
    // commit() sets the size the skipped end needs. For a new regular file
    // only: a target written in place keeps writing every byte.
    void makeSparse();
    // Gives the file the permissions and times of `source` (or the default
    // mode under the umask), then renames it onto the target, refusing to
    // replace an existing file unless overwriting was allowed. A target
    // written in place is only closed.
    void commit(const std::optional<struct stat>& source);

    bool writesInPlace() const { return inPlace; }

private:
    std::string target;
    std::string temporary;
    bool overwrite;
    bool inPlace = false;
    int fd = -1;
    std::size_t holeBlock = 0; // the block size holes are made of; 0: not sparse
    std::uint64_t position = 0; // bytes written or passed over
    bool seekPending = false;   // the file's offset is behind `position` by a hole
};

bool pathExists(const std::string& path);
// Whether `path` is a symbolic link to a regular file or a directory, or to
// nothing: a link to a FIFO, device or socket (/dev/stdin, a process
// substitution's /dev/fd/N) is read as the stream it leads to.
bool isLinkToFile(const std::string& path);
// Asks on standard error whether `target` may be overwritten and reads the
// answer from standard input: true for a line starting with y or Y.
bool confirmOverwrite(const std::string& target);
bool stdinIsTerminal();
// Whether `path` is /dev/null: an output that may be written without -f, as
// nothing there can be lost.
bool isNullDevice(const std::string& path);
bool sameFile(const std::string& path, const struct stat& other);
bool stdoutIsTerminal();
bool stderrIsTerminal();
void removeFile(const std::string& path);

// Holds each of descriptors 0-2 that the caller left closed, so that no file
// the tool opens takes its number; called before anything opens a file.
void holdStandardDescriptors();

// Records the process umask and installs the handlers that remove a pending
// temporary file when the process is interrupted or terminated.
void initialiseFileHandling();

} // namespace orvane_tool

#endif
