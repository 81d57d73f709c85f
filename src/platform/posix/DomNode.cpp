// The wrapper of every node but the document. Its own part is small: it ties
// itself to its libxml2 node and its document, answers for the
// processing-instruction interface only when it stands for one, and on its last
// Release lets the document decide whether the node can now be freed.
#include "platform/posix/internal/DomObjects.h"
#include "platform/posix/internal/LibxmlSupport.h"

namespace Orvane::Platform::internal {

DomNode::DomNode(DomDocument& document, xmlNodePtr raw) : owner(document), node(raw)
{
    owner.AddRef();
    owner.nodeWrapperMade();
    node->_private = static_cast<NodeCore*>(this);
}

AttributeIndex::AttributeIndex(xmlNodePtr element)
{
    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
        position.emplace(qualifiedName(reinterpret_cast<xmlNodePtr>(a)), order.size());
        order.push_back(a);
        writtenBytes += writtenAttributeSize(reinterpret_cast<xmlNodePtr>(a));
    }
}

AttributeIndex* DomNode::attributeIndex(bool make)
{
    if (node->type != XML_ELEMENT_NODE)
        return nullptr;
    if (!attributes && make)
        attributes = std::make_unique<AttributeIndex>(node);
    return attributes.get();
}

HRESULT DomNode::QueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IXMLDOMProcessingInstruction && node->type != XML_PI_NODE) {
        if (object != nullptr)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    return NodeObject::QueryInterface(iid, object);
}

void DomNode::destroy()
{
    node->_private = nullptr;
    owner.nodeWrapperGone();
    owner.releaseIfDetached(node);
    DomDocument& document = owner;
    delete this;
    document.Release();
}

} // namespace Orvane::Platform::internal
