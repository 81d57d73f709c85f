// The IXMLDOMNode operations that the document and every other node share:
// naming, text, serialisation, navigation, appending and XPath queries. They
// live in the NodeObject template, instantiated here for the two node classes
// (DomDocument and DomNode) so that both answer through one implementation.
#include "platform/posix/internal/DomObjects.h"
#include "platform/posix/internal/LibxmlSupport.h"
#include "platform/posix/internal/Limits.h"
#include "platform/posix/internal/QueryCost.h"

#include <libxml/xpathInternals.h>

#include <string>
#include <utility>
#include <vector>

namespace Orvane::Platform::internal {

// Asks for the IID_NodeCore interface, which NodeObject::QueryInterface answers with its NodeCore
// base. A null object, or one that does not know that id, gives null. The returned pointer is
// borrowed: it holds no reference of its own, so it may be used only while the caller keeps its
// own on the object.
NodeCore* coreOf(IUnknown* object)
{
    void* out = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_NodeCore, &out)))
        return nullptr;
    // The reference QueryInterface added is dropped: the caller holds one already.
    object->Release();
    return static_cast<NodeCore*>(out);
}

// ------------------------------------------------------------ IUnknown, ISupportErrorInfo
template <class Base>
HRESULT NodeObject<Base>::QueryInterface(REFIID iid, void** object)
{
    // The casts matter because each base class has its own address inside the object. coreOf, for
    // one, turns the untyped pointer straight back into a NodeCore*, so exactly that pointer must
    // be stored. IID_IUnknown gets the same pointer as IID_IXMLDOMNode each time, as COM compares
    // IUnknown pointers to tell whether two objects are one.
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
    this->AddRef();
    return S_OK;
}

template <class Base>
HRESULT NodeObject<Base>::InterfaceSupportsErrorInfo(REFIID iid)
{
    return iid == IID_IXMLDOMNode || iid == IID_IXMLDOMDocument ? S_OK : S_FALSE;
}

// Gives back reportError's HRESULT, so that a method can report a description and leave in one
// statement, as in "return fail(code, text)".
template <class Base>
HRESULT NodeObject<Base>::fail(HRESULT code, std::string_view description)
{
    return reportError(code, errorInterface(), description);
}

// ------------------------------------------------------------ IXMLDOMNode
template <class Base>
HRESULT NodeObject<Base>::giveNode(xmlNodePtr node, IXMLDOMNode** out)
{
    // Shared end of the navigation getters and selectSingleNode. A null node is not an error: the
    // caller gets S_FALSE and a null pointer, which is how a missing parent, child, sibling or
    // match is told.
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
    return guarded([&]() -> HRESULT {
        if (name == nullptr)
            return E_POINTER;
        xmlNodePtr node = rawNode();
        // libxml2 keeps names of its own in some nodes, such as "text" for a text node, so the
        // fixed DOM names are given by type. The default branch covers nodes whose stored name is
        // the answer: for a processing instruction that is its target, for an entity reference the
        // entity's name.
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
            return putBstr(name, node->name != nullptr ? cc(node->name) : "");
        }
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_nodeType(DOMNodeType* type)
{
    return guarded([&]() -> HRESULT {
        if (type == nullptr)
            return E_POINTER;
        // Several libxml2 types fold into one DOM type, such as XML and HTML documents into
        // NODE_DOCUMENT. A type without a counterpart gives NODE_INVALID, still with S_OK.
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
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_namespaceURI(BSTR* uri)
{
    return guarded([&]() -> HRESULT {
        if (uri == nullptr)
            return E_POINTER;
        xmlNodePtr node = rawNode();
        // The type is tested before ns is read, because an xmlDoc is laid out like an xmlNode only
        // in its leading fields: where a node has ns, a document holds other data. A node without
        // a namespace gives the empty string.
        bool named = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
        return putBstr(uri, named && node->ns != nullptr && node->ns->href != nullptr ? cc(node->ns->href) : "");
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_text(BSTR* text)
{
    return guarded([&]() -> HRESULT {
        if (text == nullptr)
            return E_POINTER;
        // xmlNodeGetContent joins the text of all descendants and expands entity references. It
        // returns a new string that LibxmlString must free, or null, which is read here as empty
        // text.
        const LibxmlString content(xmlNodeGetContent(rawNode()));
        std::string value = content != nullptr ? cc(content.get()) : "";
        return putBstr(text, value);
    });
}

// Works in two stages: first the new sizes and the content rules are checked, then the tree is
// changed. Each refusal returns before the change, so the old text stays in place after a failure;
// keep new checks ahead of dropChildren and xmlNodeSetContent.
template <class Base>
HRESULT NodeObject<Base>::put_text(BSTR text)
{
    return guarded([&]() -> HRESULT {
        xmlNodePtr node = rawNode();
        if (!representable(text))
            return fail(XML_E_INVALID_CHAR, "The text holds a character XML cannot represent.");
        std::string value = narrow(text);
        DomDocument& document = ownerObject();
        auto tooLong = [&](std::size_t bytes, const char* what, std::size_t limit) {
            return fail(XML_E_LIMIT, std::string(what) + " would be " + decimal(bytes) + " bytes long; the limit is " +
                                         decimal(limit) + ".");
        };
        // An attribute's value counts towards its element's start tag, also
        // when it is set through one of the value's text nodes.
        xmlNodePtr attribute = nullptr;
        if (node->type == XML_ATTRIBUTE_NODE)
            attribute = node;
        else if (node->type == XML_TEXT_NODE && node->parent != nullptr && node->parent->type == XML_ATTRIBUTE_NODE)
            attribute = node->parent;
        AttributeIndex* ownerIndex = nullptr;
        std::size_t attributeBefore = 0;
        if (attribute != nullptr) {
            attributeBefore = writtenAttributeSize(attribute);
            std::size_t after;
            // Size of the attribute as it will be written. Setting id to abc gives 1 + 2 + 3 + 3 =
            // 9 bytes: a space, the name, the equals sign with two quotes, and the value. When
            // only one text node of the value is set, its old share is taken off the present size
            // and its new share added.
            if (attribute == node)
                after = 1 + qualifiedName(node).size() + 3 + writtenAttributeBytes(value);
            else
                after = attributeBefore - writtenAttributeBytes(node->content != nullptr ? cc(node->content) : "") +
                        writtenAttributeBytes(value);
            // An attribute that is not on an element is measured alone; otherwise the whole start
            // tag counts.
            std::size_t tag = after;
            if (xmlNodePtr element = attribute->parent; element != nullptr) {
                if (element->_private != nullptr)
                    ownerIndex = static_cast<NodeCore*>(element->_private)->attributeIndex(false);
                std::size_t others = 0;
                // The index keeps the written size of all the element's attributes together, this
                // one included, so its old size is taken off: a total of 40 with 9 for this
                // attribute leaves 31 for the others. Without an index they are added up one by
                // one.
                if (ownerIndex != nullptr)
                    others = ownerIndex->writtenBytes - attributeBefore;
                else
                    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next)
                        if (reinterpret_cast<xmlNodePtr>(a) != attribute)
                            others += writtenAttributeSize(reinterpret_cast<xmlNodePtr>(a));
                tag = writtenStartTagBase(element) + others + after;
            }
            if (tag > limits::maxStartTagBytes)
                return tooLong(tag, "The start tag as written", limits::maxStartTagBytes);
        }
        // Brings the index's total up to date. It must run after the value has changed, because it
        // measures the attribute anew, while attributeBefore was measured before the change.
        // Leaving it out would make later start-tag checks work from a stale total.
        auto attributeChanged = [&] {
            if (ownerIndex != nullptr)
                ownerIndex->writtenBytes = ownerIndex->writtenBytes - attributeBefore + writtenAttributeSize(attribute);
        };
        switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: {
            // An attribute is not tested here, as its value was already counted in the start-tag
            // limit above.
            if (node->type == XML_ELEMENT_NODE && value.size() > limits::maxTextBytes)
                return tooLong(value.size(), "The text", limits::maxTextBytes);
            xmlNodePtr textNode = nullptr;
            // Empty text leaves the node with no children rather than with an empty text node. The
            // value goes in through a text node because xmlNodeSetContent would read '&' in an
            // element's or attribute's content as the start of a reference; here it is kept as a
            // plain character.
            if (!value.empty()) {
                textNode = xmlNewDocTextLen(node->doc, xc(value), static_cast<int>(value.size()));
                if (textNode == nullptr)
                    return E_OUTOFMEMORY;
            }
            // The old children go only once the new text node exists, so running out of memory
            // leaves the old content.
            document.dropChildren(node);
            if (textNode != nullptr) {
                linkLastChild(node, textNode);
                // The new node is the only child, so it is a whole run by itself and the run's
                // size is the value's.
                keepRunBytes(textNode, value.size());
            }
            attributeChanged();
            return S_OK;
        }
        case XML_COMMENT_NODE:
            // The comment would no longer read back as written: '--' is not allowed inside one,
            // and a final '-' would run into the closing '-->'. Comments then fall through the
            // next case, which is why that one tests the node type again.
            if (value.find("--") != std::string::npos || (!value.empty() && value.back() == '-'))
                return fail(XML_E_INVALID_CHAR, "A comment cannot contain '--' or end with '-'.");
            [[fallthrough]];
        case XML_PI_NODE:
            // A '?>' in the data would end the instruction early and turn the rest into document
            // content.
            if (node->type == XML_PI_NODE && value.find("?>") != std::string::npos)
                return fail(XML_E_PI_DATA, "The processing-instruction data contains '?>'.");
            // The XML declaration is held as a processing instruction named xml, so its text has
            // to stay a valid declaration.
            if (node->type == XML_PI_NODE && xmlStrEqual(node->name, xc("xml"))) {
                std::string problem;
                if (!validDeclaration(value, problem))
                    return fail(XML_E_DECLARATION, problem);
            }
            [[fallthrough]];
        case XML_CDATA_SECTION_NODE:
            if (value.size() > limits::maxTextBytes)
                return tooLong(value.size(), "The text", limits::maxTextBytes);
            // Comments, instructions and CDATA sections take the string as it is; for these types
            // libxml2 does not parse references in it.
            xmlNodeSetContent(node, xc(value));
            return S_OK;
        case XML_TEXT_NODE: {
            // Adjacent text nodes below an element are read back as one.
            xmlNodePtr end = nullptr;
            std::size_t run = value.size();
            // The size of a run is kept with its last node, so the run's end is looked up first.
            // With neighbours of 10 and 5 bytes, setting the first to 7 gives 15 - 10 + 7 = 12 for
            // the run. A text node without a parent, or inside an attribute, has no run; only its
            // own length is tested.
            if (attribute == nullptr && node->parent != nullptr) {
                end = runEnd(node);
                run = runBytes(end) - textBytes(node) + value.size();
            }
            if (run > limits::maxTextBytes)
                return tooLong(run, "The run of text", limits::maxTextBytes);
            xmlNodeSetContent(node, xc(value));
            if (end != nullptr)
                keepRunBytes(end, run);
            attributeChanged();
            return S_OK;
        }
        default:
            return fail(E_FAIL, "The text of this node cannot be set.");
        }
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_xml(BSTR* xml)
{
    return guarded([&]() -> HRESULT {
        if (xml == nullptr)
            return E_POINTER;
        *xml = nullptr;
        // A document is written with the options saveOptions finds for it, any other node with
        // none. serialise reports failure through result, so the text is used only after that
        // check, and a failure leaves the caller's pointer null.
        xmlNodePtr node = rawNode();
        HRESULT result;
        std::string text = isDocument(node) ? serialise(node, true, saveOptions(documentOf(node)), result)
                                            : serialise(node, false, 0, result);
        if (FAILED(result))
            return result;
        return putBstr(xml, text);
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_parentNode(IXMLDOMNode** out)
{
    return guarded([&]() -> HRESULT {
        xmlNodePtr node = rawNode();
        // libxml2 links an attribute to its element through parent, but in the DOM an attribute
        // has no parent node.
        return giveNode(node->type == XML_ATTRIBUTE_NODE ? nullptr : node->parent, out);
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_firstChild(IXMLDOMNode** out)
{
    return guarded([&]() -> HRESULT {
        return giveNode(rawNode()->children, out);
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_lastChild(IXMLDOMNode** out)
{
    return guarded([&]() -> HRESULT {
        return giveNode(rawNode()->last, out);
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_previousSibling(IXMLDOMNode** out)
{
    return guarded([&]() -> HRESULT {
        xmlNodePtr node = rawNode();
        // libxml2 chains the attributes of an element through prev and next. Without this test the
        // neighbouring attribute would come out as a sibling, which the DOM does not allow.
        return giveNode(node->type == XML_ATTRIBUTE_NODE || isDocument(node) ? nullptr : node->prev, out);
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_nextSibling(IXMLDOMNode** out)
{
    return guarded([&]() -> HRESULT {
        xmlNodePtr node = rawNode();
        return giveNode(node->type == XML_ATTRIBUTE_NODE || isDocument(node) ? nullptr : node->next, out);
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_childNodes(IXMLDOMNodeList** list)
{
    return guarded([&]() -> HRESULT {
        if (list == nullptr)
            return E_POINTER;
        *list = nullptr;
        // The children are collected at the time of the call, so the list is built from a
        // snapshot: nodes appended later are not in this vector.
        std::vector<xmlNodePtr> children;
        for (xmlNodePtr child = rawNode()->children; child != nullptr; child = child->next)
            children.push_back(child);
        *list = new DomNodeList(ownerObject(), std::move(children));
        return S_OK;
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_attributes(IXMLDOMNamedNodeMap** map)
{
    return guarded([&]() -> HRESULT {
        if (map == nullptr)
            return E_POINTER;
        *map = nullptr;
        // Only elements have an attribute map; other nodes answer S_FALSE with a null pointer.
        if (rawNode()->type != XML_ELEMENT_NODE)
            return S_FALSE;
        *map = new DomAttributeMap(static_cast<IXMLDOMNode*>(this), *this);
        return S_OK;
    });
}

template <class Base>
HRESULT NodeObject<Base>::get_ownerDocument(IXMLDOMDocument** document)
{
    return guarded([&]() -> HRESULT {
        if (document == nullptr)
            return E_POINTER;
        *document = nullptr;
        // A document has no owner document, not even itself, so it answers S_FALSE.
        if (isDocument(rawNode()))
            return S_FALSE;
        DomDocument& owner = ownerObject();
        // The pointer handed out carries a reference that the caller must release.
        owner.AddRef();
        *document = &owner;
        return S_OK;
    });
}

// Moves the node: one that already has a place in the tree is taken out of it first. All checks,
// and the sizes that depend on the old place, come before xmlUnlinkNode, so a refused call changes
// nothing. On success the caller gets back the object it passed in.
template <class Base>
HRESULT NodeObject<Base>::appendChild(IXMLDOMNode* child, IXMLDOMNode** result)
{
    return guarded([&]() -> HRESULT {
        if (result != nullptr)
            *result = nullptr;
        if (child == nullptr)
            return fail(E_INVALIDARG, "No node to append.");
        // An object that is not one of this implementation's nodes has no core and is refused like
        // a node of another document.
        NodeCore* core = coreOf(child);
        if (core == nullptr || &core->ownerObject() != &ownerObject())
            return fail(XML_E_WRONG_DOCUMENT, "The node belongs to another document.");
        xmlNodePtr parent = rawNode();
        xmlNodePtr node = core->rawNode();
        // Sharing the owner object is not enough, the libxml2 document must match too: a node's
        // strings may live in its document's dictionary, so a node linked into another tree could
        // outlast them.
        if (node->doc != documentOf(parent))
            return fail(XML_E_WRONG_DOCUMENT, "The node belongs to another document.");
        bool toDocument = isDocument(parent);
        if (parent->type != XML_ELEMENT_NODE && !toDocument)
            return fail(XML_E_BAD_CHILD, "This node cannot have children.");
        // Text, CDATA sections and entity references may stand below an element but not at the top
        // level of a document, where they fall into the refusal. Attributes, fragments and other
        // types are refused under either parent.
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
        // Trees are at most limits::maxDepth elements deep, so these walks up
        // the parent's ancestors are bounded; a node without children (what
        // createNode makes) can only be its own ancestor.
        if (node == parent)
            return fail(XML_E_HIERARCHY, "A node cannot be inserted below itself.");
        if (node->children != nullptr)
            for (xmlNodePtr up = parent; up != nullptr; up = up->parent)
                if (up == node)
                    return fail(XML_E_HIERARCHY, "A node cannot be inserted below itself.");
        if (node->type == XML_ELEMENT_NODE) {
            // Takes the whole subtree into account: below a parent at depth 3, an element whose
            // subtree is 2 high would reach level 5. Other node types add no element level and
            // need no test.
            std::size_t depth = elementDepth(parent) + subtreeHeight(node);
            if (depth > limits::maxDepth)
                return fail(XML_E_LIMIT, "The element would be nested " + decimal(depth) + " levels deep; the limit is " +
                                             decimal(limits::maxDepth) + ".");
        }
        if (node->type == XML_PI_NODE && xmlStrEqual(node->name, xc("xml"))) {
            // Appending puts the node at the start only if the document is empty or the
            // declaration is already its single child.
            bool first = toDocument && (parent->children == nullptr || (parent->children == node && node->next == nullptr));
            if (!first)
                return fail(XML_E_DECLARATION, "The XML declaration is allowed only at the start of the document.");
            std::string problem;
            if (!validDeclaration(node->content != nullptr ? cc(node->content) : "", problem))
                return fail(XML_E_DECLARATION, problem);
        }
        // The node itself is left out of the search, so that the present root can be moved, for
        // example behind a comment that follows it.
        if (toDocument && node->type == XML_ELEMENT_NODE)
            for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
                if (c->type == XML_ELEMENT_NODE && c != node)
                    return fail(XML_E_SECOND_ROOT, "Only one top level element is allowed in an XML document.");
        auto handBack = [&] {
            if (result != nullptr) {
                child->AddRef();
                *result = child;
            }
            return S_OK;
        };
        // This return must stay ahead of the sizes below. A text node that is already last is part
        // of the parent's last run, and its bytes would be counted twice.
        if (node->parent == parent && parent->last == node)
            return handBack(); // already where it would go
        // Runs of text below an element (see runBytes): the one the node leaves
        // shrinks, or, when it stood between two, they become one; a text node
        // joins the run at the end of its new parent.
        xmlNodePtr from = node->parent;
        xmlNodePtr leftEnd = nullptr; // the last node of the run the node leaves behind
        std::size_t leftBytes = 0;
        if (from != nullptr && from->type == XML_ELEMENT_NODE) {
            // For neighbours of 4, 6 and 5 bytes, taking out the last leaves 15 - 5 = 10, now kept
            // with the 6-byte node. Taking out another leaves the end where it was. A node that
            // was a run by itself leaves nothing, and leftEnd stays null.
            if (isText(node)) {
                xmlNodePtr end = runEnd(node);
                leftBytes = runBytes(end) - textBytes(node);
                leftEnd = end != node ? end : isText(node->prev) ? node->prev : nullptr;
            } else if (isText(node->prev) && isText(node->next)) {
                // With 8 bytes of text before the node and 12 after it, the joined run has 20 and
                // ends where the second one ended. The node before is the last of its run, so
                // runBytes can be asked of it directly. Leaving can make a run longer only in this
                // case, hence the limit is tested here.
                leftEnd = runEnd(node->next);
                leftBytes = runBytes(node->prev) + runBytes(leftEnd);
                if (leftBytes > limits::maxTextBytes)
                    return fail(XML_E_LIMIT, "Moving the node would join the text before and after it into a run of " +
                                                 decimal(leftBytes) + " bytes; the limit is " +
                                                 decimal(limits::maxTextBytes) + ".");
            }
        }
        std::size_t joinedBytes = 0;
        if (isText(node)) {
            // The node is not the parent's last child, so leaving changes the
            // parent's last run only when the node is in it.
            std::size_t before = leftEnd != nullptr && leftEnd == parent->last ? leftBytes
                                 : isText(parent->last)                      ? runBytes(parent->last)
                                                                             : 0;
            // Moving the first of three neighbours of 4, 6 and 5 bytes to the end gives 11 + 4 =
            // 15, the same run as before. Starting from the old total of 15 would have counted the
            // 4 bytes twice.
            joinedBytes = before + textBytes(node);
            if (joinedBytes > limits::maxTextBytes)
                return fail(XML_E_LIMIT, "The run of text would be " + decimal(joinedBytes) +
                                             " bytes long; the limit is " + decimal(limits::maxTextBytes) + ".");
        }
        // A text node taken out of an attribute's value shortens its element's start tag.
        AttributeIndex* fromIndex = nullptr;
        std::size_t attributeBefore = 0;
        if (from != nullptr && from->type == XML_ATTRIBUTE_NODE && from->parent != nullptr &&
            from->parent->_private != nullptr) {
            fromIndex = static_cast<NodeCore*>(from->parent->_private)->attributeIndex(false);
            // Measured while the text node is still in the value; after the unlinking, the
            // difference to the new size corrects the index.
            attributeBefore = writtenAttributeSize(from);
        }
        xmlUnlinkNode(node);
        if (leftEnd != nullptr)
            keepRunBytes(leftEnd, leftBytes);
        if (fromIndex != nullptr)
            fromIndex->writtenBytes = fromIndex->writtenBytes - attributeBefore + writtenAttributeSize(from);
        // xmlAddChild is no substitute here: it merges a text node into a text node before it and
        // frees the one added, while this node is used again below and still stands behind the
        // child object.
        linkLastChild(parent, node);
        if (isText(node))
            keepRunBytes(node, joinedBytes);
        return handBack();
    });
}

// Runs the query with this node as its context. It returns either a node set with namespace nodes
// removed and result S_OK, or null with result set to the failure; result is set on every path, so
// callers need not initialise it.
template <class Base>
XPathObjectPtr NodeObject<Base>::evaluate(BSTR query, HRESULT& result)
{
    std::string expression = narrow(query);
    std::string wrapped = "(" + expression + ")";
    xmlNodePtr node = rawNode();
    // Declared outside the block below because the messages are read after the libxml2 context and
    // the quiet scope have ended.
    ErrorCollector errors;
    XPathObjectPtr value;
    std::string costProblem;
    {
        QuietLibxml quiet(errors);
        XPathContextPtr context(xmlXPathNewContext(documentOf(node)));
        if (context == nullptr) {
            result = E_OUTOFMEMORY;
            return nullptr;
        }
        context->node = node;
        context->error = collectError;
        // An opLimit of 0 would mean no limit to libxml2. A query that passes the limit ends with
        // XPATH_OP_LIMIT_EXCEEDED, which is turned into XML_E_LIMIT below.
        context->opLimit = limits::queryOperationLimit;
        context->opCount = 0;
        XPathExpressionPtr compiled(xmlXPathCtxtCompile(context.get(), xc(expression)));
        // libxml2 evaluates a plain path (no predicate, call or attribute) with
        // its streaming matcher, which stops descending 10,000 levels down and
        // returns what it found so far as if complete; the same path in
        // parentheses means the same and takes the general evaluator, which
        // walks every level. The expression as given was compiled first, so
        // that only valid expressions are wrapped.
        if (compiled != nullptr && expression.find_first_of("[(@") == std::string::npos) {
            // So //item is evaluated as (//item), while item[1] is left as given.
            compiled.reset(xmlXPathCtxtCompile(context.get(), xc(wrapped)));
        }
        // What string values would cost is bounded before libxml2 evaluates
        // the query (QueryCost.cpp): its steps do not count their bytes.
        if (compiled != nullptr && !errors.any) {
            costProblem = checkQueryCost(expression, documentOf(node));
        }
        if (compiled != nullptr && !errors.any && costProblem.empty())
            value.reset(xmlXPathCompiledEval(compiled.get(), context.get()));
    }
    // Reported before the general errors: the query was not evaluated, so value is null and the
    // next branch would call the expression invalid.
    if (!costProblem.empty()) {
        result = fail(XML_E_LIMIT, costProblem);
        return nullptr;
    }
    // A value alone does not mean success; if an error was also collected, the result is dropped
    // rather than handed out as complete.
    if (value == nullptr || errors.any) {
        if (errors.code == XML_XPATH_MEMORY_ERROR || errors.code == XML_ERR_NO_MEMORY) {
            result = E_OUTOFMEMORY;
            return nullptr;
        }
        // libxml2 numbers an XPath error as XML_XPATH_EXPRESSION_OK plus its xmlXPathError.
        int xpathError = errors.code - int(XML_XPATH_EXPRESSION_OK);
        if (xpathError == int(XPATH_OP_LIMIT_EXCEEDED) || xpathError == int(XPATH_RECURSION_LIMIT_EXCEEDED) ||
            xpathError == int(XPATH_STACK_ERROR)) {
            result = fail(XML_E_LIMIT, "'" + expression + "' needs more than " +
                                           decimal(static_cast<std::size_t>(limits::queryOperationLimit)) +
                                           " steps or nests too deeply: " + errors.message);
            return nullptr;
        }
        result = fail(XML_E_XPATH, "'" + expression + "': " + (errors.any ? errors.message : "invalid expression"));
        return nullptr;
    }
    // A valid expression may still give a number, text or a truth value, as count(//item) does;
    // there are no nodes to return then.
    if (value->type != XPATH_NODESET) {
        result = fail(XML_E_NOT_NODESET, "'" + expression + "' does not give a set of nodes.");
        return nullptr;
    }
    // Namespace nodes are copies that no DOM node stands for; leave them out.
    xmlNodeSetPtr set = value->nodesetval;
    // The set is packed in place: kept never runs ahead of i, so only slots already read are
    // overwritten. An element, a namespace node and an element become two entries. Lowering nodeNr
    // is essential, as freeing the set visits nodeNr entries and frees namespace copies among
    // them, which would otherwise be freed twice. An empty result may have no set at all.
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
    return guarded([&]() -> HRESULT {
        if (list == nullptr)
            return E_POINTER;
        *list = nullptr;
        HRESULT result;
        XPathObjectPtr value = evaluate(query, result);
        if (value == nullptr)
            return result;
        *list = new DomNodeList(ownerObject(), std::move(value));
        return S_OK;
    });
}

template <class Base>
HRESULT NodeObject<Base>::selectSingleNode(BSTR query, IXMLDOMNode** out)
{
    return guarded([&]() -> HRESULT {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        HRESULT result;
        XPathObjectPtr value = evaluate(query, result);
        if (value == nullptr)
            return result;
        xmlNodeSetPtr set = value->nodesetval;
        xmlNodePtr first = set != nullptr && set->nodeNr > 0 ? set->nodeTab[0] : nullptr;
        // The set can go before the node is wrapped: its entries point into the document's tree,
        // and the namespace copies that would belong to the set were removed by evaluate.
        value.reset();
        return giveNode(first, out);
    });
}

// The member bodies are in this .cpp, so other sources can link only against the instantiations
// made here; a further base interface needs a line of its own.
template class NodeObject<IXMLDOMDocument>;
template class NodeObject<IXMLDOMProcessingInstruction>;

} // namespace Orvane::Platform::internal
