// XMLFileInterface driven as a host drives it, on the DOM of the platform: the
// stand-in of platform/posix on Linux, MSXML on Windows. These tests hold to
// what the class does and what it relies on, and read the results back through
// the DOM's own interfaces. How a DOM writes files, which query language it
// reads, what it refuses and how it words its messages is checked for each DOM
// apart (xml_file_standin_test.cpp, xml_file_windows_test.cpp).
#include <gtest/gtest.h>

#include <orvane/platform/Platform.h>
#include "support/DebugChannel.h"
#include "support/FailingAllocator.h"
#include "support/WideText.h"
#include "support/XmlReadBack.h"
#include <orvane/xml/XMLFileInterface.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace Orvane::Platform;
using namespace orvane_test::xml;
using Orvane::Data::Xml::XMLFileInterface;
using orvane_test::DebugChannel;
using orvane_test::expectedErrorText;
using orvane_test::WideText;

namespace {

// Before Init and after Close every call must give false or an empty handle, throw nothing, send
// no debug text and touch neither the disk nor the nodes passed in.
TEST(XmlFileState, NotInitialisedDoesNothing)
{
    ScratchDir dir;
    writeText(dir.file("present.xml"), "<root/>");
    DebugChannel channel;
    XMLFileInterface other;
    ASSERT_TRUE(other.Init());
    ASSERT_TRUE(other.Create());
    // A real node from an initialised object. With it the calls below are refused because of the
    // state of xml, and not because of a null argument.
    IXMLDOMNodePtr foreign = other.AddNode("root", nullptr);
    ASSERT_TRUE(foreign);

    XMLFileInterface xml;
    EXPECT_FALSE(xml.Create());
    EXPECT_FALSE(xml.Load(dir.file("present.xml")));
    EXPECT_FALSE(xml.Save(dir.file("never.xml")));
    EXPECT_FALSE(xml.SetXsl("style.xsl"));
    EXPECT_FALSE(xml.AddNode("a", nullptr));
    EXPECT_FALSE(xml.AddNode("a", foreign));
    EXPECT_FALSE(xml.AddAttribute(foreign, "id", "7"));
    EXPECT_FALSE(xml.SetValue(foreign, "x"));
    EXPECT_FALSE(xml.GetElementsByTagName("root"));
    EXPECT_FALSE(xml.SelectNodes(foreign, "/root"));
    EXPECT_FALSE(xml.SelectSingleNode(foreign, "/root"));
    // Even the null node, which an initialised object reports as an invalid pointer, stays silent
    // here: the state is checked first.
    EXPECT_FALSE(xml.SelectNodes(nullptr, "/root"));
    // Close on an object that was never initialised must take nothing back from the thread, which
    // the other object is still using.
    xml.Close();
    EXPECT_FALSE(fs::exists(dir.file("never.xml")));
    EXPECT_EQ(channel.count(), 0u);
    // The other document was not touched.
    EXPECT_TRUE(childrenOf(foreign).empty());
    // The calls above were given this node along with a valid name and value, so a missing state
    // check would show up as an attribute, a child or text here.
    EXPECT_EQ(attributeCount(foreign), 0);

    // After Close the object is not initialised again.
    XMLFileInterface closed;
    ASSERT_TRUE(closed.Init());
    ASSERT_TRUE(closed.Create());
    closed.Close();
    // The second Close finds nothing left to release and must do no harm.
    closed.Close();
    EXPECT_FALSE(closed.Save(dir.file("never.xml")));
    EXPECT_FALSE(closed.AddNode("a", nullptr));
    EXPECT_FALSE(fs::exists(dir.file("never.xml")));
    EXPECT_EQ(channel.count(), 0u);
}

// Init and Close must balance the COM set-up of the thread exactly: a Close too few keeps the
// thread in its mode, one too many takes away the set-up of somebody else.
TEST(XmlFileState, InitCloseBalanceTheThreadsSetUp)
{
    // Runs on a thread of its own because the COM mode belongs to a thread, and a new thread
    // starts without one.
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
        // The thread is now set up for the multithreaded mode, while the class asks for the other,
        // so Init fails and the object stays uninitialised.
        XMLFileInterface refused;
        EXPECT_FALSE(refused.Init()); // the thread uses the other mode
        EXPECT_FALSE(refused.Create());
        // Gives back the set-up made directly above; the refused object owes none.
        CoUninitialize();

        // The same object goes through Init, Close and Init again, and has to be fully usable
        // after the second Init.
        XMLFileInterface again;
        ASSERT_TRUE(again.Init());
        again.Close();
        ASSERT_TRUE(again.Init()); // Close, then Init: a new object
        EXPECT_TRUE(again.Create());
        EXPECT_TRUE(again.AddNode("root", nullptr));
    }).join();
}

// With Init done but no document yet, calls that need a document fail, while calls that work on a
// given node succeed.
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
    // Returns false before it opens the file, so no empty file is left behind.
    EXPECT_FALSE(xml.Save(dir.file("empty.xml")));
    EXPECT_FALSE(fs::exists(dir.file("empty.xml")));
    EXPECT_FALSE(xml.SetXsl("style.xsl"));
    EXPECT_FALSE(xml.AddNode("a", nullptr));
    EXPECT_EQ(channel.count(), 0u);

    // The one call in this state that is reported: the calls above fail silently, the query sends
    // the text for an invalid pointer.
    EXPECT_FALSE(xml.GetElementsByTagName("root"));
    ASSERT_EQ(channel.count(), 1u);
    EXPECT_EQ(channel.texts()[0], expectedErrorText(E_POINTER));

    // Node operations work on a node of another document.
    EXPECT_TRUE(xml.AddAttribute(foreignRoot, "id", "7"));
    // The node carries its own document, so the object needs none to change it or to search from
    // it.
    EXPECT_TRUE(xml.SetValue(foreignRoot, "text"));
    IXMLDOMNodeListPtr found = xml.SelectNodes(foreignRoot, "/root");
    ASSERT_TRUE(found);
    EXPECT_EQ(lengthOf(found), 1);
    IXMLDOMNodePtr id = xml.SelectSingleNode(foreignRoot, "/root/@id");
    ASSERT_TRUE(id);
    EXPECT_EQ(textOf(id), "7");
    EXPECT_EQ(attributeText(foreignRoot, ORVANE_WIDE("id")), ORVANE_WIDE("7"));
    EXPECT_EQ(textOf(foreignRoot), "text");
    // Still the one message from the tag query; none of the node operations added another.
    EXPECT_EQ(channel.count(), 1u);
}

// Create is called twice to show that a second call starts a new document and does not add a
// second declaration to the first.
TEST(XmlFileDocument, CreateGivesTheDeclarationAlone)
{
    ScratchDir dir;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.Create()); // the first document is released; one declaration
    std::string file = dir.file("declaration.xml");
    ASSERT_TRUE(xml.Save(file));
    // Only that something was written: the exact bytes depend on the DOM and are checked for each
    // one apart.
    EXPECT_FALSE(readText(file).empty());
    // The live document: the declaration, then what is added.
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    ASSERT_TRUE(root);
    IXMLDOMNodePtr document = documentOf(root);
    ASSERT_TRUE(document);
    // The declaration is an ordinary child of the document, named xml, and comes before the root.
    // Code that walks the children of a document has to expect it.
    EXPECT_EQ(childNames(document), (std::vector<std::string>{"xml", "root"}));
    // Starts as invalid, so that a call which fails to fill it in cannot pass the check.
    DOMNodeType type = NODE_INVALID;
    childrenOf(document).front()->get_nodeType(&type);
    EXPECT_EQ(type, NODE_PROCESSING_INSTRUCTION);
    EXPECT_EQ(textOf(childrenOf(document).front()), "version='1.0'");
}

// SetXsl appends its instruction at the end of the document as it is at that moment. Calls before
// the root put it in front, calls after put it behind, and two calls leave two instructions in
// call order.
TEST(XmlFileDocument, StylesheetInstructionsFollowWhatTheDocumentHolds)
{
    ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> steps;    // "xsl:<href>" or "root"
        std::vector<std::string> children; // of the document after the declaration
        std::vector<std::string> data;     // of the stylesheet instructions, in order
    } cases[] = {
        {"before-root", {"xsl:a.xsl", "root"}, {"xml-stylesheet", "root"}, {"type=\"text/xsl\" href=\"a.xsl\""}},
        {"after-root", {"root", "xsl:a.xsl"}, {"root", "xml-stylesheet"}, {"type=\"text/xsl\" href=\"a.xsl\""}},
        {"twice",
         {"xsl:one.xsl", "xsl:two.xsl", "root"},
         {"xml-stylesheet", "xml-stylesheet", "root"},
         {"type=\"text/xsl\" href=\"one.xsl\"", "type=\"text/xsl\" href=\"two.xsl\""}},
        {"quote-in-href", {"xsl:say\"hi\".xsl", "root"}, {"xml-stylesheet", "root"},
         {"type=\"text/xsl\" href=\"say\"hi\".xsl\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLFileInterface xml;
        ASSERT_TRUE(xml.Init());
        ASSERT_TRUE(xml.Create());
        IXMLDOMNodePtr root;
        for (const std::string& step : c.steps) {
            // A step is either the word root or \"xsl:\" followed by the href; the four characters
            // of that prefix are cut off before the call.
            if (step == "root") {
                root = xml.AddNode("root", nullptr);
                ASSERT_TRUE(root);
            } else
                ASSERT_TRUE(xml.SetXsl(step.substr(4)));
        }
        IXMLDOMNodePtr document = documentOf(root);
        std::vector<std::string> expected = c.children;
        // The table leaves the declaration out because it is the same for every case; it is put in
        // front here for the comparison with the live document.
        expected.insert(expected.begin(), "xml");
        EXPECT_EQ(childNames(document), expected);
        std::vector<std::string> data;
        for (const IXMLDOMNodePtr& child : childrenOf(document))
            if (nameOf(child) == "xml-stylesheet")
                data.push_back(textOf(child));
        EXPECT_EQ(data, c.data);

        // The DOM writes the instructions out where they are, and reads them back.
        std::string file = dir.file(std::string(c.name) + ".xml");
        ASSERT_TRUE(xml.Save(file));
        XMLFileInterface reader;
        // A separate object reads the file, so positions and data must have come through the file
        // itself.
        ASSERT_TRUE(reader.Init());
        ASSERT_TRUE(reader.Load(file));
        IXMLDOMNodeListPtr roots = reader.GetElementsByTagName("root");
        ASSERT_TRUE(roots);
        ASSERT_EQ(lengthOf(roots), 1);
        IXMLDOMNodePtr loaded = documentOf(itemOf(roots, 0));
        // After loading, only what follows the declaration is compared with the table.
        EXPECT_EQ(childNamesAfterDeclaration(loaded), c.children);
        // The same list is filled again, so it must be emptied first; otherwise the instructions
        // of the live document would be counted too.
        data.clear();
        for (const IXMLDOMNodePtr& child : childrenOf(loaded))
            if (nameOf(child) == "xml-stylesheet")
                data.push_back(textOf(child));
        EXPECT_EQ(data, c.data);
    }
}

// A document holding each text in an element and in an attribute, saved,
// loaded by a second object and read back: the same wide characters arrive.
struct TextCase {
    // Names the case in failure messages; the other fields are wide text, so that the expected
    // characters do not depend on the narrow encoding.
    const char* name;
    WideText element;   // element name
    WideText attribute; // attribute name
    WideText value;     // element text and attribute value
};

// All cases go into one document, so their element names have to differ: the search by name at the
// end expects exactly one hit for each.
void roundTrip(const TextCase* cases, std::size_t count)
{
    ScratchDir dir;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.SetXsl("catalog.xsl"));
    IXMLDOMNodePtr catalog = xml.AddNode("catalog", nullptr);
    ASSERT_TRUE(catalog);
    for (std::size_t i = 0; i < count; ++i) {
        const TextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // The class takes narrow strings, so the wide text is converted to the ANSI code page
        // first. The conversion gives no value when the page lacks a character, and the test then
        // stops instead of comparing damaged text.
        std::optional<std::string> element = orvane_test::ansi(c.element);
        std::optional<std::string> attribute = orvane_test::ansi(c.attribute);
        std::optional<std::string> value = orvane_test::ansi(c.value);
        ASSERT_TRUE(element && attribute && value) << "not in code page " << orvane_test::ansiCodePage();
        IXMLDOMNodePtr node = xml.AddNode(*element, catalog);
        ASSERT_TRUE(node);
        ASSERT_TRUE(xml.AddAttribute(node, *attribute, *value));
        ASSERT_TRUE(xml.SetValue(node, *value));
        // In the live document already.
        EXPECT_EQ(wideNameOf(node), c.element);
        EXPECT_EQ(attributeText(node, c.attribute), c.value);
        EXPECT_EQ(wideTextOf(node), c.value);
    }
    std::string file = dir.file("catalog.xml");
    ASSERT_TRUE(xml.Save(file));

    XMLFileInterface reader;
    ASSERT_TRUE(reader.Init());
    ASSERT_TRUE(reader.Load(file));
    IXMLDOMNodeListPtr roots = reader.GetElementsByTagName("catalog");
    ASSERT_TRUE(roots);
    ASSERT_EQ(lengthOf(roots), 1);
    // The catalog must have exactly one child per case, so extra white-space nodes from the file
    // would be noticed by the count below.
    std::vector<IXMLDOMNodePtr> nodes = childrenOf(itemOf(roots, 0));
    ASSERT_EQ(nodes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const TextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // Children are matched to the cases by index, which also checks that the file keeps the
        // order in which they were added.
        EXPECT_EQ(wideNameOf(nodes[i]), c.element);
        EXPECT_EQ(attributeText(nodes[i], c.attribute), c.value);
        EXPECT_EQ(wideTextOf(nodes[i]), c.value);
        // Found again by its narrow name.
        IXMLDOMNodeListPtr named = reader.GetElementsByTagName(*orvane_test::ansi(c.element));
        ASSERT_TRUE(named);
        EXPECT_EQ(lengthOf(named), 1);
    }
}

TEST(XmlFileText, TextOfTheWesternCodePageRoundTrips)
{
    // Each character is in code page 1252 as well as in UTF-8.
    const TextCase cases[] = {
        {"ascii", ORVANE_WIDE("book"), ORVANE_WIDE("id"), ORVANE_WIDE("Dune")},
        {"markup characters", ORVANE_WIDE("title"), ORVANE_WIDE("note"),
         ORVANE_WIDE("a < b & \"c\" > 'd'")},
        {"umlauts", ORVANE_WIDE("notiz-\u00FC"), ORVANE_WIDE("l\u00E4nge"),
         ORVANE_WIDE("Gr\u00FC\u00DFe aus K\u00F6ln")},
        {"euro sign", ORVANE_WIDE("price"), ORVANE_WIDE("currency"), ORVANE_WIDE("12 \u20AC")},
    };
    // Runs only where the narrow encoding is code page 1252 or 65001, which is UTF-8; other pages
    // might lack the umlauts or the euro sign.
    const unsigned page = orvane_test::ansiCodePage();
    if (page != 1252 && page != 65001)
        GTEST_SKIP() << "the ANSI code page " << page << " does not hold the characters of code page 1252";
    roundTrip(cases, std::size(cases));
}

TEST(XmlFileText, TextBeyondOneWesternCodePageRoundTrips)
{
    const TextCase cases[] = {
        {"chinese", ORVANE_WIDE("\u6570\u636E"), ORVANE_WIDE("\u540D"), ORVANE_WIDE("\u6570\u636E & <tags>")},
        {"outside the basic plane", ORVANE_WIDE("music"), ORVANE_WIDE("clef"), ORVANE_WIDE("\U0001D11E \u20AC")},
    };
    // All strings are tried before anything is built, so a page that cannot hold one of them skips
    // the test instead of failing it half-way.
    for (const TextCase& c : cases)
        if (!orvane_test::ansi(c.element) || !orvane_test::ansi(c.attribute) || !orvane_test::ansi(c.value))
            GTEST_SKIP() << "the ANSI code page " << orvane_test::ansiCodePage() << " cannot hold the text \""
                         << orvane_test::utf8(c.value) << "\"";
    roundTrip(cases, std::size(cases));
}

// A small file with known content, so every expected count can be worked out by hand; the line
// breaks and indentation in it must not appear as elements or results.
TEST(XmlFileDocument, LoadedFileQueriedByTagNameAndPath)
{
    ScratchDir dir;
    const std::string file = dir.file("fonts.conf");
    writeText(file, "<?xml version=\"1.0\"?>\n"
                    "<fontconfig>\n"
                    "  <dir>/usr/share/fonts</dir>\n"
                    "  <dir prefix=\"xdg\">fonts</dir>\n"
                    "  <match target=\"pattern\">\n"
                    "    <test name=\"family\"><string>mono</string></test>\n"
                    "    <edit name=\"family\"><string>DejaVu Sans Mono</string></edit>\n"
                    "  </match>\n"
                    "  <match target=\"font\"><test name=\"hint\"><string>none</string></test></match>\n"
                    "  <match target=\"pattern\"><test name=\"family\"><string>serif</string></test></match>\n"
                    "</fontconfig>\n");
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Load(file));
    IXMLDOMNodeListPtr dirs = xml.GetElementsByTagName("dir");
    ASSERT_TRUE(dirs);
    ASSERT_EQ(lengthOf(dirs), 2);
    EXPECT_EQ(textOf(itemOf(dirs, 0)), "/usr/share/fonts");
    EXPECT_EQ(textOf(itemOf(dirs, 1)), "fonts");
    IXMLDOMNodeListPtr everything = xml.GetElementsByTagName("*");
    ASSERT_TRUE(everything);
    // One fontconfig, two dir, three match, three test, one edit and four string elements make 14.
    EXPECT_EQ(lengthOf(everything), 14);

    // The path begins with /, so it is looked up from the document and not from the dir element it
    // is called on.
    IXMLDOMNodePtr root = xml.SelectSingleNode(itemOf(dirs, 0), "/fontconfig");
    ASSERT_TRUE(root);
    EXPECT_EQ(nameOf(root), "fontconfig");
    IXMLDOMNodePtr xdg = xml.SelectSingleNode(root, "dir[@prefix='xdg']");
    ASSERT_TRUE(xdg);
    EXPECT_EQ(textOf(xdg), "fonts");
    // Two conditions narrow this down: of the four string elements, one is below an edit and one
    // belongs to the match for target font, which leaves mono and serif in document order.
    IXMLDOMNodeListPtr strings = xml.SelectNodes(root, "match[@target='pattern']/test/string");
    ASSERT_TRUE(strings);
    ASSERT_EQ(lengthOf(strings), 2);
    EXPECT_EQ(textOf(itemOf(strings, 0)), "mono");
    EXPECT_EQ(textOf(itemOf(strings, 1)), "serif");
    IXMLDOMNodeListPtr all = xml.SelectNodes(root, "//string");
    ASSERT_TRUE(all);
    EXPECT_EQ(lengthOf(all), 4);
    // No match is not an error: the handle is empty and, as the next line checks, no text is sent.
    EXPECT_FALSE(xml.SelectSingleNode(root, "nothing-like-this"));
    EXPECT_EQ(channel.count(), 0u);
}

// Load replaces the document before it reads the file. When reading fails, the caller gets false
// and holds a new empty document, not the old one.
TEST(XmlFileDocument, LoadFailuresKeepTheNewEmptyDocument)
{
    ScratchDir dir;
    // One file for each kind of failure: an element left open, two top-level elements and no
    // content at all. The list below adds a file that does not exist and a directory.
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
        // A recognisable root, so that the search after the failed Load can prove that it is gone.
        ASSERT_TRUE(xml.AddNode("old", nullptr));
        EXPECT_FALSE(xml.Load(file)); // and no exception
        // The new document is there and empty: the old root is gone.
        IXMLDOMNodeListPtr old = xml.GetElementsByTagName("old");
        // A handle to an empty list, and not an empty handle, shows that a document exists;
        // without one the query would have been refused.
        ASSERT_TRUE(old);
        EXPECT_EQ(lengthOf(old), 0);
        IXMLDOMNodePtr root = xml.AddNode("fresh", nullptr);
        ASSERT_TRUE(root);
        // There is no declaration in front, because Create adds it and Load does not.
        EXPECT_EQ(childNames(documentOf(root)), (std::vector<std::string>{"fresh"}));
        std::string out = dir.file("after.xml");
        // The document left by the failure must be fully usable, so it is saved and read back by
        // another object.
        ASSERT_TRUE(xml.Save(out));
        XMLFileInterface reader;
        ASSERT_TRUE(reader.Init());
        ASSERT_TRUE(reader.Load(out));
        IXMLDOMNodeListPtr fresh = reader.GetElementsByTagName("*");
        ASSERT_TRUE(fresh);
        ASSERT_EQ(lengthOf(fresh), 1);
        EXPECT_EQ(nameOf(itemOf(fresh, 0)), "fresh");
    }
    // Failed loads are told by the return value alone; they send no debug text.
    EXPECT_EQ(channel.count(), 0u);
}

// When no new document can be made, Create and Load report it and leave the object with none. The
// old document must not survive, or a later Save would write stale content.
TEST(XmlFileDocument, FailedDocumentCreationDropsTheOldDocument)
{
    ScratchDir dir;
    writeText(dir.file("present.xml"), "<root/>");
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.AddNode("root", nullptr));
    for (int operation = 0; operation < 2; ++operation) {
        SCOPED_TRACE(operation == 0 ? "Create" : "Load");
        // Undo the thread's set-up behind the object's back: creation now fails.
        CoUninitialize();
        // Drops the message of the previous pass, so the count of 1 belongs to this operation.
        channel.clear();
        EXPECT_FALSE(operation == 0 ? xml.Create() : xml.Load(dir.file("present.xml")));
        ASSERT_EQ(channel.count(), 1u);
        EXPECT_EQ(channel.texts()[0], expectedErrorText(CO_E_NOTINITIALIZED));
        // S_OK, and not S_FALSE, also proves that the thread really had no set-up left while the
        // operation ran.
        EXPECT_EQ(CoInitialize(nullptr), S_OK); // give back what Close will undo
        // Save, SetXsl and AddNode give the same silent refusals as on an object that has never
        // had a document, which shows that the old one is gone.
        EXPECT_FALSE(xml.Save(dir.file("gone.xml")));
        EXPECT_FALSE(xml.SetXsl("a.xsl"));
        EXPECT_FALSE(xml.AddNode("a", nullptr));
        EXPECT_FALSE(fs::exists(dir.file("gone.xml")));
        // Gives the object a document again, so the second pass has one to lose and starts from
        // the same state as the first.
        ASSERT_TRUE(xml.Create());
    }
}

// New nodes go to the end of their parent's children, and the handle returned is the node in the
// tree, not a copy of it.
TEST(XmlFileNodes, AddNodeAppendsInCallOrder)
{
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    ASSERT_TRUE(root);
    IXMLDOMNodePtr document = documentOf(root);
    ASSERT_TRUE(document);
    IXMLDOMNodePtr last;
    // Reaches the root through the document instead of the handle AddNode returned, so the checks
    // below look at the tree itself.
    document->get_lastChild(&last);
    ASSERT_TRUE(last);
    EXPECT_EQ(nameOf(last), "root");
    IXMLDOMNodePtr first = xml.AddNode("item", root);
    IXMLDOMNodePtr second = xml.AddNode("item", root);
    ASSERT_TRUE(first && second);
    // The handles stand for the nodes in the tree: what is set through them shows there.
    ASSERT_TRUE(xml.SetValue(first, "first"));
    ASSERT_TRUE(xml.SetValue(second, "second"));
    ASSERT_TRUE(xml.AddAttribute(root, "marked", "yes"));
    // Asked from the node found in the tree. The values were set through the returned handles, so
    // seeing them here shows that both are the same nodes.
    std::vector<IXMLDOMNodePtr> items = childrenOf(last);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(nameOf(items[0]), "item");
    EXPECT_EQ(textOf(items[0]), "first");
    EXPECT_EQ(textOf(items[1]), "second");
    IXMLDOMNodePtr parent;
    // The attribute was set through root after both items were added; finding it by way of the
    // parent of an item closes the circle from child to parent.
    second->get_parentNode(&parent);
    ASSERT_TRUE(parent);
    EXPECT_EQ(attributeText(parent, ORVANE_WIDE("marked")), ORVANE_WIDE("yes"));
}

// Looks at an added attribute through the DOM's own interfaces, then covers replacing by name,
// replacing text, strings with a NUL inside and null nodes.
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
    DOMNodeType type = NODE_INVALID;
    id->get_nodeType(&type);
    EXPECT_EQ(type, NODE_ATTRIBUTE);
    EXPECT_EQ(nameOf(id), "id");
    BSTR uri = nullptr;
    id->get_namespaceURI(&uri);
    // The class creates attributes without a namespace, so the URI comes back empty.
    EXPECT_EQ(taken(uri), WideText());
    EXPECT_EQ(textOf(id), "7");
    // (wine's msxml3 frees a replaced attribute under the handles still held to it.)
    id = nullptr;
    attributes = nullptr;

    ASSERT_TRUE(xml.AddAttribute(root, "id", "8")); // same name: replaces
    EXPECT_EQ(attributeCount(root), 1);
    EXPECT_EQ(attributeText(root, ORVANE_WIDE("id")), ORVANE_WIDE("8"));
    ASSERT_TRUE(xml.SetValue(root, "x"));
    EXPECT_EQ(textOf(root), "x");
    // SetValue replaces the text instead of adding to it: the earlier x is gone. Markup characters
    // are taken as plain text and need no escaping by the caller.
    ASSERT_TRUE(xml.SetValue(root, "a < b & \"c\""));
    EXPECT_EQ(textOf(root), "a < b & \"c\"");
    // The length is passed explicitly, as a std::string made from the literal alone would already
    // stop at the NUL. The string has 15 characters, of which only the five before the first NUL
    // are used.
    ASSERT_TRUE(xml.SetValue(root, std::string("up to\0 the NUL", 15))); // narrow text ends at its first NUL
    EXPECT_EQ(textOf(root), "up to");
    // The same rule applies to both arguments: the seven characters of the name shrink to cut and
    // the three of the value to v.
    ASSERT_TRUE(xml.AddAttribute(root, std::string("cut\0off", 7), std::string("v\0w", 3)));
    EXPECT_EQ(attributeText(root, ORVANE_WIDE("cut")), ORVANE_WIDE("v"));

    // A null node gives false without an exception and without a debug text, unlike the queries,
    // which report it.
    EXPECT_FALSE(xml.AddAttribute(nullptr, "id", "7"));
    EXPECT_FALSE(xml.SetValue(nullptr, "x"));
    // The attributes id and cut: the replacement and the refused call added none.
    EXPECT_EQ(attributeCount(root), 2);
    EXPECT_EQ(channel.count(), 0u);
}

// Node kinds other than elements can reach AddAttribute through their handles. Those without an
// attribute collection must raise an error instead of failing silently or dereferencing nothing.
TEST(XmlFileNodes, AddAttributeWithoutACollectionRaisesInvalidPointer)
{
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.SetXsl("a.xsl"));
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    ASSERT_TRUE(root);
    IXMLDOMNodePtr document = documentOf(root);
    ASSERT_TRUE(document);
    IXMLDOMNodePtr instruction = childNamed(document, "xml-stylesheet");
    ASSERT_TRUE(instruction);
    // Taken before the calls, so that the comparison at the end shows whether either of them
    // changed the document.
    const std::vector<std::string> before = childNames(document);
    // The document (no owner: it answers for itself) and an instruction both
    // have no attribute collection.
    for (IXMLDOMNode* node : {document.GetInterfacePtr(), instruction.GetInterfacePtr()}) {
        SCOPED_TRACE(nameOf(node));
        try {
            xml.AddAttribute(node, "id", "7");
            ADD_FAILURE() << "no exception";
        } catch (const _com_error& error) {
            // The code of the exception is the one for an invalid pointer, here raised to the
            // caller and not sent as a debug text.
            EXPECT_EQ(error.Error(), E_POINTER);
        }
    }
    EXPECT_EQ(childNames(document), before);
    EXPECT_EQ(textOf(instruction), "type=\"text/xsl\" href=\"a.xsl\"");
    // The attribute must not have landed on the root element in place of the node that was named.
    EXPECT_EQ(attributeCount(root), 0);
    EXPECT_EQ(channel.count(), 0u);
}

// Adding nodes and saving pass the DOM's refusal on as an exception that holds its code, and send
// nothing to the debug channel.
TEST(XmlFileNodes, RefusalsOfTheDomReachTheCallerAsComErrors)
{
    // What every DOM refuses; each DOM's own list is checked with it.
    ScratchDir dir;
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    struct Case {
        // The calls are stored as functions, so that each one runs inside the try block of the
        // loop.
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"empty element name", [&] { xml.AddNode("", root); }},
        {"unwritable path", [&] { xml.Save(dir.file("no/such/dir/out.xml")); }},
        {"directory as path", [&] { xml.Save(dir.path.string()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const _com_error& error) {
            // Any failing HRESULT is negative. The exact code differs from one DOM to another, so
            // only the sign is checked here.
            EXPECT_LT(error.Error(), 0);
        }
    }
    EXPECT_TRUE(childrenOf(root).empty()); // nothing was attached
    // A refused Save must not create the missing directories or the file.
    EXPECT_FALSE(fs::exists(dir.file("no/such/dir/out.xml")));
    EXPECT_EQ(channel.count(), 0u);
}

// Queries never let a DOM error out as an exception: each failure gives one debug text and an
// empty handle. The second half shows how that differs from a query that simply finds nothing.
TEST(XmlFileQueries, FailuresBecomeErrorTextsAndEmptyResults)
{
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    xml.AddNode("item", root);

    // On an initialised object a null node is an error that is reported, once for each call.
    EXPECT_FALSE(xml.SelectNodes(nullptr, "//item"));
    ASSERT_EQ(channel.count(), 1u);
    EXPECT_EQ(channel.texts()[0], expectedErrorText(E_POINTER));
    EXPECT_FALSE(xml.SelectSingleNode(nullptr, "//item"));
    EXPECT_EQ(channel.count(), 2u);

    // A query the DOM refuses (a number, not nodes): the text for the code it
    // gives when asked itself.
    const WideText refused = ORVANE_WIDE("count(//item)");
    // The DOM is asked directly first, and the codes it gives become the expectation. This keeps
    // the test independent of which code each DOM has chosen for the refusal.
    DomString query(refused);
    IXMLDOMNodeListPtr direct;
    const HRESULT listCode = root->selectNodes(query.get(), &direct);
    IXMLDOMNodePtr single;
    const HRESULT singleCode = root->selectSingleNode(query.get(), &single);
    // Should the DOM accept the query after all, the rest would prove nothing, so the test stops
    // here.
    ASSERT_LT(listCode, 0);
    ASSERT_LT(singleCode, 0);
    // Drops the two messages about the null node, so that the indexes below start with the refused
    // query.
    channel.clear();
    EXPECT_FALSE(xml.SelectNodes(root, orvane_test::utf8(refused)));
    EXPECT_FALSE(xml.SelectSingleNode(root, orvane_test::utf8(refused)));
    ASSERT_EQ(channel.count(), 2u);
    EXPECT_EQ(channel.texts()[0], expectedErrorText(listCode));
    EXPECT_EQ(channel.texts()[1], expectedErrorText(singleCode));

    channel.clear();
    EXPECT_FALSE(xml.SelectSingleNode(root, "//nothing"));
    // A list query without a hit gives a handle to a list of length 0, while the single-node query
    // above gives an empty handle. For the latter only the debug text tells a failure from no
    // match.
    IXMLDOMNodeListPtr none = xml.SelectNodes(root, "//nothing");
    ASSERT_TRUE(none);
    EXPECT_EQ(lengthOf(none), 0);
    IXMLDOMNodeListPtr noTags = xml.GetElementsByTagName("nothing");
    ASSERT_TRUE(noTags);
    EXPECT_EQ(lengthOf(noTags), 0);
    EXPECT_EQ(channel.count(), 0u);
}

// Node and list handles keep their document alive by themselves, both after the object has moved
// on to another document and after it is gone.
TEST(XmlFileHandles, OutliveTheObjectAndItsDocument)
{
    // The thread stays set up throughout: handles belong to it, not to the object.
    XMLFileInterface thread;
    // Set-ups of a thread are counted, so the inner object gives back only its own. Being declared
    // first, this object is also destroyed last, after every handle in the test.
    ASSERT_TRUE(thread.Init());
    IXMLDOMNodePtr item;
    IXMLDOMNodeListPtr list;
    {
        XMLFileInterface xml;
        ASSERT_TRUE(xml.Init());
        ASSERT_TRUE(xml.Create());
        IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
        item = xml.AddNode("item", root);
        xml.SetValue(item, "kept");
        // Taken from the first document; it must go on showing that document's two elements after
        // the next Create.
        list = xml.GetElementsByTagName("*");
        ASSERT_TRUE(xml.Create()); // the holder moves on; the handles keep the old document
    }
    EXPECT_EQ(textOf(item), "kept");
    ASSERT_EQ(lengthOf(list), 2);
    // Items are fetched from the list only now, with the object gone, so the list must still reach
    // its nodes and not just its stored length.
    EXPECT_EQ(nameOf(itemOf(list, 0)), "root");
    IXMLDOMNodePtr parent;
    // Moving up from the item shows that the whole tree is still there, not only the node that is
    // held.
    item->get_parentNode(&parent);
    ASSERT_TRUE(parent);
    EXPECT_EQ(nameOf(parent), "root");
    item = nullptr;
    list = nullptr;
}

// Four threads each run the full cycle of building, saving, loading and querying with objects of
// their own. They share the scratch directory and the debug channel, both of which outlive the
// join below.
TEST(XmlFileThreads, ObjectsOnDifferentThreadsAreIndependent)
{
    ScratchDir dir;
    DebugChannel channel;
    std::vector<std::thread> threads;
    // Counts the threads that got through every round. A thread that meets a wrong result returns
    // early, so any problem shows as a total below 4.
    std::atomic<int> good{0};
    constexpr int rounds = 20;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                XMLFileInterface xml;
                if (!xml.Init() || !xml.Create())
                    return;
                IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
                // Values 0 to 49, of which 25 to 49 pass the condition > 24 below: 25 elements.
                for (int i = 0; i < 50; ++i)
                    xml.AddAttribute(xml.AddNode("n", root), "i", std::to_string(i));
                // Each thread has a file name of its own and overwrites it in every round, so no
                // two threads write the same file.
                std::string file = dir.file("t" + std::to_string(t) + ".xml");
                if (!xml.Save(file) || !xml.Load(file))
                    return;
                IXMLDOMNodeListPtr roots = xml.GetElementsByTagName("root");
                if (!roots || lengthOf(roots) != 1)
                    return;
                IXMLDOMNodeListPtr all = xml.SelectNodes(itemOf(roots, 0), "n[@i > 24]");
                if (!all || lengthOf(all) != 25)
                    return;
                // root still belongs to the document built before the Load, and its handle keeps
                // that document alive; the query is refused for its type, not for its node.
                if (xml.SelectNodes(root, "count(n)")) // refused: an error text, from every thread
                    return;
                if (xml.Load(dir.file("missing.xml")))
                    return;
            }
            ++good;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 4);
    // One refused query in each of the 20 rounds on 4 threads makes 80 texts. The failed loads add
    // none, and no message may be lost or doubled when threads report at the same time.
    EXPECT_EQ(channel.count(), 4u * rounds);
}

// Init sets up the thread before all of its own work is done, so running out of memory afterwards
// must undo that step before the exception leaves.
TEST(XmlFileMemory, OutOfMemoryInInitLeavesNothingOwed)
{
    std::thread([] {
        XMLFileInterface xml;
        {
            // The very first allocation fails. The inner scope ends the failure before the checks
            // that follow, which need memory themselves.
            orvane_test::AllocationFailure fail(0);
            EXPECT_THROW(xml.Init(), std::bad_alloc);
        }
        // Not initialised, and the thread's set-up was given back.
        EXPECT_FALSE(xml.Create());
        // Asking for the multithreaded mode gives S_OK only on a thread with no set-up left, so a
        // forgotten one would show up here.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

// Out of memory inside the DOM is a result code (E_OUTOFMEMORY), never an
// exception out of a COM method: the query guard turns it into an error text
// and an empty result, as for any other failing DOM call.
TEST(XmlFileMemory, OutOfMemoryInTheDomBecomesAnErrorText)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the queries allocate nothing through operator new on Windows: MSXML's allocations are its "
                    "own, so no out-of-memory condition can be provoked there";
#else
    // A listener that allocates nothing, so that it works while allocations fail.
    struct Listener {
        // A plain function with a context pointer is what the listener interface takes; the object
        // itself comes back through that pointer.
        static void receive(void* context, const WCHAR* text)
        {
            auto* self = static_cast<Listener*>(context);
            ++self->count;
            std::size_t i = 0;
            // Copies into a fixed buffer and stops at 127 characters, so that the closing zero
            // always fits.
            for (; text[i] != 0 && i + 1 < sizeof self->last / sizeof self->last[0]; ++i)
                self->last[i] = text[i];
            self->last[i] = 0;
        }
        int count = 0;
        char16_t last[128] = {};
    } listener;
    void* previousContext = nullptr;
    // Replaces the listener of the process and remembers the old one with its context, so that
    // both can be put back at the end.
    DebugOutputListener previous = SetDebugOutputListener(&Listener::receive, &listener, &previousContext);
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    xml.AddNode("item", root);
    // The arguments are made before any allocation is made to fail.
    const std::string path = "//item[position() < 100]";
    const std::string tag = "item";
    struct Query {
        const char* name;
        // Gives a bool so that no result handle outlives the call; the result itself does not
        // matter, only whether there was one.
        std::function<bool()> run; // true when it gave a result
    } queries[] = {
        {"SelectNodes", [&] { return bool(xml.SelectNodes(root, path)); }},
        {"SelectSingleNode", [&] { return bool(xml.SelectSingleNode(root, path)); }},
        {"GetElementsByTagName", [&] { return bool(xml.GetElementsByTagName(tag)); }},
    };
    for (const Query& query : queries) {
        SCOPED_TRACE(query.name);
        int failures = 0;
        bool done = false;
        // Every round moves the failure one allocation further, so each point at which the query
        // can run out of memory is hit in turn. The loop ends when the query gets through; the
        // bound of 1000 only stops a query that never does.
        for (std::int64_t k = 0; !done && k < 1000; ++k) {
            listener.count = 0;
            {
                orvane_test::AllocationFailure fail(k);
                // If an exception did escape, done would stay false and the failure would be
                // reported here, with the loop going on.
                EXPECT_NO_THROW(done = query.run());
            }
            if (!done) {
                ++failures;
                // Exactly one text per failed query, so the error is neither swallowed nor
                // reported at two levels. This is compared after the inner scope, since building
                // the strings allocates.
                EXPECT_EQ(listener.count, 1);
                EXPECT_EQ(orvane_test::WideText(listener.last), orvane_test::expectedErrorText(E_OUTOFMEMORY));
            }
        }
        EXPECT_TRUE(done);
        // At least one round must really have failed; otherwise the query allocated nothing and
        // the test showed nothing.
        EXPECT_GT(failures, 0);
    }
    // The listener lives on the stack of this test, so it has to be unhooked before the function
    // ends.
    SetDebugOutputListener(previous, previousContext, nullptr);
    IXMLDOMNodeListPtr items = xml.SelectNodes(root, "//item");
    // After all those failures the document must be unharmed: the same object still finds its one
    // item.
    ASSERT_TRUE(items);
    EXPECT_EQ(lengthOf(items), 1);
#endif
}

} // namespace
