// The one COM support routine the toolchain declares (comdef.h) but does not
// supply: raising _com_error for a failed call on an object, with the thread's
// error information when the object says it leaves some for that interface.
#include <orvane/platform/Platform.h>

void WINAPI _com_issue_errorex(HRESULT code, IUnknown* object, REFIID iid)
{
    IErrorInfo* info = nullptr;
    if (object != nullptr) {
        ISupportErrorInfo* support = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
            if (support->InterfaceSupportsErrorInfo(iid) == S_OK && GetErrorInfo(0, &info) != S_OK)
                info = nullptr;
            support->Release();
        }
    }
    throw _com_error(code, info); // takes over the reference GetErrorInfo handed out
}
