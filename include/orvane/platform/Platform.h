// The platform services the XML side is written against: COM and its support
// types, the XML DOM component, and the text and error services.
//
// On Windows these are the system's own, through the headers the toolchain
// ships (platform/windows adds only what those headers leave out). Elsewhere
// our own stand-in (platform/posix) supplies the same names in namespace
// Orvane::Platform. Code that includes this header and uses the names below
// builds unchanged on both.
#ifndef ORVANE_PLATFORM_PLATFORM_H
#define ORVANE_PLATFORM_PLATFORM_H

#if defined(_WIN32)
#include "windows/WindowsPlatform.h"
#else
#include "posix/ComBase.h"
#include "posix/TextServices.h"
#include "posix/XmlDom.h"
#endif

#endif
