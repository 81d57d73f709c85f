// The attribute collection of an element: counting, lookup by position and by
// name, and attaching an attribute node (replacing one of the same name),
// each in constant time through the element's attribute index. The collection
// holds a reference to its element, and so to the document.
#include "platform/posix/internal/DomObjects.h"
#include "platform/posix/internal/LibxmlSupport.h"
#include "platform/posix/internal/Limits.h"

#include <string>

namespace Orvane::Platform::internal {

// The core has to be that of the same element: the reference to the element is what keeps it
// usable.
DomAttributeMap::DomAttributeMap(IXMLDOMNode* element, NodeCore& core) : owner(element), elementCore(core) {}

HRESULT DomAttributeMap::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // The cast picks the matching base before the pointer becomes a void pointer, since the two
    // interfaces may lie at different addresses. IUnknown is answered through the same base each
    // time, so its pointer can serve as the object's identity.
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
    return guarded([&]() -> HRESULT {
        if (length == nullptr)
            return E_POINTER;
        *length = static_cast<LONG>(elementCore.attributeIndex()->order.size());
        return S_OK;
    });
}

HRESULT DomAttributeMap::get_item(LONG index, IXMLDOMNode** node)
{
    return guarded([&]() -> HRESULT {
        if (node == nullptr)
            return E_POINTER;
        *node = nullptr;
        const std::vector<xmlAttrPtr>& order = elementCore.attributeIndex()->order;
        // The negative test comes first, because the cast would turn -1 into a huge position. With
        // three attributes, 0 to 2 are found, and 3 gives S_FALSE with a null node, which is not
        // an error.
        if (index < 0 || std::size_t(index) >= order.size())
            return S_FALSE;
        *node = elementCore.ownerObject().wrap(reinterpret_cast<xmlNodePtr>(order[std::size_t(index)]));
        return S_OK;
    });
}

HRESULT DomAttributeMap::getNamedItem(BSTR name, IXMLDOMNode** node)
{
    return guarded([&]() -> HRESULT {
        if (node == nullptr)
            return E_POINTER;
        *node = nullptr;
        // The index keeps two views: position maps a qualified name to a slot, and order holds the
        // attribute in that slot. The cast to a node works because libxml2 gives both structures
        // the same leading fields.
        AttributeIndex& index = *elementCore.attributeIndex();
        auto found = index.position.find(narrow(name));
        if (found == index.position.end())
            return S_FALSE;
        *node = elementCore.ownerObject().wrap(reinterpret_cast<xmlNodePtr>(index.order[found->second]));
        return S_OK;
    });
}

HRESULT DomAttributeMap::setNamedItem(IXMLDOMNode* attribute, IXMLDOMNode** result)
{
    return guarded([&]() -> HRESULT {
        // The result is optional; if wanted, it is null on every refusal.
        if (result != nullptr)
            *result = nullptr;
        if (attribute == nullptr)
            return reportError(E_INVALIDARG, IID_IXMLDOMNamedNodeMap, "No attribute to attach.");
        // The owner alone does not settle it: a load gives the same document object a new tree,
        // while nodes of the old one may still be held. Comparing the libxml2 documents as well
        // keeps those out.
        NodeCore* core = coreOf(attribute);
        xmlNodePtr element = elementCore.rawNode();
        if (core == nullptr || &core->ownerObject() != &elementCore.ownerObject() ||
            core->rawNode()->doc != element->doc)
            return reportError(XML_E_WRONG_DOCUMENT, IID_IXMLDOMNamedNodeMap,
                               "The attribute belongs to another document.");
        xmlNodePtr node = core->rawNode();
        if (node->type != XML_ATTRIBUTE_NODE)
            return reportError(XML_E_BAD_CHILD, IID_IXMLDOMNamedNodeMap, "Only attributes can be attached.");
        if (node->parent != nullptr && node->parent != element)
            return reportError(XML_E_ATTRIBUTE_IN_USE, IID_IXMLDOMNamedNodeMap,
                               "The attribute belongs to another element.");
        auto* attr = reinterpret_cast<xmlAttrPtr>(node);
        // An attribute that already sits on this element skips the whole block and counts as
        // attached.
        if (node->parent == nullptr) {
            AttributeIndex& index = *elementCore.attributeIndex();
            std::string name = qualifiedName(node);
            auto found = index.position.find(name);
            bool replacing = found != index.position.end();
            // A replacement keeps its slot, so positions of other attributes stay valid; a new
            // name gets the slot just past the end.
            std::size_t slot = replacing ? found->second : index.order.size();
            // Replacing does not raise the number of attributes, so it is allowed even at the
            // limit.
            if (!replacing && index.order.size() >= limits::maxAttributesPerElement)
                return reportError(XML_E_LIMIT, IID_IXMLDOMNamedNodeMap,
                                   "The element has " + decimal(index.order.size()) +
                                       " attributes already, the most an element may have.");
            // Works out the tag as it would be after the change. With a base of 20 bytes, 50 bytes
            // of attributes, 12 replaced and 15 new, the tag is 20 + 50 - 12 + 15 = 73 bytes, and
            // writtenBytes becomes 53 below.
            std::size_t replaced = replacing ? writtenAttributeSize(reinterpret_cast<xmlNodePtr>(index.order[slot])) : 0;
            std::size_t tag = writtenStartTagBase(element) + index.writtenBytes - replaced + writtenAttributeSize(node);
            if (tag > limits::maxStartTagBytes)
                return reportError(XML_E_LIMIT, IID_IXMLDOMNamedNodeMap,
                                   "The start tag would be " + decimal(tag) + " bytes long as written; the limit is " +
                                       decimal(limits::maxStartTagBytes) + ".");
            // If either step throws, the attribute list is untouched. The slot entered under the
            // name is the one push_back fills further down, without having to allocate. A
            // replacement needs neither step, as its name is mapped already.
            if (!replacing) {
                // Make room first: nothing can fail once the links change.
                index.order.reserve(index.order.size() + 1);
                index.position.emplace(name, slot);
            }
            attr->parent = element;
            index.writtenBytes = index.writtenBytes - replaced + writtenAttributeSize(node);
            if (replacing) {
                // Takes the place of the attribute it replaces.
                xmlAttrPtr same = index.order[slot];
                // Takes over both neighbours; without a previous one, the attribute becomes the
                // head of the element's list.
                attr->prev = same->prev;
                attr->next = same->next;
                if (same->prev != nullptr)
                    same->prev->next = attr;
                else
                    element->properties = attr;
                if (same->next != nullptr)
                    same->next->prev = attr;
                // The links must be cleared before releaseIfDetached, which climbs to the top of
                // the tree and would otherwise find the old attribute still attached. It is then
                // freed unless a DOM object wraps it, or later if node lists are alive.
                same->parent = nullptr;
                same->prev = same->next = nullptr;
                index.order[slot] = attr;
                elementCore.ownerObject().releaseIfDetached(reinterpret_cast<xmlNodePtr>(same));
            } else {
                attr->next = nullptr;
                // The vector mirrors the linked list, so its last entry is the tail and the list
                // need not be walked.
                attr->prev = index.order.empty() ? nullptr : index.order.back();
                if (attr->prev != nullptr)
                    attr->prev->next = attr;
                else
                    element->properties = attr;
                index.order.push_back(attr);
            }
        }
        // Gives back the attribute just attached, with a reference for the caller, and not the one
        // it replaced.
        if (result != nullptr) {
            attribute->AddRef();
            *result = attribute;
        }
        return S_OK;
    });
}

} // namespace Orvane::Platform::internal
