// The component-object core: BSTR and VARIANT storage, per-thread set-up and
// error information, the class table and the COM error exception.
#include <orvane/platform/posix/ComBase.h>
#include <orvane/platform/posix/TextServices.h>
#include <orvane/platform/posix/XmlDom.h>
#include "platform/posix/internal/CountedObject.h"
#include "platform/posix/internal/PlatformInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Orvane::Platform {

namespace {

// What one thread has set up: how many successful CoInitialize calls it still
// owes a CoUninitialize for, in which mode, and its current error information.
struct ThreadState {
    unsigned initCount = 0;
    DWORD mode = 0;
    // A reference owned by the thread, or null.
    IErrorInfo* errorInfo = nullptr;
    // Covers a thread that ends without its last CoUninitialize.
    ~ThreadState()
    {
        if (errorInfo != nullptr)
            errorInfo->Release();
    }
};

ThreadState& threadState()
{
    // Made at the first use in each thread; no other thread reaches it through this function, so
    // its users need no lock.
    thread_local ThreadState state;
    return state;
}

// The error-information object the layer leaves behind a failing call.
class ErrorInfoObject final : public internal::CountedObject<ErrorInfoObject, IErrorInfo> {
public:
    ErrorInfoObject(const IID& iid, std::u16string text) : guid(iid), description(std::move(text)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetGUID(GUID* out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override
    {
        // On success the caller owns the string and frees it with SysFreeString; the same holds
        // for GetDescription.
        if (out == nullptr)
            return E_POINTER;
        *out = SysAllocString(u"Orvane.XMLDOM");
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    HRESULT GetDescription(BSTR* out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }

private:
    friend class internal::CountedObject<ErrorInfoObject, IErrorInfo>;
    // Private, with the counting base as a friend, so that the object goes away through its
    // reference count and not by a delete elsewhere.
    ~ErrorInfoObject() = default;
    GUID guid;
    std::u16string description;
};

} // namespace

// ------------------------------------------------------------------ BSTR
// Layout: a 4-byte byte count, the UTF-16 units, a NUL unit.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // Three units take 4 + (3 + 1) * 2 = 12 bytes: the count, the text and the closing NUL.
    std::size_t bytes = sizeof(std::uint32_t) + (std::size_t(length) + 1) * sizeof(OLECHAR);
    // Keeps the byte count, twice the length, well within its 32 bits.
    if (length > 0x7FFFFFF0u / sizeof(OLECHAR))
        return nullptr;
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (block == nullptr)
        return nullptr;
    // The NUL is not counted: three units store 6 here.
    std::uint32_t byteCount = length * static_cast<UINT>(sizeof(OLECHAR));
    std::memcpy(block, &byteCount, sizeof byteCount);
    // Callers get the address of the text, 4 bytes into the block, so only SysFreeString can free
    // it.
    auto* out = reinterpret_cast<OLECHAR*>(block + sizeof(std::uint32_t));
    // Without a text the string is zero-filled, for a caller that wants to write the units itself.
    if (text != nullptr)
        std::memcpy(out, text, std::size_t(length) * sizeof(OLECHAR));
    else
        std::memset(out, 0, std::size_t(length) * sizeof(OLECHAR));
    out[length] = 0;
    return out;
}

BSTR SysAllocString(const OLECHAR* text)
{
    // Null stays null and does not become an empty string. Other text is copied up to its first
    // NUL; one that holds NUL units needs SysAllocStringLen.
    if (text == nullptr)
        return nullptr;
    UINT length = 0;
    while (text[length] != 0)
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text)
{
    // Steps back over the byte count to the address malloc returned. Null is allowed.
    if (text != nullptr)
        std::free(reinterpret_cast<std::uint8_t*>(text) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR text)
{
    // A null BSTR counts as an empty string.
    if (text == nullptr)
        return 0;
    // The length comes from the stored count and not from a search for the NUL, so units after an
    // embedded NUL are included. A count of 6 gives 3.
    std::uint32_t byteCount;
    std::memcpy(&byteCount, reinterpret_cast<std::uint8_t*>(text) - sizeof(std::uint32_t), sizeof byteCount);
    return byteCount / static_cast<UINT>(sizeof(OLECHAR));
}

// ---------------------------------------------------------------- VARIANT
void VariantInit(VARIANT* value)
{
    if (value == nullptr)
        return;
    // Overwrites whatever was there without freeing it; a VARIANT that already holds a string goes
    // through VariantClear instead.
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value)
{
    if (value == nullptr)
        return E_INVALIDARG;
    // A BSTR is the only content freed; other types are just reset. The type is VT_EMPTY
    // afterwards, so clearing twice does not free twice.
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    VariantInit(value);
    return S_OK;
}

// ------------------------------------------------------ error information
HRESULT SetErrorInfo(ULONG, IErrorInfo* info)
{
    ThreadState& state = threadState();
    // The new object gains its reference before the old one loses its own, so setting the object
    // that is already current does not destroy it. Null just clears the slot.
    if (info != nullptr)
        info->AddRef();
    IErrorInfo* old = state.errorInfo;
    state.errorInfo = info;
    if (old != nullptr)
        old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info)
{
    if (info == nullptr)
        return E_POINTER;
    ThreadState& state = threadState();
    *info = state.errorInfo;
    // The thread's reference passes to the caller, hence no AddRef. A second call in a row finds
    // nothing and returns S_FALSE with null.
    state.errorInfo = nullptr;
    return *info != nullptr ? S_OK : S_FALSE;
}

// ------------------------------------------------------- per-thread set-up
HRESULT CoInitializeEx(void*, DWORD mode)
{
    if (mode != COINIT_MULTITHREADED && mode != COINIT_APARTMENTTHREADED)
        return E_INVALIDARG;
    ThreadState& state = threadState();
    if (state.initCount == 0) {
        state.initCount = 1;
        state.mode = mode;
        return S_OK;
    }
    // The first call fixes the mode for the thread. A refused call is not counted and so must not
    // be matched by a CoUninitialize, whereas one that returns S_FALSE must be.
    if (state.mode != mode)
        return RPC_E_CHANGED_MODE;
    ++state.initCount;
    return S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize()
{
    ThreadState& state = threadState();
    // A surplus call is ignored, which keeps the unsigned count from wrapping below zero.
    if (state.initCount == 0)
        return;
    // After two successful CoInitialize calls, the first CoUninitialize leaves 1 and keeps the
    // error information; the second drops it.
    if (--state.initCount == 0)
        SetErrorInfo(0, nullptr);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // The result is already null here, so each refusal below leaves the caller with a null
    // pointer.
    if (threadState().initCount == 0)
        return CO_E_NOTINITIALIZED;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    // Every class of the table is an in-process server.
    if ((context & CLSCTX_INPROC_SERVER) == 0 || clsid != CLSID_DOMDocument)
        return REGDB_E_CLASSNOTREG;
    return internal::createDomDocument(iid, object);
}

// The one class of the table needs no starting, so only null is refused.
HRESULT OleRun(IUnknown* object) { return object == nullptr ? E_INVALIDARG : S_OK; }

// ------------------------------------------------------------ _com_error
_com_error::_com_error(HRESULT error, IErrorInfo* errorInfo, bool addReference) noexcept
    : code(error), info(errorInfo)
{
    // With addReference false the exception takes over the caller's reference, as
    // _com_issue_errorex does with what GetErrorInfo gave it.
    if (info != nullptr && addReference)
        info->AddRef();
}

_com_error::_com_error(const _com_error& other) noexcept : code(other.code), info(other.info)
{
    // The error information is shared, but the cached message is not copied: the destructor frees
    // it, so each exception needs its own.
    if (info != nullptr)
        info->AddRef();
}

_com_error& _com_error::operator=(const _com_error& other) noexcept
{
    if (this != &other) {
        // Adding before releasing matters when both exceptions share one object.
        if (other.info != nullptr)
            other.info->AddRef();
        if (info != nullptr)
            info->Release();
        code = other.code;
        info = other.info;
        // The cached text belongs to the old code; ErrorMessage makes a new one when asked.
        LocalFree(message);
        message = nullptr;
    }
    return *this;
}

_com_error::~_com_error()
{
    if (info != nullptr)
        info->Release();
    LocalFree(message);
}

std::uint16_t _com_error::WCode() const noexcept
{
    // Compared as unsigned, since failure codes are negative as HRESULT. 0x80040201 gives 1 and
    // 0x8004FFFF gives 0xFDFF; 0x80040200 itself falls outside and gives 0, which stands for no
    // such code.
    auto bits = static_cast<std::uint32_t>(code);
    if (bits > 0x80040200u && bits <= 0x8004FFFFu)
        return static_cast<std::uint16_t>(bits - 0x80040200u);
    return 0;
}

IErrorInfo* _com_error::ErrorInfo() const noexcept
{
    // The caller receives a reference of its own and has to release it.
    if (info != nullptr)
        info->AddRef();
    return info;
}

std::u16string _com_error::Description() const
{
    std::u16string out;
    if (info == nullptr)
        return out;
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr)
        out.assign(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

const WCHAR* _com_error::ErrorMessage() const noexcept
{
    // The text is made once and kept, so the pointer stays good until the exception is assigned to
    // or destroyed.
    if (message != nullptr)
        return message;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store the address of a new buffer here, which
    // is why the address of the pointer is passed.
    WCHAR* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, static_cast<DWORD>(code), LANG_NEUTRAL_SUBLANG_DEFAULT,
                                  reinterpret_cast<WCHAR*>(&text), 0, nullptr);
    if (text != nullptr) {
        // Cuts one line end: "Bad\r\n" goes from length 5 to 3. Asking for more than one character
        // keeps the second look back inside the text.
        if (length > 1 && text[length - 1] == u'\n') {
            text[--length] = 0;
            if (text[length - 1] == u'\r')
                text[--length] = 0;
        }
        message = text;
        return message;
    }
    // No system text: a short message in a buffer of 32 wide characters.
    constexpr std::size_t capacity = 32;
    auto* buffer = static_cast<WCHAR*>(std::malloc(capacity * sizeof(WCHAR)));
    // The literal is not kept in message, because that pointer is later handed to LocalFree. The
    // next call tries again.
    if (buffer == nullptr)
        return u"";
    char narrow[capacity];
    std::uint16_t dispatchCode = WCode();
    if (dispatchCode != 0)
        std::snprintf(narrow, capacity, "IDispatch error #%d", int(dispatchCode));
    else
        std::snprintf(narrow, capacity, "Unknown error 0x%0lX", static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
    // Widening byte by byte is enough because both formats give plain ASCII. The longest result,
    // 24 characters for an eight-digit code, fits.
    std::size_t i = 0;
    for (; narrow[i] != 0 && i + 1 < capacity; ++i)
        buffer[i] = static_cast<WCHAR>(static_cast<unsigned char>(narrow[i]));
    buffer[i] = 0;
    message = buffer;
    return message;
}

void _com_issue_error(HRESULT code) { throw _com_error(code); }

void _com_issue_errorex(HRESULT code, IUnknown* object, REFIID iid)
{
    IErrorInfo* info = nullptr;
    if (object != nullptr) {
        // The thread's error information is used only if the object says it reports errors for
        // this interface; otherwise it could stem from an unrelated earlier call.
        ISupportErrorInfoPtr support;
        if (SUCCEEDED(support.QueryFrom(object)) && support->InterfaceSupportsErrorInfo(iid) == S_OK)
            GetErrorInfo(0, &info);
    }
    throw _com_error(code, info, false);
}

namespace internal {

HRESULT reportError(HRESULT code, REFIID iid, std::string_view description)
{
    // Hands the code back so that a caller can record the error and return in one statement.
    // Afterwards the thread's slot holds the reference that keeps the object alive.
    auto* info = new ErrorInfoObject(iid, utf8ToUtf16(description));
    SetErrorInfo(0, info);
    info->Release();
    return code;
}

BSTR allocBstr(std::string_view utf8)
{
    std::u16string wide = utf8ToUtf16(utf8);
    BSTR out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    // Failure is an exception here, not a null string, so callers need no check.
    if (out == nullptr)
        throw std::bad_alloc();
    return out;
}

} // namespace internal

} // namespace Orvane::Platform
