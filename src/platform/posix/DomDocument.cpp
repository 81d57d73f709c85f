// The DOM document: node creation, the tree-wide lookups, load and save with
// the last parse error, and the bookkeeping that decides when a node outside
// the tree may be freed. Also the class-table entry that CoCreateInstance
// reaches for CLSID_DOMDocument.
//
// Load: safe by default
//   - The document is read whole from a regular file that load opened itself
//     (no URI handling, no decompression, no FIFOs or devices).
//   - It is parsed with XML_PARSE_NONET and without the options that load
//     external DTDs or substitute entities, and with libxml2's own limits on
//     depth and entity expansion left in force.
//   - The checks of LoadChecks.cpp keep the cost of reading it and its tree
//     in proportion to its size.
//
// Save
//   Replaces the target only with a completely written file.
#include <orvane/platform/posix/TextServices.h>
#include "platform/posix/internal/DomObjects.h"
#include "platform/posix/internal/LibxmlSupport.h"
#include "platform/posix/internal/Limits.h"
#include "platform/posix/internal/LoadChecks.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Platform::internal {

namespace {

// The result code for a file that could not be written.
HRESULT errnoResult(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return E_ACCESSDENIED;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default: // ENOSPC, EFBIG, EDQUOT, EIO among others

        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

// Reads a whole regular file. Opened without blocking, so that a FIFO or a
// device is refused instead of waiting for a writer; the flag is cleared once
// the file is known to be regular.
HRESULT readRegularFile(const std::string& file, std::vector<unsigned char>& content, std::string& problem)
{
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        int error = errno;
        problem = "Cannot open '" + file + "': " + std::strerror(error);
        return XML_E_FILE;
    }
    struct ::stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "'" + file + "' is not a regular file.";
        return XML_E_NOT_A_FILE;
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags != -1)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (status.st_size > std::numeric_limits<int>::max() - 1) {
        problem = "'" + file + "' is larger than " + decimal(std::numeric_limits<int>::max() - 1) + " bytes.";
        return XML_E_LIMIT;
    }
    content.resize(std::size_t(status.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == content.size()) {
            if (content.size() >= std::size_t(std::numeric_limits<int>::max() - 1))
                break;
            content.resize(content.size() + 4096); // the file grew since fstat
        }
        ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            problem = "Cannot read '" + file + "': " + std::strerror(error);
            return XML_E_FILE;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    content.resize(done);
    return S_OK;
}

// Where save's output goes: a file descriptor, with the first write error kept.
struct Sink {
    int fd;
    int error = 0;
};

int writeToSink(void* context, const char* buffer, int length)
{
    auto* sink = static_cast<Sink*>(context);
    std::size_t done = 0;
    while (done < std::size_t(length)) {
        ssize_t n = ::write(sink->fd, buffer + done, std::size_t(length) - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink->error = n < 0 ? errno : EIO;
            return -1;
        }
        done += std::size_t(n);
    }
    return length;
}

int closeSink(void*) { return 0; }

// A file of a fresh name beside the target, made as any new file is (mode
// 0666 less the umask); its descriptor, or -1 with errno.
int createBeside(const std::string& directory, const std::string& base, std::string& temporary)
{
    static std::atomic<unsigned> counter{0};
    std::string stem = directory + "/." + base.substr(0, 120) + ".tmp-" + decimal(static_cast<int>(::getpid())) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem + decimal(static_cast<std::size_t>(counter++));
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the document beside the target and renames it over the target once
// it is complete and on disk: a failed save leaves the target as it was and
// nothing behind. A symbolic link is followed to the file it names; a target
// that is not a regular file (a directory, a FIFO, a device) is refused.
HRESULT writeDocument(xmlDocPtr doc, const std::string& file, std::string& problem)
{
    std::string target = file;
    struct ::stat status {};
    if (::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        const MallocString resolved(::realpath(file.c_str(), nullptr));
        if (resolved == nullptr) {
            int error = errno;
            problem = "Cannot write '" + file + "': " + std::strerror(error);
            return errnoResult(error);
        }
        target = resolved.get();
    }
    if (::stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            problem = "Cannot write '" + file + "': it is a directory.";
            return E_ACCESSDENIED;
        }
        if (!S_ISREG(status.st_mode)) {
            problem = "Cannot write '" + file + "': it is not a regular file.";
            return XML_E_NOT_A_FILE;
        }
    } else if (errno != ENOENT) {
        int error = errno;
        problem = "Cannot write '" + file + "': " + std::strerror(error);
        return errnoResult(error);
    }
    std::size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    std::string temporary;
    FileDescriptor fd(createBeside(directory, base, temporary));
    if (fd.get() < 0) {
        int error = errno;
        problem = "Cannot write '" + file + "': " + std::strerror(error);
        return errnoResult(error);
    }
    Sink sink{fd.get()};
    ErrorCollector errors;
    bool written = false;
    {
        QuietLibxml quiet(errors);
        xmlSaveCtxtPtr context = xmlSaveToIO(writeToSink, closeSink, &sink, "UTF-8", saveOptions(doc));
        if (context != nullptr) {
            bool saved = xmlSaveDoc(context, doc) >= 0;
            written = xmlSaveClose(context) >= 0 && saved && sink.error == 0 && !errors.any;
        }
    }
    int error = sink.error != 0 ? sink.error : EIO;
    if (written && ::fsync(fd.get()) != 0) {
        written = false;
        error = errno;
    }
    if (fd.close() != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        problem = "Cannot write '" + file + "': " + (errors.any ? errors.message : std::string(std::strerror(error)));
        return errnoResult(error);
    }
    return S_OK;
}

// A node just made for the document, handed to the caller as a DOM object;
// null from libxml2 means it ran out of memory, and a node nobody took is freed.
template <class Interface>
HRESULT handOut(DomDocument& document, xmlNodePtr node, Interface** out)
{
    if (node == nullptr)
        return E_OUTOFMEMORY;
    try {
        *out = new DomNode(document, node);
    } catch (...) {
        freeDetached(node);
        throw;
    }
    return S_OK;
}

} // namespace

DomDocument::DomDocument(xmlDocPtr document) : doc(document) { doc->_private = static_cast<NodeCore*>(this); }

DomDocument::~DomDocument()
{
    for (xmlNodePtr top : deferred)
        if (top->parent == nullptr)
            freeDetached(top);
    xmlFreeDoc(doc);
    for (xmlDocPtr old : retired)
        xmlFreeDoc(old);
}

IXMLDOMNode* DomDocument::wrap(xmlNodePtr node)
{
    if (isDocument(node)) {
        auto* core = static_cast<NodeCore*>(node->_private);
        IXMLDOMNode* out = core != nullptr ? static_cast<IXMLDOMNode*>(static_cast<DomDocument*>(core)) : this;
        out->AddRef();
        return out;
    }
    if (node->_private != nullptr) {
        auto* existing = static_cast<DomNode*>(static_cast<NodeCore*>(node->_private));
        existing->AddRef();
        return existing;
    }
    return new DomNode(*this, node);
}

void DomDocument::releaseIfDetached(xmlNodePtr node)
{
    xmlNodePtr top = topOf(node);
    if (isDocument(top) || hasWrapper(top))
        return;
    if (liveLists == 0) {
        freeDetached(top);
        return;
    }
    try {
        deferred.push_back(top);
    } catch (const std::bad_alloc&) {
        // Called from Release, which cannot fail: with no room to note the
        // subtree it is left allocated (a leak, never a use after free).
    }
}

void DomDocument::listGone()
{
    if (--liveLists != 0 || deferred.empty())
        return;
    // Decide first, then free: a deferred subtree may since have been moved
    // into another one, and nothing was freed while lists lived.
    // In place: this runs from Release and allocates nothing.
    std::sort(deferred.begin(), deferred.end());
    deferred.erase(std::unique(deferred.begin(), deferred.end()), deferred.end());
    auto kept = std::partition(deferred.begin(), deferred.end(),
                               [](xmlNodePtr top) { return top->parent == nullptr && !hasWrapper(top); });
    for (auto it = deferred.begin(); it != kept; ++it)
        freeDetached(*it);
    deferred.clear();
}

void DomDocument::dropChildren(xmlNodePtr node)
{
    while (node->children != nullptr) {
        xmlNodePtr child = node->children;
        xmlUnlinkNode(child);
        releaseIfDetached(child);
    }
}

void DomDocument::replaceDocument(xmlDocPtr replacement)
{
    xmlDocPtr old = doc;
    doc = replacement;
    doc->_private = static_cast<NodeCore*>(this);
    if (liveNodes == 0 && liveLists == 0)
        xmlFreeDoc(old);
    else
        retired.push_back(old);
}

void DomDocument::recordParseError(HRESULT code, std::string reason, int line, int column)
{
    parseCode = code;
    parseReason = std::move(reason);
    parseLine = line;
    parseColumn = column;
}

HRESULT DomDocument::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** out)
{
    return guarded([&]() -> HRESULT {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (type.vt != VT_I4)
            return fail(E_INVALIDARG, "The node type must be a 32-bit integer.");
        if (SysStringLen(namespaceURI) != 0)
            return fail(E_NOTIMPL, "Nodes in a namespace are not supported.");
        xmlNodePtr node = nullptr;
        switch (type.lVal) {
        case NODE_ELEMENT:
        case NODE_ATTRIBUTE:
        case NODE_PROCESSING_INSTRUCTION: {
            NameKind kind = type.lVal == NODE_ELEMENT     ? NameKind::element
                            : type.lVal == NODE_ATTRIBUTE ? NameKind::attribute
                                                          : NameKind::target;
            std::string problem;
            if (HRESULT refused = checkName(name, kind, problem); FAILED(refused))
                return fail(refused, problem);
            std::string text = narrow(name);
            if (type.lVal == NODE_ELEMENT)
                node = xmlNewDocNode(doc, nullptr, xc(text), nullptr);
            else if (type.lVal == NODE_ATTRIBUTE)
                node = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, xc(text), nullptr));
            else
                node = xmlNewDocPI(doc, xc(text), nullptr);
            break;
        }
        case NODE_TEXT:
            node = xmlNewDocText(doc, xc(""));
            break;
        case NODE_COMMENT:
            node = xmlNewDocComment(doc, xc(""));
            break;
        default:
            return fail(E_INVALIDARG, "Nodes of this type cannot be created.");
        }
        return handOut(*this, node, out);
    });
}

HRESULT DomDocument::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** out)
{
    return guarded([&]() -> HRESULT {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        std::string content = narrow(data);
        if (!representable(data))
            return fail(XML_E_INVALID_CHAR, "The processing-instruction data holds a character XML cannot represent.");
        std::string problem;
        if (HRESULT refused = checkName(target, NameKind::target, problem); FAILED(refused))
            return fail(refused, problem);
        if (content.find("?>") != std::string::npos)
            return fail(XML_E_PI_DATA, "The processing-instruction data contains '?>'.");
        if (bstrView(target) == u"xml" && !validDeclaration(content, problem))
            return fail(XML_E_DECLARATION, problem);
        if (content.size() > limits::maxTextBytes)
            return fail(XML_E_LIMIT, "The processing-instruction data is longer than " +
                                         decimal(limits::maxTextBytes) + " bytes.");
        std::string name = narrow(target);
        xmlNodePtr node = xmlNewDocPI(doc, xc(name), xc(content));
        return handOut(*this, node, out);
    });
}

HRESULT DomDocument::get_documentElement(IXMLDOMNode** element)
{
    return guarded([&]() -> HRESULT {
        if (element == nullptr)
            return E_POINTER;
        *element = nullptr;
        xmlNodePtr root = xmlDocGetRootElement(doc);
        if (root == nullptr)
            return S_FALSE;
        *element = wrap(root);
        return S_OK;
    });
}

HRESULT DomDocument::getElementsByTagName(BSTR name, IXMLDOMNodeList** list)
{
    return guarded([&]() -> HRESULT {
        if (list == nullptr)
            return E_POINTER;
        *list = nullptr;
        std::string wanted = narrow(name);
        bool all = wanted == "*";
        std::vector<xmlNodePtr> found;
        // Document order, without recursion: descend, else go to the next sibling
        // of the nearest ancestor that has one.
        xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
        xmlNodePtr node = doc->children;
        while (node != nullptr) {
            if (node->type == XML_ELEMENT_NODE) {
                if (all || qualifiedName(node) == wanted)
                    found.push_back(node);
                if (node->children != nullptr) {
                    node = node->children;
                    continue;
                }
            }
            while (node != top && node->next == nullptr)
                node = node->parent;
            if (node == top)
                break;
            node = node->next;
        }
        *list = new DomNodeList(*this, std::move(found));
        return S_OK;
    });
}

HRESULT DomDocument::refuseLoad(DocPtr empty, HRESULT code, const std::string& file, const std::string& reason,
                                int line, int column)
{
    replaceDocument(empty.release());
    recordParseError(code, reason, line, column);
    if (code == XML_E_PARSE || line != 0)
        reportError(code, IID_IXMLDOMDocument, file + ":" + decimal(line) + ":" + decimal(column) + ": " + reason);
    else
        reportError(code, IID_IXMLDOMDocument, reason);
    return S_FALSE;
}

HRESULT DomDocument::load(VARIANT path, VARIANT_BOOL* success)
{
    return guarded([&]() -> HRESULT {
        if (success == nullptr)
            return E_POINTER;
        *success = VARIANT_FALSE;
        if (path.vt != VT_BSTR)
            return fail(E_INVALIDARG, "The path must be a string.");
        std::string file = narrow(path.bstrVal);
        DocPtr empty(xmlNewDoc(xc("1.0")));
        if (empty == nullptr)
            return E_OUTOFMEMORY;
        std::vector<unsigned char> content;
        std::string readProblem;
        const HRESULT readCode = readRegularFile(file, content, readProblem);
        if (readCode != S_OK)
            return refuseLoad(std::move(empty), readCode, file, readProblem, 0, 0);
        std::size_t bytes = content.size();
        bool decoded = false;
        HRESULT decodeCode = S_OK;
        const std::string decodeProblem = decodeFile(content, decoded, decodeCode);
        if (!decodeProblem.empty())
            return refuseLoad(std::move(empty), decodeCode, file, decodeProblem, 0, 0);
        if (std::string problem = scanStartTags(content.data(), content.size()); !problem.empty())
            return refuseLoad(std::move(empty), XML_E_LIMIT, file, problem, 0, 0);

        ErrorCollector errors;
        DocPtr parsed;
        bool wellFormed = false;
        std::string limitProblem;
        {
            QuietLibxml quiet(errors);
            ParseGuard guard(bytes);
            ParserContextPtr context(xmlNewParserCtxt());
            if (context != nullptr) {
                context->sax->serror = collectError;
                guard.install(context.get());
                parsed.reset(xmlCtxtReadMemory(context.get(), reinterpret_cast<const char*>(content.data()),
                                               static_cast<int>(content.size()), file.c_str(), nullptr,
                                               XML_PARSE_NONET | (decoded ? XML_PARSE_IGNORE_ENC : 0)));
                wellFormed = parsed != nullptr && context->wellFormed != 0 && !errors.any && guard.problem().empty();
            }
            limitProblem = guard.problem();
        }
        std::vector<unsigned char>().swap(content);
        if (!limitProblem.empty())
            return refuseLoad(std::move(empty), XML_E_LIMIT, file, limitProblem, 0, 0);
        if (parsed == nullptr && !errors.any)
            return E_OUTOFMEMORY;
        if (!wellFormed)
            return refuseLoad(std::move(empty), XML_E_PARSE, file,
                              errors.any ? errors.message : std::string("The document is not well-formed."),
                              errors.line, errors.column);
        const std::string expansion = checkEntityExpansion(parsed.get(), bytes);
        if (!expansion.empty())
            return refuseLoad(std::move(empty), XML_E_LIMIT, file, expansion, 0, 0);
        replaceDocument(parsed.release());
        recordParseError(S_OK, std::string(), 0, 0);
        *success = VARIANT_TRUE;
        return S_OK;
    });
}

HRESULT DomDocument::save(VARIANT path)
{
    return guarded([&]() -> HRESULT {
        if (path.vt != VT_BSTR)
            return fail(E_INVALIDARG, "The path must be a string.");
        std::string file = narrow(path.bstrVal);
        std::string problem;
        HRESULT code = writeDocument(doc, file, problem);
        if (FAILED(code))
            return fail(code, problem);
        return S_OK;
    });
}

HRESULT DomDocument::get_parseError(HRESULT* code, BSTR* reason, LONG* line, LONG* column)
{
    return guarded([&]() -> HRESULT {
        if (code != nullptr)
            *code = parseCode;
        if (line != nullptr)
            *line = parseLine;
        if (column != nullptr)
            *column = parseColumn;
        if (reason != nullptr)
            putBstr(reason, parseReason);
        return S_OK;
    });
}

HRESULT DomDocument::put_async(VARIANT_BOOL value)
{
    async = value;
    return S_OK;
}

HRESULT DomDocument::get_async(VARIANT_BOOL* value)
{
    if (value == nullptr)
        return E_POINTER;
    *value = async;
    return S_OK;
}

// ------------------------------------------------------------ the class table
HRESULT createDomDocument(REFIID iid, void** object)
{
    initLibxml();
    DocPtr doc(xmlNewDoc(xc("1.0")));
    if (doc == nullptr)
        return E_OUTOFMEMORY;
    DomDocument* document;
    try {
        document = new DomDocument(doc.get());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    doc.release(); // the DomDocument frees it from here on
    HRESULT hr = static_cast<IXMLDOMDocument*>(document)->QueryInterface(iid, object);
    document->Release();
    return hr;
}

} // namespace Orvane::Platform::internal
