// The Windows side of the platform layer: the system's COM run time, its XML
// DOM component (MSXML) and its text services, through the toolchain's own
// headers. Nothing here re-implements a platform service.
//
// What this header adds:
// - the counted-reference types IXMLDOMNodePtr and friends, made with the
//   platform's own _com_ptr_t through its _COM_SMARTPTR_TYPEDEF (the
//   toolchain's comdef.h declares them only for compilers with a native
//   __uuidof);
// - the same names inside Orvane::Platform, so that code written against the
//   layer (Orvane::Platform::IXMLDOMNodePtr) names the platform's own types.
//
// _com_issue_errorex, which comdef.h declares and the toolchain leaves
// undefined, is defined by the library (ComSupport.cpp).
#ifndef ORVANE_PLATFORM_WINDOWS_WINDOWSPLATFORM_H
#define ORVANE_PLATFORM_WINDOWS_WINDOWSPLATFORM_H

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <msxml2.h>
#include <comdef.h>

#if !defined(USE___UUIDOF) || USE___UUIDOF == 0
_COM_SMARTPTR_TYPEDEF(IUnknown, __uuidof(IUnknown));
_COM_SMARTPTR_TYPEDEF(IErrorInfo, __uuidof(IErrorInfo));
_COM_SMARTPTR_TYPEDEF(ISupportErrorInfo, __uuidof(ISupportErrorInfo));
_COM_SMARTPTR_TYPEDEF(IXMLDOMNode, __uuidof(IXMLDOMNode));
_COM_SMARTPTR_TYPEDEF(IXMLDOMNodeList, __uuidof(IXMLDOMNodeList));
_COM_SMARTPTR_TYPEDEF(IXMLDOMNamedNodeMap, __uuidof(IXMLDOMNamedNodeMap));
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocument, __uuidof(IXMLDOMDocument));
_COM_SMARTPTR_TYPEDEF(IXMLDOMProcessingInstruction, __uuidof(IXMLDOMProcessingInstruction));
#endif

namespace Orvane::Platform {

using ::IXMLDOMDocumentPtr;
using ::IXMLDOMNamedNodeMapPtr;
using ::IXMLDOMNodeListPtr;
using ::IXMLDOMNodePtr;
using ::IXMLDOMProcessingInstructionPtr;
using ::_com_error;

} // namespace Orvane::Platform

#endif
