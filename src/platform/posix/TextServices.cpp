// Code-page conversion, the message table, the last system error and the
// debugger output channel.
#include <orvane/platform/posix/TextServices.h>
#include <orvane/platform/posix/XmlDom.h>
#include "platform/posix/internal/PlatformInternal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

namespace Orvane::Platform {

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one UTF-8 sequence at text[i..end); returns false for a malformed one
// (overlong forms, surrogates and values above U+10FFFF included), in which case
// `i` moves past the first byte only.
bool decodeUtf8(const unsigned char* text, std::size_t end, std::size_t& i, char32_t& out)
{
    unsigned char lead = text[i];
    if (lead < 0x80) {
        out = lead;
        ++i;
        return true;
    }
    std::size_t extra;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07u, minimum = 0x10000;
    } else {
        ++i;
        return false;
    }
    if (end - i <= extra) {
        // Too few bytes left; check what is there so a truncated tail is one error.
        ++i;
        return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        unsigned char next = text[i + k];
        if ((next & 0xC0u) != 0x80u) {
            ++i;
            return false;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += extra + 1;
    out = value;
    return true;
}

template <class Sink>
bool forEachUtf16(const unsigned char* text, std::size_t length, bool strict, Sink&& sink)
{
    std::size_t i = 0;
    while (i < length) {
        char32_t c;
        if (!decodeUtf8(text, length, i, c)) {
            if (strict)
                return false;
            c = replacementCharacter;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            sink(static_cast<char16_t>(0xD800 + (c >> 10)));
            sink(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            sink(static_cast<char16_t>(c));
        }
    }
    return true;
}

template <class Sink>
void forEachUtf8(const char16_t* text, std::size_t length, Sink&& sink)
{
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacementCharacter;
        }
        if (c < 0x80) {
            sink(static_cast<char>(c));
        } else if (c < 0x800) {
            sink(static_cast<char>(0xC0 | (c >> 6)));
            sink(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            sink(static_cast<char>(0xE0 | (c >> 12)));
            sink(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            sink(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            sink(static_cast<char>(0xF0 | (c >> 18)));
            sink(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            sink(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            sink(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

struct Message {
    HRESULT code;
    const char16_t* text;
};

// The system's message table for every code this layer produces, keyed by the
// names the COM core (ComBase.h), the DOM (XmlDom.h) and the text services use;
// a system error number is keyed as the result code HRESULT_FROM_WIN32 makes
// of it, as the layer returns it.
constexpr Message messages[] = {
    {S_OK, u"The operation completed successfully.\r\n"},
    {S_FALSE, u"The operation completed, with nothing to do.\r\n"},
    {E_NOTIMPL, u"Not implemented\r\n"},
    {E_NOINTERFACE, u"No such interface supported\r\n"},
    {E_POINTER, u"Invalid pointer\r\n"},
    {E_FAIL, u"Unspecified error\r\n"},
    {E_UNEXPECTED, u"Catastrophic failure\r\n"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified.\r\n"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"The system cannot find the path specified.\r\n"},
    {E_ACCESSDENIED, u"Access is denied.\r\n"},
    {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
    {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), u"The system cannot write to the specified device.\r\n"},
    {E_INVALIDARG, u"The parameter is incorrect.\r\n"},
    {HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), u"The data area passed to a system call is too small.\r\n"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_FLAGS), u"Invalid flags.\r\n"},
    {HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION),
     u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)\r\n"},
    {REGDB_E_CLASSNOTREG, u"Class not registered\r\n"},
    {CO_E_NOTINITIALIZED, u"CoInitialize has not been called.\r\n"},
    {RPC_E_CHANGED_MODE, u"Cannot change thread mode after it is set.\r\n"},
    {XML_E_PARSE, u"The document is not well-formed XML.\r\n"},
    {XML_E_FILE, u"The document file cannot be read.\r\n"},
    {XML_E_INVALID_NAME, u"The name is not a valid XML name.\r\n"},
    {XML_E_SECOND_ROOT, u"Only one top level element is allowed in an XML document.\r\n"},
    {XML_E_PI_DATA, u"The processing instruction data cannot contain '?>'.\r\n"},
    {XML_E_BAD_CHILD, u"A node of this type cannot be inserted here.\r\n"},
    {XML_E_WRONG_DOCUMENT, u"The node belongs to another document.\r\n"},
    {XML_E_HIERARCHY, u"A node cannot be inserted below itself.\r\n"},
    {XML_E_ATTRIBUTE_IN_USE, u"The attribute belongs to another element.\r\n"},
    {XML_E_XPATH, u"The query is not a valid XPath expression.\r\n"},
    {XML_E_NOT_NODESET, u"The query does not return a set of nodes.\r\n"},
    {XML_E_DECLARATION,
     u"The XML declaration is allowed only at the start of the document, as XML 1.x in UTF-8.\r\n"},
    {XML_E_INVALID_CHAR, u"The text holds a character that XML cannot represent.\r\n"},
    {XML_E_LIMIT, u"The document or the query goes beyond a limit of the XML component.\r\n"},
    {XML_E_NOT_A_FILE, u"The path does not name a regular file.\r\n"},
};

// Two names for one code would leave one of the texts unreachable.
constexpr bool eachCodeOnce()
{
    for (std::size_t i = 0; i < std::size(messages); ++i)
        for (std::size_t j = i + 1; j < std::size(messages); ++j)
            if (messages[i].code == messages[j].code)
                return false;
    return true;
}
static_assert(eachCodeOnce(), "a code of the message table has two texts");

std::mutex listenerLock;
DebugOutputListener currentListener = nullptr;
void* currentContext = nullptr;

} // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength, WCHAR* destination,
                        int destinationLength)
{
    if (codePage != CP_ACP && codePage != CP_UTF8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (source == nullptr || sourceLength == 0 || sourceLength < -1 || destinationLength < 0 ||
        (destination == nullptr && destinationLength != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t length = sourceLength == -1 ? std::strlen(source) + 1 : std::size_t(sourceLength);
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;

    std::size_t needed = 0;
    if (!forEachUtf16(bytes, length, strict, [&](char16_t) { ++needed; })) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (needed > 0x7FFFFFFFu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (destinationLength == 0)
        return static_cast<int>(needed);
    if (needed > std::size_t(destinationLength)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::size_t written = 0;
    forEachUtf16(bytes, length, strict, [&](char16_t c) { destination[written++] = c; });
    return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength, char* destination,
                        int destinationLength, const char*, int* usedDefaultChar)
{
    if (usedDefaultChar != nullptr)
        *usedDefaultChar = 0;
    if (codePage != CP_ACP && codePage != CP_UTF8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (source == nullptr || sourceLength == 0 || sourceLength < -1 || destinationLength < 0 ||
        (destination == nullptr && destinationLength != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t length = 0;
    if (sourceLength == -1) {
        while (source[length] != 0)
            ++length;
        ++length;
    } else {
        length = std::size_t(sourceLength);
    }
    std::size_t needed = 0;
    forEachUtf8(source, length, [&](char) { ++needed; });
    if (needed > 0x7FFFFFFFu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (destinationLength == 0)
        return static_cast<int>(needed);
    if (needed > std::size_t(destinationLength)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::size_t written = 0;
    forEachUtf8(source, length, [&](char c) { destination[written++] = c; });
    return static_cast<int>(written);
}

DWORD FormatMessageW(DWORD flags, const void*, DWORD messageId, DWORD, WCHAR* buffer, DWORD size, void*)
{
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char16_t* text = nullptr;
    for (const Message& m : messages)
        if (m.code == static_cast<HRESULT>(messageId))
            text = m.text;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)
        *reinterpret_cast<WCHAR**>(buffer) = nullptr;
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::size_t length = std::char_traits<char16_t>::length(text);
    WCHAR* out = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        out = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
        if (out == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<WCHAR**>(buffer) = out;
    } else if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text, (length + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(length);
}

void* LocalFree(void* memory)
{
    std::free(memory);
    return nullptr;
}

void OutputDebugStringW(const WCHAR* text)
{
    if (text == nullptr)
        text = u"";
    DebugOutputListener listener;
    void* context;
    {
        std::lock_guard<std::mutex> hold(listenerLock);
        listener = currentListener;
        context = currentContext;
    }
    if (listener != nullptr) {
        listener(context, text);
        return;
    }
    std::string line = internal::utf16ToUtf8(text);
    line.push_back('\n');
    // One write, so lines of different threads do not interleave.
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
}

DebugOutputListener SetDebugOutputListener(DebugOutputListener listener, void* context, void** previousContext)
{
    std::lock_guard<std::mutex> hold(listenerLock);
    DebugOutputListener previous = currentListener;
    if (previousContext != nullptr)
        *previousContext = currentContext;
    currentListener = listener;
    currentContext = context;
    return previous;
}

namespace internal {

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    forEachUtf16(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false,
                 [&](char16_t c) { out.push_back(c); });
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    forEachUtf8(text.data(), text.size(), [&](char c) { out.push_back(c); });
    return out;
}

} // namespace internal

} // namespace Orvane::Platform
