// The XML DOM component over libxml2.
//
// Ownership. A DomDocument owns one xmlDoc. Each libxml2 node that the caller
// has been handed has exactly one wrapper object, found through the node's
// _private field; the wrapper holds a reference to its DomDocument, so any node
// handle keeps the document alive. Nodes in the document's tree are freed with
// the document. A node outside the tree (made by createNode and never attached,
// or cut off by put_text) is freed when the last wrapper anywhere in its
// detached subtree is released. Node lists hold plain node pointers, so while
// any list of a document lives, such frees are deferred until the last list
// goes; that keeps every pointer a list holds valid.
//
// Errors. libxml2 reports through per-call handlers: the parser and XPath
// contexts get their own structured handler, and for the duration of each
// libxml2 call the calling thread's handlers are pointed at the same collector
// (libxml2 keeps those per thread) and restored afterwards, so libxml2 never
// prints on its own and other users of libxml2 in the process are unaffected.
//
// Parsing is safe by default: the document is read from an already opened file
// descriptor (no URI handling, no decompression), with XML_PARSE_NONET and
// without the options that load external DTDs or substitute entities, and with
// libxml2's own limits on depth and entity expansion left in force.
#include "platform/posix/XmlDom.h"
#include "platform/posix/TextServices.h"
#include "platform/posix/internal/PlatformInternal.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace Orvane::Platform {

namespace {

using internal::allocBstr;
using internal::bstrView;
using internal::reportError;
using internal::utf16ToUtf8;

// Private interface id through which the layer recognises its own node objects.
constexpr IID IID_NodeCore = {0x6F72766E, 0x0001, 0x4E4F, {0x44, 0x45, 0x43, 0x4F, 0x52, 0x45, 0x00, 0x01}};

// Lets callers load, query, edit and write XML trees through COM-style interfaces that work on raw
// libxml2 nodes. createDomDocument() makes the document object, other objects are reached from it,
// and its wrap() turns a raw node into that node's one wrapper. NodeObject holds the shared
// operations and learns about the concrete object through rawNode() and ownerObject(); coreOf()
// goes the other way, from a caller's interface pointer to the raw node. Code that cuts a node off
// for good must then call releaseIfDetached(), which decides whether the subtree is freed, queued
// or kept. Strings enter through narrow() and leave through putBstr().
const xmlChar* xc(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* xc(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
const char* cc(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// std::to_string would bring a function-local table with default visibility
// into the shared library's symbols.
std::string decimal(int value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return digits;
}

// Whether the text holds only characters XML 1.0 can represent; libxml2 would
// write the others as character references that no parser reads back.
bool representable(BSTR text)
{
    // Tab, line feed and carriage return are the only characters below 0x20 that pass. Surrogates
    // pass too, paired or not; narrow() later turns an unpaired one into U+FFFD. An embedded NUL
    // is refused, so accepted text is not cut short when libxml2 takes it as a C string.
    for (char16_t c : bstrView(text))
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF)
            return false;
    return true;
}

std::string narrow(BSTR text) { return utf16ToUtf8(bstrView(text)); }

// `out` is written without a test, so the caller must have ruled out null. The constant S_OK lets
// a getter end in a single return.
HRESULT putBstr(BSTR* out, std::string_view utf8)
{
    *out = allocBstr(utf8);
    return S_OK;
}

// ------------------------------------------------------------ libxml2 errors
struct ErrorCollector {
    // Also set by hand in save() when writing fails, so it can be true while no message was
    // collected.
    bool any = false;
    std::string message;
    int line = 0;
    int column = 0;
};

// The collector of the innermost QuietLibxml scope on this thread. Outside such a scope it is null
// and collectError() drops what it is given.
thread_local ErrorCollector* activeCollector = nullptr;

// Keeps the first error and ignores later ones as well as warnings. The target comes from
// activeCollector and not from the context argument, so this one function can serve the
// thread-wide, parser and XPath handlers alike.
void collectError(void*, xmlErrorPtr error)
{
    ErrorCollector* collector = activeCollector;
    if (collector == nullptr || error == nullptr || collector->any || error->level < XML_ERR_ERROR)
        return;
    collector->any = true;
    collector->message = error->message != nullptr ? error->message : "unknown error";
    // libxml2 ends its messages in a newline, which would break the one-line descriptions built
    // from this text.
    while (!collector->message.empty() && (collector->message.back() == '\n' || collector->message.back() == ' '))
        collector->message.pop_back();
    collector->line = error->line;
    // For parser errors libxml2 keeps the column in int2.
    collector->column = error->int2;
}

void ignoreGenericError(void*, const char*, ...) {}

// Routes the calling thread's libxml2 error channels into a collector for one scope.
class QuietLibxml {
public:
    // The old handlers are noted before the body replaces them. Scopes may nest, as each puts back
    // what it found, the outer collector included. The collector must outlive the scope, so
    // callers declare it first.
    explicit QuietLibxml(ErrorCollector& collector)
        : previousCollector(activeCollector), structured(xmlStructuredError),
          structuredContext(xmlStructuredErrorContext), generic(xmlGenericError),
          genericContext(xmlGenericErrorContext)
    {
        activeCollector = &collector;
        xmlSetStructuredErrorFunc(nullptr, collectError);
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    }
    ~QuietLibxml()
    {
        xmlSetGenericErrorFunc(genericContext, generic);
        xmlSetStructuredErrorFunc(structuredContext, structured);
        activeCollector = previousCollector;
    }
    QuietLibxml(const QuietLibxml&) = delete;
    QuietLibxml& operator=(const QuietLibxml&) = delete;

private:
    ErrorCollector* previousCollector;
    xmlStructuredErrorFunc structured;
    void* structuredContext;
    xmlGenericErrorFunc generic;
    void* genericContext;
};

void initLibxml()
{
    // The library-wide setup has to happen once, before the first document is made, even when
    // several threads create documents at the same time.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// ------------------------------------------------------------ tree helpers
bool isDocument(const xmlNode* node)
{
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

xmlDocPtr documentOf(xmlNodePtr node)
{
    return isDocument(node) ? reinterpret_cast<xmlDocPtr>(node) : node->doc;
}

// An attribute's parent is its element, so the climb works from attributes too. The result is the
// document for an attached node and otherwise the root of its detached subtree.
xmlNodePtr topOf(xmlNodePtr node)
{
    while (node->parent != nullptr)
        node = node->parent;
    return node;
}

// Whether any node in the subtree (attributes included) has a wrapper.
bool hasWrapper(xmlNodePtr top)
{
    // A heap-allocated stack in place of recursion, so a deeply nested tree cannot exhaust the
    // call stack.
    std::vector<xmlNodePtr> pending{top};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        if (node->_private != nullptr)
            return true;
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next)
                pending.push_back(reinterpret_cast<xmlNodePtr>(a));
        // The children of an entity reference lead to the entity's declaration, which belongs to
        // the DTD and not to this subtree.
        if (node->type != XML_ENTITY_REF_NODE)
            for (xmlNodePtr c = node->children; c != nullptr; c = c->next)
                pending.push_back(c);
    }
    return false;
}

// An attribute is a different libxml2 struct and needs its own free call. Both calls take the
// descendants along, so no wrapper may be left anywhere in the subtree.
void freeDetached(xmlNodePtr top)
{
    if (top->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(top));
    else
        xmlFreeNode(top);
}

// Links `child` (not in any tree) as the last child of `parent`. Done by hand
// because xmlAddChild merges adjacent text nodes and may free the child.
void linkLastChild(xmlNodePtr parent, xmlNodePtr child)
{
    // Only links are set: `child` must already belong to the parent's xmlDoc. The parent may be an
    // attribute, whose value libxml2 also keeps as child text nodes. An attribute must not be
    // passed as `child`, since those are chained from the element's `properties`.
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last != nullptr)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

std::string qualifiedName(const xmlNode* node)
{
    // The type is tested before `ns` is read, because other structs passed around as nodes, such
    // as xmlDoc and xmlDtd, hold something else at that place. A prefixed element gives a name
    // like "svg:path".
    std::string name = node->name != nullptr ? cc(node->name) : "";
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns != nullptr &&
        node->ns->prefix != nullptr)
        return std::string(cc(node->ns->prefix)) + ":" + name;
    return name;
}

// xmlValidateName returns 0 for a valid name, and its second argument 0 refuses blanks around it.
bool validName(const std::string& name) { return !name.empty() && xmlValidateName(xc(name), 0) == 0; }

std::string serialise(xmlNodePtr node, bool asDocument, int options, HRESULT& result);

class DomDocument;

// What every node object of the layer shares, reached through IID_NodeCore.
class NodeCore {
public:
    // For a document this is the xmlDoc viewed as a node, which is valid for the leading fields
    // both structs share, up to `doc`. It changes when load() puts in a new tree.
    virtual xmlNodePtr rawNode() const = 0;
    virtual DomDocument& ownerObject() = 0;

protected:
    // Protected, so that nobody deletes an object through this interface; lifetime runs through
    // Release().
    virtual ~NodeCore() = default;
};

NodeCore* coreOf(IUnknown* object)
{
    // Null means that `object` is null or was not made by this layer. The cast back from void* is
    // right only because QueryInterface stored a NodeCore pointer; the address of another base
    // would not do.
    void* out = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_NodeCore, &out)))
        return nullptr;
    // The reference QueryInterface added is dropped: the caller holds one already.
    object->Release();
    return static_cast<NodeCore*>(out);
}

// The IXMLDOMNode operations, shared by the document and its nodes.
template <class Base>
class NodeObject : public Base, public ISupportErrorInfo, public NodeCore {
public:
    // The object has several bases at different addresses, so each interface needs its own cast. A
    // request for IUnknown gets the IXMLDOMNode pointer each time, which lets callers compare two
    // such pointers to see whether they mean the same object.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IXMLDOMNode)
            *object = static_cast<IXMLDOMNode*>(this);
        else if (iid == Base::InterfaceId())
            *object = static_cast<Base*>(this);
        else if (iid == IID_ISupportErrorInfo)
            *object = static_cast<ISupportErrorInfo*>(this);
        else if (iid == IID_NodeCore)
            *object = static_cast<NodeCore*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // A plain count without synchronisation: the objects of one document must not be used from
    // several threads at once.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        // The count is copied because destroy() deletes the object, after which the member can no
        // longer be read.
        ULONG left = --references;
        if (left == 0)
            destroy();
        return left;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override
    {
        return iid == IID_IXMLDOMNode || iid == IID_IXMLDOMDocument ? S_OK : S_FALSE;
    }

    HRESULT get_nodeName(BSTR* name) override;
    HRESULT get_nodeType(DOMNodeType* type) override;
    HRESULT get_namespaceURI(BSTR* uri) override;
    HRESULT get_text(BSTR* text) override;
    HRESULT put_text(BSTR text) override;
    HRESULT get_xml(BSTR* xml) override;
    HRESULT get_parentNode(IXMLDOMNode** node) override;
    HRESULT get_firstChild(IXMLDOMNode** node) override;
    HRESULT get_lastChild(IXMLDOMNode** node) override;
    HRESULT get_previousSibling(IXMLDOMNode** node) override;
    HRESULT get_nextSibling(IXMLDOMNode** node) override;
    HRESULT get_childNodes(IXMLDOMNodeList** list) override;
    HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override;
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override;
    HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** result) override;
    HRESULT selectNodes(BSTR query, IXMLDOMNodeList** list) override;
    HRESULT selectSingleNode(BSTR query, IXMLDOMNode** node) override;

protected:
    // Error information names the interface the caller called: the node's or the document's.
    static const IID& errorInterface()
    {
        if constexpr (std::is_same_v<Base, IXMLDOMDocument>)
            return IID_IXMLDOMDocument;
        else
            return IID_IXMLDOMNode;
    }
    // The document simply deletes itself, while a node wrapper first has to give up its raw node
    // and its reference to the document.
    virtual void destroy() = 0;
    HRESULT fail(HRESULT code, std::string_view description)
    {
        return reportError(code, errorInterface(), description);
    }
    HRESULT giveNode(xmlNodePtr node, IXMLDOMNode** out);
    // Evaluates an XPath query with this node as context; null and a failure
    // code in `result` when the query is refused.
    xmlXPathObjectPtr evaluate(BSTR query, HRESULT& result);

    // Starts at 1: the creating method passes this reference to its caller without a further
    // AddRef.
    ULONG references = 1;
};

// The attributes of one element.
class DomAttributeMap final : public IXMLDOMNamedNodeMap, public ISupportErrorInfo {
public:
    // `element` and `core` must be two views of the same object, because the reference held
    // through `owner` is what keeps `elementCore` valid.
    explicit DomAttributeMap(IXMLDOMNode* element, NodeCore& core) : owner(element), elementCore(core) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IXMLDOMNamedNodeMap)
            *object = static_cast<IXMLDOMNamedNodeMap*>(this);
        else if (iid == IID_ISupportErrorInfo)
            *object = static_cast<ISupportErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override
    {
        return iid == IID_IXMLDOMNamedNodeMap ? S_OK : S_FALSE;
    }
    HRESULT get_length(LONG* length) override;
    HRESULT get_item(LONG index, IXMLDOMNode** node) override;
    HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) override;
    HRESULT setNamedItem(IXMLDOMNode* attribute, IXMLDOMNode** result) override;

private:
    virtual ~DomAttributeMap() = default;
    ULONG references = 1;
    IXMLDOMNodePtr owner; // keeps the element (and so its document) alive
    NodeCore& elementCore;
};

class DomDocument final : public NodeObject<IXMLDOMDocument> {
public:
    // `_private` is stored as a NodeCore pointer here and in DomNode, and wrap() casts back from
    // that same type. Storing plain `this` would give another address, since NodeCore is not the
    // first base.
    explicit DomDocument(xmlDocPtr document) : doc(document) { doc->_private = static_cast<NodeCore*>(this); }

    xmlNodePtr rawNode() const override { return reinterpret_cast<xmlNodePtr>(doc); }
    DomDocument& ownerObject() override { return *this; }

    HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
    HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** node) override;
    HRESULT get_documentElement(IXMLDOMNode** element) override;
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** list) override;
    // The flag is stored and read back, with no effect on load(), which finishes before it
    // returns.
    HRESULT put_async(VARIANT_BOOL value) override
    {
        async = value;
        return S_OK;
    }
    HRESULT get_async(VARIANT_BOOL* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        *value = async;
        return S_OK;
    }
    HRESULT load(VARIANT path, VARIANT_BOOL* success) override;
    HRESULT save(VARIANT path) override;
    HRESULT get_parseError(HRESULT* code, BSTR* reason, LONG* line, LONG* column) override;

    // The one wrapper of a node of this document, made on first use.
    IXMLDOMNode* wrap(xmlNodePtr node);
    // Called when the last wrapper of `node` goes, or when `node` is cut off.
    void releaseIfDetached(xmlNodePtr node);
    void nodeWrapperGone() { --liveNodes; }
    void nodeWrapperMade() { ++liveNodes; }
    void listMade() { ++liveLists; }
    void listGone();
    // Detaches and disposes of the node's children (put_text on an element or attribute).
    void dropChildren(xmlNodePtr node);

private:
    ~DomDocument() override;
    void destroy() override { delete this; }
    void replaceDocument(xmlDocPtr replacement);
    void recordParseError(HRESULT code, std::string reason, int line, int column);

    // Not null at any time: the constructor receives a document, and load() swaps in its
    // replacement before the old one is let go.
    xmlDocPtr doc;
    std::vector<xmlDocPtr> retired;     // earlier content still reachable through handles
    std::vector<xmlNodePtr> deferred;   // detached subtrees to free once no list lives
    // This count and the next cover the current tree and the retired ones together.
    // replaceDocument() may free the old tree at once only when both are 0.
    std::size_t liveNodes = 0;
    std::size_t liveLists = 0;
    VARIANT_BOOL async = VARIANT_TRUE;
    HRESULT parseCode = S_OK;
    std::string parseReason;
    int parseLine = 0;
    int parseColumn = 0;
};

// Every node but the document; a processing instruction also answers for its own interface.
class DomNode final : public NodeObject<IXMLDOMProcessingInstruction> {
public:
    // From here on wrap() finds this object through `_private`. The reference taken on the owner
    // is given back in destroy().
    DomNode(DomDocument& document, xmlNodePtr raw) : owner(document), node(raw)
    {
        owner.AddRef();
        owner.nodeWrapperMade();
        node->_private = static_cast<NodeCore*>(this);
    }
    xmlNodePtr rawNode() const override { return node; }
    DomDocument& ownerObject() override { return owner; }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // The class implements the processing-instruction interface for all node types, so without
        // this test an element or a comment would claim to be one.
        if (iid == IID_IXMLDOMProcessingInstruction && node->type != XML_PI_NODE) {
            if (object != nullptr)
                *object = nullptr;
            return E_NOINTERFACE;
        }
        return NodeObject::QueryInterface(iid, object);
    }

private:
    ~DomNode() override = default;
    void destroy() override
    {
        // The order matters. The back pointer is cleared first, or hasWrapper() would still count
        // this object and the subtree would be kept. The raw node may be freed two lines on, so it
        // is not touched after that. The owner is copied before `delete this`, and released last
        // because that can delete the document.
        node->_private = nullptr;
        owner.nodeWrapperGone();
        owner.releaseIfDetached(node);
        DomDocument& document = owner;
        delete this;
        document.Release();
    }
    DomDocument& owner;
    xmlNodePtr node;
};

// A fixed list of nodes: a snapshot vector or an XPath node set.
class DomNodeList final : public IXMLDOMNodeList {
public:
    DomNodeList(DomDocument& document, std::vector<xmlNodePtr> list) : owner(document), nodes(std::move(list))
    {
        attach();
    }
    // Takes over `result` and frees it in the destructor. If the allocation of the list itself
    // throws, this constructor has not run and the caller still owns it.
    DomNodeList(DomDocument& document, xmlXPathObjectPtr result) : owner(document), xpath(result) { attach(); }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IXMLDOMNodeList)
            return E_NOINTERFACE;
        *object = static_cast<IXMLDOMNodeList*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        ULONG left = --references;
        if (left == 0) {
            // The list goes first, because freeing an XPath object looks at the type of each node
            // it holds, and listGone() may free those nodes. The document is released last, as
            // listGone() still needs it.
            DomDocument& document = owner;
            delete this;
            document.listGone();
            document.Release();
        }
        return left;
    }
    HRESULT get_length(LONG* length) override
    {
        if (length == nullptr)
            return E_POINTER;
        *length = static_cast<LONG>(count());
        return S_OK;
    }
    HRESULT get_item(LONG index, IXMLDOMNode** node) override
    {
        if (node == nullptr)
            return E_POINTER;
        *node = nullptr;
        // An index outside the list is not an error: it gives S_FALSE and a null node.
        if (index < 0 || std::size_t(index) >= count())
            return S_FALSE;
        *node = owner.wrap(at(std::size_t(index)));
        return S_OK;
    }

private:
    ~DomNodeList()
    {
        if (xpath != nullptr)
            xmlXPathFreeObject(xpath);
    }
    void attach()
    {
        owner.AddRef();
        owner.listMade();
    }
    std::size_t count() const
    {
        // An XPath result without matches may have no node set at all, which counts as 0. at() has
        // no test of its own and relies on get_item() having checked the index against this count.
        if (xpath != nullptr)
            return xpath->nodesetval != nullptr ? std::size_t(xpath->nodesetval->nodeNr) : 0;
        return nodes.size();
    }
    xmlNodePtr at(std::size_t i) const { return xpath != nullptr ? xpath->nodesetval->nodeTab[i] : nodes[i]; }

    ULONG references = 1;
    DomDocument& owner;
    std::vector<xmlNodePtr> nodes;
    xmlXPathObjectPtr xpath = nullptr;
};

// ------------------------------------------------------------ DomDocument
DomDocument::~DomDocument()
{
    // Wrappers and lists hold references, so none is alive here. Detached subtrees are freed
    // before the documents, because freeing a node consults the string dictionary of its xmlDoc.
    for (xmlNodePtr top : deferred)
        if (top->parent == nullptr)
            freeDetached(top);
    xmlFreeDoc(doc);
    for (xmlDocPtr old : retired)
        xmlFreeDoc(old);
}

IXMLDOMNode* DomDocument::wrap(xmlNodePtr node)
{
    // The node can be the current xmlDoc or one that load() has retired. Both carry this object in
    // `_private`, so asking an old root for its parent gives the document object, whose content is
    // by then the new tree.
    if (isDocument(node)) {
        auto* core = static_cast<NodeCore*>(node->_private);
        IXMLDOMNode* out = core != nullptr ? static_cast<IXMLDOMNode*>(static_cast<DomDocument*>(core)) : this;
        out->AddRef();
        return out;
    }
    // One wrapper per node is what keeps the tests on `_private` meaningful, so an existing one
    // gets another reference and no second one is made.
    if (node->_private != nullptr) {
        auto* existing = static_cast<DomNode*>(static_cast<NodeCore*>(node->_private));
        existing->AddRef();
        return existing;
    }
    return new DomNode(*this, node);
}

void DomDocument::releaseIfDetached(xmlNodePtr node)
{
    // The decision covers the whole subtree, not just `node`: a wrapper held anywhere inside can
    // still climb to the top or step to a sibling. Nodes below the document are left alone, as
    // they go with it.
    xmlNodePtr top = topOf(node);
    if (isDocument(top) || hasWrapper(top))
        return;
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
    // One subtree can be queued twice: a list hands out one of its nodes again, and the new
    // wrapper is released while the list still lives. Without this step it would be freed twice.
    deferred.erase(std::unique(deferred.begin(), deferred.end()), deferred.end());
    std::vector<xmlNodePtr> doomed;
    // Say X is queued, then fetched from a list and appended to a detached Y that is queued later.
    // X now has a parent and is skipped, and freeing Y takes it along.
    for (xmlNodePtr top : deferred)
        if (top->parent == nullptr && !hasWrapper(top))
            doomed.push_back(top);
    deferred.clear();
    for (xmlNodePtr top : doomed)
        freeDetached(top);
}

void DomDocument::dropChildren(xmlNodePtr node)
{
    // Unlinking moves node->children on to the next child, which is what ends the loop. A child
    // with a wrapper somewhere in its subtree lives on detached; others are freed or queued.
    while (node->children != nullptr) {
        xmlNodePtr child = node->children;
        xmlUnlinkNode(child);
        releaseIfDetached(child);
    }
}

void DomDocument::replaceDocument(xmlDocPtr replacement)
{
    xmlDocPtr old = doc;
    // The new tree is in place and points back to this object before the old one is dropped. While
    // any wrapper or list exists, the old xmlDoc is kept until the destructor, since old nodes
    // still refer to it through their `doc` field.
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
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // No conversion is tried: a 16-bit integer or the string "1" is refused even though its value
    // would fit.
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
        // The name reaches libxml2 unchecked otherwise, and a bad one would be written out as
        // malformed XML.
        if (!validName(text))
            return fail(XML_E_INVALID_NAME, "'" + text + "' is not a valid XML name.");
        if (type.lVal == NODE_ELEMENT)
            node = xmlNewDocNode(doc, nullptr, xc(text), nullptr);
        else if (type.lVal == NODE_ATTRIBUTE)
            node = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, xc(text), nullptr));
        else
            node = xmlNewDocPI(doc, xc(text), nullptr);
        break;
    // Text and comment nodes ignore `name` and start out empty; their content is set through
    // put_text().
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
    // The node is in no tree and has no wrapper yet, so if the allocation throws, this is the last
    // place that knows about it.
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
    // Instruction data is written as it stands, with no way to escape it, so "?>" inside would end
    // the instruction early.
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
    // Comments and instructions ahead of the root element are passed over. A document without any
    // element gives S_FALSE.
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
            // The prefix is part of the comparison: an element svg:path is found by "svg:path" and
            // not by "path".
            if (all || qualifiedName(node) == wanted)
                found.push_back(node);
            // Only elements are entered, so the declarations inside a DTD and the content behind
            // entity references are not visited.
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        // Climbs until a sibling follows or the document is reached. In <a><b/><c/></a>, c has no
        // next sibling, the climb goes to a and then to the document, and the walk ends.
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
    // Made before anything can go wrong, so a failed load can install an empty document without
    // needing memory at that point.
    xmlDocPtr empty = xmlNewDoc(xc("1.0"));
    if (empty == nullptr)
        return E_OUTOFMEMORY;

    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        // A file that cannot be opened still replaces the old content, with an empty document. The
        // caller sees S_FALSE, `success` at VARIANT_FALSE and the recorded parse error, not a
        // failing HRESULT.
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
            // libxml2 can call a document well-formed and return its tree although it raised an
            // error, as for an undeclared namespace prefix. Testing errors.any refuses such input
            // too, which is why a tree may have to be freed below.
            wellFormed = parsed != nullptr && context->wellFormed != 0 && !errors.any;
            xmlFreeParserCtxt(context);
        }
    }
    ::close(fd);
    // Neither a tree nor a message is taken as a lack of memory. The current document and the
    // recorded parse error stay as they were.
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
        // The record keeps message, line and column apart for get_parseError(), while the reported
        // description joins them, as in "a.xml:3:7: " followed by the message.
        reportError(XML_E_PARSE, IID_IXMLDOMDocument,
                    file + ":" + decimal(errors.line) + ":" + decimal(errors.column) + ": " + reason);
        return S_FALSE;
    }
    xmlFreeDoc(empty);
    replaceDocument(parsed);
    // Wipes what an earlier failed load recorded, so get_parseError() reports S_OK again.
    recordParseError(S_OK, std::string(), 0, 0);
    *success = VARIANT_TRUE;
    return S_OK;
}

// Maps the errno of a failed save to a result code. Values not listed, such as ENOSPC for a full
// disk, count as a write fault.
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
    default:
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

// The declaration: an "xml" instruction as the first child is written as it
// stands; without one libxml2 writes its own.
int saveOptions(xmlDocPtr doc)
{
    // Two declarations would make the output malformed, so libxml2's own is switched off when the
    // tree brings one. Only the first child is looked at, since appendChild() admits an
    // instruction named "xml" nowhere else.
    xmlNodePtr first = doc->children;
    bool ownDeclaration = first != nullptr && first->type == XML_PI_NODE && xmlStrEqual(first->name, xc("xml"));
    return ownDeclaration ? XML_SAVE_NO_DECL : 0;
}

HRESULT DomDocument::save(VARIANT path)
{
    if (path.vt != VT_BSTR)
        return fail(E_INVALIDARG, "The path must be a string.");
    std::string file = narrow(path.bstrVal);
    // Existing content is truncated here, before anything is serialised. The mode 0666 is narrowed
    // by the process's umask.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        return fail(errnoResult(error), "Cannot write '" + file + "': " + std::strerror(error));
    }
    ErrorCollector errors;
    // Stays -1 when no save context can be made, so that case ends as a failure too.
    int written = -1;
    {
        QuietLibxml quiet(errors);
        xmlSaveCtxtPtr context = xmlSaveToFd(fd, "UTF-8", saveOptions(doc));
        if (context != nullptr) {
            if (xmlSaveDoc(context, doc) < 0)
                errors.any = true;
            // Closing the context flushes buffered output, so a write error may surface only here.
            // It leaves `fd` open, which is why close() follows.
            written = xmlSaveClose(context);
        }
    }
    // errno is taken before close() can overwrite it. The error of close() itself is used only
    // when writing had succeeded, so the earlier cause wins.
    int error = errno;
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
    // Any of the four pointers may be null. The values are those of the last load that recorded an
    // outcome; before the first they are S_OK, an empty reason and zeros.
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

// ------------------------------------------------------------ NodeObject
template <class Base>
HRESULT NodeObject<Base>::giveNode(xmlNodePtr node, IXMLDOMNode** out)
{
    // The common end of the navigation getters. A missing neighbour is not a failure: it gives
    // S_FALSE with a null node, so a caller can walk until nothing comes back.
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (node == nullptr)
        return S_FALSE;
    *out = ownerObject().wrap(node);
    return S_OK;
}

template <class Base>
HRESULT NodeObject<Base>::get_nodeName(BSTR* name)
{
    if (name == nullptr)
        return E_POINTER;
    xmlNodePtr node = rawNode();
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        return putBstr(name, qualifiedName(node));
    case XML_TEXT_NODE:
        return putBstr(name, "#text");
    case XML_CDATA_SECTION_NODE:
        return putBstr(name, "#cdata-section");
    case XML_COMMENT_NODE:
        return putBstr(name, "#comment");
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return putBstr(name, "#document");
    case XML_DOCUMENT_FRAG_NODE:
        return putBstr(name, "#document-fragment");
    default:
        // For a processing instruction the libxml2 node name is its target.
        return putBstr(name, node->name != nullptr ? cc(node->name) : "");
    }
}

template <class Base>
HRESULT NodeObject<Base>::get_nodeType(DOMNodeType* type)
{
    if (type == nullptr)
        return E_POINTER;
    switch (rawNode()->type) {
    case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
    case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
    case XML_TEXT_NODE: *type = NODE_TEXT; break;
    case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
    case XML_ENTITY_REF_NODE: *type = NODE_ENTITY_REFERENCE; break;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: *type = NODE_ENTITY; break;
    case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
    case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: *type = NODE_DOCUMENT_TYPE; break;
    case XML_DOCUMENT_FRAG_NODE: *type = NODE_DOCUMENT_FRAGMENT; break;
    case XML_NOTATION_NODE: *type = NODE_NOTATION; break;
    default: *type = NODE_INVALID; break;
    }
    return S_OK;
}

template <class Base>
HRESULT NodeObject<Base>::get_namespaceURI(BSTR* uri)
{
    if (uri == nullptr)
        return E_POINTER;
    xmlNodePtr node = rawNode();
    // As in qualifiedName(), `ns` may be read for these two types only. A node without a namespace
    // gives an empty string and S_OK.
    bool named = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
    return putBstr(uri, named && node->ns != nullptr && node->ns->href != nullptr ? cc(node->ns->href) : "");
}

template <class Base>
HRESULT NodeObject<Base>::get_text(BSTR* text)
{
    if (text == nullptr)
        return E_POINTER;
    // Returns a fresh copy of all text below the node joined together, so <a>x<b>y</b></a> gives
    // "xy". The copy belongs to this method and goes back through xmlFree.
    xmlChar* content = xmlNodeGetContent(rawNode());
    std::string value = content != nullptr ? cc(content) : "";
    xmlFree(content);
    return putBstr(text, value);
}

template <class Base>
HRESULT NodeObject<Base>::put_text(BSTR text)
{
    xmlNodePtr node = rawNode();
    if (!representable(text))
        return fail(XML_E_INVALID_CHAR, "The text holds a character XML cannot represent.");
    std::string value = narrow(text);
    DomDocument& document = ownerObject();
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
        // The new text node is made before the old children go, so running out of memory leaves
        // the content as it was. An empty value leaves the node with no child at all. The value is
        // taken literally, whereas xmlNodeSetContent would read '&' in an element's content as the
        // start of a reference.
        xmlNodePtr textNode = nullptr;
        if (!value.empty()) {
            textNode = xmlNewDocTextLen(node->doc, xc(value), static_cast<int>(value.size()));
            if (textNode == nullptr)
                return E_OUTOFMEMORY;
        }
        // Children are dropped one by one and not freed outright, because callers may hold
        // wrappers for them or lists may point at them.
        document.dropChildren(node);
        if (textNode != nullptr)
            linkLastChild(node, textNode);
        return S_OK;
    }
    case XML_PI_NODE:
        if (value.find("?>") != std::string::npos)
            return fail(XML_E_PI_DATA, "The processing-instruction data contains '?>'.");
        [[fallthrough]];
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
        // These types keep their content as a string in the node itself, which libxml2 copies
        // unparsed; there are no children to dispose of.
        xmlNodeSetContent(node, xc(value));
        return S_OK;
    default:
        return fail(E_FAIL, "The text of this node cannot be set.");
    }
}

std::string serialise(xmlNodePtr node, bool asDocument, int options, HRESULT& result)
{
    // The pessimistic value stands for every early way out and is replaced only when both saving
    // and closing have succeeded.
    result = E_OUTOFMEMORY;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer == nullptr)
        return {};
    ErrorCollector errors;
    {
        QuietLibxml quiet(errors);
        xmlSaveCtxtPtr context = xmlSaveToBuffer(buffer, "UTF-8", options);
        if (context != nullptr) {
            long status = asDocument ? xmlSaveDoc(context, reinterpret_cast<xmlDocPtr>(node))
                                     : xmlSaveTree(context, node);
            // xmlSaveClose stands first in the condition so that it runs even if saving failed: it
            // frees the context and flushes the rest of the output into the buffer.
            if (xmlSaveClose(context) >= 0 && status >= 0)
                result = S_OK;
        }
    }
    std::string out(cc(xmlBufferContent(buffer)), std::size_t(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return out;
}

template <class Base>
HRESULT NodeObject<Base>::get_xml(BSTR* xml)
{
    if (xml == nullptr)
        return E_POINTER;
    *xml = nullptr;
    xmlNodePtr node = rawNode();
    HRESULT result;
    // A whole document is written with a declaration, its own or libxml2's; any other node is
    // written as a bare fragment.
    std::string text = isDocument(node) ? serialise(node, true, saveOptions(documentOf(node)), result)
                                        : serialise(node, false, 0, result);
    if (FAILED(result))
        return result;
    return putBstr(xml, text);
}

template <class Base>
HRESULT NodeObject<Base>::get_parentNode(IXMLDOMNode** out)
{
    xmlNodePtr node = rawNode();
    // libxml2 links an attribute to its element as parent, but in the DOM an attribute has none,
    // so this reports S_FALSE.
    return giveNode(node->type == XML_ATTRIBUTE_NODE ? nullptr : node->parent, out);
}

template <class Base>
HRESULT NodeObject<Base>::get_firstChild(IXMLDOMNode** out)
{
    return giveNode(rawNode()->children, out);
}

template <class Base>
HRESULT NodeObject<Base>::get_lastChild(IXMLDOMNode** out)
{
    return giveNode(rawNode()->last, out);
}

template <class Base>
HRESULT NodeObject<Base>::get_previousSibling(IXMLDOMNode** out)
{
    xmlNodePtr node = rawNode();
    // An attribute's `prev` and `next` link the attributes of one element, which do not count as
    // siblings in the DOM.
    return giveNode(node->type == XML_ATTRIBUTE_NODE || isDocument(node) ? nullptr : node->prev, out);
}

template <class Base>
HRESULT NodeObject<Base>::get_nextSibling(IXMLDOMNode** out)
{
    xmlNodePtr node = rawNode();
    return giveNode(node->type == XML_ATTRIBUTE_NODE || isDocument(node) ? nullptr : node->next, out);
}

template <class Base>
HRESULT NodeObject<Base>::get_childNodes(IXMLDOMNodeList** list)
{
    if (list == nullptr)
        return E_POINTER;
    *list = nullptr;
    // The children are copied at the time of the call; one appended later does not show up in this
    // list.
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = rawNode()->children; child != nullptr; child = child->next)
        children.push_back(child);
    *list = new DomNodeList(ownerObject(), std::move(children));
    return S_OK;
}

template <class Base>
HRESULT NodeObject<Base>::get_attributes(IXMLDOMNamedNodeMap** map)
{
    if (map == nullptr)
        return E_POINTER;
    *map = nullptr;
    // Only elements have `properties`. The map made below copies nothing: its methods walk the
    // element's current attributes on each call, so later changes are visible through it.
    if (rawNode()->type != XML_ELEMENT_NODE)
        return S_FALSE;
    *map = new DomAttributeMap(static_cast<IXMLDOMNode*>(this), *this);
    return S_OK;
}

template <class Base>
HRESULT NodeObject<Base>::get_ownerDocument(IXMLDOMDocument** document)
{
    if (document == nullptr)
        return E_POINTER;
    *document = nullptr;
    if (isDocument(rawNode()))
        return S_FALSE;
    DomDocument& owner = ownerObject();
    owner.AddRef();
    *document = &owner;
    return S_OK;
}

template <class Base>
HRESULT NodeObject<Base>::appendChild(IXMLDOMNode* child, IXMLDOMNode** result)
{
    if (result != nullptr)
        *result = nullptr;
    if (child == nullptr)
        return fail(E_INVALIDARG, "No node to append.");
    NodeCore* core = coreOf(child);
    if (core == nullptr || &core->ownerObject() != &ownerObject())
        return fail(XML_E_WRONG_DOCUMENT, "The node belongs to another document.");
    xmlNodePtr parent = rawNode();
    xmlNodePtr node = core->rawNode();
    // The same DomDocument is not enough. A handle from before a load() belongs to a retired
    // xmlDoc, and linking it here would put one node into two trees that are freed separately.
    if (node->doc != documentOf(parent))
        return fail(XML_E_WRONG_DOCUMENT, "The node belongs to another document.");
    bool toDocument = isDocument(parent);
    if (parent->type != XML_ELEMENT_NODE && !toDocument)
        return fail(XML_E_BAD_CHILD, "This node cannot have children.");
    // Attributes end in the default branch, as they are attached through setNamedItem(). Text and
    // entity references may stand in an element but not directly below the document.
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
        if (!toDocument)
            break;
        [[fallthrough]];
    default:
        return fail(XML_E_BAD_CHILD, "A node of this type cannot be inserted here.");
    }
    // The climb starts at the parent itself, so appending a node to itself or to one of its
    // descendants is refused. Linking it would close a loop that topOf() could not leave.
    for (xmlNodePtr up = parent; up != nullptr; up = up->parent)
        if (up == node)
            return fail(XML_E_HIERARCHY, "A node cannot be inserted below itself.");
    if (node->type == XML_PI_NODE && xmlStrEqual(node->name, xc("xml"))) {
        // The declaration ends up first only if the document is empty or the declaration is
        // already its sole child, in which case moving it to the end changes nothing.
        bool first = toDocument && (parent->children == nullptr || (parent->children == node && node->next == nullptr));
        if (!first)
            return fail(XML_E_DECLARATION, "The XML declaration is allowed only at the start of the document.");
    }
    // The test against `node` lets the present root be appended again, which moves it behind any
    // comments that follow it.
    if (toDocument && node->type == XML_ELEMENT_NODE)
        for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
            if (c->type == XML_ELEMENT_NODE && c != node)
                return fail(XML_E_SECOND_ROOT, "Only one top level element is allowed in an XML document.");
    // All checks are done, so nothing below can fail halfway. A node that already has a place is
    // moved and not copied, and as it gets a new parent at once, releaseIfDetached() is not
    // needed.
    xmlUnlinkNode(node);
    linkLastChild(parent, node);
    if (result != nullptr) {
        child->AddRef();
        *result = child;
    }
    return S_OK;
}

template <class Base>
xmlXPathObjectPtr NodeObject<Base>::evaluate(BSTR query, HRESULT& result)
{
    std::string expression = narrow(query);
    xmlNodePtr node = rawNode();
    ErrorCollector errors;
    xmlXPathObjectPtr value = nullptr;
    {
        QuietLibxml quiet(errors);
        // Built for the node's own xmlDoc and not for the current one, so a query from a handle
        // older than the last load() stays within its tree.
        xmlXPathContextPtr context = xmlXPathNewContext(documentOf(node));
        if (context == nullptr) {
            result = E_OUTOFMEMORY;
            return nullptr;
        }
        context->node = node;
        context->error = collectError;
        value = xmlXPathEval(xc(expression), context);
        xmlXPathFreeContext(context);
    }
    // An error raised along the way refuses the query even if a value came back.
    // xmlXPathFreeObject accepts null, so one call covers both cases.
    if (value == nullptr || errors.any) {
        xmlXPathFreeObject(value);
        result = fail(XML_E_XPATH, "'" + expression + "': " + (errors.any ? errors.message : "invalid expression"));
        return nullptr;
    }
    // A query such as count(//a) is valid but gives a number, which cannot be turned into nodes.
    if (value->type != XPATH_NODESET) {
        xmlXPathFreeObject(value);
        result = fail(XML_E_NOT_NODESET, "'" + expression + "' does not give a set of nodes.");
        return nullptr;
    }
    // Namespace nodes are copies that no DOM node stands for; leave them out.
    xmlNodeSetPtr set = value->nodesetval;
    // Closes the gaps in place: a, namespace, b becomes a, b with nodeNr 2. The count has to drop,
    // or freeing the set later would run into the copies already freed here.
    if (set != nullptr) {
        int kept = 0;
        for (int i = 0; i < set->nodeNr; ++i) {
            xmlNodePtr item = set->nodeTab[i];
            if (item->type == XML_NAMESPACE_DECL)
                xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(item));
            else
                set->nodeTab[kept++] = item;
        }
        set->nodeNr = kept;
    }
    result = S_OK;
    return value;
}

template <class Base>
HRESULT NodeObject<Base>::selectNodes(BSTR query, IXMLDOMNodeList** list)
{
    if (list == nullptr)
        return E_POINTER;
    *list = nullptr;
    HRESULT result;
    xmlXPathObjectPtr value = evaluate(query, result);
    if (value == nullptr)
        return result;
    // On success the list owns `value`. If its allocation throws, no list exists and the result
    // has to be freed here.
    try {
        *list = new DomNodeList(ownerObject(), value);
    } catch (...) {
        xmlXPathFreeObject(value);
        throw;
    }
    return S_OK;
}

template <class Base>
HRESULT NodeObject<Base>::selectSingleNode(BSTR query, IXMLDOMNode** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    HRESULT result;
    xmlXPathObjectPtr value = evaluate(query, result);
    if (value == nullptr)
        return result;
    xmlNodeSetPtr set = value->nodesetval;
    // The pointer stays good after the result is freed, because the set does not own tree nodes,
    // and evaluate() has already removed the namespace copies it would own.
    xmlNodePtr first = set != nullptr && set->nodeNr > 0 ? set->nodeTab[0] : nullptr;
    xmlXPathFreeObject(value);
    return giveNode(first, out);
}

// ------------------------------------------------------------ DomAttributeMap
HRESULT DomAttributeMap::get_length(LONG* length)
{
    if (length == nullptr)
        return E_POINTER;
    LONG count = 0;
    for (xmlAttrPtr a = elementCore.rawNode()->properties; a != nullptr; a = a->next)
        ++count;
    *length = count;
    return S_OK;
}

HRESULT DomAttributeMap::get_item(LONG index, IXMLDOMNode** node)
{
    if (node == nullptr)
        return E_POINTER;
    *node = nullptr;
    xmlAttrPtr a = elementCore.rawNode()->properties;
    // A negative index skips the loop and is refused by the test below; one past the end leaves
    // `a` null. Both give S_FALSE.
    for (LONG i = 0; a != nullptr && i < index; ++i)
        a = a->next;
    if (index < 0 || a == nullptr)
        return S_FALSE;
    *node = elementCore.ownerObject().wrap(reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
}

HRESULT DomAttributeMap::getNamedItem(BSTR name, IXMLDOMNode** node)
{
    if (node == nullptr)
        return E_POINTER;
    *node = nullptr;
    std::string wanted = narrow(name);
    // Names are compared with their prefix, as in "xml:lang". No match is S_FALSE, not a failure.
    for (xmlAttrPtr a = elementCore.rawNode()->properties; a != nullptr; a = a->next)
        if (qualifiedName(reinterpret_cast<xmlNodePtr>(a)) == wanted) {
            *node = elementCore.ownerObject().wrap(reinterpret_cast<xmlNodePtr>(a));
            return S_OK;
        }
    return S_FALSE;
}

HRESULT DomAttributeMap::setNamedItem(IXMLDOMNode* attribute, IXMLDOMNode** result)
{
    if (result != nullptr)
        *result = nullptr;
    if (attribute == nullptr)
        return reportError(E_INVALIDARG, IID_IXMLDOMNamedNodeMap, "No attribute to attach.");
    NodeCore* core = coreOf(attribute);
    xmlNodePtr element = elementCore.rawNode();
    if (core == nullptr || &core->ownerObject() != &elementCore.ownerObject() || core->rawNode()->doc != element->doc)
        return reportError(XML_E_WRONG_DOCUMENT, IID_IXMLDOMNamedNodeMap, "The attribute belongs to another document.");
    xmlNodePtr node = core->rawNode();
    if (node->type != XML_ATTRIBUTE_NODE)
        return reportError(XML_E_BAD_CHILD, IID_IXMLDOMNamedNodeMap, "Only attributes can be attached.");
    // An attribute already on this element passes and keeps its place; the call then just hands it
    // back. One on another element has to be refused, as an attribute can be chained from one
    // element only.
    if (node->parent != nullptr && node->parent != element)
        return reportError(XML_E_ATTRIBUTE_IN_USE, IID_IXMLDOMNamedNodeMap,
                           "The attribute belongs to another element.");
    auto* attr = reinterpret_cast<xmlAttrPtr>(node);
    if (node->parent == nullptr) {
        std::string name = qualifiedName(node);
        // Looks for an attribute of the same qualified name, since an element must not carry two;
        // `same` ends up null if there is none.
        xmlAttrPtr same = element->properties;
        while (same != nullptr && qualifiedName(reinterpret_cast<xmlNodePtr>(same)) != name)
            same = same->next;
        attr->parent = element;
        if (same != nullptr) {
            // Takes the place of the attribute it replaces.
            attr->prev = same->prev;
            attr->next = same->next;
            if (same->prev != nullptr)
                same->prev->next = attr;
            else
                element->properties = attr;
            if (same->next != nullptr)
                same->next->prev = attr;
            // The replaced attribute must lose its parent before the release: topOf() would
            // otherwise climb to the element and take it for attached. It is then freed unless a
            // wrapper keeps it, or queued while a list lives.
            same->parent = nullptr;
            same->prev = same->next = nullptr;
            elementCore.ownerObject().releaseIfDetached(reinterpret_cast<xmlNodePtr>(same));
        } else {
            attr->next = nullptr;
            attr->prev = nullptr;
            if (element->properties == nullptr) {
                element->properties = attr;
            } else {
                // New names go to the end of the chain, so attributes are listed and written in
                // the order they were added.
                xmlAttrPtr last = element->properties;
                while (last->next != nullptr)
                    last = last->next;
                last->next = attr;
                attr->prev = last;
            }
        }
    }
    if (result != nullptr) {
        attribute->AddRef();
        *result = attribute;
    }
    return S_OK;
}

} // namespace

namespace internal {

HRESULT createDomDocument(REFIID iid, void** object)
{
    // Has to come before the first libxml2 call that makes a document.
    initLibxml();
    xmlDocPtr doc = xmlNewDoc(xc("1.0"));
    if (doc == nullptr)
        return E_OUTOFMEMORY;
    DomDocument* document;
    try {
        document = new DomDocument(doc);
    } catch (const std::bad_alloc&) {
        xmlFreeDoc(doc);
        return E_OUTOFMEMORY;
    }
    // The object starts with one reference, a successful query makes it two and the Release leaves
    // the caller's one. If the interface is refused, that same Release brings the count to 0 and
    // destroys the document with its xmlDoc.
    HRESULT hr = static_cast<IXMLDOMDocument*>(document)->QueryInterface(iid, object);
    document->Release();
    return hr;
}

} // namespace internal

} // namespace Orvane::Platform
