// The XML DOM component: documents, nodes, node lists and attribute
// collections as counted interfaces, backed by libxml2.
//
// Every node object holds a reference to its document, so a node handle keeps
// the whole document alive. A node made by a document but never attached to its
// tree is freed with its last reference. There is one object per node: asking
// twice for the same node gives the same interface pointer.
//
// A document and all its nodes belong to one thread at a time.
#ifndef ORVANE_PLATFORM_XMLDOM_H
#define ORVANE_PLATFORM_XMLDOM_H

#include "ComBase.h"

namespace Orvane::Platform {

inline constexpr IID IID_IXMLDOMNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList = {0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNamedNodeMap = {0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMProcessingInstruction = {0x2933BF89, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// The DOM document class of the class table.
inline constexpr CLSID CLSID_DOMDocument = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};

enum DOMNodeType : LONG {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12
};

// Result codes of the DOM component (facility 4, its own range). Each comes
// with an error-information object describing the case.
constexpr HRESULT XML_E_PARSE = MakeHResult(0x80040601u);           // load: not well-formed (kept in parse error)
constexpr HRESULT XML_E_FILE = MakeHResult(0x80040602u);            // load: the file cannot be read
constexpr HRESULT XML_E_INVALID_NAME = MakeHResult(0x80040603u);    // not a valid XML name
constexpr HRESULT XML_E_SECOND_ROOT = MakeHResult(0x80040604u);     // a second top-level element
constexpr HRESULT XML_E_PI_DATA = MakeHResult(0x80040605u);         // instruction data containing "?>"
constexpr HRESULT XML_E_BAD_CHILD = MakeHResult(0x80040606u);       // a node of this type cannot go there
constexpr HRESULT XML_E_WRONG_DOCUMENT = MakeHResult(0x80040607u);  // the node belongs to another document
constexpr HRESULT XML_E_HIERARCHY = MakeHResult(0x80040608u);       // a node appended below itself
constexpr HRESULT XML_E_ATTRIBUTE_IN_USE = MakeHResult(0x80040609u);// the attribute belongs to another element
constexpr HRESULT XML_E_XPATH = MakeHResult(0x8004060Au);           // the query is not valid XPath 1.0
constexpr HRESULT XML_E_NOT_NODESET = MakeHResult(0x8004060Bu);     // the query gives no nodes
constexpr HRESULT XML_E_DECLARATION = MakeHResult(0x8004060Cu);     // an "xml" instruction not first or not valid
constexpr HRESULT XML_E_INVALID_CHAR = MakeHResult(0x8004060Du);    // a character XML 1.0 cannot represent
constexpr HRESULT XML_E_LIMIT = MakeHResult(0x8004060Eu);           // past a limit of the DOM (docs/xml.md)
constexpr HRESULT XML_E_NOT_A_FILE = MakeHResult(0x8004060Fu);      // the path names no regular file

class IXMLDOMNodeList;
class IXMLDOMNamedNodeMap;
class IXMLDOMDocument;

// One node of a document (the document itself is a node too).
class ORVANE_DATA_API IXMLDOMNode : public IUnknown {
public:
    static const IID& InterfaceId() { return IID_IXMLDOMNode; }

    virtual HRESULT get_nodeName(BSTR* name) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    virtual HRESULT get_namespaceURI(BSTR* uri) = 0; // S_FALSE and null when there is none
    // The text content of the node and its descendants.
    virtual HRESULT get_text(BSTR* text) = 0;
    // Replaces the node's content by the text (an element's children by one text node).
    virtual HRESULT put_text(BSTR text) = 0;
    // The node serialised as XML (for the document, as save would write it).
    virtual HRESULT get_xml(BSTR* xml) = 0;
    // Navigation: S_FALSE and null when there is no such node.
    virtual HRESULT get_parentNode(IXMLDOMNode** node) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode** node) = 0;
    virtual HRESULT get_lastChild(IXMLDOMNode** node) = 0;
    virtual HRESULT get_previousSibling(IXMLDOMNode** node) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** node) = 0;
    virtual HRESULT get_childNodes(IXMLDOMNodeList** list) = 0;
    // The attribute collection of an element; S_FALSE and null for other nodes.
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** map) = 0;
    // The owning document; S_FALSE and null for the document itself.
    virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
    // Makes `child` the last child (moving it when it is in the tree already)
    // and returns it in `result` (may be null).
    virtual HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** result) = 0;
    // XPath 1.0 with this node as the context node.
    virtual HRESULT selectNodes(BSTR query, IXMLDOMNodeList** list) = 0;
    // The first match in document order; S_FALSE and null when nothing matches.
    virtual HRESULT selectSingleNode(BSTR query, IXMLDOMNode** node) = 0;

protected:
    ~IXMLDOMNode() = default;
};

// A processing-instruction node; its target is the node name, its data the text.
class ORVANE_DATA_API IXMLDOMProcessingInstruction : public IXMLDOMNode {
public:
    static const IID& InterfaceId() { return IID_IXMLDOMProcessingInstruction; }

protected:
    ~IXMLDOMProcessingInstruction() = default;
};

// A fixed list of nodes, in document order.
class ORVANE_DATA_API IXMLDOMNodeList : public IUnknown {
public:
    static const IID& InterfaceId() { return IID_IXMLDOMNodeList; }
    virtual HRESULT get_length(LONG* length) = 0;
    // S_FALSE and null for an index outside the list.
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;

protected:
    ~IXMLDOMNodeList() = default;
};

// The attributes of one element.
class ORVANE_DATA_API IXMLDOMNamedNodeMap : public IUnknown {
public:
    static const IID& InterfaceId() { return IID_IXMLDOMNamedNodeMap; }
    virtual HRESULT get_length(LONG* length) = 0;
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
    // S_FALSE and null when the element has no attribute of that name.
    virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) = 0;
    // Attaches an attribute node of the same document, replacing one of the
    // same name; returns the attached attribute in `result` (may be null).
    virtual HRESULT setNamedItem(IXMLDOMNode* attribute, IXMLDOMNode** result) = 0;

protected:
    ~IXMLDOMNamedNodeMap() = default;
};

// A document. Made through CoCreateInstance(CLSID_DOMDocument, ...).
class ORVANE_DATA_API IXMLDOMDocument : public IXMLDOMNode {
public:
    static const IID& InterfaceId() { return IID_IXMLDOMDocument; }

    // A new node, not yet in the tree: type as a VT_I4 variant (NODE_ELEMENT,
    // NODE_ATTRIBUTE, NODE_TEXT, NODE_PROCESSING_INSTRUCTION, NODE_COMMENT).
    // The namespace URI must be null or empty.
    virtual HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
    virtual HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** node) = 0;
    virtual HRESULT get_documentElement(IXMLDOMNode** element) = 0;
    virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** list) = 0;
    // Loading is always synchronous; the property is kept for callers that set it.
    virtual HRESULT put_async(VARIANT_BOOL async) = 0;
    virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
    // Reads a local file (a VT_BSTR path). A missing or malformed file leaves
    // the document empty, sets `success` to VARIANT_FALSE and returns S_FALSE.
    virtual HRESULT load(VARIANT path, VARIANT_BOOL* success) = 0;
    // Writes the document as UTF-8 to a VT_BSTR path.
    virtual HRESULT save(VARIANT path) = 0;
    // The last load's error: its code (S_OK after a good load), description,
    // and line and column (1-based, 0 when unknown).
    virtual HRESULT get_parseError(HRESULT* code, BSTR* reason, LONG* line, LONG* column) = 0;

protected:
    ~IXMLDOMDocument() = default;
};

using IXMLDOMNodePtr = _com_ptr_t<IXMLDOMNode>;
using IXMLDOMNodeListPtr = _com_ptr_t<IXMLDOMNodeList>;
using IXMLDOMNamedNodeMapPtr = _com_ptr_t<IXMLDOMNamedNodeMap>;
using IXMLDOMDocumentPtr = _com_ptr_t<IXMLDOMDocument>;
using IXMLDOMProcessingInstructionPtr = _com_ptr_t<IXMLDOMProcessingInstruction>;

} // namespace Orvane::Platform

#endif
