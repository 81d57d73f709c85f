// Pieces shared by the files of the platform layer; not installed.
#pragma once

#include <orvane/platform/posix/ComBase.h>

#include <string>
#include <string_view>

namespace Orvane::Platform::internal {

// UTF-8 <-> UTF-16 for the layer's own use; malformed input becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
inline std::u16string_view bstrView(BSTR text) { return text == nullptr ? std::u16string_view() : std::u16string_view(text, SysStringLen(text)); }

// A BSTR holding the UTF-8 text; throws std::bad_alloc when it cannot be made.
BSTR allocBstr(std::string_view utf8);

// Leaves an error-information object with `description` (UTF-8) for `iid` on the
// calling thread and returns `code`.
HRESULT reportError(HRESULT code, REFIID iid, std::string_view description);

// The class-table entry of the DOM document class (DomDocument.cpp).
HRESULT createDomDocument(REFIID iid, void** object);

} // namespace Orvane::Platform::internal
