// A fixed list of nodes, from childNodes and getElementsByTagName (a snapshot
// of node pointers) or from selectNodes (the XPath node set itself). While a
// list lives its document defers freeing detached subtrees, so every pointer
// the list holds stays valid; the list tells the document when it goes.
#include "platform/posix/internal/DomObjects.h"

#include <libxml/xpath.h>

#include <utility>
#include <vector>

namespace Orvane::Platform::internal {

DomNodeList::DomNodeList(DomDocument& document, std::vector<xmlNodePtr> list)
    : owner(document), nodes(std::move(list))
{
    attach();
}

DomNodeList::DomNodeList(DomDocument& document, XPathObjectPtr result) : owner(document), xpath(std::move(result))
{
    attach();
}

DomNodeList::~DomNodeList() = default;

void DomNodeList::attach()
{
    owner.AddRef();
    owner.listMade();
}

void DomNodeList::destroy()
{
    DomDocument& document = owner;
    delete this;
    document.listGone();
    document.Release();
}

HRESULT DomNodeList::QueryInterface(REFIID iid, void** object)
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

HRESULT DomNodeList::get_length(LONG* length)
{
    if (length == nullptr)
        return E_POINTER;
    *length = static_cast<LONG>(count());
    return S_OK;
}

HRESULT DomNodeList::get_item(LONG index, IXMLDOMNode** node)
{
    if (node == nullptr)
        return E_POINTER;
    *node = nullptr;
    if (index < 0 || std::size_t(index) >= count())
        return S_FALSE;
    *node = owner.wrap(at(std::size_t(index)));
    return S_OK;
}

std::size_t DomNodeList::count() const
{
    if (xpath != nullptr)
        return xpath->nodesetval != nullptr ? std::size_t(xpath->nodesetval->nodeNr) : 0;
    return nodes.size();
}

xmlNodePtr DomNodeList::at(std::size_t i) const { return xpath != nullptr ? xpath->nodesetval->nodeTab[i] : nodes[i]; }

} // namespace Orvane::Platform::internal
