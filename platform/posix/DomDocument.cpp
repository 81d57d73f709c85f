// The DOM document: node creation, the tree-wide lookups, load and save with
// the last parse error, and the bookkeeping that decides when a node outside
// the tree may be freed. Also the class-table entry that CoCreateInstance
// reaches for CLSID_DOMDocument.
//
// Parsing is safe by default: the document is read from an already opened file
// descriptor (no URI handling, no decompression), with XML_PARSE_NONET and
// without the options that load external DTDs or substitute entities, and with
// libxml2's own limits on depth and entity expansion left in force.
#include "platform/posix/TextServices.h"
#include "platform/posix/internal/DomObjects.h"
#include "platform/posix/internal/LibxmlSupport.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    // Saving creates a missing file, so ENOENT here means that a directory in the path is missing.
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
    // Other errors, such as a full disk (ENOSPC), become write fault 29, which is 0x8007001D as a
    // result code.
    default:
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

} // namespace

// Takes ownership of the tree. _private is a void pointer, so it is stored as NodeCore* and must
// first be cast back to exactly that type, as wrap does; with several base classes the addresses
// may differ.
DomDocument::DomDocument(xmlDocPtr document) : doc(document) { doc->_private = static_cast<NodeCore*>(this); }

DomDocument::~DomDocument()
{
    // Detached subtrees go before the documents, since libxml2 looks at a node's document, for its
    // string dictionary, while freeing the node. One that gained a parent is freed with the tree
    // it now sits in.
    for (xmlNodePtr top : deferred)
        if (top->parent == nullptr)
            freeDetached(top);
    xmlFreeDoc(doc);
    for (xmlDocPtr old : retired)
        xmlFreeDoc(old);
}

// Gives one object per libxml2 node by finding it through the node's _private; an existing one
// gets a further reference for the caller.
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

// A detached subtree is kept or freed whole, so the decision is made at its top: for a child b
// inside a detached a, the test and the release apply to a.
void DomDocument::releaseIfDetached(xmlNodePtr node)
{
    xmlNodePtr top = topOf(node);
    if (isDocument(top) || hasWrapper(top))
        return;
    // Node lists hold raw node pointers, so nothing may be freed while one is alive; listGone
    // settles the waiting nodes when the last list goes.
    if (liveLists > 0)
        deferred.push_back(top);
    else
        freeDetached(top);
}

void DomDocument::listGone()
{
    if (--liveLists != 0 || deferred.empty())
        return;
    // Decide first, then free: a deferred subtree may since have been moved
    // into another one, and nothing was freed while lists lived.
    std::sort(deferred.begin(), deferred.end());
    // A top can be queued more than once, for instance when a list hands it out again and that
    // handle is released. Sorting by address only brings duplicates together, so that no node is
    // freed twice.
    deferred.erase(std::unique(deferred.begin(), deferred.end()), deferred.end());
    std::vector<xmlNodePtr> doomed;
    for (xmlNodePtr top : deferred)
        if (top->parent == nullptr && !hasWrapper(top))
            doomed.push_back(top);
    deferred.clear();
    for (xmlNodePtr top : doomed)
        freeDetached(top);
}

void DomDocument::dropChildren(xmlNodePtr node)
{
    // Unlinking clears the child's parent and advances node->children, so each child becomes its
    // own top for releaseIfDetached. Those with a handle outside live on detached.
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
    // Handles and lists may still point into the old tree, so it is then kept until the
    // destructor. Its _private still leads to this object, so wrap works for its nodes too.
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
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (type.vt != VT_I4)
        return fail(E_INVALIDARG, "The node type must be a 32-bit integer.");
    if (SysStringLen(namespaceURI) != 0)
        return fail(E_NOTIMPL, "Nodes in a namespace are not supported.");
    std::string text = narrow(name);
    xmlNodePtr node = nullptr;
    switch (type.lVal) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
    case NODE_PROCESSING_INSTRUCTION:
        if (!validName(text))
            return fail(XML_E_INVALID_NAME, "'" + text + "' is not a valid XML name.");
        if (type.lVal == NODE_ELEMENT)
            node = xmlNewDocNode(doc, nullptr, xc(text), nullptr);
        else if (type.lVal == NODE_ATTRIBUTE)
            node = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, xc(text), nullptr));
        else
            node = xmlNewDocPI(doc, xc(text), nullptr);
        break;
    case NODE_TEXT:
        node = xmlNewDocText(doc, xc(""));
        break;
    case NODE_COMMENT:
        node = xmlNewDocComment(doc, xc(""));
        break;
    default:
        return fail(E_INVALIDARG, "Nodes of this type cannot be created.");
    }
    if (node == nullptr)
        return E_OUTOFMEMORY;
    // Until the wrapper exists nothing else owns the new node, as it is outside the tree, so a
    // throwing allocation must free it here.
    try {
        *out = new DomNode(*this, node);
    } catch (...) {
        freeDetached(node);
        throw;
    }
    return S_OK;
}

HRESULT DomDocument::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    std::string name = narrow(target);
    std::string content = narrow(data);
    if (!representable(data))
        return fail(XML_E_INVALID_CHAR, "The processing-instruction data holds a character XML cannot represent.");
    if (!validName(name))
        return fail(XML_E_INVALID_NAME, "'" + name + "' is not a valid processing-instruction target.");
    // The first '?>' ends an instruction in XML text: data a?>b would be read back as the
    // instruction data a followed by the text b.
    if (content.find("?>") != std::string::npos)
        return fail(XML_E_PI_DATA, "The processing-instruction data contains '?>'.");
    xmlNodePtr node = xmlNewDocPI(doc, xc(name), xc(content));
    if (node == nullptr)
        return E_OUTOFMEMORY;
    try {
        *out = new DomNode(*this, node);
    } catch (...) {
        freeDetached(node);
        throw;
    }
    return S_OK;
}

HRESULT DomDocument::get_documentElement(IXMLDOMNode** element)
{
    if (element == nullptr)
        return E_POINTER;
    *element = nullptr;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr)
        return S_FALSE;
    *element = wrap(root);
    return S_OK;
}

HRESULT DomDocument::getElementsByTagName(BSTR name, IXMLDOMNodeList** list)
{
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
            // Only elements are entered: in libxml2 the children of an entity reference lead to
            // the entity's declaration, from which the climb below would not return to this place.
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        // For a holding b, c and e, with d inside c: after d the climb stops at c and goes on to
        // e; after e it climbs through a to the document, which ends the walk.
        while (node != top && node->next == nullptr)
            node = node->parent;
        if (node == top)
            break;
        node = node->next;
    }
    *list = new DomNodeList(*this, std::move(found));
    return S_OK;
}

HRESULT DomDocument::load(VARIANT path, VARIANT_BOOL* success)
{
    if (success == nullptr)
        return E_POINTER;
    *success = VARIANT_FALSE;
    if (path.vt != VT_BSTR)
        return fail(E_INVALIDARG, "The path must be a string.");
    std::string file = narrow(path.bstrVal);
    // The empty replacement is made before anything else changes, so a failure to open or parse
    // can install it without allocating another tree, and running out of memory here leaves the
    // old tree in place.
    xmlDocPtr empty = xmlNewDoc(xc("1.0"));
    if (empty == nullptr)
        return E_OUTOFMEMORY;

    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        replaceDocument(empty);
        std::string reason = "Cannot open '" + file + "': " + std::strerror(error);
        recordParseError(XML_E_FILE, reason, 0, 0);
        reportError(XML_E_FILE, IID_IXMLDOMDocument, reason);
        return S_FALSE;
    }
    ErrorCollector errors;
    xmlDocPtr parsed = nullptr;
    bool wellFormed = false;
    {
        QuietLibxml quiet(errors);
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        if (context != nullptr) {
            context->sax->serror = collectError;
            parsed = xmlCtxtReadFd(context, fd, file.c_str(), nullptr, XML_PARSE_NONET);
            // A tree that libxml2 returned is still refused when the collector saw an error.
            wellFormed = parsed != nullptr && context->wellFormed != 0 && !errors.any;
            xmlFreeParserCtxt(context);
        }
    }
    ::close(fd);
    // No tree and no recorded error is taken as lack of memory, which also covers a parser context
    // that could not be made. The old tree and the last parse error stay as they were.
    if (parsed == nullptr && !errors.any) {
        xmlFreeDoc(empty);
        return E_OUTOFMEMORY;
    }
    if (!wellFormed) {
        if (parsed != nullptr)
            xmlFreeDoc(parsed);
        replaceDocument(empty);
        std::string reason = errors.any ? errors.message : std::string("The document is not well-formed.");
        recordParseError(XML_E_PARSE, reason, errors.line, errors.column);
        reportError(XML_E_PARSE, IID_IXMLDOMDocument,
                    file + ":" + decimal(errors.line) + ":" + decimal(errors.column) + ": " + reason);
        return S_FALSE;
    }
    xmlFreeDoc(empty);
    replaceDocument(parsed);
    recordParseError(S_OK, std::string(), 0, 0);
    *success = VARIANT_TRUE;
    return S_OK;
}

HRESULT DomDocument::save(VARIANT path)
{
    if (path.vt != VT_BSTR)
        return fail(E_INVALIDARG, "The path must be a string.");
    std::string file = narrow(path.bstrVal);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        return fail(errnoResult(error), "Cannot write '" + file + "': " + std::strerror(error));
    }
    ErrorCollector errors;
    // Stays -1 when no save context can be made, so that case ends in the failure branch.
    int written = -1;
    {
        QuietLibxml quiet(errors);
        xmlSaveCtxtPtr context = xmlSaveToFd(fd, "UTF-8", saveOptions(doc));
        if (context != nullptr) {
            if (xmlSaveDoc(context, doc) < 0)
                errors.any = true;
            // Closing flushes the buffered output and frees the context, so late write errors
            // appear here; the descriptor stays open and is closed below.
            written = xmlSaveClose(context);
        }
    }
    int error = errno;
    // A failed close can mean lost data and fails the save, but it replaces the saved errno only
    // when writing had gone well, so an earlier error's code is kept.
    if (::close(fd) != 0 && written >= 0) {
        error = errno;
        written = -1;
    }
    if (written < 0 || errors.any)
        return fail(errnoResult(error), "Cannot write '" + file + "'" +
                                            (errors.any ? ": " + errors.message : std::string()));
    return S_OK;
}

HRESULT DomDocument::get_parseError(HRESULT* code, BSTR* reason, LONG* line, LONG* column)
{
    // Each output may be null, and reading does not clear the record.
    if (code != nullptr)
        *code = parseCode;
    if (line != nullptr)
        *line = parseLine;
    if (column != nullptr)
        *column = parseColumn;
    if (reason != nullptr)
        putBstr(reason, parseReason);
    return S_OK;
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
    xmlDocPtr doc = xmlNewDoc(xc("1.0"));
    if (doc == nullptr)
        return E_OUTOFMEMORY;
    DomDocument* document;
    // The document object owns the tree only once its constructor has run; if the allocation
    // throws, doc must be freed here.
    try {
        document = new DomDocument(doc);
    } catch (const std::bad_alloc&) {
        xmlFreeDoc(doc);
        return E_OUTOFMEMORY;
    }
    HRESULT hr = static_cast<IXMLDOMDocument*>(document)->QueryInterface(iid, object);
    // Drops the reference from creation: after a good query the caller's reference remains, after
    // a refused one the object is destroyed.
    document->Release();
    return hr;
}

} // namespace Orvane::Platform::internal
