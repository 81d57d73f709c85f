// XMLFileInterface: every XML operation is a call on the DOM component of the
// platform layer; this class owns the thread's COM set-up and the reference to
// the current document, and turns narrow strings into wide ones.
#include <orvane/xml/XMLFileInterface.h>

#include <array>
#include <cstdio>
#include <new>

namespace Orvane::Data::Xml {

using namespace Orvane::Platform;

namespace {

constexpr DWORD documentClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                       CLSCTX_REMOTE_SERVER; // 23

// Raises _com_error with the code alone. A handler installed on the platform
// (which may return) is honoured; the operation ends with the exception all the same.
[[noreturn]] void raise(HRESULT code)
{
    _com_issue_error(code);
    throw _com_error(code);
}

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
            raise(E_OUTOFMEMORY);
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
        // 0x80070000 plus the low 16 bits of the error; zero or negative values as they are.
        raise(HRESULT_FROM_WIN32(GetLastError()));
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
            raise(E_OUTOFMEMORY);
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

// The error text for a result code: the system's message (its final line
// break removed), or a short fallback in a buffer of 32 wide characters.
class ErrorText {
public:
    explicit ErrorText(HRESULT code)
    {
        constexpr DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                FORMAT_MESSAGE_FROM_SYSTEM; // 0x1300
        constexpr DWORD neutralDefault = 0x400;
        DWORD length = FormatMessageW(flags, nullptr, static_cast<DWORD>(code), neutralDefault,
                                      reinterpret_cast<WCHAR*>(&system), 0, nullptr);
        if (system != nullptr) {
            if (length > 1 && system[length - 1] == '\n') {
                system[--length] = 0;
                if (system[length - 1] == '\r')
                    system[--length] = 0;
            }
            return;
        }
        const auto bits = static_cast<unsigned long>(static_cast<DWORD>(code));
        char narrow[fallbackCapacity];
        if (bits > 0x80040200ul && bits <= 0x8004FFFFul)
            std::snprintf(narrow, sizeof narrow, "IDispatch error #%d", static_cast<int>(bits - 0x80040200ul));
        else
            std::snprintf(narrow, sizeof narrow, "Unknown error 0x%0lX", bits);
        for (std::size_t i = 0; i < fallbackCapacity; ++i)
            fallback[i] = static_cast<WCHAR>(narrow[i]); // ASCII throughout
    }
    ~ErrorText()
    {
        if (system != nullptr)
            LocalFree(system);
    }
    ErrorText(const ErrorText&) = delete;
    ErrorText& operator=(const ErrorText&) = delete;
    const WCHAR* get() const { return system != nullptr ? system : fallback.data(); }

private:
    static constexpr std::size_t fallbackCapacity = 32;
    WCHAR* system = nullptr;
    std::array<WCHAR, fallbackCapacity> fallback{};
};

void writeErrorText(HRESULT hr) { OutputDebugStringW(ErrorText(hr).get()); }

void writeErrorText(const _com_error& error) { writeErrorText(error.Error()); }

// The DOM document class.
const CLSID documentClass = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};

// Releases what the holder held, then makes a new document through the class
// table: the basic interface, put into its running state, then asked for the
// document interface. The holder stays empty on any failure.
HRESULT createDocument(IXMLDOMDocumentPtr& holder)
{
    holder = nullptr;
    IUnknownPtr basic;
    HRESULT hr = CoCreateInstance(documentClass, nullptr, documentClassContext, IID_IUnknown,
                                  reinterpret_cast<void**>(&basic));
    if (FAILED(hr))
        return hr;
    hr = OleRun(basic);
    if (FAILED(hr))
        return hr;
    IXMLDOMDocumentPtr document;
    hr = basic->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document));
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
    IXMLDOMProcessingInstructionPtr instruction;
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
        raise(hr);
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
        HRESULT hr = node->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&owner));
        if (FAILED(hr) && hr != E_NOINTERFACE)
            raise(hr);
    }
    WideString wideName(name);
    WideString noNamespace("");
    if (!owner)
        raise(E_POINTER);
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_I4;
    type.lVal = NODE_ATTRIBUTE;
    IXMLDOMNodePtr attribute;
    check(owner->createNode(type, wideName.get(), noNamespace.get(), &attribute), owner, IID_IXMLDOMDocument);
    if (!attribute)
        raise(E_POINTER);
    WideString wideValue(value);
    check(attribute->put_text(wideValue.get()), attribute, IID_IXMLDOMNode);
    if (!attributes)
        raise(E_POINTER);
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
            raise(E_POINTER);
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
            raise(E_POINTER);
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
            raise(E_POINTER);
        IXMLDOMNodePtr node;
        check(context->selectSingleNode(wideQuery.get(), &node), context, IID_IXMLDOMNode);
        return node;
    } catch (const _com_error& error) {
        writeErrorText(error);
        return nullptr;
    }
}

} // namespace Orvane::Data::Xml
