// Arbitrary files to XMLFileInterface::Load and arbitrary strings to
// SelectNodes/SelectSingleNode/GetElementsByTagName.
//
// Input: the file's bytes, then a NUL byte, then queries separated by line
// feeds. A document that loads must save, and the saved file must load again
// with the same number of elements.
#include "FuzzSupport.h"
#include <orvane/platform/Platform.h>
#include <orvane/xml/XMLFileInterface.h>

#include <unistd.h>

#include <cstdio>
#include <string>

using namespace Orvane::Platform;
using Orvane::Data::Xml::XMLFileInterface;

namespace {

void discard(void*, const WCHAR*) {}

// The process id keeps parallel fuzz processes from overwriting each other's files; within one
// process each run reuses the same names.
std::string scratch(const char* name)
{
    return "/tmp/orvane-xml-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    bool ok = std::fwrite(data, 1, size, out) == size;
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may fail to reach the file only then.
    return std::fclose(out) == 0 && ok;
}

long elementCount(XMLFileInterface& xml)
{
    IXMLDOMNodeListPtr all = xml.GetElementsByTagName("*");
    // Stays -1 when no list comes back, which tells that case from an empty list's 0.
    LONG n = -1;
    if (all)
        all->get_length(&n);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A static initialiser runs once per process, so the listener is installed on the first input
    // only.
    static const bool quiet = (SetDebugOutputListener(discard, nullptr), true);
    (void)quiet;
    static const std::string input = scratch("in.xml");
    static const std::string output = scratch("out.xml");

    std::size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    if (!writeFile(input, data, split))
        return 0;

    XMLFileInterface xml;
    orvane_fuzz::require(xml.Init());
    bool loaded = xml.Load(input);
    IXMLDOMNodeListPtr elements = xml.GetElementsByTagName("*");
    orvane_fuzz::require(static_cast<bool>(elements));
    IXMLDOMNodePtr first;
    // With no element in the list, first can stay null, and the queries then run without a context
    // node.
    elements->get_item(0, &first);

    // Skips the NUL; without one, split equals size and the clamp keeps the start inside the
    // input, leaving a single empty query.
    std::string queries(reinterpret_cast<const char*>(data) + std::min(split + 1, size),
                        size - std::min(split + 1, size));
    std::size_t start = 0;
    // The comparison admits start equal to the size, so an empty last query still runs. For "a",
    // line feed, "b" the starts are 0 and 2, then 4 exceeds the size 3 and ends the loop.
    for (int count = 0; start <= queries.size() && count < 8; ++count) {
        std::size_t end = queries.find('\n', start);
        if (end == std::string::npos)
            end = queries.size();
        std::string query = queries.substr(start, end - start);
        start = end + 1;
        IXMLDOMNodeListPtr list = xml.SelectNodes(first, query);
        if (list) {
            LONG n = 0;
            list->get_length(&n);
            for (LONG i = 0; i < n && i < 16; ++i) {
                IXMLDOMNodePtr node;
                orvane_fuzz::require(list->get_item(i, &node) == S_OK && node);
                BSTR text = nullptr;
                node->get_xml(&text);
                SysFreeString(text);
            }
        }
        IXMLDOMNodePtr single = xml.SelectSingleNode(first, query);
        xml.GetElementsByTagName(query);
        // Changes made here stay in the document, so later queries and the save below work on the
        // edited tree.
        try {
            // Refused for some nodes (the document, data holding "?>").
            if (single)
                xml.SetValue(single, query);
        } catch (const _com_error&) {
        }
    }

    if (loaded && split > 0) {
        long before = elementCount(xml);
        try {
            orvane_fuzz::require(xml.Save(output));
        } catch (const _com_error&) {
            orvane_fuzz::require(false);
        }
        // A fresh object, so the second count can come only from the saved file.
        XMLFileInterface again;
        orvane_fuzz::require(again.Init());
        orvane_fuzz::require(again.Load(output));
        orvane_fuzz::require(elementCount(again) == before);
    }
    return 0;
}
