// Reading a DOM back in XML tests: node names, texts, children and
// attributes through the DOM's own interfaces, scratch files, documents built
// from a short list of actions with the bytes a save of them gives, and
// whether wine is underneath.
#pragma once

#include <orvane/platform/Platform.h>
#include <orvane/xml/XMLFileInterface.h>

#include "support/WideText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace orvane_test::xml {

namespace fs = std::filesystem;
using namespace Orvane::Platform;

inline unsigned long processId()
{
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// A fresh directory for the running test, removed with the object.
class ScratchDir {
public:
    ScratchDir()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               ("orvane-xml-" + std::to_string(processId()) + "-" + info->test_suite_name() + "-" + info->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Takes over a string the DOM handed out.
inline WideText taken(BSTR text)
{
    WideText out = text != nullptr ? WideText(text, SysStringLen(text)) : WideText();
    SysFreeString(text);
    return out;
}

// A string to hand to the DOM directly, freed with the holder.
class DomString {
public:
    explicit DomString(const WideText& text) : value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~DomString() { SysFreeString(value); }
    DomString(const DomString&) = delete;
    DomString& operator=(const DomString&) = delete;
    BSTR get() const { return value; }

private:
    BSTR value;
};

inline WideText wideNameOf(IXMLDOMNode* node)
{
    BSTR name = nullptr;
    node->get_nodeName(&name);
    return taken(name);
}
inline std::string nameOf(IXMLDOMNode* node) { return utf8(wideNameOf(node)); }

inline WideText wideTextOf(IXMLDOMNode* node)
{
    BSTR text = nullptr;
    node->get_text(&text);
    return taken(text);
}
inline std::string textOf(IXMLDOMNode* node) { return utf8(wideTextOf(node)); }

// The node as the DOM writes it. (Under wine 8 reading this of an element
// unlinks the document's XML declaration: read it last.)
inline std::string xmlOf(IXMLDOMNode* node)
{
    BSTR text = nullptr;
    node->get_xml(&text);
    return utf8(taken(text));
}

inline LONG lengthOf(IXMLDOMNodeList* list)
{
    LONG n = -1;
    list->get_length(&n);
    return n;
}

inline IXMLDOMNodePtr itemOf(IXMLDOMNodeList* list, LONG i)
{
    IXMLDOMNodePtr node;
    list->get_item(i, &node);
    return node;
}

inline std::vector<IXMLDOMNodePtr> childrenOf(IXMLDOMNode* node)
{
    std::vector<IXMLDOMNodePtr> children;
    IXMLDOMNodeListPtr list;
    node->get_childNodes(&list);
    for (LONG i = 0; list && i < lengthOf(list); ++i)
        children.push_back(itemOf(list, i));
    return children;
}

// The name of each child of the node, in order ("xml" for a declaration the
// DOM keeps as a node).
inline std::vector<std::string> childNames(IXMLDOMNode* node)
{
    std::vector<std::string> names;
    for (const IXMLDOMNodePtr& child : childrenOf(node))
        names.push_back(nameOf(child));
    return names;
}

// The same without a declaration node: one DOM keeps the declaration of a
// file it loaded as a node, another does not.
inline std::vector<std::string> childNamesAfterDeclaration(IXMLDOMNode* node)
{
    std::vector<std::string> names = childNames(node);
    if (!names.empty() && names.front() == "xml")
        names.erase(names.begin());
    return names;
}

// The child of `node` with that name, or an empty handle.
inline IXMLDOMNodePtr childNamed(IXMLDOMNode* node, const std::string& name)
{
    for (const IXMLDOMNodePtr& child : childrenOf(node))
        if (nameOf(child) == name)
            return child;
    return nullptr;
}

inline IXMLDOMNodePtr documentOf(IXMLDOMNode* node)
{
    IXMLDOMDocumentPtr owner;
    node->get_ownerDocument(&owner);
    return IXMLDOMNodePtr(owner);
}

// The first element among the node's children (a document's root element).
inline IXMLDOMNodePtr documentElementOf(IXMLDOMNode* document)
{
    for (const IXMLDOMNodePtr& child : childrenOf(document)) {
        DOMNodeType type = NODE_INVALID;
        child->get_nodeType(&type);
        if (type == NODE_ELEMENT)
            return child;
    }
    return nullptr;
}

inline LONG attributeCount(IXMLDOMNode* element)
{
    IXMLDOMNamedNodeMapPtr attributes;
    element->get_attributes(&attributes);
    LONG n = -1;
    if (attributes)
        attributes->get_length(&n);
    return n;
}

// The text of the element's attribute: "<none>" when the element has no
// attribute of that name, "<no attribute map>" when get_attributes hands out
// no map (a node that is not an element).
inline WideText attributeText(IXMLDOMNode* element, const WideText& name)
{
    IXMLDOMNamedNodeMapPtr attributes;
    element->get_attributes(&attributes);
    if (!attributes)
        return ORVANE_WIDE("<no attribute map>");
    DomString wanted(name);
    IXMLDOMNodePtr attribute;
    attributes->getNamedItem(wanted.get(), &attribute);
    return attribute ? wideTextOf(attribute) : ORVANE_WIDE("<none>");
}

// A new document built through the class from actions: "root" (the root
// element), "child" (an element under the root), "xsl:<href>" (a stylesheet
// instruction), "text:<value>" (the root's text). Fails the test on a refused action.
inline void buildFromActions(Orvane::Data::Xml::XMLFileInterface& xml, const std::vector<std::string>& actions)
{
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root;
    for (const std::string& action : actions) {
        if (action == "root") {
            root = xml.AddNode("root", nullptr);
            ASSERT_TRUE(root);
        } else if (action == "child") {
            ASSERT_TRUE(xml.AddNode("child", root));
        } else if (action.rfind("text:", 0) == 0) {
            ASSERT_TRUE(xml.SetValue(root, action.substr(5)));
        } else {
            ASSERT_TRUE(xml.SetXsl(action.substr(4)));
        }
    }
}

// Documents made by actions and the bytes a save of them gives, alike on the
// libxml2 DOM of the Linux build and on wine's msxml3: the version line first,
// one line feed after each top-level node, no indentation.
struct SavedBytesCase {
    const char* name;
    std::vector<std::string> actions;
    const char* saved;
};
inline std::vector<SavedBytesCase> savedBytesCases()
{
    return {
        {"nothing but the version line", {}, "<?xml version='1.0'?>\n"},
        {"stylesheet, then root", {"xsl:a.xsl", "root"},
         "<?xml version='1.0'?>\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n<root/>\n"},
        {"root, then stylesheet", {"root", "xsl:a.xsl"},
         "<?xml version='1.0'?>\n<root/>\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n"},
        {"two stylesheets", {"xsl:one.xsl", "xsl:two.xsl", "root"},
         "<?xml version='1.0'?>\n<?xml-stylesheet type=\"text/xsl\" href=\"one.xsl\"?>\n"
         "<?xml-stylesheet type=\"text/xsl\" href=\"two.xsl\"?>\n<root/>\n"},
        {"double quote in the href", {"xsl:say\"hi\".xsl", "root"},
         "<?xml version='1.0'?>\n<?xml-stylesheet type=\"text/xsl\" href=\"say\"hi\".xsl\"?>\n<root/>\n"},
        {"nested elements", {"root", "child", "child"}, "<?xml version='1.0'?>\n<root><child/><child/></root>\n"},
    };
}

#if defined(_WIN32)
// wine's ntdll carries an export of its own; Windows' does not.
inline bool runningUnderWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

} // namespace orvane_test::xml
