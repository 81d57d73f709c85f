// The attribute collection of an element: counting, lookup by position and by
// name, and attaching an attribute node (replacing one of the same name). The
// collection holds a reference to its element, and so to the document.
#include "platform/posix/internal/DomObjects.h"
#include "platform/posix/internal/LibxmlSupport.h"

#include <string>

namespace Orvane::Platform::internal {

// Presents the attributes of one element as a live collection: no copy is kept, and every lookup
// walks libxml2's linked list of attributes again, so changes made elsewhere show at once.
// Attributes that are found become interface pointers through the document object's wrap.
// Attaching splices the list by hand, after checks that refuse a foreign, wrongly typed or already
// used node, and hands a replaced attribute to the document, which decides when it may be freed.
DomAttributeMap::DomAttributeMap(IXMLDOMNode* element, NodeCore& core) : owner(element), elementCore(core) {}

HRESULT DomAttributeMap::QueryInterface(REFIID iid, void** object)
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

HRESULT DomAttributeMap::InterfaceSupportsErrorInfo(REFIID iid)
{
    return iid == IID_IXMLDOMNamedNodeMap ? S_OK : S_FALSE;
}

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
    // Stops early at the list's end: with two attributes, index 2 leaves a null and gives S_FALSE.
    // A negative index never enters the loop and is caught by the test below.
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
    // Both the owner and doc are compared, because after a further load the same document object
    // can still have handles into its earlier tree; those share the owner but differ in doc.
    if (core == nullptr || &core->ownerObject() != &elementCore.ownerObject() || core->rawNode()->doc != element->doc)
        return reportError(XML_E_WRONG_DOCUMENT, IID_IXMLDOMNamedNodeMap, "The attribute belongs to another document.");
    xmlNodePtr node = core->rawNode();
    if (node->type != XML_ATTRIBUTE_NODE)
        return reportError(XML_E_BAD_CHILD, IID_IXMLDOMNamedNodeMap, "Only attributes can be attached.");
    // An attribute already on this element passes and skips the splice below, so attaching it
    // twice changes nothing.
    if (node->parent != nullptr && node->parent != element)
        return reportError(XML_E_ATTRIBUTE_IN_USE, IID_IXMLDOMNamedNodeMap,
                           "The attribute belongs to another element.");
    auto* attr = reinterpret_cast<xmlAttrPtr>(node);
    if (node->parent == nullptr) {
        std::string name = qualifiedName(node);
        xmlAttrPtr same = element->properties;
        while (same != nullptr && qualifiedName(reinterpret_cast<xmlNodePtr>(same)) != name)
            same = same->next;
        attr->parent = element;
        // With a, b, c and a new b, the new node gets a as prev and c as next, and both neighbours
        // are pointed at it. When the replaced one is first, the element's properties must move to
        // the new node instead.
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
            // Must be cleared before the release call: with the parent still set, the climb to the
            // top would end in the tree and the old attribute would count as attached.
            same->parent = nullptr;
            same->prev = same->next = nullptr;
            elementCore.ownerObject().releaseIfDetached(reinterpret_cast<xmlNodePtr>(same));
        } else {
            attr->next = nullptr;
            attr->prev = nullptr;
            if (element->properties == nullptr) {
                element->properties = attr;
            } else {
                xmlAttrPtr last = element->properties;
                while (last->next != nullptr)
                    last = last->next;
                last->next = attr;
                attr->prev = last;
            }
        }
    }
    if (result != nullptr) {
        // The result is the caller's own pointer with a further reference, to be released
        // separately.
        attribute->AddRef();
        *result = attribute;
    }
    return S_OK;
}

} // namespace Orvane::Platform::internal
