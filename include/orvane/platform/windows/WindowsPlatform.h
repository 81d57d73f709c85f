// The Windows side of the platform layer: the system's COM run time, its XML
// DOM component (MSXML) and its text services, through the toolchain's own
// headers. Nothing here re-implements a platform service.
//
// What this header adds:
// - the counted-reference types IXMLDOMNodePtr and friends, made with the
//   platform's own _com_ptr_t through its _COM_SMARTPTR_TYPEDEF (the
//   toolchain's comdef.h declares them only for compilers with a native
//   __uuidof), keyed on the interface ids of the platform's uuid library, as
//   the toolchain's msxml2.h gives these interfaces no __uuidof;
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
_COM_SMARTPTR_TYPEDEF(IUnknown, IID_IUnknown);
_COM_SMARTPTR_TYPEDEF(IErrorInfo, IID_IErrorInfo);
_COM_SMARTPTR_TYPEDEF(ISupportErrorInfo, IID_ISupportErrorInfo);
_COM_SMARTPTR_TYPEDEF(IXMLDOMNode, IID_IXMLDOMNode);
_COM_SMARTPTR_TYPEDEF(IXMLDOMNodeList, IID_IXMLDOMNodeList);
_COM_SMARTPTR_TYPEDEF(IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap);
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocument, IID_IXMLDOMDocument);
_COM_SMARTPTR_TYPEDEF(IXMLDOMProcessingInstruction, IID_IXMLDOMProcessingInstruction);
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
