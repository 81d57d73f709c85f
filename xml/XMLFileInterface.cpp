// XMLFileInterface: every XML operation is a call on the DOM component of the
// platform layer; this class owns the thread's COM set-up and the reference to
// the current document, and turns narrow strings into wide ones.
#include "xml/XMLFileInterface.h"

#include "platform/TextServices.h"

#include <new>

namespace Orvane::Data::Xml {

using namespace Orvane::Platform;

namespace {

constexpr DWORD documentClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                       CLSCTX_REMOTE_SERVER; // 23

// A newly allocated wide string made from the narrow text up to its first NUL,
// freed with the holder.
class WideString {
public:
    explicit WideString(const std::string& text)
    {
        const char* source = text.c_str();
        int length = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
        if (length == 0)
            raiseLastError();
        value = SysAllocStringLen(nullptr, static_cast<UINT>(length - 1));
        if (value == nullptr)
            _com_issue_error(E_OUTOFMEMORY);
        if (MultiByteToWideChar(CP_ACP, 0, source, -1, value, length) == 0) {
            SysFreeString(value);
            raiseLastError();
        }
    }
    ~WideString() { SysFreeString(value); }
    WideString(const WideString&) = delete;
    WideString& operator=(const WideString&) = delete;
    BSTR get() const { return value; }

private:
    [[noreturn]] static void raiseLastError()
    {
        DWORD error = GetLastError();
        auto code = static_cast<HRESULT>(error);
        _com_issue_error(code <= 0 ? code : MakeHResult(0x80070000u | (error & 0xFFFFu)));
    }
    BSTR value = nullptr;
};

// A string variant (VT_BSTR) holding the converted path, cleared with the holder.
class PathVariant {
public:
    explicit PathVariant(const std::string& path)
    {
        VariantInit(&value);
        WideString wide(path);
        value.bstrVal = SysAllocStringLen(wide.get(), SysStringLen(wide.get()));
        if (value.bstrVal == nullptr)
            _com_issue_error(E_OUTOFMEMORY);
        value.vt = VT_BSTR;
    }
    ~PathVariant() { VariantClear(&value); }
    PathVariant(const PathVariant&) = delete;
    PathVariant& operator=(const PathVariant&) = delete;
    const VARIANT& get() const { return value; }

private:
    VARIANT value;
};

// Raises _com_error for a negative result code of a call on `object` through `iid`.
void check(HRESULT hr, IUnknown* object, REFIID iid)
{
    if (FAILED(hr))
        _com_issue_errorex(hr, object, iid);
}

void writeErrorText(HRESULT hr) { OutputDebugStringW(_com_error(hr).ErrorMessage()); }

void writeErrorText(const _com_error& error) { OutputDebugStringW(error.ErrorMessage()); }

// Releases what the holder held, then makes a new document through the class
// table: the basic interface, put into its running state, then asked for the
// document interface. The holder stays empty on any failure.
HRESULT createDocument(IXMLDOMDocumentPtr& holder)
{
    holder = nullptr;
    IUnknownPtr basic;
    HRESULT hr = CoCreateInstance(CLSID_DOMDocument, nullptr, documentClassContext, IID_IUnknown,
                                  reinterpret_cast<void**>(&basic));
    if (FAILED(hr))
        return hr;
    hr = OleRun(basic);
    if (FAILED(hr))
        return hr;
    IXMLDOMDocumentPtr document;
    hr = document.QueryFrom(basic);
    if (FAILED(hr))
        return hr;
    holder = document;
    return S_OK;
}

// Makes a processing instruction and appends it to the document; false when
// the DOM gives no node.
bool appendInstruction(IXMLDOMDocument* document, const std::string& target, const std::string& data)
{
    WideString wideTarget(target);
    WideString wideData(data);
    IXMLDOMNodePtr instruction;
    check(document->createProcessingInstruction(wideTarget.get(), wideData.get(), &instruction), document,
          IID_IXMLDOMDocument);
    if (!instruction)
        return false;
    IXMLDOMNodePtr appended;
    check(document->appendChild(instruction, &appended), document, IID_IXMLDOMDocument);
    return true;
}

} // namespace

XMLFileInterface::~XMLFileInterface() { Close(); }

bool XMLFileInterface::Init()
{
    if (document != nullptr)
        return true;
    if (FAILED(CoInitialize(nullptr)))
        return false;
    try {
        document = new IXMLDOMDocumentPtr();
    } catch (const std::bad_alloc&) {
        // The thread's set-up would otherwise be owed forever.
        CoUninitialize();
        throw;
    }
    return true;
}

void XMLFileInterface::Close()
{
    if (document == nullptr)
        return;
    delete document;
    document = nullptr;
    CoUninitialize();
}

bool XMLFileInterface::Create()
{
    if (document == nullptr)
        return false;
    HRESULT hr = createDocument(*document);
    if (FAILED(hr)) {
        writeErrorText(hr);
        return false;
    }
    return appendInstruction(*document, "xml", "version='1.0'");
}

bool XMLFileInterface::Load(const std::string& path)
{
    if (document == nullptr)
        return false;
    HRESULT hr = createDocument(*document);
    if (FAILED(hr)) {
        writeErrorText(hr);
        return false;
    }
    IXMLDOMDocument* current = *document;
    hr = current->put_async(VARIANT_FALSE);
    if (FAILED(hr))
        _com_issue_error(hr);
    PathVariant file(path);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(current->load(file.get(), &loaded), current, IID_IXMLDOMDocument);
    return loaded != VARIANT_FALSE;
}

bool XMLFileInterface::Save(const std::string& path)
{
    if (document == nullptr || !*document)
        return false;
    IXMLDOMDocument* current = *document;
    PathVariant file(path);
    HRESULT hr = current->save(file.get());
    check(hr, current, IID_IXMLDOMDocument);
    return hr == S_OK;
}

bool XMLFileInterface::SetXsl(const std::string& href)
{
    if (document == nullptr || !*document)
        return false;
    std::string data = "type=\"text/xsl\" href=\"";
    data += href;
    data += '"';
    return appendInstruction(*document, "xml-stylesheet", data);
}

IXMLDOMNodePtr XMLFileInterface::AddNode(const std::string& name, IXMLDOMNodePtr parent)
{
    if (document == nullptr || !*document)
        return nullptr;
    IXMLDOMDocument* current = *document;
    WideString wideName(name);
    WideString noNamespace("");
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_I4;
    type.lVal = NODE_ELEMENT;
    IXMLDOMNodePtr element;
    check(current->createNode(type, wideName.get(), noNamespace.get(), &element), current, IID_IXMLDOMDocument);
    if (!element)
        return nullptr;
    IXMLDOMNode* target = parent ? parent.GetInterfacePtr() : current;
    IXMLDOMNodePtr appended;
    check(target->appendChild(element, &appended), target, IID_IXMLDOMNode);
    return appended;
}

bool XMLFileInterface::AddAttribute(IXMLDOMNodePtr node, const std::string& name, const std::string& value)
{
    if (document == nullptr || !node)
        return false;
    IXMLDOMNamedNodeMapPtr attributes;
    node->get_attributes(&attributes); // no collection: attaching below fails
    IXMLDOMDocumentPtr owner;
    check(node->get_ownerDocument(&owner), node, IID_IXMLDOMNode);
    if (!owner) {
        HRESULT hr = owner.QueryFrom(node);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }
    WideString wideName(name);
    WideString noNamespace("");
    if (!owner)
        _com_issue_error(E_POINTER);
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_I4;
    type.lVal = NODE_ATTRIBUTE;
    IXMLDOMNodePtr attribute;
    check(owner->createNode(type, wideName.get(), noNamespace.get(), &attribute), owner, IID_IXMLDOMDocument);
    if (!attribute)
        _com_issue_error(E_POINTER);
    WideString wideValue(value);
    check(attribute->put_text(wideValue.get()), attribute, IID_IXMLDOMNode);
    if (!attributes)
        _com_issue_error(E_POINTER);
    IXMLDOMNodePtr attached;
    check(attributes->setNamedItem(attribute, &attached), attributes, IID_IXMLDOMNamedNodeMap);
    return true;
}

bool XMLFileInterface::SetValue(IXMLDOMNodePtr node, const std::string& value)
{
    if (document == nullptr || !node)
        return false;
    WideString wideValue(value);
    check(node->put_text(wideValue.get()), node, IID_IXMLDOMNode);
    return true;
}

IXMLDOMNodeListPtr XMLFileInterface::GetElementsByTagName(const std::string& name)
{
    if (document == nullptr)
        return nullptr;
    try {
        WideString wideName(name);
        if (!*document)
            _com_issue_error(E_POINTER);
        IXMLDOMDocument* current = *document;
        IXMLDOMNodeListPtr list;
        check(current->getElementsByTagName(wideName.get(), &list), current, IID_IXMLDOMDocument);
        return list;
    } catch (const _com_error& error) {
        writeErrorText(error);
        return nullptr;
    }
}

IXMLDOMNodeListPtr XMLFileInterface::SelectNodes(IXMLDOMNodePtr context, const std::string& query)
{
    if (document == nullptr)
        return nullptr;
    try {
        WideString wideQuery(query);
        if (!context)
            _com_issue_error(E_POINTER);
        IXMLDOMNodeListPtr list;
        check(context->selectNodes(wideQuery.get(), &list), context, IID_IXMLDOMNode);
        return list;
    } catch (const _com_error& error) {
        writeErrorText(error);
        return nullptr;
    }
}

IXMLDOMNodePtr XMLFileInterface::SelectSingleNode(IXMLDOMNodePtr context, const std::string& query)
{
    if (document == nullptr)
        return nullptr;
    try {
        WideString wideQuery(query);
        if (!context)
            _com_issue_error(E_POINTER);
        IXMLDOMNodePtr node;
        check(context->selectSingleNode(wideQuery.get(), &node), context, IID_IXMLDOMNode);
        return node;
    } catch (const _com_error& error) {
        writeErrorText(error);
        return nullptr;
    }
}

} // namespace Orvane::Data::Xml
