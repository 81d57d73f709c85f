// The component-object core that the XML side is written against: result codes,
// interface ids, counted interfaces, wide strings (BSTR), variants, the per-thread
// set-up and error information, the smart pointer and the COM error exception.
//
// These carry the Windows names so that code written for that platform reads the
// same here, but they live in Orvane::Platform and are implemented by this
// library alone. Wide strings are UTF-16 (char16_t), as on the original platform.
#ifndef ORVANE_PLATFORM_COMBASE_H
#define ORVANE_PLATFORM_COMBASE_H

#include "../../export/orvane_export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Orvane::Platform {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;

constexpr HRESULT MakeHResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// A system error number as a result code (facility 7), as the platform forms it.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : MakeHResult((error & 0xFFFFu) | 0x80070000u);
}

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// The basic counted interface. Every object starts with one reference held by
// whoever made it; the last Release destroys it.
class ORVANE_DATA_API IUnknown {
public:
    static const IID& InterfaceId() { return IID_IUnknown; }
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// --------------------------------------------------------------- wide strings
// A BSTR points at UTF-16 text with its length in bytes stored just before it
// and a terminating NUL after it. A null BSTR is the empty string.
ORVANE_DATA_API BSTR SysAllocString(const OLECHAR* text);
ORVANE_DATA_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
ORVANE_DATA_API void SysFreeString(BSTR text);
ORVANE_DATA_API UINT SysStringLen(BSTR text);

// ------------------------------------------------------------------- variants
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
    VARTYPE vt;
    std::uint16_t wReserved1, wReserved2, wReserved3;
    union {
        LONG lVal;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
        IUnknown* punkVal;
    };
};

ORVANE_DATA_API void VariantInit(VARIANT* value);
// Frees what the variant owns (a BSTR) and leaves it empty.
ORVANE_DATA_API HRESULT VariantClear(VARIANT* value);

// ---------------------------------------------------------- error information
class ORVANE_DATA_API IErrorInfo : public IUnknown {
public:
    static const IID& InterfaceId() { return IID_IErrorInfo; }
    virtual HRESULT GetGUID(GUID* iid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;

protected:
    ~IErrorInfo() = default;
};

// Lets a caller ask whether an object leaves error information for an interface.
class ORVANE_DATA_API ISupportErrorInfo : public IUnknown {
public:
    static const IID& InterfaceId() { return IID_ISupportErrorInfo; }
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// The calling thread's current error-information object. SetErrorInfo replaces
// it (null clears it); GetErrorInfo hands it over and clears it (S_FALSE: none).
ORVANE_DATA_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
ORVANE_DATA_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// -------------------------------------------------------- per-thread set-up
enum COINIT : DWORD { COINIT_MULTITHREADED = 0, COINIT_APARTMENTTHREADED = 2 };

constexpr DWORD CLSCTX_INPROC_SERVER = 1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 16;

// S_OK for the thread's first set-up, S_FALSE for a further one in the same mode
// (each success owes one CoUninitialize), RPC_E_CHANGED_MODE when the thread is
// already set up in the other mode.
ORVANE_DATA_API HRESULT CoInitializeEx(void* reserved, DWORD mode);
ORVANE_DATA_API HRESULT CoInitialize(void* reserved);
ORVANE_DATA_API void CoUninitialize();

// Makes an object of a class the layer knows. CO_E_NOTINITIALIZED on a thread
// that has not been set up; REGDB_E_CLASSNOTREG for an unknown class or a
// context that allows no in-process server.
ORVANE_DATA_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                         void** object);
// Puts an object into its running state; objects of this layer always run.
ORVANE_DATA_API HRESULT OleRun(IUnknown* object);

// ------------------------------------------------------------ smart pointer
// One counted reference to an interface; copying adds a reference, dropping
// one releases it. Built from a pointer of another interface type, it asks
// that object for this interface.
template <class Interface>
class _com_ptr_t {
public:
    using ThisInterface = Interface;

    _com_ptr_t() noexcept = default;
    _com_ptr_t(std::nullptr_t) noexcept {}
    _com_ptr_t(Interface* pointer) noexcept : p(pointer) { addRef(); }
    _com_ptr_t(Interface* pointer, bool addReference) noexcept : p(pointer)
    {
        if (addReference)
            addRef();
    }
    _com_ptr_t(const _com_ptr_t& other) noexcept : p(other.p) { addRef(); }
    _com_ptr_t(_com_ptr_t&& other) noexcept : p(other.p) { other.p = nullptr; }
    template <class Other>
    _com_ptr_t(const _com_ptr_t<Other>& other) noexcept
    {
        query(other.GetInterfacePtr());
    }
    ~_com_ptr_t() { release(); }

    _com_ptr_t& operator=(const _com_ptr_t& other) noexcept
    {
        if (p != other.p) {
            Interface* old = p;
            p = other.p;
            addRef();
            if (old != nullptr)
                old->Release();
        }
        return *this;
    }
    _com_ptr_t& operator=(_com_ptr_t&& other) noexcept
    {
        if (this != std::addressof(other)) {
            release();
            p = other.p;
            other.p = nullptr;
        }
        return *this;
    }
    _com_ptr_t& operator=(Interface* pointer) noexcept
    {
        if (p != pointer) {
            Interface* old = p;
            p = pointer;
            addRef();
            if (old != nullptr)
                old->Release();
        }
        return *this;
    }
    _com_ptr_t& operator=(std::nullptr_t) noexcept
    {
        release();
        return *this;
    }

    // Takes over a reference without adding one / gives it up without releasing.
    void Attach(Interface* pointer) noexcept
    {
        release();
        p = pointer;
    }
    Interface* Detach() noexcept
    {
        Interface* out = p;
        p = nullptr;
        return out;
    }
    void Release() noexcept { release(); }
    HRESULT QueryFrom(IUnknown* object) noexcept { return query(object); }

    Interface* GetInterfacePtr() const noexcept { return p; }
    Interface* operator->() const noexcept { return p; }
    Interface& operator*() const noexcept { return *p; }
    operator Interface*() const noexcept { return p; }
    explicit operator bool() const noexcept { return p != nullptr; }
    // The address of the pointer for an out argument; the reference held so
    // far is released first.
    Interface** operator&() noexcept
    {
        release();
        return &p;
    }

private:
    void addRef() noexcept
    {
        if (p != nullptr)
            p->AddRef();
    }
    void release() noexcept
    {
        if (p != nullptr) {
            Interface* old = p;
            p = nullptr;
            old->Release();
        }
    }
    HRESULT query(IUnknown* object) noexcept
    {
        release();
        if (object == nullptr)
            return E_POINTER;
        void* out = nullptr;
        HRESULT hr = object->QueryInterface(Interface::InterfaceId(), &out);
        p = SUCCEEDED(hr) ? static_cast<Interface*>(out) : nullptr;
        return hr;
    }

    Interface* p = nullptr;
};

using IUnknownPtr = _com_ptr_t<IUnknown>;
using IErrorInfoPtr = _com_ptr_t<IErrorInfo>;
using ISupportErrorInfoPtr = _com_ptr_t<ISupportErrorInfo>;

// ------------------------------------------------------------ COM exception
// A failed platform call as an exception: the result code and, when the
// failing object left one, its error-information object.
class ORVANE_DATA_API _com_error {
public:
    explicit _com_error(HRESULT code, IErrorInfo* info = nullptr, bool addReference = false) noexcept;
    _com_error(const _com_error& other) noexcept;
    _com_error& operator=(const _com_error& other) noexcept;
    ~_com_error();

    HRESULT Error() const noexcept { return code; }
    // The code's distance above 0x80040200 when it lies in the dispatch range, else 0.
    std::uint16_t WCode() const noexcept;
    // The error-information object with a reference added for the caller, or null.
    IErrorInfo* ErrorInfo() const noexcept;
    // The description held by the error information, or an empty string.
    std::u16string Description() const;
    // The system's text for the code (see FormatMessageW), kept until destruction.
    const WCHAR* ErrorMessage() const noexcept;

private:
    HRESULT code;
    IErrorInfo* info;
    mutable WCHAR* message = nullptr;
};

// Raises _com_error with the code alone.
[[noreturn]] ORVANE_DATA_API void _com_issue_error(HRESULT code);
// Raises _com_error with the code and, when the object declares through
// ISupportErrorInfo that it leaves error information for the interface that
// was called, the thread's current error-information object.
[[noreturn]] ORVANE_DATA_API void _com_issue_errorex(HRESULT code, IUnknown* object, REFIID iid);

} // namespace Orvane::Platform

#endif
