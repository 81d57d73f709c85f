// The platform layer's COM core and text services: wide strings, variants, the
// per-thread set-up, the class table, error information, the COM error
// exception's text, code-page conversion and the debugger output channel.
#include <gtest/gtest.h>

#include <orvane/platform/posix/ComBase.h>
#include <orvane/platform/posix/TextServices.h>
#include <orvane/platform/posix/XmlDom.h>
#include "support/DebugChannel.h"

#include <thread>

using namespace Orvane::Platform;
using orvane_test::DebugChannel;
using orvane_test::utf8;

namespace {

// Balances the calling thread's set-up on scope exit.
struct ComScope {
    // Kept public so that a test can check whether the set-up was accepted.
    HRESULT hr;
    explicit ComScope(DWORD mode = COINIT_APARTMENTTHREADED) : hr(CoInitializeEx(nullptr, mode)) {}
    ~ComScope()
    {
        // S_FALSE, a repeated set-up on the same thread, is also a success and must be balanced. A
        // refused mode adds no count, so undoing it would take away somebody else's set-up.
        if (SUCCEEDED(hr))
            CoUninitialize();
    }
};

// Converts in two calls, the first only asking for the size. With length -1 the count includes the
// terminator, so "ab" needs 3 units and pop_back leaves 2. Flags of 0 make malformed bytes come
// out as U+FFFD instead of failing the call, which the malformed-input test relies on.
std::u16string wide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.pop_back();
    return out;
}

TEST(Bstr, KeepsLengthAndEmbeddedNul)
{
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    // The length is stored with the string and not found by scanning, which would stop after the
    // first character here.
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(std::u16string(s, 3), std::u16string(text, 3));
    // A terminator follows the counted characters, although SysStringLen leaves it out.
    EXPECT_EQ(s[3], 0);
    SysFreeString(s);

    BSTR t = SysAllocString(u"hello");
    EXPECT_EQ(SysStringLen(t), 5u);
    SysFreeString(t);
    // A null string counts as an empty one, both when measured and when freed.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Variant, ClearFreesTheStringAndEmpties)
{
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"path");
    EXPECT_EQ(VariantClear(&v), S_OK); // LeakSanitizer checks the string went
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(ComSetUp, CountsPerThreadAndRefusesAChangedMode)
{
    // A fresh thread starts with no set-up, so the first call must give S_OK whatever the test's
    // own thread has done before.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        // The refused call adds nothing to the count. It stays at 2, and exactly two
        // CoUninitialize calls undo it.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        void* object = nullptr;
        // One of the two set-ups is still in force, so creation has to work.
        EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IUnknown, &object), S_OK);
        static_cast<IUnknown*>(object)->Release();
        CoUninitialize();
        // Fully undone: creation fails, and another mode is accepted again.
        EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
        // The variable still held the address of the released object, so null here shows that a
        // failed creation clears its output.
        EXPECT_EQ(object, nullptr);
        CoUninitialize(); // an extra one is harmless
        // S_OK and not S_FALSE shows that the extra CoUninitialize left the count at zero.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
        CoUninitialize();
    }).join();

    // The set-up of one thread does not reach another.
    ComScope here;
    // This thread stays set up while the other one runs, so the refusal there can only come from
    // that thread's own state.
    ASSERT_TRUE(SUCCEEDED(here.hr));
    std::thread([] {
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    }).join();
}

TEST(ClassTable, KnowsTheDocumentClassOnly)
{
    ComScope com;
    // A non-null start value, so that the null check below proves the output was cleared.
    void* object = reinterpret_cast<void*>(1);
    const CLSID unknown = {0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, 23, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // The class is known, but not for this context alone, and the answer is the same as for an
    // unknown class.
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    IUnknownPtr outer;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(&outer)), S_OK);
    // A non-null second argument asks for aggregation, which is refused even though class and
    // interface are both known.
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, outer, 23, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    // The class exists but does not offer this interface, so the code differs from that of an
    // unknown class.
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMNodeList, &object), E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IUnknown, nullptr), E_POINTER);

    EXPECT_EQ(OleRun(outer), S_OK);
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
    IXMLDOMDocumentPtr document(outer); // asks for the document interface
    ASSERT_TRUE(document);
    IXMLDOMNodePtr node(document);
    // Both pointers must lead to the same node interface of one object. The cast is needed because
    // the document pointer has the derived type.
    EXPECT_EQ(static_cast<IXMLDOMNode*>(document.GetInterfacePtr()), node.GetInterfacePtr());
    // A conversion to an interface the object lacks leaves the pointer empty.
    IXMLDOMNodeListPtr notAList(outer);
    EXPECT_FALSE(notAList);
}

TEST(ComPtr, CountsReferences)
{
    ComScope com;
    IXMLDOMDocumentPtr document;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)),
              S_OK);
    IXMLDOMDocument* raw = document;
    // AddRef and Release return the new count, so a pair of them reads it without changing it: 1
    // held by the smart pointer, 2 with the extra one.
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    {
        IXMLDOMDocumentPtr copy = document;
        // Held by document, copy and the extra reference.
        EXPECT_EQ(raw->AddRef(), 3u);
        raw->Release();
        IXMLDOMDocumentPtr moved = std::move(copy);
        EXPECT_FALSE(copy);
        // Still 3, because moving hands the reference over and adds none.
        EXPECT_EQ(raw->AddRef(), 3u);
        raw->Release();
    }
    // Back to 2, as the moved-to pointer gave up its reference at the end of the block.
    EXPECT_EQ(raw->AddRef(), 2u);
    raw->Release();
    // Detach gives up the pointer without releasing it, and Attach takes it back without adding a
    // reference. The count read below is therefore 2 again; an AddRef in Attach would make it 3
    // and leak the document.
    IXMLDOMDocument* detached = document.Detach();
    EXPECT_FALSE(document);
    document.Attach(detached);
    EXPECT_EQ(raw->AddRef(), 2u);
    raw->Release();
}

TEST(ErrorInfo, IsPerThreadAndHandedOverOnce)
{
    ComScope com;
    IXMLDOMDocumentPtr document;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)),
              S_OK);
    IXMLDOMProcessingInstructionPtr node;
    BSTR bad = SysAllocString(u"1bad");
    // A name may not start with a digit. The failure also leaves error information on this thread,
    // which the rest of the test follows.
    EXPECT_EQ(document->createProcessingInstruction(bad, nullptr, &node), XML_E_INVALID_NAME);
    SysFreeString(bad);

    // Another thread finds nothing, and its asking must not use up what this thread holds.
    std::thread([] {
        IErrorInfo* none = nullptr;
        EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    }).join();

    ISupportErrorInfoPtr support(document);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IXMLDOMDocument), S_OK);
    // This answer is what the last part of the test builds on, where the same interface is named
    // when raising an error.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IErrorInfo), S_FALSE);
    try {
        // Takes the thread's error information into the exception it throws, since the document
        // has just said that it supports this interface.
        _com_issue_errorex(XML_E_INVALID_NAME, document, IID_IXMLDOMDocument);
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), XML_E_INVALID_NAME);
        EXPECT_NE(utf8(error.Description()).find("1bad"), std::string::npos);
        // The copy must hold the error information as well, as the checks below read it through
        // the copy.
        _com_error copy = error;
        IErrorInfoPtr info;
        // ErrorInfo hands out a reference that the caller owns, so it is attached and not counted
        // once more.
        info.Attach(copy.ErrorInfo());
        ASSERT_TRUE(info);
        GUID guid;
        EXPECT_EQ(info->GetGUID(&guid), S_OK);
        EXPECT_TRUE(guid == IID_IXMLDOMDocument);
    }
    IErrorInfo* left = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE); // taken by the exception

    // Without support for the interface the exception carries the code alone.
    SetErrorInfo(0, nullptr);
    try {
        // IID_IErrorInfo is the interface the document denied supporting above, so no error
        // information goes into the exception.
        _com_issue_errorex(E_FAIL, document, IID_IErrorInfo);
    } catch (const _com_error& error) {
        IErrorInfoPtr info;
        info.Attach(error.ErrorInfo());
        EXPECT_FALSE(info);
        EXPECT_TRUE(error.Description().empty());
    }
}

TEST(ComError, ErrorMessageFollowsTheSystemTableThenTheFallbacks)
{
    // The system text comes first, even within the dispatch range, as 0x80040601 shows. Codes
    // without a text from 0x80040201 to 0x8004FFFF print their distance from 0x80040200:
    // 0x80040250 gives 0x50, or 80, and 0x8004FFFF gives 0xFDFF, or 65023. Other codes are printed
    // in hexadecimal without leading zeros.
    struct Case {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {0x80004003u, "Invalid pointer"},
        {0x8007000Eu, "Not enough memory resources are available to complete this operation."},
        {0x800401F0u, "CoInitialize has not been called."},
        {0x80010106u, "Cannot change thread mode after it is set."},
        {0x00000001u, "The operation completed, with nothing to do."},
        {0x80070002u, "The system cannot find the file specified."},
        {0x8007001Du, "The system cannot write to the specified device."},
        {0x80070459u, "No mapping for the Unicode character exists in the target multi-byte code page."},
        {0x80040601u, "The document is not well-formed XML."},
        {0x8004060Du, "The text holds a character that XML cannot represent."},
        {0x80040250u, "IDispatch error #80"},          // no text, dispatch range
        {0x8004FFFFu, "IDispatch error #65023"},
        {0x80040200u, "Unknown error 0x80040200"},     // the range starts above it
        {0x80050000u, "Unknown error 0x80050000"},
        {0x00000007u, "Unknown error 0x7"},
    };
    for (const Case& c : cases) {
        _com_error error(MakeHResult(c.code));
        EXPECT_EQ(utf8(error.ErrorMessage()), c.text) << std::hex << c.code;
        EXPECT_EQ(error.ErrorMessage(), error.ErrorMessage()); // kept, not rebuilt
    }
    // The same distance from 0x80040200 that the message prints as 80; a code outside that range
    // gives 0.
    EXPECT_EQ(_com_error(MakeHResult(0x80040250u)).WCode(), 0x50);
    EXPECT_EQ(_com_error(E_POINTER).WCode(), 0);
}

TEST(FormatMessage, EveryCodeOfTheLayerHasAText)
{
    // A code added to the layer should be added here too, as the loop checks only what is listed.
    const HRESULT codes[] = {S_OK, E_NOTIMPL, E_NOINTERFACE, E_POINTER, E_FAIL, E_UNEXPECTED, E_ACCESSDENIED,
                             E_OUTOFMEMORY, E_INVALIDARG, CLASS_E_NOAGGREGATION, REGDB_E_CLASSNOTREG,
                             CO_E_NOTINITIALIZED, RPC_E_CHANGED_MODE, XML_E_PARSE, XML_E_FILE, XML_E_INVALID_NAME,
                             XML_E_SECOND_ROOT, XML_E_PI_DATA, XML_E_BAD_CHILD, XML_E_WRONG_DOCUMENT,
                             XML_E_HIERARCHY, XML_E_ATTRIBUTE_IN_USE, XML_E_XPATH, XML_E_NOT_NODESET,
                             XML_E_DECLARATION, XML_E_INVALID_CHAR, XML_E_LIMIT, XML_E_NOT_A_FILE,
                             HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                             HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION),
                             HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), HRESULT_FROM_WIN32(ERROR_INVALID_FLAGS),
                             HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)};
    for (HRESULT code : codes) {
        std::string text = utf8(_com_error(code).ErrorMessage());
        // rfind with position 0 matches at the start only, so this tests that the text begins with
        // neither fallback.
        EXPECT_TRUE(text.rfind("Unknown error", 0) != 0 && text.rfind("IDispatch error", 0) != 0 && text.size() > 1)
            << std::hex << code << ": " << text;
        // The system text ends with a line break, as the next test shows, and ErrorMessage has to
        // strip it.
        EXPECT_NE(text.back(), '\n');
    }
}

TEST(FormatMessage, SystemTextEndsWithCrLfAndUnknownCodesHaveNone)
{
    WCHAR* text = nullptr;
    // With 0x1300 the buffer argument is really the address of a pointer. It receives a string
    // that the caller frees with LocalFree. The returned length leaves out the terminator: 15
    // characters and the line break make 17.
    DWORD n = FormatMessageW(0x1300, nullptr, 0x80004003u, 0x400, reinterpret_cast<WCHAR*>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, n), u"Invalid pointer\r\n");
    LocalFree(text);

    WCHAR small[4];
    // With 0x1200 the argument is the caller's own buffer, and 4 units cannot hold the 17
    // characters and the terminator.
    EXPECT_EQ(FormatMessageW(0x1200, nullptr, 0x80004003u, 0x400, small, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A non-null start value, so that the check below shows the pointer was cleared when no text
    // was found.
    text = reinterpret_cast<WCHAR*>(1);
    EXPECT_EQ(FormatMessageW(0x1300, nullptr, 0x12345u, 0x400, reinterpret_cast<WCHAR*>(&text), 0, nullptr), 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(MultiByteToWideChar, ConvertsUtf8IncludingTheLengthQuery)
{
    // The counts are in UTF-16 units and include the terminator: the empty string needs 1, the
    // euro sign 2 and the surrogate pair 3.
    struct Case {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"Gr\xC3\xBC\xC3\x9F" "e", u"Grüße"},
        {"\xE2\x82\xAC", u"€"},
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"}, // a surrogate pair
        {"\xE6\x95\xB0\xE6\x8D\xAE", u"数据"},
    };
    for (const Case& c : cases) {
        int needed = MultiByteToWideChar(CP_ACP, 0, c.utf8, -1, nullptr, 0);
        EXPECT_EQ(needed, static_cast<int>(c.utf16.size()) + 1) << c.utf8;
        // Filled with x, so a zero in the last place must have been written by the conversion.
        std::u16string out(static_cast<std::size_t>(needed), u'x');
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8, -1, out.data(), needed), needed);
        EXPECT_EQ(out.back(), u'\0');
        out.pop_back();
        EXPECT_EQ(out, c.utf16);
        EXPECT_EQ(utf8(out), c.utf8);
    }
}

TEST(MultiByteToWideChar, MalformedInputAndBadArguments)
{
    // Lone continuation, overlong form, an encoded surrogate, a truncated tail.
    const char* malformed[] = {"a\x80" "b", "\xC0\xAF", "\xED\xA0\x80", "ok\xE2\x82"};
    for (const char* text : malformed) {
        // The same bytes go through both modes: with MB_ERR_INVALID_CHARS the call fails, and
        // without it, through wide(), a replacement character appears.
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0), 0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_NE(wide(text).find(u'\xFFFD'), std::u16string::npos) << text;
    }
    // The lone byte becomes a single U+FFFD, and the valid letter after it is kept.
    EXPECT_EQ(wide("a\x80" "b"), u"a\xFFFD" "b");

    WCHAR two[2];
    // The text needs 4 units with its terminator and the buffer has 2. The error code is read
    // straight after each failing call, before another call can replace it.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, two, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0x4000, "a", -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, two, 2), 2); // an explicit length, no NUL
    EXPECT_EQ(std::u16string(two, 2), u"ab");
}

TEST(DebugOutput, GoesToTheListenerElseToStandardError)
{
    {
        // While this object lives it receives the output. The block ends its life before the
        // second half, which needs a process without a listener.
        DebugChannel channel;
        OutputDebugStringW(u"Invalid pointer");
        OutputDebugStringW(u"Grüße");
        ASSERT_EQ(channel.count(), 2u);
        EXPECT_EQ(channel.texts()[0], u"Invalid pointer");
        EXPECT_EQ(channel.texts()[1], u"Grüße");
    }
    testing::internal::CaptureStderr();
    OutputDebugStringW(u"Grüße");
    // Standard error gets the text as UTF-8 with a newline added, whereas the listener got it
    // unchanged.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Gr\xC3\xBC\xC3\x9F" "e\n");
}

} // namespace
