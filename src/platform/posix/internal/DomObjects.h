// The objects of the XML DOM component, declared once for the files that
// implement them: NodeObject.cpp (the node operations the document and its
// nodes share), DomDocument.cpp, DomNode.cpp, DomNodeList.cpp and
// DomAttributeMap.cpp. They reach one another's internals, so the classes are
// declared here in full and defined in their own files.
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
#pragma once

#include <orvane/platform/posix/XmlDom.h>
#include "CountedObject.h"
#include "LibxmlSupport.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Orvane::Platform::internal {

class DomDocument;

// Private interface id through which the layer recognises its own node objects.
inline constexpr IID IID_NodeCore = {0x6F72766E, 0x0001, 0x4E4F, {0x44, 0x45, 0x43, 0x4F, 0x52, 0x45, 0x00, 0x01}};

// The attributes of one element in order, and where each name is: kept by the
// element's wrapper while it lives (every attribute change goes through it), so
// that attaching, replacing and finding an attribute cost constant time.
struct AttributeIndex {
    explicit AttributeIndex(xmlNodePtr element);
    std::vector<xmlAttrPtr> order;
    std::unordered_map<std::string, std::size_t> position;
    std::size_t writtenBytes = 0; // of the attributes in the start tag (writtenAttributeSize)
};

// What every node object of the layer shares, reached through IID_NodeCore.
class NodeCore {
public:
    virtual xmlNodePtr rawNode() const = 0;
    virtual DomDocument& ownerObject() = 0;
    // The attribute index of an element, made on first use (with `make`); null
    // for other nodes, and without `make` while there is none.
    virtual AttributeIndex* attributeIndex(bool make = true)
    {
        (void)make;
        return nullptr;
    }

protected:
    virtual ~NodeCore() = default;
};

// The node object behind an interface pointer, or null when the object is not
// one of this layer's. Adds no reference: the caller holds one already.
NodeCore* coreOf(IUnknown* object);

// ------------------------------------------------------------ NodeObject
// The IXMLDOMNode operations, shared by the document and its nodes (NodeObject.cpp,
// which instantiates it for both). The last Release calls destroy(), which
// each of the two classes defines.
template <class Base>
class NodeObject : public CountedObject<NodeObject<Base>, Base, ISupportErrorInfo>, public NodeCore {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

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
    friend class CountedObject<NodeObject<Base>, Base, ISupportErrorInfo>;

    // Error information names the interface the caller called: the node's or the document's.
    static const IID& errorInterface()
    {
        if constexpr (std::is_same_v<Base, IXMLDOMDocument>)
            return IID_IXMLDOMDocument;
        else
            return IID_IXMLDOMNode;
    }
    // The last reference has gone.
    virtual void destroy() = 0;
    HRESULT fail(HRESULT code, std::string_view description);
    HRESULT giveNode(xmlNodePtr node, IXMLDOMNode** out);
    // Evaluates an XPath query with this node as context; null and a failure
    // code in `result` when the query is refused.
    XPathObjectPtr evaluate(BSTR query, HRESULT& result);
};

extern template class NodeObject<IXMLDOMDocument>;
extern template class NodeObject<IXMLDOMProcessingInstruction>;

// ------------------------------------------------------------ DomDocument
class DomDocument final : public NodeObject<IXMLDOMDocument> {
public:
    explicit DomDocument(xmlDocPtr document);

    xmlNodePtr rawNode() const override { return reinterpret_cast<xmlNodePtr>(doc); }
    DomDocument& ownerObject() override { return *this; }

    HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
    HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** node) override;
    HRESULT get_documentElement(IXMLDOMNode** element) override;
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** list) override;
    HRESULT put_async(VARIANT_BOOL value) override;
    HRESULT get_async(VARIANT_BOOL* value) override;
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
    // Ends a load that did not give a document: the empty document replaces
    // the content, the reason is kept as the parse error; S_FALSE.
    HRESULT refuseLoad(DocPtr empty, HRESULT code, const std::string& file, const std::string& reason, int line,
                       int column);

    xmlDocPtr doc;
    std::vector<xmlDocPtr> retired;     // earlier content still reachable through handles
    std::vector<xmlNodePtr> deferred;   // detached subtrees to free once no list lives
    std::size_t liveNodes = 0;
    std::size_t liveLists = 0;
    VARIANT_BOOL async = VARIANT_TRUE;
    HRESULT parseCode = S_OK;
    std::string parseReason;
    int parseLine = 0;
    int parseColumn = 0;
};

// ------------------------------------------------------------ DomNode
// Every node but the document; a processing instruction also answers for its own interface.
class DomNode final : public NodeObject<IXMLDOMProcessingInstruction> {
public:
    DomNode(DomDocument& document, xmlNodePtr raw);

    xmlNodePtr rawNode() const override { return node; }
    DomDocument& ownerObject() override { return owner; }
    AttributeIndex* attributeIndex(bool make = true) override;
    HRESULT QueryInterface(REFIID iid, void** object) override;

private:
    ~DomNode() override = default;
    // Unhooks the wrapper from its node and its document, lets the document
    // free the node when it is detached and unwrapped, deletes the wrapper and
    // only then drops the document reference, which may delete the document.
    void destroy() override;

    DomDocument& owner;
    xmlNodePtr node;
    std::unique_ptr<AttributeIndex> attributes;
};

// ------------------------------------------------------------ DomNodeList
// A fixed list of nodes: a snapshot vector or an XPath node set (owned).
class DomNodeList final : public CountedObject<DomNodeList, IXMLDOMNodeList> {
public:
    DomNodeList(DomDocument& document, std::vector<xmlNodePtr> list);
    DomNodeList(DomDocument& document, XPathObjectPtr result);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT get_length(LONG* length) override;
    HRESULT get_item(LONG index, IXMLDOMNode** node) override;

private:
    friend class CountedObject<DomNodeList, IXMLDOMNodeList>;

    ~DomNodeList();
    // Deletes the list, then tells the document (which may now free deferred
    // subtrees) and drops the reference to it, which may delete the document.
    void destroy();
    void attach();
    std::size_t count() const;
    xmlNodePtr at(std::size_t i) const;

    DomDocument& owner;
    std::vector<xmlNodePtr> nodes;
    XPathObjectPtr xpath;
};

// ------------------------------------------------------------ DomAttributeMap
// The attributes of one element.
class DomAttributeMap final : public CountedObject<DomAttributeMap, IXMLDOMNamedNodeMap, ISupportErrorInfo> {
public:
    DomAttributeMap(IXMLDOMNode* element, NodeCore& core);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
    HRESULT get_length(LONG* length) override;
    HRESULT get_item(LONG index, IXMLDOMNode** node) override;
    HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) override;
    HRESULT setNamedItem(IXMLDOMNode* attribute, IXMLDOMNode** result) override;

private:
    friend class CountedObject<DomAttributeMap, IXMLDOMNamedNodeMap, ISupportErrorInfo>;

    virtual ~DomAttributeMap() = default;

    IXMLDOMNodePtr owner; // keeps the element (and so its document) alive
    NodeCore& elementCore;
};

} // namespace Orvane::Platform::internal
