// Wide strings as the platform layer has them, for test assertions.
//
// WCHAR is char16_t in the stand-in of platform/posix and wchar_t on Windows;
// tests name the one type WideText and write wide literals with
// ORVANE_WIDE("..."). Narrow strings handed to XMLFileInterface are in the
// ANSI code page in force: GetACP() on Windows, UTF-8 in the stand-in.
#pragma once

#include <orvane/platform/Platform.h>

#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

#if defined(_WIN32)
#define ORVANE_WIDE(text) L##text
#else
#define ORVANE_WIDE(text) u##text
#endif

namespace orvane_test {

namespace platform_names {
using namespace Orvane::Platform;
using Char = WCHAR;
using Result = HRESULT;
} // namespace platform_names

using WideChar = platform_names::Char;
using ResultCode = platform_names::Result;
using WideText = std::basic_string<WideChar>;
static_assert(std::is_same_v<WideChar, std::remove_cv_t<std::remove_reference_t<decltype(ORVANE_WIDE("x")[0])>>>,
              "wide literals have the platform's WCHAR type");

// The ANSI code page narrow strings are read in (CP_ACP).
inline unsigned ansiCodePage()
{
#if defined(_WIN32)
    return GetACP();
#else
    return 65001; // the stand-in reads CP_ACP as UTF-8
#endif
}

// UTF-16 -> UTF-8, for messages and for comparing with UTF-8 files.
inline std::string utf8(const WideText& text)
{
    using namespace Orvane::Platform;
    std::string out;
    if (text.empty())
        return out;
    const int length = static_cast<int>(text.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

// The narrow string for `text` in the ANSI code page, or nothing when that
// code page cannot hold every character of it (the text would not come back
// from the page unchanged).
inline std::optional<std::string> ansi(const WideText& text)
{
    using namespace Orvane::Platform;
    if (text.empty())
        return std::string();
    const int length = static_cast<int>(text.size());
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::nullopt;
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), length, narrow.data(), n, nullptr, nullptr);
    int back = MultiByteToWideChar(CP_ACP, 0, narrow.data(), n, nullptr, 0);
    WideText again(static_cast<std::size_t>(back > 0 ? back : 0), WideChar{});
    if (back > 0)
        MultiByteToWideChar(CP_ACP, 0, narrow.data(), n, again.data(), back);
    if (again != text)
        return std::nullopt;
    return narrow;
}

// The error text XMLFileInterface writes for a failing result code, asked of
// the system the way the class asks: the system's message text (flags 0x1300,
// language 0x400) without its final line break, else "IDispatch error #n" for
// codes above 0x80040200 up to 0x8004FFFF, else "Unknown error 0x...".
inline WideText expectedErrorText(ResultCode code)
{
    using namespace Orvane::Platform;
    WideChar* system = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_FROM_SYSTEM,
                                  nullptr, static_cast<DWORD>(code), 0x400, reinterpret_cast<WideChar*>(&system), 0,
                                  nullptr);
    if (system != nullptr) {
        WideText text(system, length);
        LocalFree(system);
        if (text.size() > 1 && text.back() == '\n') {
            text.pop_back();
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
        }
        return text;
    }
    const auto bits = static_cast<unsigned long>(static_cast<DWORD>(code));
    char narrow[32];
    if (bits > 0x80040200ul && bits <= 0x8004FFFFul)
        std::snprintf(narrow, sizeof narrow, "IDispatch error #%d", static_cast<int>(bits - 0x80040200ul));
    else
        std::snprintf(narrow, sizeof narrow, "Unknown error 0x%0lX", bits);
    return WideText(narrow, narrow + std::char_traits<char>::length(narrow));
}

// Whether the system has a message text of its own for the code.
inline bool systemHasText(ResultCode code)
{
    using namespace Orvane::Platform;
    WideChar* system = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                   nullptr, static_cast<DWORD>(code), 0x400, reinterpret_cast<WideChar*>(&system), 0, nullptr);
    if (system == nullptr)
        return false;
    LocalFree(system);
    return true;
}

} // namespace orvane_test
