// What the DOM objects share about libxml2: string casts, text checks, tree
// walks and linking, serialisation, and the redirection of libxml2's errors.
// Defined in LibxmlSupport.cpp; the small ones are inline here.
//
// Errors. libxml2 reports through per-call handlers: the parser and XPath
// contexts get collectError as their own structured handler, and for the
// duration of each libxml2 call a QuietLibxml points the calling thread's
// handlers at the same collector (libxml2 keeps those per thread) and restores
// them afterwards, so libxml2 never prints on its own and other users of
// libxml2 in the process are unaffected.
#pragma once

#include "platform/posix/ComBase.h"
#include "platform/posix/internal/PlatformInternal.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

namespace Orvane::Platform::internal {

inline const xmlChar* xc(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
inline const xmlChar* xc(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
inline const char* cc(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// The decimal digits of `value` (std::to_string would bring a function-local
// table with default visibility into the shared library's symbols).
std::string decimal(int value);

// Whether the text holds only characters XML 1.0 can represent; libxml2 would
// write the others as character references that no parser reads back.
bool representable(BSTR text);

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

bool validName(const std::string& name);

// ------------------------------------------------------------ serialisation
// The save options for the document: an "xml" instruction as the first child
// is written as it stands; without one libxml2 writes its own declaration.
int saveOptions(xmlDocPtr doc);

// The node (`asDocument`: the document node) as UTF-8 XML; `result` is S_OK, or
// E_OUTOFMEMORY when libxml2 could not write it.
std::string serialise(xmlNodePtr node, bool asDocument, int options, HRESULT& result);

} // namespace Orvane::Platform::internal
