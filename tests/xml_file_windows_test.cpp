// XMLFileInterface on the platform's own DOM on Windows (MSXML 3's DOMDocument
// through COM), as wine's msxml3 behaves: how it writes files, the query
// language it reads by default (XSLPattern), what it accepts and refuses, how
// it reports a malformed file, and the system's error texts on the debugger
// output channel. The stand-in's answers to the same questions are in
// xml_file_standin_test.cpp. Built on Windows only.
#include <gtest/gtest.h>

#include <orvane/platform/Platform.h>
#include "support/DebugChannel.h"
#include "support/WideText.h"
#include "support/XmlReadBack.h"
#include <orvane/xml/XMLFileInterface.h>

#include <functional>
#include <thread>

using namespace orvane_test::xml;
using Orvane::Data::Xml::XMLFileInterface;
using orvane_test::DebugChannel;
using orvane_test::expectedErrorText;
using orvane_test::WideText;

namespace {

// The expectations were recorded from wine's msxml3, where the suite runs;
// Windows' own MSXML answers some of these questions differently.
class XmlFileWindowsDom : public testing::Test {
protected:
    void SetUp() override
    {
        if (!runningUnderWine())
            GTEST_SKIP() << "expectations recorded from wine's msxml3, not from Windows' own MSXML";
    }
};

TEST_F(XmlFileWindowsDom, SavedBytes)
{
    // As the stand-in writes them, UTF-8 without an encoding in the declaration.
    ASSERT_EQ(orvane_test::ansiCodePage(), 1252u);
    std::vector<SavedBytesCase> cases = savedBytesCases();
    cases.push_back({"markup and code page 1252 text", {"root", "text:a < b & \xE4 \x80"},
                     "<?xml version='1.0'?>\n<root>a &lt; b &amp; \xC3\xA4 \xE2\x82\xAC</root>\n"});
    ScratchDir dir;
    for (const SavedBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        XMLFileInterface xml;
        ASSERT_NO_FATAL_FAILURE(buildFromActions(xml, c.actions));
        std::string file = dir.file("saved.xml");
        ASSERT_TRUE(xml.Save(file));
        EXPECT_EQ(readText(file), c.saved);
    }
}

TEST_F(XmlFileWindowsDom, LoadedDocumentSavesItsDeclarationAgainInDoubleQuotes)
{
    ScratchDir dir;
    writeText(dir.file("in.xml"), "<?xml version='1.0'?>\r\n<root>\r\n  <a x='1'/>\r\n</root>\r\n");
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Load(dir.file("in.xml")));
    IXMLDOMNodeListPtr roots = xml.GetElementsByTagName("root");
    ASSERT_TRUE(roots);
    ASSERT_EQ(lengthOf(roots), 1);
    // The file's declaration is a node of the loaded document.
    EXPECT_EQ(childNames(documentOf(itemOf(roots, 0))), (std::vector<std::string>{"xml", "root"}));
    ASSERT_TRUE(xml.Save(dir.file("out.xml")));
    // Whitespace-only text is not kept (preserveWhiteSpace is off by default).
    EXPECT_EQ(readText(dir.file("out.xml")), "<?xml version=\"1.0\"?>\n<root><a x=\"1\"/></root>\n");
}

TEST_F(XmlFileWindowsDom, NodeXmlIsIndentedWithTabsAndCrLf)
{
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.SetXsl("a.xsl"));
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    IXMLDOMNodePtr item = xml.AddNode("item", root);
    ASSERT_TRUE(xml.SetValue(xml.AddNode("sub", item), "x"));
    IXMLDOMNodePtr document = documentOf(root);
    // Unlike a saved file: lines end in CR LF, elements are indented with tabs.
    EXPECT_EQ(xmlOf(document), "<?xml version='1.0'?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\r\n"
                               "<root>\r\n\t<item>\r\n\t\t<sub>x</sub>\r\n\t</item>\r\n</root>\r\n");
    EXPECT_EQ(childNames(document), (std::vector<std::string>{"xml", "xml-stylesheet", "root"}));
    // Reading the xml of an element drops the declaration node from the document
    // (wine 8): afterwards neither the tree nor a saved file holds it.
    EXPECT_EQ(xmlOf(item), "<item>\r\n\t<sub>x</sub>\r\n</item>");
    EXPECT_EQ(childNames(document), (std::vector<std::string>{"xml-stylesheet", "root"}));
}

TEST_F(XmlFileWindowsDom, QueriesAreXslPatternByDefault)
{
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.SetXsl("a.xsl"));
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    IXMLDOMNodePtr first = xml.AddNode("item", root);
    IXMLDOMNodePtr second = xml.AddNode("item", root);
    ASSERT_TRUE(xml.SetValue(first, "first"));
    ASSERT_TRUE(xml.SetValue(second, "second"));
    ASSERT_TRUE(xml.AddAttribute(first, "i", "30"));
    ASSERT_TRUE(xml.AddAttribute(second, "i", "10"));
    struct Case {
        const char* query;
        std::vector<std::string> texts; // of the nodes found, in order
    } cases[] = {
        {"//item[1]", {"second"}}, // positions count from 0
        {"//item[0]", {"first"}},
        {"item[@i $gt$ 20]", {"first"}}, // XSLPattern's comparison operators
        {"item[@i > 20]", {"first"}},
        {"item[@i = '10']", {"second"}},
        {"/pi()", {"version='1.0'", "type=\"text/xsl\" href=\"a.xsl\""}}, // XSLPattern's test for instructions
        {"//item", {"first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        IXMLDOMNodeListPtr found = xml.SelectNodes(root, c.query);
        ASSERT_TRUE(found);
        std::vector<std::string> texts;
        for (LONG i = 0; i < lengthOf(found); ++i)
            texts.push_back(textOf(itemOf(found, i)));
        EXPECT_EQ(texts, c.texts);
    }
    EXPECT_EQ(channel.count(), 0u);

    // A number is no pattern: refused with E_FAIL ("Call failed.").
    // (A query its pattern parser cannot read at all, such as "//item[" or
    // "pi(", makes wine's msxml3 dereference a null pointer: not tried here.)
    EXPECT_FALSE(xml.SelectNodes(root, "count(//item)"));
    EXPECT_FALSE(xml.SelectSingleNode(root, "/pi('xml-stylesheet')"));
    EXPECT_EQ(channel.texts(), (std::vector<WideText>{L"Call failed.", L"Call failed."}));
    EXPECT_EQ(expectedErrorText(E_FAIL), L"Call failed.");
}

TEST_F(XmlFileWindowsDom, MalformedFilesGiveAFalseFlagAndNoParseErrorCode)
{
    ScratchDir dir;
    writeText(dir.file("broken.xml"), "<root><unclosed></root>");
    writeText(dir.file("two-roots.xml"), "<a/><b/>");
    writeText(dir.file("empty.xml"), "");
    DebugChannel channel;
    for (const char* name : {"broken.xml", "two-roots.xml", "empty.xml", "missing.xml"}) {
        SCOPED_TRACE(name);
        XMLFileInterface xml;
        ASSERT_TRUE(xml.Init());
        EXPECT_FALSE(xml.Load(dir.file(name))); // S_FALSE from load, no exception
        // The document's parseError object says nothing more.
        IXMLDOMNodePtr root = xml.AddNode("r", nullptr);
        ASSERT_TRUE(root);
        IXMLDOMDocumentPtr document(documentOf(root));
        ASSERT_TRUE(document);
        IXMLDOMParseError* error = nullptr;
        ASSERT_EQ(document->get_parseError(&error), S_OK);
        ASSERT_NE(error, nullptr);
        LONG code = 0;
        error->get_errorCode(&code);
        error->Release();
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(channel.count(), 0u);
}

TEST_F(XmlFileWindowsDom, AcceptsWhatTheStandInRefuses)
{
    // wine's msxml3 checks neither names nor characters nor a second
    // top-level element; what it refuses carries E_FAIL and no error information.
    ScratchDir dir;
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    ASSERT_TRUE(root);
    EXPECT_TRUE(xml.AddNode("other", nullptr));
    EXPECT_TRUE(xml.AddNode("1bad", root));
    EXPECT_TRUE(xml.AddAttribute(root, "a b", "v"));
    EXPECT_TRUE(xml.AddAttribute(root, "c", "x\x01"));
    EXPECT_TRUE(xml.SetValue(xml.AddNode("t", root), "bell\a"));
    EXPECT_TRUE(xml.SetXsl("a.xsl\"?><evil/><?x y=\""));
    EXPECT_EQ(childNames(documentOf(root)),
              (std::vector<std::string>{"xml", "root", "other", "xml-stylesheet"}));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"1bad", "t"}));
    EXPECT_EQ(attributeText(root, L"a b"), L"v");
    EXPECT_EQ(attributeText(root, L"c"), L"x"); // the control character is dropped
    EXPECT_EQ(textOf(childNamed(root, "t")), "bell");

    struct Case {
        const char* name;
        std::function<void()> call;
    } refused[] = {
        {"empty element name", [&] { xml.AddNode("", root); }},
        {"empty attribute name", [&] { xml.AddAttribute(root, "", "v"); }},
        {"unwritable path", [&] { xml.Save(dir.file("no\\such\\dir\\out.xml")); }},
        {"directory as path", [&] { xml.Save(dir.path.string()); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), E_FAIL);
            EXPECT_EQ(error.ErrorInfo(), nullptr);
        }
    }
    EXPECT_EQ(channel.count(), 0u);
}

TEST_F(XmlFileWindowsDom, ErrorTextsWithoutASystemTextAreTheFallbacks)
{
    // wine has no message text for E_POINTER or CO_E_NOTINITIALIZED.
    ASSERT_FALSE(orvane_test::systemHasText(E_POINTER));
    ASSERT_FALSE(orvane_test::systemHasText(CO_E_NOTINITIALIZED));
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    EXPECT_FALSE(xml.GetElementsByTagName("root")); // no document yet
    EXPECT_FALSE(xml.SelectNodes(nullptr, "/"));
    ASSERT_TRUE(xml.Create());
    CoUninitialize();
    EXPECT_FALSE(xml.Create());
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(channel.texts(), (std::vector<WideText>{L"Unknown error 0x80004003", L"Unknown error 0x80004003",
                                                      L"Unknown error 0x800401F0"}));
}

TEST_F(XmlFileWindowsDom, ExternalEntitiesAreNeitherFetchedNorExpanded)
{
    ScratchDir dir;
    writeText(dir.file("secret.txt"), "TOP-SECRET");
    writeText(dir.file("xxe.xml"), "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY s SYSTEM \"" +
                                       dir.file("secret.txt") + "\">]>\n<r>&s;</r>\n");
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Load(dir.file("xxe.xml")));
    IXMLDOMNodeListPtr r = xml.GetElementsByTagName("r");
    ASSERT_TRUE(r);
    ASSERT_EQ(lengthOf(r), 1);
    EXPECT_EQ(textOf(itemOf(r, 0)).find("TOP-SECRET"), std::string::npos);
    ASSERT_TRUE(xml.Save(dir.file("out.xml")));
    EXPECT_EQ(readText(dir.file("out.xml")), "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY s SYSTEM \"" +
                                                 dir.file("secret.txt") + "\">\n]>\n<r>&s;</r>\n");
}

TEST(XmlFileDebugChannel, CapturesTheWideStringsOfEveryThread)
{
    // What OutputDebugStringW is given arrives unchanged, from any thread;
    // under wine the ANSI form comes back through code page 1252.
    DebugChannel outer;
    {
        DebugChannel channel;
        OutputDebugStringW(L"one");
        std::thread([] { OutputDebugStringW(L"Gr\u00FC\u00DFe \u20AC"); }).join();
        OutputDebugStringW(L"");
        EXPECT_EQ(channel.texts(), (std::vector<WideText>{L"one", L"Gr\u00FC\u00DFe \u20AC", L""}));
        channel.clear();
        EXPECT_EQ(channel.count(), 0u);
    }
    OutputDebugStringW(L"after");
    EXPECT_EQ(outer.texts(), (std::vector<WideText>{L"after"})); // the inner channel is gone
}

} // namespace
