// XMLFileInterface driven as a host drives it: documents built, saved and read
// back by an independent reader (xmllint), real files loaded and queried, the
// states of the object, and the error texts on the debugger output channel.
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/DebugChannel.h"
#include "support/FailingAllocator.h"
#include "xml/XMLFileInterface.h"

#include <libxml/xmlerror.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>
#include <functional>
#include <thread>

using namespace Orvane::Platform;
using Orvane::Data::Xml::XMLFileInterface;
using orvane_test::DebugChannel;
using orvane_test::utf8;
namespace fs = std::filesystem;

namespace {

class ScratchDir {
public:
    ScratchDir()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() / ("orvane-xml-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchDir() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a command; its standard output, and whether it exited with 0.
std::pair<std::string, bool> run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return {out, false};
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    int status = ::pclose(pipe);
    return {out, status == 0};
}

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// xmllint's answer to an XPath expression on a file.
std::string xmllintXPath(const std::string& file, const std::string& expression)
{
    std::string out = run("xmllint --xpath " + shellQuoted(expression) + " " + shellQuoted(file)).first;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string str(BSTR text)
{
    std::string out = text != nullptr ? utf8(std::u16string(text, SysStringLen(text))) : "";
    SysFreeString(text);
    return out;
}

std::string nameOf(IXMLDOMNode* node)
{
    BSTR name = nullptr;
    node->get_nodeName(&name);
    return str(name);
}

std::string textOf(IXMLDOMNode* node)
{
    BSTR text = nullptr;
    node->get_text(&text);
    return str(text);
}

std::string xmlOf(IXMLDOMNode* node)
{
    BSTR text = nullptr;
    node->get_xml(&text);
    return str(text);
}

LONG lengthOf(IXMLDOMNodeList* list)
{
    LONG n = -1;
    list->get_length(&n);
    return n;
}

IXMLDOMNodePtr itemOf(IXMLDOMNodeList* list, LONG i)
{
    IXMLDOMNodePtr node;
    list->get_item(i, &node);
    return node;
}

// "name" for each child of the node, in order ("xml" for the declaration).
std::vector<std::string> childNames(IXMLDOMNode* node)
{
    std::vector<std::string> names;
    IXMLDOMNodeListPtr children;
    node->get_childNodes(&children);
    for (LONG i = 0; i < lengthOf(children); ++i)
        names.push_back(nameOf(itemOf(children, i)));
    return names;
}

std::string attributeText(IXMLDOMNode* element, const std::u16string& name)
{
    IXMLDOMNamedNodeMapPtr attributes;
    element->get_attributes(&attributes);
    if (!attributes)
        return "<no collection>";
    BSTR wanted = SysAllocString(name.c_str());
    IXMLDOMNodePtr attribute;
    attributes->getNamedItem(wanted, &attribute);
    SysFreeString(wanted);
    return attribute ? textOf(attribute) : "<none>";
}

TEST(XmlFileState, NotInitialisedDoesNothing)
{
    ScratchDir dir;
    DebugChannel channel;
    XMLFileInterface other;
    ASSERT_TRUE(other.Init());
    ASSERT_TRUE(other.Create());
    IXMLDOMNodePtr foreign = other.AddNode("root", nullptr);

    XMLFileInterface xml;
    EXPECT_FALSE(xml.Create());
    EXPECT_FALSE(xml.Load("/etc/fonts/fonts.conf"));
    EXPECT_FALSE(xml.Save(dir.file("never.xml")));
    EXPECT_FALSE(xml.SetXsl("style.xsl"));
    EXPECT_FALSE(xml.AddNode("a", nullptr));
    EXPECT_FALSE(xml.AddNode("a", foreign));
    EXPECT_FALSE(xml.AddAttribute(foreign, "id", "7"));
    EXPECT_FALSE(xml.SetValue(foreign, "x"));
    EXPECT_FALSE(xml.GetElementsByTagName("root"));
    EXPECT_FALSE(xml.SelectNodes(foreign, "/root"));
    EXPECT_FALSE(xml.SelectSingleNode(foreign, "/root"));
    EXPECT_FALSE(xml.SelectNodes(nullptr, "/root"));
    xml.Close();
    EXPECT_FALSE(fs::exists(dir.file("never.xml")));
    EXPECT_EQ(channel.count(), 0u);
    EXPECT_EQ(xmlOf(foreign), "<root/>"); // the other document was not touched

    // After Close the object is not initialised again.
    XMLFileInterface closed;
    ASSERT_TRUE(closed.Init());
    ASSERT_TRUE(closed.Create());
    closed.Close();
    closed.Close();
    EXPECT_FALSE(closed.Save(dir.file("never.xml")));
    EXPECT_FALSE(closed.AddNode("a", nullptr));
    EXPECT_EQ(channel.count(), 0u);
}

TEST(XmlFileState, InitCloseBalanceTheThreadsSetUp)
{
    std::thread([] {
        {
            XMLFileInterface xml;
            EXPECT_TRUE(xml.Init());
            EXPECT_TRUE(xml.Init()); // already initialised: nothing changes
            ASSERT_TRUE(xml.Create());
            xml.Close();
        }
        // One Close balanced both Init calls: the thread is free again.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        XMLFileInterface refused;
        EXPECT_FALSE(refused.Init()); // the thread uses the other mode
        EXPECT_FALSE(refused.Create());
        CoUninitialize();

        XMLFileInterface again;
        ASSERT_TRUE(again.Init());
        again.Close();
        ASSERT_TRUE(again.Init()); // Close, then Init: a new object
        EXPECT_TRUE(again.Create());
        EXPECT_TRUE(again.AddNode("root", nullptr));
    }).join();
}

TEST(XmlFileState, BeforeCreateOrLoad)
{
    ScratchDir dir;
    XMLFileInterface other;
    ASSERT_TRUE(other.Init());
    ASSERT_TRUE(other.Create());
    IXMLDOMNodePtr foreignRoot = other.AddNode("root", nullptr);

    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    EXPECT_FALSE(xml.Save(dir.file("empty.xml")));
    EXPECT_FALSE(fs::exists(dir.file("empty.xml")));
    EXPECT_FALSE(xml.SetXsl("style.xsl"));
    EXPECT_FALSE(xml.AddNode("a", nullptr));
    EXPECT_EQ(channel.count(), 0u);

    EXPECT_FALSE(xml.GetElementsByTagName("root"));
    ASSERT_EQ(channel.count(), 1u);
    EXPECT_EQ(channel.texts()[0], u"Invalid pointer");

    // Node operations work on a node of another document.
    EXPECT_TRUE(xml.AddAttribute(foreignRoot, "id", "7"));
    EXPECT_TRUE(xml.SetValue(foreignRoot, "text"));
    IXMLDOMNodeListPtr found = xml.SelectNodes(foreignRoot, "/root");
    ASSERT_TRUE(found);
    EXPECT_EQ(lengthOf(found), 1);
    EXPECT_EQ(xml.SelectSingleNode(foreignRoot, "/root/@id").GetInterfacePtr() != nullptr, true);
    EXPECT_EQ(xmlOf(foreignRoot), "<root id=\"7\">text</root>");
    EXPECT_EQ(channel.count(), 1u);
}

TEST(XmlFileDocument, CreateAndSaveGiveTheDeclarationAlone)
{
    ScratchDir dir;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.Create()); // the first document is released; one declaration
    std::string file = dir.file("declaration.xml");
    ASSERT_TRUE(xml.Save(file));
    EXPECT_EQ(readText(file), "<?xml version='1.0'?>\n");
    // Not well-formed without a root element, so xmllint refuses it; the bytes say it all.
}

TEST(XmlFileDocument, StylesheetInstructionsFollowWhatTheDocumentHolds)
{
    ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> steps; // "xsl:<href>" or "root"
        const char* saved;
    } cases[] = {
        {"before-root", {"xsl:a.xsl", "root"},
         "<?xml version='1.0'?>\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n<root/>\n"},
        {"after-root", {"root", "xsl:a.xsl"},
         "<?xml version='1.0'?>\n<root/>\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n"},
        {"twice", {"xsl:one.xsl", "xsl:two.xsl", "root"},
         "<?xml version='1.0'?>\n<?xml-stylesheet type=\"text/xsl\" href=\"one.xsl\"?>\n"
         "<?xml-stylesheet type=\"text/xsl\" href=\"two.xsl\"?>\n<root/>\n"},
        {"quote-in-href", {"xsl:say\"hi\".xsl", "root"},
         "<?xml version='1.0'?>\n<?xml-stylesheet type=\"text/xsl\" href=\"say\"hi\".xsl\"?>\n<root/>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLFileInterface xml;
        ASSERT_TRUE(xml.Init());
        ASSERT_TRUE(xml.Create());
        for (const std::string& step : c.steps) {
            if (step == "root")
                ASSERT_TRUE(xml.AddNode("root", nullptr));
            else
                ASSERT_TRUE(xml.SetXsl(step.substr(4)));
        }
        std::string file = dir.file(std::string(c.name) + ".xml");
        ASSERT_TRUE(xml.Save(file));
        EXPECT_EQ(readText(file), c.saved);
        EXPECT_TRUE(run("xmllint --noout " + shellQuoted(file)).second);
    }
    // In the live document too: declaration, instruction, root.
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.SetXsl("a.xsl"));
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    IXMLDOMNodePtr document = xml.SelectSingleNode(root, "/");
    ASSERT_TRUE(document);
    EXPECT_EQ(childNames(document), (std::vector<std::string>{"xml", "xml-stylesheet", "root"}));
    IXMLDOMNodePtr instruction = xml.SelectSingleNode(root, "/processing-instruction('xml-stylesheet')");
    ASSERT_TRUE(instruction);
    EXPECT_EQ(textOf(instruction), "type=\"text/xsl\" href=\"a.xsl\"");
}

TEST(XmlFileDocument, BuildSaveAndReadBackWithAnIndependentReader)
{
    ScratchDir dir;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.SetXsl("catalog.xsl"));
    IXMLDOMNodePtr catalog = xml.AddNode("catalog", nullptr);
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(xml.AddAttribute(catalog, "version", "2"));
    const char* titles[] = {"Dune", "Grüße aus Köln", "数据 & <tags> \"quoted\""};
    for (int i = 0; i < 3; ++i) {
        IXMLDOMNodePtr book = xml.AddNode("book", catalog);
        ASSERT_TRUE(book);
        ASSERT_TRUE(xml.AddAttribute(book, "id", std::to_string(i + 1)));
        IXMLDOMNodePtr title = xml.AddNode("title", book);
        ASSERT_TRUE(xml.SetValue(title, titles[i]));
    }
    IXMLDOMNodePtr note = xml.AddNode("notiz-ü", catalog);
    ASSERT_TRUE(xml.AddAttribute(note, "länge", "𝄞 €"));

    std::string file = dir.file("catalog.xml");
    ASSERT_TRUE(xml.Save(file));
    ASSERT_TRUE(run("xmllint --noout " + shellQuoted(file)).second) << readText(file);
    // Canonical XML pins every node, attribute and character.
    EXPECT_EQ(run("xmllint --c14n " + shellQuoted(file)).first,
              "<?xml-stylesheet type=\"text/xsl\" href=\"catalog.xsl\"?>\n"
              "<catalog version=\"2\"><book id=\"1\"><title>Dune</title></book>"
              "<book id=\"2\"><title>Grüße aus Köln</title></book>"
              "<book id=\"3\"><title>数据 &amp; &lt;tags&gt; \"quoted\"</title></book>"
              "<notiz-ü länge=\"𝄞 €\"></notiz-ü></catalog>");
    EXPECT_EQ(xmllintXPath(file, "string(/catalog/book[3]/title)"), "数据 & <tags> \"quoted\"");
    EXPECT_EQ(xmllintXPath(file, "count(//book)"), "3");
    EXPECT_EQ(readText(file).rfind("<?xml version='1.0'?>\n", 0), 0u);

    // And read back through the class itself, node by node.
    XMLFileInterface reader;
    ASSERT_TRUE(reader.Init());
    ASSERT_TRUE(reader.Load(file));
    IXMLDOMNodeListPtr books = reader.GetElementsByTagName("book");
    ASSERT_TRUE(books);
    ASSERT_EQ(lengthOf(books), 3);
    for (LONG i = 0; i < 3; ++i) {
        IXMLDOMNodePtr book = itemOf(books, i);
        EXPECT_EQ(attributeText(book, u"id"), std::to_string(i + 1));
        IXMLDOMNodePtr title;
        book->get_firstChild(&title);
        ASSERT_TRUE(title);
        EXPECT_EQ(nameOf(title), "title");
        EXPECT_EQ(textOf(title), titles[i]);
    }
    IXMLDOMNodePtr noteBack = reader.SelectSingleNode(itemOf(books, 0), "/catalog/notiz-ü");
    ASSERT_TRUE(noteBack);
    EXPECT_EQ(attributeText(noteBack, u"länge"), "𝄞 €");
    // A loaded document saves again to the same canonical content.
    std::string again = dir.file("again.xml");
    ASSERT_TRUE(reader.Save(again));
    EXPECT_EQ(run("xmllint --c14n " + shellQuoted(again)).first, run("xmllint --c14n " + shellQuoted(file)).first);
}

TEST(XmlFileDocument, RealFontconfigFilesQueriedByTagNameAndXPath)
{
    const std::string fonts = "/etc/fonts/fonts.conf";
    if (!fs::exists(fonts))
        GTEST_SKIP() << "fontconfig's configuration is not installed";
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Load(fonts)); // its DOCTYPE names a DTD that is not fetched
    IXMLDOMNodeListPtr dirs = xml.GetElementsByTagName("dir");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(std::to_string(lengthOf(dirs)), xmllintXPath(fonts, "count(//dir)"));
    EXPECT_EQ(textOf(itemOf(dirs, 0)), xmllintXPath(fonts, "string(//dir[1])"));
    EXPECT_EQ(textOf(itemOf(dirs, 0)), "/usr/share/fonts");
    IXMLDOMNodePtr root = xml.SelectSingleNode(itemOf(dirs, 0), "/fontconfig");
    ASSERT_TRUE(root);
    IXMLDOMNodeListPtr all = xml.SelectNodes(root, "//*");
    EXPECT_EQ(std::to_string(lengthOf(all)), xmllintXPath(fonts, "count(//*)"));
    IXMLDOMNodePtr xdg = xml.SelectSingleNode(root, "dir[@prefix='xdg']");
    ASSERT_TRUE(xdg);
    EXPECT_EQ(textOf(xdg), "fonts");
    IXMLDOMNodeListPtr matches = xml.SelectNodes(root, "match[@target='pattern']/test/string");
    ASSERT_TRUE(matches);
    EXPECT_EQ(std::to_string(lengthOf(matches)),
              xmllintXPath(fonts, "count(/fontconfig/match[@target=\"pattern\"]/test/string)"));
    EXPECT_FALSE(xml.SelectSingleNode(root, "nothing-like-this"));
    EXPECT_EQ(channel.count(), 0u);

    // Every configuration snippet that ships alongside: load, save, compare.
    ScratchDir dir;
    int loaded = 0;
    for (const auto& entry : fs::directory_iterator("/etc/fonts/conf.d")) {
        if (entry.path().extension() != ".conf")
            continue;
        std::string path = entry.path().string();
        XMLFileInterface one;
        ASSERT_TRUE(one.Init());
        ASSERT_TRUE(one.Load(path)) << path;
        IXMLDOMNodeListPtr elements = one.GetElementsByTagName("*");
        EXPECT_EQ(std::to_string(lengthOf(elements)), xmllintXPath(path, "count(//*)")) << path;
        std::string copy = dir.file("copy.conf");
        ASSERT_TRUE(one.Save(copy));
        EXPECT_EQ(run("xmllint --c14n " + shellQuoted(copy)).first, run("xmllint --c14n " + shellQuoted(path)).first) << path;
        ++loaded;
    }
    EXPECT_GT(loaded, 0);
}

TEST(XmlFileDocument, LoadFailuresKeepTheNewEmptyDocument)
{
    ScratchDir dir;
    writeText(dir.file("broken.xml"), "<root><unclosed></root>");
    writeText(dir.file("two-roots.xml"), "<a/><b/>");
    writeText(dir.file("empty.xml"), "");
    const std::string files[] = {dir.file("missing.xml"), dir.file("broken.xml"), dir.file("two-roots.xml"),
                                 dir.file("empty.xml"), dir.path.string()};
    DebugChannel channel;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        XMLFileInterface xml;
        ASSERT_TRUE(xml.Init());
        ASSERT_TRUE(xml.Create());
        ASSERT_TRUE(xml.AddNode("old", nullptr));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(xml.Load(file));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // libxml2 printed nothing
        // The new document is there and empty: the old root is gone.
        EXPECT_FALSE(xml.GetElementsByTagName("old") && lengthOf(xml.GetElementsByTagName("old")) > 0);
        IXMLDOMNodePtr root = xml.AddNode("fresh", nullptr);
        ASSERT_TRUE(root);
        std::string out = dir.file("after.xml");
        ASSERT_TRUE(xml.Save(out));
        EXPECT_EQ(xmllintXPath(out, "name(/*)"), "fresh");
    }
    EXPECT_EQ(channel.count(), 0u);
}

TEST(XmlFileDocument, LoadNeitherFetchesNorExpandsExternalEntities)
{
    ScratchDir dir;
    writeText(dir.file("secret.txt"), "TOP-SECRET");
    writeText(dir.file("xxe.xml"), "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY s SYSTEM \"" +
                                       dir.file("secret.txt") + "\">]>\n<r>&s;</r>\n");
    writeText(dir.file("dtd.xml"), "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\">\n<r/>\n");
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Load(dir.file("xxe.xml")));
    IXMLDOMNodeListPtr r = xml.GetElementsByTagName("r");
    ASSERT_TRUE(r);
    EXPECT_EQ(textOf(itemOf(r, 0)).find("TOP-SECRET"), std::string::npos);
    ASSERT_TRUE(xml.Save(dir.file("out.xml")));
    std::string saved = readText(dir.file("out.xml"));
    EXPECT_EQ(saved.find("TOP-SECRET"), std::string::npos);
    EXPECT_NE(saved.find("<r>&s;</r>"), std::string::npos); // the reference itself is kept
    EXPECT_TRUE(xml.Load(dir.file("dtd.xml")));
}

TEST(XmlFileDocument, FailedDocumentCreationDropsTheOldDocument)
{
    ScratchDir dir;
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.AddNode("root", nullptr));
    for (int operation = 0; operation < 2; ++operation) {
        // Undo the thread's set-up behind the object's back: creation now fails.
        CoUninitialize();
        channel.clear();
        EXPECT_FALSE(operation == 0 ? xml.Create() : xml.Load("/etc/fonts/fonts.conf"));
        ASSERT_EQ(channel.count(), 1u);
        EXPECT_EQ(channel.texts()[0], u"CoInitialize has not been called.");
        EXPECT_EQ(CoInitialize(nullptr), S_OK); // give back what Close will undo
        EXPECT_FALSE(xml.Save(dir.file("gone.xml")));
        EXPECT_FALSE(xml.SetXsl("a.xsl"));
        EXPECT_FALSE(xml.AddNode("a", nullptr));
        EXPECT_FALSE(fs::exists(dir.file("gone.xml")));
        ASSERT_TRUE(xml.Create());
    }
}

TEST(XmlFileNodes, AddNodeAppendsInCallOrder)
{
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    ASSERT_TRUE(root);
    IXMLDOMNodePtr document = xml.SelectSingleNode(root, "/");
    IXMLDOMNodePtr last;
    document->get_lastChild(&last);
    EXPECT_EQ(last.GetInterfacePtr(), root.GetInterfacePtr());
    IXMLDOMNodePtr first = xml.AddNode("item", root);
    IXMLDOMNodePtr second = xml.AddNode("item", root);
    ASSERT_TRUE(first && second);
    IXMLDOMNodeListPtr items;
    root->get_childNodes(&items);
    ASSERT_EQ(lengthOf(items), 2);
    EXPECT_EQ(itemOf(items, 0).GetInterfacePtr(), first.GetInterfacePtr());
    EXPECT_EQ(itemOf(items, 1).GetInterfacePtr(), second.GetInterfacePtr());
    IXMLDOMNodePtr parent;
    second->get_parentNode(&parent);
    EXPECT_EQ(parent.GetInterfacePtr(), root.GetInterfacePtr());
}

TEST(XmlFileNodes, AttributesAndValues)
{
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    ASSERT_TRUE(xml.AddAttribute(root, "id", "7"));
    IXMLDOMNamedNodeMapPtr attributes;
    root->get_attributes(&attributes);
    ASSERT_TRUE(attributes);
    LONG count = 0;
    attributes->get_length(&count);
    ASSERT_EQ(count, 1);
    IXMLDOMNodePtr id;
    attributes->get_item(0, &id);
    ASSERT_TRUE(id);
    DOMNodeType type;
    id->get_nodeType(&type);
    EXPECT_EQ(type, NODE_ATTRIBUTE);
    EXPECT_EQ(nameOf(id), "id");
    BSTR uri = nullptr;
    id->get_namespaceURI(&uri);
    EXPECT_EQ(str(uri), "");
    EXPECT_EQ(textOf(id), "7");

    ASSERT_TRUE(xml.AddAttribute(root, "id", "8")); // same name: replaces
    EXPECT_EQ(xmlOf(root), "<root id=\"8\"/>");
    ASSERT_TRUE(xml.SetValue(root, "x"));
    EXPECT_EQ(textOf(root), "x");
    ASSERT_TRUE(xml.SetValue(root, "a < b & \"c\""));
    EXPECT_EQ(textOf(root), "a < b & \"c\"");
    EXPECT_EQ(xmlOf(root), "<root id=\"8\">a &lt; b &amp; \"c\"</root>");
    ASSERT_TRUE(xml.SetValue(root, std::string("up to\0 the NUL", 15))); // narrow text ends at its first NUL
    EXPECT_EQ(textOf(root), "up to");

    EXPECT_FALSE(xml.AddAttribute(nullptr, "id", "7"));
    EXPECT_FALSE(xml.SetValue(nullptr, "x"));
    EXPECT_EQ(channel.count(), 0u);
}

TEST(XmlFileNodes, AddAttributeWithoutACollectionRaisesInvalidPointer)
{
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.SetXsl("a.xsl"));
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    IXMLDOMNodePtr document = xml.SelectSingleNode(root, "/");
    IXMLDOMNodePtr instruction = xml.SelectSingleNode(root, "/processing-instruction()[2]");
    ASSERT_TRUE(document && instruction);
    std::string before = xmlOf(document);
    // The document (no owner: it answers for itself) and an instruction both
    // have no attribute collection.
    for (IXMLDOMNode* node : {document.GetInterfacePtr(), instruction.GetInterfacePtr()}) {
        try {
            xml.AddAttribute(node, "id", "7");
            ADD_FAILURE() << "no exception";
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), E_POINTER);
        }
    }
    EXPECT_EQ(xmlOf(document), before);
    EXPECT_EQ(channel.count(), 0u);
}

TEST(XmlFileNodes, RefusalsOfTheDomReachTheCallerAsComErrors)
{
    ScratchDir dir;
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    struct Case {
        const char* name;
        std::function<void()> call;
        HRESULT code;
    } cases[] = {
        {"second top-level element", [&] { xml.AddNode("other", nullptr); }, XML_E_SECOND_ROOT},
        {"element name", [&] { xml.AddNode("1bad", root); }, XML_E_INVALID_NAME},
        {"empty element name", [&] { xml.AddNode("", root); }, XML_E_INVALID_NAME},
        {"attribute name", [&] { xml.AddAttribute(root, "a b", "v"); }, XML_E_INVALID_NAME},
        {"instruction data", [&] { xml.SetXsl("a.xsl\"?><evil/><?x y=\""); }, XML_E_PI_DATA},
        {"control character in text", [&] { xml.SetValue(root, "bell\a"); }, XML_E_INVALID_CHAR},
        {"control character in a value", [&] { xml.AddAttribute(root, "a", "x\x01"); }, XML_E_INVALID_CHAR},
        {"unwritable path", [&] { xml.Save(dir.file("no/such/dir/out.xml")); }, HRESULT_FROM_WIN32(3)},
        {"directory as path", [&] { xml.Save(dir.path.string()); }, E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), c.code);
            EXPECT_FALSE(error.Description().empty()); // the DOM's error information came along
        }
    }
    EXPECT_EQ(xmlOf(root), "<root/>"); // nothing was attached
    EXPECT_EQ(channel.count(), 0u);
}

TEST(XmlFileQueries, FailuresBecomeErrorTextsAndEmptyResults)
{
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    xml.AddNode("item", root);

    EXPECT_FALSE(xml.SelectNodes(nullptr, "//item"));
    ASSERT_EQ(channel.count(), 1u);
    EXPECT_EQ(channel.texts()[0], u"Invalid pointer");
    EXPECT_FALSE(xml.SelectSingleNode(nullptr, "//item"));
    EXPECT_EQ(channel.count(), 2u);

    channel.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(xml.SelectNodes(root, "//item[")); // refused by the DOM
    EXPECT_FALSE(xml.SelectSingleNode(root, "count(//item)")); // not a node set
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(channel.count(), 2u);
    EXPECT_EQ(channel.texts()[0], u"The query is not a valid XPath expression.");
    EXPECT_EQ(channel.texts()[1], u"The query does not return a set of nodes.");

    channel.clear();
    EXPECT_FALSE(xml.SelectSingleNode(root, "//nothing"));
    IXMLDOMNodeListPtr none = xml.SelectNodes(root, "//nothing");
    ASSERT_TRUE(none);
    EXPECT_EQ(lengthOf(none), 0);
    IXMLDOMNodeListPtr noTags = xml.GetElementsByTagName("nothing");
    ASSERT_TRUE(noTags);
    EXPECT_EQ(lengthOf(noTags), 0);
    EXPECT_EQ(channel.count(), 0u);
}

TEST(XmlFileHandles, OutliveTheObjectAndItsDocument)
{
    IXMLDOMNodePtr item;
    IXMLDOMNodeListPtr list;
    {
        XMLFileInterface xml;
        ASSERT_TRUE(xml.Init());
        ASSERT_TRUE(xml.Create());
        IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
        item = xml.AddNode("item", root);
        xml.SetValue(item, "kept");
        list = xml.GetElementsByTagName("*");
        ASSERT_TRUE(xml.Create()); // the holder moves on; the handles keep the old document
    }
    EXPECT_EQ(textOf(item), "kept");
    ASSERT_EQ(lengthOf(list), 2);
    EXPECT_EQ(nameOf(itemOf(list, 0)), "root");
    IXMLDOMNodePtr parent;
    item->get_parentNode(&parent);
    EXPECT_EQ(nameOf(parent), "root");
}

TEST(XmlFileThreads, ObjectsOnDifferentThreadsAreIndependent)
{
    ScratchDir dir;
    DebugChannel channel;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                XMLFileInterface xml;
                if (!xml.Init() || !xml.Create())
                    return;
                IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
                for (int i = 0; i < 50; ++i)
                    xml.AddAttribute(xml.AddNode("n", root), "i", std::to_string(i));
                std::string file = dir.file("t" + std::to_string(t) + ".xml");
                if (!xml.Save(file) || !xml.Load(file))
                    return;
                IXMLDOMNodeListPtr all = xml.SelectNodes(xml.GetElementsByTagName("root") ? itemOf(xml.GetElementsByTagName("root"), 0) : nullptr, "n[@i > 24]");
                if (!all || lengthOf(all) != 25)
                    return;
                xml.SelectNodes(root, "n[");  // an error text, from every thread
                if (xml.Load(dir.file("missing.xml")))
                    return;
            }
            ++good;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 4);
    EXPECT_EQ(channel.count(), 80u);
}

TEST(XmlFileMemory, OutOfMemoryReachesTheCallerAndLeavesNothingOwed)
{
    std::thread([] {
        XMLFileInterface xml;
        {
            orvane_test::AllocationFailure fail(0);
            EXPECT_THROW(xml.Init(), std::bad_alloc);
        }
        // Not initialised, and the thread's set-up was given back.
        EXPECT_FALSE(xml.Create());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();

    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    xml.AddNode("item", root);
    // The query guard lets everything but _com_error through.
    // Two allocations: the query's text for libxml2, then the list.
    for (std::int64_t k = 0; k < 2; ++k) {
        orvane_test::AllocationFailure fail(k);
        EXPECT_THROW(xml.SelectNodes(root, "//item[position() < 100]"), std::bad_alloc);
    }
    {
        orvane_test::AllocationFailure fail(0);
        EXPECT_THROW(xml.GetElementsByTagName("item"), std::bad_alloc);
    }
    EXPECT_EQ(channel.count(), 0u);
    IXMLDOMNodeListPtr items = xml.SelectNodes(root, "//item");
    ASSERT_TRUE(items);
    EXPECT_EQ(lengthOf(items), 1);
}

int customErrors = 0;
void customStructuredError(void*, xmlErrorPtr) { ++customErrors; }

TEST(XmlFileThreads, LibxmlHandlersOfTheHostAreLeftAlone)
{
    ScratchDir dir;
    writeText(dir.file("broken.xml"), "<a><b></a>");
    xmlSetStructuredErrorFunc(nullptr, customStructuredError);
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    EXPECT_FALSE(xml.Load(dir.file("broken.xml")));
    EXPECT_FALSE(xml.SelectNodes(xml.AddNode("r", nullptr), "]["));
    EXPECT_EQ(customErrors, 0);                         // ours were not routed to the host
    EXPECT_EQ(xmlStructuredError, &customStructuredError); // and its handler is back
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

} // namespace
