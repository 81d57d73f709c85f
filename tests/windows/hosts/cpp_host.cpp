// A C++ host built with the same toolchain, linked against the import library:
// it uses the exported codec classes and XMLFileInterface directly, and the
// COM errors the library raises are caught here, across the DLL boundary (one
// C++ run time, the toolchain's DLLs, serves both).
#include <orvane/compression/CompressionFactory.h>
#include <orvane/xml/XMLFileInterface.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Data::Compression;
using Orvane::Data::Xml::XMLFileInterface;
namespace P = Orvane::Platform;

namespace {

// Returns 1 so that a check in main can print its reason and end with a failing exit status in one
// statement.
int failed(const char* what)
{
    std::fprintf(stderr, "c++ host: %s\n", what);
    return 1;
}

// A failed read gives the marker "<failed>", which differs from the text main expects, so the
// comparison there fails as well.
std::wstring textOf(P::IXMLDOMNodePtr node)
{
    BSTR text = nullptr;
    if (FAILED(node->get_text(&text)))
        return L"<failed>";
    // A null BSTR counts as empty text. The copy uses the BSTR's own length and has to be made
    // before the string is freed.
    std::wstring out = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out;
}

} // namespace

int main()
{
    std::vector<std::uint8_t> input(40000);
    // Each stretch of 300 bytes starts with 40 zeros, then 260 letters whose order shifts every 13
    // bytes: at i = 40 the index is (280 + 3) % 8 = 3, a 'd'. The input thus has both long runs
    // and varied bytes.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::uint8_t>(i % 300 < 40 ? 0 : "abcdefgh"[(i * 7 + i / 13) % 8]);

    // Walks the codec types by number, so the enumerators from TypeRLE to TypeRice must stay
    // contiguous.
    for (int type = TypeRLE; type <= TypeRice; ++type) {
        std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(CompressionType(type)));
        if (!codec || !codec->IsType(CompressionType(type)))
            return failed("the factory gave no codec of a known type");
        if (!codec->Compress(input.data(), static_cast<std::uint32_t>(input.size())))
            return failed("Compress failed");
        // The compressed bytes are copied out and given to a second codec object, so decompression
        // can depend on nothing left in the first.
        std::vector<std::uint8_t> stored(codec->GetResult(), codec->GetResult() + codec->GetSize());
        std::unique_ptr<Compression> reader(CompressionFactory::NewCompression(CompressionType(type)));
        // The size is compared before memcmp, which would otherwise read past a result that came
        // out too short.
        if (!reader->Decompress(stored.data(), static_cast<std::uint32_t>(stored.size())) ||
            reader->GetSize() != input.size() || std::memcmp(reader->GetResult(), input.data(), input.size()) != 0)
            return failed("round trip failed");
        std::printf("c++ host: type %d: %zu -> %zu bytes, round trip ok\n", type, input.size(), stored.size());
    }
    if (CompressionFactory::NewCompression(CompressionType(TypeRice + 1)) != nullptr)
        return failed("type 6 gave a codec");

    // The XML class, its handles and the COM error it raises.
    wchar_t directory[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, directory);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small; in
    // both cases the directory is unusable.
    if (length == 0 || length >= MAX_PATH)
        return failed("no temporary directory");
    char path[MAX_PATH * 2];
    // The directory already ends in a backslash. The process ID keeps hosts running at the same
    // time from sharing a file.
    std::snprintf(path, sizeof path, "%lsorvane-cpp-host-%lu.xml", directory, GetCurrentProcessId());

    XMLFileInterface xml;
    if (!xml.Init() || !xml.Create())
        return failed("Init or Create failed");
    P::IXMLDOMNodePtr root = xml.AddNode("catalog", nullptr);
    P::IXMLDOMNodePtr book = xml.AddNode("book", root);
    if (!root || !book || !xml.AddAttribute(book, "id", "7") || !xml.SetValue(book, "Dune") || !xml.SetXsl("a.xsl"))
        return failed("building the document failed");
    // The document node has no attribute collection: AddAttribute raises E_POINTER.
    P::IXMLDOMDocumentPtr document;
    if (FAILED(root->get_ownerDocument(&document)) || !document)
        return failed("the root has no owner document");
    try {
        xml.AddAttribute(P::IXMLDOMNodePtr(document), "id", "1");
        return failed("AddAttribute on the document raised nothing");
    } catch (const P::_com_error& error) {
        // Catching the type is only half the check; the code must arrive intact too. E_POINTER
        // prints as 0x80004003.
        if (error.Error() != E_POINTER)
            return failed("the COM error carries the wrong code");
        std::printf("c++ host: _com_error 0x%08lX caught across the DLL boundary\n",
                    static_cast<unsigned long>(error.Error()));
    }
    if (!xml.Save(path))
        return failed("Save failed");

    // A second object reads the file, so the checks below see what was saved and not what xml
    // holds in memory.
    XMLFileInterface reader;
    if (!reader.Init() || !reader.Load(path))
        return failed("Load of the saved file failed");
    P::IXMLDOMNodeListPtr books = reader.GetElementsByTagName("book");
    long count = 0;
    if (!books || FAILED(books->get_length(&count)) || count != 1)
        return failed("the saved document lost its element");
    P::IXMLDOMNodePtr first;
    // The result code is not needed: if no item is handed back, first stays null and the next test
    // fails.
    books->get_item(0, &first);
    if (!first || textOf(first) != L"Dune")
        return failed("the saved document lost its text");
    reader.Close();
    xml.Close();
    DeleteFileA(path);
    std::printf("c++ host: classes and XMLFileInterface ok\n");
    return 0;
}
