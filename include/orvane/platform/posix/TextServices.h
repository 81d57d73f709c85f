// Text and error services: code-page conversion between narrow strings and
// UTF-16, the system's message texts for result codes, the thread's last system
// error, and the debugger output channel.
//
// The ANSI code page of this layer is UTF-8.
#ifndef ORVANE_PLATFORM_TEXTSERVICES_H
#define ORVANE_PLATFORM_TEXTSERVICES_H

#include "ComBase.h"

namespace Orvane::Platform {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// The calling thread's last system error, set by the functions of this layer.
ORVANE_DATA_API DWORD GetLastError();
ORVANE_DATA_API void SetLastError(DWORD error);

// Converts `sourceLength` bytes of `source` (-1: up to and including its NUL)
// into UTF-16. With `destinationLength` 0 it only returns the number of UTF-16
// units needed. Returns the number written, or 0 on failure with the last error
// set (ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS,
// or ERROR_NO_UNICODE_TRANSLATION for malformed input under
// MB_ERR_INVALID_CHARS; without that flag malformed bytes become U+FFFD).
ORVANE_DATA_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength,
                                        WCHAR* destination, int destinationLength);
// The reverse: UTF-16 into UTF-8 (an unpaired surrogate becomes U+FFFD).
ORVANE_DATA_API int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength,
                                        char* destination, int destinationLength, const char* defaultChar,
                                        int* usedDefaultChar);

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD LANG_NEUTRAL_SUBLANG_DEFAULT = 0x400;

// The system's message text for `messageId`, ending in CR LF as the system's
// table does. Supported: FORMAT_MESSAGE_FROM_SYSTEM with
// FORMAT_MESSAGE_IGNORE_INSERTS, and either a caller's buffer of `size` units or,
// with FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` taken as a WCHAR** that receives
// a buffer to free with LocalFree. Returns the length without the NUL, or 0
// (last error ERROR_MR_MID_NOT_FOUND when the table has no text).
ORVANE_DATA_API DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                                     WCHAR* buffer, DWORD size, void* arguments);
ORVANE_DATA_API void* LocalFree(void* memory);

// The debugger output channel. Each string goes to the installed listener;
// with none installed it is written to standard error as one UTF-8 line.
using DebugOutputListener = void (*)(void* context, const WCHAR* text);
ORVANE_DATA_API void OutputDebugStringW(const WCHAR* text);
// Installs a listener (null: none) for the whole process and returns the one
// installed before, with its context in `previousContext` when given.
ORVANE_DATA_API DebugOutputListener SetDebugOutputListener(DebugOutputListener listener, void* context,
                                                           void** previousContext = nullptr);

} // namespace Orvane::Platform

#endif
