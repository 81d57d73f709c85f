#include "FileIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace orvane_tool {
namespace {

// Stands in until initialiseFileHandling reads the real mask; with 022 a new file gets 0666 & ~022
// = 0644.
mode_t processUmask = 022;

// The temporary file being written, for the signal handlers. Only one output
// is open at a time; the path is copied into a fixed buffer so that the
// handler needs nothing but unlink().
char pendingTemporary[4096];
// True only while pendingTemporary holds a complete path, so the handler does not act on a
// half-copied one.
std::atomic<bool> pendingSet{false};

// Restores the default action and raises the signal again, so the parent process sees a death by
// signal and not an ordinary exit.
void onSignal(int signal)
{
    if (pendingSet.load())
        ::unlink(pendingTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string systemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// write may take fewer bytes than offered, so the loop moves on by what was taken: if 65,536 of
// 100,000 go through, 34,464 remain. An EINTR result means nothing was written, and the same call
// is repeated.
void writeAll(int fd, const std::uint8_t* data, std::size_t length, const std::string& name)
{
    while (length > 0) {
        const ssize_t done = ::write(fd, data, length);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw Failure(systemError(name + ": write failed", errno));
        }
        data += done;
        length -= static_cast<std::size_t>(done);
    }
}

// "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt" gives ".", so the result can always
// be followed by a slash and a name.
std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// For "-" the descriptor is borrowed: owned stays false and the destructor leaves standard input
// open. The error paths after open close the descriptor themselves, because a constructor that
// throws does not run its destructor.
InputFile::InputFile(const std::string& path)
{
    if (path == "-") {
        fd = 0;
        displayName = kStdName;
        return;
    }
    displayName = path;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(systemError(path, errno));
    owned = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        throw Failure(systemError(path, error));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw Failure(path + ": is a directory (use -r for the files in it)");
    }
    // Pipes, process substitutions, /dev/stdin and other character devices
    // are read as streams, as standard input is; only a regular file has a
    // status (a size, a mode to pass on, a place that --rm may remove).
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode))
        return;
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Failure(path + ": not a regular file");
    }
    fileStatus = st;
}

InputFile::~InputFile()
{
    if (owned)
        ::close(fd);
}

bool InputFile::isTerminal() const { return ::isatty(fd) == 1; }

std::vector<std::uint8_t> InputFile::peek(std::size_t length)
{
    std::vector<std::uint8_t> start(length);
    start.resize(read(start.data(), length));
    held = start;
    heldAt = 0;
    return start;
}

std::size_t InputFile::read(std::uint8_t* out, std::size_t length)
{
    std::size_t total = 0;
    if (heldAt < held.size()) {
        total = std::min(length, held.size() - heldAt);
        std::memcpy(out, held.data() + heldAt, total);
        heldAt += total;
        consumed -= total; // counted when peeked
    }
    while (total < length) {
        const ssize_t got = ::read(fd, out + total, length - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Failure(systemError(displayName + ": read failed", errno));
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    consumed += total;
    return total;
}

std::uint64_t InputFile::skip(std::uint64_t length)
{
    if (fileStatus && heldAt == held.size()) {
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        if (here >= 0) {
            const std::uint64_t size = static_cast<std::uint64_t>(fileStatus->st_size);
            const std::uint64_t position = static_cast<std::uint64_t>(here);
            const std::uint64_t available = position < size ? size - position : 0;
            const std::uint64_t step = length < available ? length : available;
            if (::lseek(fd, static_cast<off_t>(position + step), SEEK_SET) >= 0) {
                consumed += step;
                return step;
            }
        }
    }
    std::vector<std::uint8_t> scratch(64 * 1024);
    std::uint64_t done = 0;
    while (done < length) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), length - done));
        const std::size_t got = read(scratch.data(), want);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

bool InputFile::changedSinceOpened() const
{
    if (!fileStatus)
        return false;
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return true;
    const struct stat& then = *fileStatus;
    return now.st_size != then.st_size || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != then.st_mtim.tv_nsec || consumed != static_cast<std::uint64_t>(now.st_size);
}

void StdoutSink::write(const std::uint8_t* data, std::size_t length)
{
    writeAll(1, data, length, "(stdout)");
}

OutputFile::OutputFile(const std::string& targetPath, bool overwriteTarget, bool named)
    : target(targetPath), overwrite(overwriteTarget)
{
    // A derived name is looked at without following a link: a link planted
    // beside an input (in a tree given to -r, say) must not lead the output
    // into a device or FIFO elsewhere. rename() below replaces the link
    // itself, and the temporary is made with O_EXCL, so neither step follows
    // a link planted after this look either.
    struct stat existing {};
    const int looked = named ? ::stat(target.c_str(), &existing) : ::lstat(target.c_str(), &existing);
    if (overwrite && looked == 0 && S_ISDIR(existing.st_mode))
        throw Failure(target + ": is a directory");
    if (overwrite && named && looked == 0 && !S_ISREG(existing.st_mode)) {
        fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw Failure(systemError(target, errno));
        inPlace = true;
        return;
    }
    std::string pattern = directoryOf(target) + "/." + baseOf(target) + ".XXXXXX";
    if (pattern.size() >= sizeof pendingTemporary)
        throw Failure(target + ": path too long");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw Failure(systemError(target + ": cannot create a temporary file", errno));
    temporary = name.data();
    pendingSet.store(false);
    std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
    pendingSet.store(true);
}

// After a successful commit both fd and temporary are cleared, and nothing is left to do here.
// Otherwise the unfinished file is closed and deleted.
OutputFile::~OutputFile()
{
    if (fd >= 0)
        ::close(fd);
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        pendingSet.store(false);
    }
}

namespace {

bool allZero(const std::uint8_t* data, std::size_t length)
{
    return length == 0 || (data[0] == 0 && std::memcmp(data, data + 1, length - 1) == 0);
}

} // namespace

void OutputFile::makeSparse()
{
    if (inPlace)
        return;
    struct stat st {};
    const auto block = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_blksize) : 0;
    // The file system's block when it is a sane power of two; holes come in whole blocks.
    holeBlock = block >= 512 && block <= (1u << 20) && (block & (block - 1)) == 0 ? block : 4096;
}

void OutputFile::write(const std::uint8_t* data, std::size_t length)
{
    if (holeBlock == 0) {
        writeAll(fd, data, length, target);
        position += length;
        return;
    }
    // Runs of whole, aligned blocks of zeros are seeked over; everything
    // between them is written in one call per run.
    const auto blockAt = [&](std::size_t at) {
        const std::size_t left = holeBlock - static_cast<std::size_t>((position + at) % holeBlock);
        const std::size_t size = std::min(left, length - at);
        return std::pair<std::size_t, bool>(size, size == holeBlock && allZero(data + at, size));
    };
    std::size_t at = 0;
    while (at < length) {
        const auto [size, zero] = blockAt(at);
        std::size_t end = at + size;
        while (end < length) {
            const auto [nextSize, nextZero] = blockAt(end);
            if (nextZero != zero)
                break;
            end += nextSize;
        }
        if (zero) {
            seekPending = true;
        } else {
            if (seekPending) {
                if (::lseek(fd, static_cast<off_t>(position + at), SEEK_SET) < 0)
                    throw Failure(systemError(target + ": seek failed", errno));
                seekPending = false;
            }
            writeAll(fd, data + at, end - at, target);
        }
        at = end;
    }
    position += length;
}

void OutputFile::commit(const std::optional<struct stat>& source)
{
    if (inPlace) {
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0)
            throw Failure(systemError(target + ": write failed", errno));
        return;
    }
    if (seekPending && ::ftruncate(fd, static_cast<off_t>(position)) != 0)
        throw Failure(systemError(target + ": write failed", errno));
    if (source) {
        // As gzip does: the owner first (it may clear set-id bits), then the mode, then the times.
        if (::fchown(fd, source->st_uid, source->st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), source->st_gid) != 0) {
            // Not the owner: the file keeps ours, which is what cp does too.
        }
        if (::fchmod(fd, source->st_mode & 07777) != 0)
            throw Failure(systemError(target + ": cannot set permissions", errno));
        const struct timespec times[2] = {source->st_atim, source->st_mtim};
        if (::futimens(fd, times) != 0)
            throw Failure(systemError(target + ": cannot set times", errno));
    } else if (::fchmod(fd, 0666 & ~processUmask) != 0) {
        throw Failure(systemError(target + ": cannot set permissions", errno));
    }
    if (::close(fd) != 0) {
        fd = -1;
        throw Failure(systemError(target + ": write failed", errno));
    }
    fd = -1;
    if (overwrite) {
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw Failure(systemError(target + ": cannot rename into place", errno));
    } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            throw Failure(target + ": already exists; not overwritten (use -f)");
        // Filesystems without RENAME_NOREPLACE: a hard link also refuses to replace.
        if (errno != EINVAL && errno != ENOSYS)
            throw Failure(systemError(target + ": cannot rename into place", errno));
        if (::link(temporary.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST)
                throw Failure(target + ": already exists; not overwritten (use -f)");
            throw Failure(systemError(target + ": cannot rename into place", errno));
        }
        ::unlink(temporary.c_str());
    }
    temporary.clear();
    pendingSet.store(false);
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isLinkToFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    if (::stat(path.c_str(), &st) != 0)
        return true;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

bool confirmOverwrite(const std::string& target)
{
    std::fprintf(stderr, "orvane: %s already exists; overwrite? (y/n) ", target.c_str());
    std::fflush(stderr);
    // One line, read byte by byte so that nothing after it is taken from the terminal.
    std::string answer;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(0, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            std::fputc('\n', stderr); // end of input: a no, on a line of its own
            break;
        }
        if (c == '\n')
            break;
        answer += c;
    }
    const std::size_t first = answer.find_first_not_of(" \t");
    return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

bool stdinIsTerminal() { return ::isatty(0) == 1; }

bool isNullDevice(const std::string& path)
{
    // By its name only, as zstd has it: another node of the same device is
    // a file someone made, and is overwritten only with -f.
    struct stat st {};
    return path == "/dev/null" && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Compares device and inode, so two paths that reach one file through hard or symbolic links count
// as the same. A path that cannot be examined gives false.
bool sameFile(const std::string& path, const struct stat& other)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

bool stdoutIsTerminal() { return ::isatty(1) == 1; }
bool stderrIsTerminal() { return ::isatty(2) == 1; }

void removeFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        throw Failure(systemError(path + ": cannot remove", errno));
}

void holdStandardDescriptors()
{
    // Otherwise the next file opened would get the number, and a message for
    // standard error, say, would land in an output. /dev/null is opened the
    // other way round (write-only for input, read-only for the outputs), so
    // that using the descriptor still fails as a closed one does, rather than
    // reading an empty input or writing a result nowhere.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are open by now, so this one is the lowest free.
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held != fd) {
            std::fprintf(stderr, "orvane: descriptor %d is closed and /dev/null cannot take its place\n", fd);
            std::exit(1);
        }
    }
}

void initialiseFileHandling()
{
    // The mask can be read only by setting it, so it is briefly 0 and then put back; no file
    // should be created in between.
    processUmask = ::umask(0);
    ::umask(processUmask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, onSignal);
}

} // namespace orvane_tool
