// What the DOM objects share about libxml2: string casts, owning handles,
// text checks, tree walks and linking, serialisation, and the redirection of
// libxml2's errors.
// Defined in LibxmlSupport.cpp; the small ones are inline here.
//
// Errors. libxml2 reports through per-call handlers: the parser and XPath
// contexts get collectError as their own structured handler, and for the
// duration of each libxml2 call a QuietLibxml points the calling thread's
// handlers at the same collector (libxml2 keeps those per thread) and restores
// them afterwards, so libxml2 never prints on its own and other users of
// libxml2 in the process are unaffected.
#pragma once

#include <orvane/platform/posix/ComBase.h>
#include <orvane/platform/posix/XmlDom.h>
#include "PlatformInternal.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace Orvane::Platform::internal {

inline const xmlChar* xc(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
inline const xmlChar* xc(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
inline const char* cc(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// The decimal digits of `value` (std::to_string would bring a function-local
// table with default visibility into the shared library's symbols).
std::string decimal(int value);
std::string decimal(std::size_t value);

// Whether the text holds only characters XML 1.0 can represent; libxml2 would
// write the others as character references that no parser reads back.
bool representable(BSTR text);

// Whether instruction data is a declaration that a reader takes for the file
// save writes (XML 1.0 XMLDecl; the encoding, if named, UTF-8); else false and
// the reason.
bool validDeclaration(std::string_view data, std::string& reason);

// ------------------------------------------------------------ owning handles
// libxml2's documents, contexts and buffers held so that every exit, a throw
// included, frees them in one place (the deleters take nullptr, as libxml2's
// own free functions do). Release() hands one on to an owner that frees it
// itself: the DOM document for its xmlDoc, a node list for its XPath result.
template <class T, auto Free>
struct LibxmlDeleter {
    void operator()(T* p) const noexcept
    {
        if (p != nullptr)
            Free(p);
    }
};
using DocPtr = std::unique_ptr<xmlDoc, LibxmlDeleter<xmlDoc, xmlFreeDoc>>;
using ParserContextPtr = std::unique_ptr<xmlParserCtxt, LibxmlDeleter<xmlParserCtxt, xmlFreeParserCtxt>>;
using BufferPtr = std::unique_ptr<xmlBuffer, LibxmlDeleter<xmlBuffer, xmlBufferFree>>;
using EncodingHandlerPtr =
    std::unique_ptr<xmlCharEncodingHandler, LibxmlDeleter<xmlCharEncodingHandler, xmlCharEncCloseFunc>>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, LibxmlDeleter<xmlXPathContext, xmlXPathFreeContext>>;
using XPathExpressionPtr = std::unique_ptr<xmlXPathCompExpr, LibxmlDeleter<xmlXPathCompExpr, xmlXPathFreeCompExpr>>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, LibxmlDeleter<xmlXPathObject, xmlXPathFreeObject>>;
// A string libxml2 allocated for the caller (xmlFree is a pointer variable, so
// it is called through rather than taken as a template argument).
struct LibxmlStringDeleter {
    void operator()(xmlChar* p) const noexcept { xmlFree(p); }
};
using LibxmlString = std::unique_ptr<xmlChar, LibxmlStringDeleter>;
// Memory the C library allocated for the caller (realpath's result).
struct MallocDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using MallocString = std::unique_ptr<char, MallocDeleter>;

// An open file descriptor, closed when the handle goes unless close() did it
// first; close() gives close(2)'s result, which a writer must look at.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    int close() noexcept
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

inline std::string narrow(BSTR text) { return utf16ToUtf8(bstrView(text)); }

inline HRESULT putBstr(BSTR* out, std::string_view utf8)
{
    *out = allocBstr(utf8);
    return S_OK;
}

// ------------------------------------------------------------ libxml2 errors
// The first error (level XML_ERR_ERROR or worse) libxml2 reported in a scope.
struct ErrorCollector {
    bool any = false;
    int code = 0; // libxml2's error number
    std::string message;
    int line = 0;
    int column = 0;
};

// The structured handler: records into the collector of the innermost
// QuietLibxml of the calling thread.
void collectError(void* context, xmlErrorPtr error);

// Routes the calling thread's libxml2 error channels into a collector for one scope.
class QuietLibxml {
public:
    explicit QuietLibxml(ErrorCollector& collector);
    ~QuietLibxml();
    QuietLibxml(const QuietLibxml&) = delete;
    QuietLibxml& operator=(const QuietLibxml&) = delete;

private:
    ErrorCollector* previousCollector;
    xmlStructuredErrorFunc structured;
    void* structuredContext;
    xmlGenericErrorFunc generic;
    void* genericContext;
};

// Sets libxml2 up once per process.
void initLibxml();

// Runs the body of one COM method: libxml2's channels stay redirected for the
// whole call (nothing it reports, an allocation failure included, reaches the
// host's streams), and no exception leaves it: running out of memory gives
// E_OUTOFMEMORY, anything else E_UNEXPECTED, without error information.
template <class Body>
HRESULT guarded(Body&& body) noexcept
{
    ErrorCollector stray;
    try {
        QuietLibxml quiet(stray);
        return body();
    } catch (const std::bad_alloc&) {
        SetErrorInfo(0, nullptr);
        return E_OUTOFMEMORY;
    } catch (...) {
        SetErrorInfo(0, nullptr);
        return E_UNEXPECTED;
    }
}

// ------------------------------------------------------------ tree helpers
inline bool isDocument(const xmlNode* node)
{
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

inline xmlDocPtr documentOf(xmlNodePtr node)
{
    return isDocument(node) ? reinterpret_cast<xmlDocPtr>(node) : node->doc;
}

inline xmlNodePtr topOf(xmlNodePtr node)
{
    while (node->parent != nullptr)
        node = node->parent;
    return node;
}

// Whether any node in the subtree (attributes included) has a wrapper.
bool hasWrapper(xmlNodePtr top);

// Frees a subtree that is in no tree (an attribute or any other node).
void freeDetached(xmlNodePtr top);

// Links `child` (not in any tree) as the last child of `parent`. Done by hand
// because xmlAddChild merges adjacent text nodes and may free the child.
void linkLastChild(xmlNodePtr parent, xmlNodePtr child);

// The name with its prefix, as written ("p:name"), for elements and attributes.
std::string qualifiedName(const xmlNode* node);

// What kind of name a check is for: element and attribute names and
// instruction targets are names without a prefix (namespaces cannot be
// declared through this DOM, and a prefix nothing declares is not read back);
// an attribute may use the prefix "xml", which is always declared.
enum class NameKind { element, attribute, target };

// S_OK when the name can be used; else XML_E_INVALID_NAME or XML_E_LIMIT and
// the reason: XML 1.0 (fifth edition) name characters, checked here rather
// than by libxml2 so that nothing is reported on the way, and the length limit
// of the reader.
HRESULT checkName(BSTR name, NameKind kind, std::string& reason);

// ------------------------------------------------------------ limits of the reader
// Bytes an attribute value takes once written (escapes included).
std::size_t writtenAttributeBytes(std::string_view value);
// Bytes the attribute takes in its start tag: a space, its name, '="', the
// value as written (an entity reference as "&name;") and the closing quote.
std::size_t writtenAttributeSize(const xmlNode* attribute);
// Bytes of the element's start tag without its attributes ("<name/>").
std::size_t writtenStartTagBase(const xmlNode* element);
// Element levels from the top of the node's tree down to the node (an element
// at the top counts 1; other nodes add nothing).
std::size_t elementDepth(const xmlNode* node);
// Element levels of the subtree below and including the node.
std::size_t subtreeHeight(xmlNodePtr node);

// ------------------------------------------------------------ runs of text
// Adjacent text nodes below an element are read back as one, so their bytes
// together count against limits::maxTextBytes. The bytes of such a run are
// kept in the psvi field of its last node (plus one; zero while not counted,
// as in a loaded tree), so that appending to a run costs constant time rather
// than a walk over it. libxml2 fills psvi only when validating against a
// schema, which this DOM never does. Every change to a run below an element
// (appendChild, put_text) keeps the count of the run's last node, so a count
// there is right; the counts of other nodes are stale and never read.
inline bool isText(const xmlNode* node) { return node != nullptr && node->type == XML_TEXT_NODE; }
// Bytes of one text node.
std::size_t textBytes(const xmlNode* text);
// The last node of the run of text that `text` is in.
xmlNodePtr runEnd(xmlNodePtr text);
// Bytes of the run of text ending at `last`, counted once and then kept.
std::size_t runBytes(xmlNodePtr last);
// Keeps `bytes` as the count of the run ending at `last`.
void keepRunBytes(xmlNodePtr last, std::size_t bytes);

// ------------------------------------------------------------ serialisation
// The save options for the document: an "xml" instruction as the first child
// is written as it stands; without one libxml2 writes its own declaration.
int saveOptions(xmlDocPtr doc);

// The node (`asDocument`: the document node) as UTF-8 XML; `result` is S_OK, or
// E_OUTOFMEMORY when libxml2 could not write it.
std::string serialise(xmlNodePtr node, bool asDocument, int options, HRESULT& result);

} // namespace Orvane::Platform::internal
