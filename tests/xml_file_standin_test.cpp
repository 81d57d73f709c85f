// XMLFileInterface on the stand-in DOM of platform/posix (libxml2): how it
// writes files, checked byte by byte and by an independent reader (xmllint);
// the query language it reads (XPath 1.0); what it refuses, with which codes
// and message texts; real fontconfig files; and libxml2 left as the host set
// it up. Built on Linux only: on Windows the DOM is MSXML
// (xml_file_windows_test.cpp).
#include <gtest/gtest.h>

#include <orvane/platform/Platform.h>
#include "support/DebugChannel.h"
#include "support/WideText.h"
#include "support/XmlReadBack.h"
#include <orvane/xml/XMLFileInterface.h>

#include <libxml/xmlerror.h>

#include <time.h>

#include <cstdio>
#include <functional>
#include <random>

using namespace Orvane::Platform;
using namespace orvane_test::xml;
using Orvane::Data::Xml::XMLFileInterface;
using orvane_test::DebugChannel;
using orvane_test::WideChar;
using orvane_test::WideText;

namespace {

// Runs a command; its standard output, and whether it exited with 0.
std::pair<std::string, bool> run(const std::string& command)
{
    // The command goes through the shell with its standard error discarded, so a tool that is not
    // installed shows up as empty output and a non-zero status, not as a message.
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return {out, false};
    char chunk[4096];
    std::size_t n;
    // Read until fread gives 0, and only then close: a child still writing into a pipe nobody
    // reads would block or be killed, and its status would be wrong.
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    // pclose returns the wait status of the command, which is 0 only for a normal exit with code
    // 0; a signal, another exit code or a failed pclose (-1) all count as failure.
    int status = ::pclose(pipe);
    return {out, status == 0};
}

// Single quotes make the shell take the text literally, so double quotes, brackets and $ in an
// XPath expression pass unchanged. The text itself must hold no single quote; that is why
// expressions meant for xmllint write their string literals in double quotes.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// xmllint's answer to an XPath expression on a file.
std::string xmllintXPath(const std::string& file, const std::string& expression)
{
    // The exit status is dropped here: an expression or file that xmllint refuses gives an empty
    // string, which then fails the comparison at the caller.
    std::string out = run("xmllint --xpath " + shellQuoted(expression) + " " + shellQuoted(file)).first;
    // At most one line break is removed, the one that ends the output; further line breaks belong
    // to the answer.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Canonical XML drops the XML declaration, sorts attributes, uses one quoting style and writes
// empty elements as a start and an end tag. Two files with the same content therefore compare
// equal here even if their bytes differ.
std::string canonical(const std::string& file) { return run("xmllint --c14n " + shellQuoted(file)).first; }

// Replays the actions of each shared case on a fresh object and compares the saved file with the
// expected bytes. Nothing is normalised, so a change of quoting, line breaks or declaration shows
// up here first.
TEST(XmlFileStandIn, SavedBytes)
{
    ScratchDir dir;
    for (const SavedBytesCase& c : savedBytesCases()) {
        SCOPED_TRACE(c.name);
        XMLFileInterface xml;
        // A fatal failure inside the helper ends only the helper. This wrapper ends the test as
        // well, so that no half-built document is saved and compared.
        ASSERT_NO_FATAL_FAILURE(buildFromActions(xml, c.actions));
        // Every case writes to the same name, so the comparison also relies on Save replacing what
        // the previous case left there.
        std::string file = dir.file("saved.xml");
        ASSERT_TRUE(xml.Save(file));
        EXPECT_EQ(readText(file), c.saved);
        if (!c.actions.empty()) { // well-formed only with a root element
            EXPECT_TRUE(run("xmllint --noout " + shellQuoted(file)).second);
        }
    }
}

// One document holds ASCII, accented, Chinese and markup characters and one beyond the BMP, in
// names, text and attribute values. Reading it with xmllint keeps a mistake made alike in the
// class's writing and reading from cancelling itself out.
TEST(XmlFileStandIn, TextIsUtf8AndReadByAnIndependentReader)
{
    ScratchDir dir;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    // Called before the root exists, so the instruction comes before the catalog element in the
    // expected canonical text.
    ASSERT_TRUE(xml.SetXsl("catalog.xsl"));
    IXMLDOMNodePtr catalog = xml.AddNode("catalog", nullptr);
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(xml.AddAttribute(catalog, "version", "2"));
    const char* titles[] = {"Dune", "Grüße aus Köln", "数据 & <tags> \"quoted\""};
    for (int i = 0; i < 3; ++i) {
        IXMLDOMNodePtr book = xml.AddNode("book", catalog);
        ASSERT_TRUE(book);
        // The ids run from 1 to 3, in step with XPath positions: titles[2] ends up in the book
        // with id 3, which is also book[3] in the queries below.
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
    EXPECT_EQ(canonical(file), "<?xml-stylesheet type=\"text/xsl\" href=\"catalog.xsl\"?>\n"
                               "<catalog version=\"2\"><book id=\"1\"><title>Dune</title></book>"
                               "<book id=\"2\"><title>Grüße aus Köln</title></book>"
                               "<book id=\"3\"><title>数据 &amp; &lt;tags&gt; \"quoted\"</title></book>"
                               "<notiz-ü länge=\"𝄞 €\"></notiz-ü></catalog>");
    // string() gives the text after parsing, so the raw characters are expected here, while the
    // canonical form above shows them escaped.
    EXPECT_EQ(xmllintXPath(file, "string(/catalog/book[3]/title)"), "数据 & <tags> \"quoted\"");
    EXPECT_EQ(xmllintXPath(file, "count(//book)"), "3");
    // rfind with position 0 can match only at the start, so this is a "starts with" test. The
    // declaration needs its own check because the canonical form leaves it out.
    EXPECT_EQ(readText(file).rfind("<?xml version='1.0'?>\n", 0), 0u);
    // The stand-in's own serialisation of a node escapes markup characters in text.
    IXMLDOMNodePtr third = xml.SelectSingleNode(catalog, "book[3]/title");
    ASSERT_TRUE(third);
    EXPECT_EQ(xmlOf(third), "<title>数据 &amp; &lt;tags&gt; \"quoted\"</title>");

    // A loaded document saves again to the same canonical content.
    XMLFileInterface reader;
    // A second object does the loading, so nothing can come from the document still held by the
    // first.
    ASSERT_TRUE(reader.Init());
    ASSERT_TRUE(reader.Load(file));
    std::string again = dir.file("again.xml");
    ASSERT_TRUE(reader.Save(again));
    EXPECT_EQ(canonical(again), canonical(file));
}

// Follows the serialisation of one element as it gains an attribute, text and a child. An element
// without content is written as an empty tag, and no line breaks or spaces are put between nodes.
TEST(XmlFileStandIn, NodeXmlIsWrittenWithoutIndentation)
{
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    EXPECT_EQ(xmlOf(root), "<root/>");
    ASSERT_TRUE(xml.AddAttribute(root, "id", "8"));
    EXPECT_EQ(xmlOf(root), "<root id=\"8\"/>");
    ASSERT_TRUE(xml.SetValue(root, "a < b & \"c\""));
    // In text only the < and the & are replaced here; a double quote needs no escape outside an
    // attribute value.
    EXPECT_EQ(xmlOf(root), "<root id=\"8\">a &lt; b &amp; \"c\"</root>");
    IXMLDOMNodePtr item = xml.AddNode("item", root);
    ASSERT_TRUE(xml.SetValue(xml.AddNode("sub", item), "x"));
    // Only the subtree of the node asked for is written: the text and attribute of the root do not
    // appear.
    EXPECT_EQ(xmlOf(item), "<item><sub>x</sub></item>");
    // Reading it changes nothing in the document.
    EXPECT_EQ(childNames(documentOf(root)), (std::vector<std::string>{"xml", "root"}));
}

// Checks the DOM against files that were not written for this test. Most expected numbers are
// taken from xmllint on the same file, so they hold for whatever set of entries the system has
// installed.
TEST(XmlFileStandIn, RealFontconfigFilesQueriedByTagNameAndXPath)
{
    const std::string fonts = "/etc/fonts/fonts.conf";
    if (!fs::exists(fonts))
        GTEST_SKIP() << "fontconfig's configuration is not installed";
    // Created before the first query, so that the check for zero messages further down covers the
    // queries in between.
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Load(fonts)); // its DOCTYPE names a DTD that is not fetched
    IXMLDOMNodeListPtr dirs = xml.GetElementsByTagName("dir");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(std::to_string(lengthOf(dirs)), xmllintXPath(fonts, "count(//dir)"));
    // //dir[1] selects each dir that is the first among its siblings; string() then takes the
    // first of those in document order, the same element that the list has at index 0.
    EXPECT_EQ(textOf(itemOf(dirs, 0)), xmllintXPath(fonts, "string(//dir[1])"));
    EXPECT_EQ(textOf(itemOf(dirs, 0)), "/usr/share/fonts");
    // A path beginning with / starts at the document whatever node it is asked from, so a dir
    // element serves to reach the root.
    IXMLDOMNodePtr root = xml.SelectSingleNode(itemOf(dirs, 0), "/fontconfig");
    ASSERT_TRUE(root);
    IXMLDOMNodeListPtr all = xml.SelectNodes(root, "//*");
    EXPECT_EQ(std::to_string(lengthOf(all)), xmllintXPath(fonts, "count(//*)"));
    // A relative path, in contrast, starts at the node given: only dir children of the root are
    // considered.
    IXMLDOMNodePtr xdg = xml.SelectSingleNode(root, "dir[@prefix='xdg']");
    ASSERT_TRUE(xdg);
    EXPECT_EQ(textOf(xdg), "fonts");
    IXMLDOMNodeListPtr matches = xml.SelectNodes(root, "match[@target='pattern']/test/string");
    ASSERT_TRUE(matches);
    // The two expressions differ in form only: xmllint gets an absolute path because it has no
    // context node, and double quotes because the whole expression is wrapped in single quotes for
    // the shell.
    EXPECT_EQ(std::to_string(lengthOf(matches)),
              xmllintXPath(fonts, "count(/fontconfig/match[@target=\"pattern\"]/test/string)"));
    // A path that matches nothing gives an empty handle and no error text, as the count below
    // confirms.
    EXPECT_FALSE(xml.SelectSingleNode(root, "nothing-like-this"));
    EXPECT_EQ(channel.count(), 0u);

    // Every configuration snippet that ships alongside: load, save, compare.
    ScratchDir dir;
    int loaded = 0;
    // The order of directory entries is unspecified, which does no harm as each file is checked by
    // itself; other files in the directory, such as a README, are skipped by extension.
    for (const auto& entry : fs::directory_iterator("/etc/fonts/conf.d")) {
        if (entry.path().extension() != ".conf")
            continue;
        std::string path = entry.path().string();
        XMLFileInterface one;
        ASSERT_TRUE(one.Init());
        ASSERT_TRUE(one.Load(path)) << path;
        IXMLDOMNodeListPtr elements = one.GetElementsByTagName("*");
        // Counting all elements first tells a load that lost nodes apart from a save that lost
        // them.
        EXPECT_EQ(std::to_string(lengthOf(elements)), xmllintXPath(path, "count(//*)")) << path;
        std::string copy = dir.file("copy.conf");
        ASSERT_TRUE(one.Save(copy));
        // The copy may differ in bytes, for example in the quotes of its declaration, so the
        // canonical forms are compared.
        EXPECT_EQ(canonical(copy), canonical(path)) << path;
        ++loaded;
    }
    // Without this the test would pass on an empty directory, having compared nothing.
    EXPECT_GT(loaded, 0);
}

// First the forms that XPath 1.0 allows, which must leave the debug channel silent, then
// expressions that are refused, each with exactly one message and an empty result.
TEST(XmlFileStandIn, QueriesAreXPath)
{
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    ASSERT_TRUE(xml.SetXsl("a.xsl"));
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    ASSERT_TRUE(xml.SetValue(xml.AddNode("item", root), "first"));
    ASSERT_TRUE(xml.SetValue(xml.AddNode("item", root), "second"));
    // Positions count from 1; XPath's node tests and functions.
    IXMLDOMNodePtr one = xml.SelectSingleNode(root, "//item[1]");
    ASSERT_TRUE(one);
    EXPECT_EQ(textOf(one), "first");
    // With two items, last() is 2, so this is the element added second.
    IXMLDOMNodePtr last = xml.SelectSingleNode(root, "item[last()]");
    ASSERT_TRUE(last);
    EXPECT_EQ(textOf(last), "second");
    // The instruction is a child of the document and a sibling of the root element, so a path
    // relative to root would not reach it.
    IXMLDOMNodePtr instruction = xml.SelectSingleNode(root, "/processing-instruction('xml-stylesheet')");
    ASSERT_TRUE(instruction);
    // The text of a processing instruction is its data alone; the target, xml-stylesheet, is its
    // name.
    EXPECT_EQ(textOf(instruction), "type=\"text/xsl\" href=\"a.xsl\"");
    EXPECT_EQ(channel.count(), 0u);

    // XSLPattern's own forms are not XPath; neither is a broken expression.
    struct Case {
        // Each row gives the wording literally and the code it belongs to. The loop compares the
        // message with both, so the table of texts and the code reported cannot drift apart
        // unnoticed.
        const char* query;
        HRESULT code;
        const char16_t* text;
    } cases[] = {
        {"/pi('xml-stylesheet')", XML_E_XPATH, u"The query is not a valid XPath expression."},
        {"item[@i $gt$ 1]", XML_E_XPATH, u"The query is not a valid XPath expression."},
        {"//item[", XML_E_XPATH, u"The query is not a valid XPath expression."},
        {"][", XML_E_XPATH, u"The query is not a valid XPath expression."},
        {"count(//item)", XML_E_NOT_NODESET, u"The query does not return a set of nodes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Cleared for each query, so that the count of 1 below belongs to this query alone.
        channel.clear();
        // libxml2 prints errors to standard error unless a handler takes them, so the capture has
        // to start before the query.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(xml.SelectNodes(root, c.query));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // libxml2 printed nothing
        ASSERT_EQ(channel.count(), 1u);
        EXPECT_EQ(channel.texts()[0], c.text);
        EXPECT_EQ(channel.texts()[0], orvane_test::expectedErrorText(c.code));
    }
}

// Checks the wording for two codes against the table, then makes the class report both, in that
// order, through real calls.
TEST(XmlFileStandIn, MessageTextsOfItsTable)
{
    // The stand-in's table has a text for each code the class reports.
    struct Case {
        HRESULT code;
        const char16_t* text;
    } cases[] = {
        {E_POINTER, u"Invalid pointer"},
        {CO_E_NOTINITIALIZED, u"CoInitialize has not been called."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvane_test::expectedErrorText(c.code), c.text);

    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    // After Init but before Create or Load there is no document to search, which the class reports
    // as an invalid pointer.
    EXPECT_FALSE(xml.GetElementsByTagName("root"));
    ASSERT_TRUE(xml.Create());
    // Takes back, behind the object's back, the set-up that its Init made for this thread; the
    // next Create then fails as on a thread never set up.
    CoUninitialize();
    EXPECT_FALSE(xml.Create());
    // S_OK rather than S_FALSE shows that no other set-up was left on the thread. The call also
    // restores the balance for the one the object gives back when it goes away.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(channel.texts(), (std::vector<orvane_test::WideText>{u"Invalid pointer",
                                                                    u"CoInitialize has not been called."}));
}

// Building and saving report refusals as _com_error exceptions, unlike the queries, which turn
// them into debug texts. Each case must carry its exact code and a description, and leave the
// document as it was.
TEST(XmlFileStandIn, RefusalsCarryItsCodesAndErrorInformation)
{
    ScratchDir dir;
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    ASSERT_TRUE(xml.Create());
    IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    // The calls are wrapped in functions so that they run inside the try block below and not while
    // the table is built. The instruction case holds \"?>\", which would end the instruction early
    // and turn the rest of the data into markup.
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
    // The refused names, values and texts were all aimed at this element, so an empty tag proves
    // that none left an attribute, a child or a piece of text behind.
    EXPECT_EQ(xmlOf(root), "<root/>"); // nothing was attached
    EXPECT_EQ(channel.count(), 0u);
}

// A missing file, a wrongly nested one and one with two top-level elements: each must come back as
// a plain false, with the parser's own complaints kept off standard error.
TEST(XmlFileStandIn, LoadFailuresPrintNothing)
{
    ScratchDir dir;
    writeText(dir.file("broken.xml"), "<root><unclosed></root>");
    writeText(dir.file("two-roots.xml"), "<a/><b/>");
    for (const std::string& file : {dir.file("missing.xml"), dir.file("broken.xml"), dir.file("two-roots.xml")}) {
        SCOPED_TRACE(file);
        // A fresh object for each file, so that no result depends on the load before it.
        XMLFileInterface xml;
        ASSERT_TRUE(xml.Init());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(xml.Load(file));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// An entity that points at a local file must not bring the content of that file into the document,
// and a DTD named in the DOCTYPE must not be needed for the load to succeed.
TEST(XmlFileStandIn, LoadNeitherFetchesNorExpandsExternalEntities)
{
    ScratchDir dir;
    // A marker that occurs nowhere else: finding it in the text or in the saved file would mean
    // that the entity had been read.
    writeText(dir.file("secret.txt"), "TOP-SECRET");
    // The system identifier is the full path of an existing file, so an expansion would succeed if
    // it were attempted; a wrong path would make the test pass for the wrong reason.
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
    // Both ends are checked: the text seen through the DOM above, and here the bytes written out
    // again.
    EXPECT_EQ(saved.find("TOP-SECRET"), std::string::npos);
    EXPECT_NE(saved.find("<r>&s;</r>"), std::string::npos); // the reference itself is kept
    // The same object loads a second file, which replaces the first document. Load must give true
    // although the external DTD is not available.
    EXPECT_TRUE(xml.Load(dir.file("dtd.xml")));
}

// Counts the calls that reach the host's handler; the test expects none.
int customErrors = 0;
void customStructuredError(void*, xmlErrorPtr) { ++customErrors; }

TEST(XmlFileStandIn, LibxmlHandlersOfTheHostAreLeftAlone)
{
    ScratchDir dir;
    writeText(dir.file("broken.xml"), "<a><b></a>");
    // Installed before the object does any work, so the test sees both a handler that is called
    // during the parse and one that is not put back afterwards.
    xmlSetStructuredErrorFunc(nullptr, customStructuredError);
    DebugChannel channel;
    XMLFileInterface xml;
    ASSERT_TRUE(xml.Init());
    EXPECT_FALSE(xml.Load(dir.file("broken.xml")));
    // The failed Load leaves an empty document, so a top-level element can be added to it at once;
    // the query on that element then fails on its syntax.
    EXPECT_FALSE(xml.SelectNodes(xml.AddNode("r", nullptr), "]["));
    EXPECT_EQ(customErrors, 0);                            // ours were not routed to the host
    EXPECT_EQ(xmlStructuredError, &customStructuredError); // and its handler is back
    // The failed Load adds no text to the channel, so the single message is that of the query.
    EXPECT_EQ(channel.count(), 1u);                        // the query's error text went here
    // Goes back to libxml2's default, since the handler is shared state that would otherwise stay
    // in place for later tests.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

// ------------------------------------------------------------ round trip
// Documents built through the class from a seeded generator (names of every
// kind of name character, text with markup characters, line breaks and
// characters beyond the BMP, attributes replaced by name, chains down to the
// deepest level allowed, and a few edits through the DOM itself) are saved,
// loaded and compared node by node.
std::string generatedName(std::mt19937& random)
{
    // The first list holds characters that may begin an XML name. The second adds digits, the
    // hyphen and the full stop, among others, which may follow but not begin one, so every
    // combination is a valid name.
    static const std::vector<std::string> starts = {"a", "Z", "_", "é", "Ω", "數", "𝄞", "ñ"};
    static const std::vector<std::string> rest = {"b", "9", "-", ".", "_", "·", "é", "據", "\xCC\x80"};
    std::string name = starts[random() % starts.size()];
    // Zero to five further pieces. The raw output of mt19937 is fixed by the C++ standard, unlike
    // that of the library's distributions, so a seed gives the same documents with every standard
    // library.
    for (unsigned n = random() % 6; n > 0; --n)
        name += rest[random() % rest.size()];
    return name;
}

std::string generatedText(std::mt19937& random)
{
    // Pieces that a careless writer or parser would change: a bare carriage return is normalised
    // on reading unless written as a character reference, tabs and line breaks in attribute values
    // become spaces, ]]> may not stand in text, and the literal &amp; must come back as five
    // characters.
    static const std::vector<std::string> pieces = {"x", "y z", "&", "<", ">", "\"", "'", "\t", "\n", "\r\n", "]]>",
                                                    "ü", "€", "𝄞", "&amp;", "  ", "--"};
    std::string text;
    // Zero to seven pieces, so empty text and empty attribute values occur as well.
    for (unsigned n = random() % 8; n > 0; --n)
        text += pieces[random() % pieces.size()];
    return text;
}

WideText wideOf(const std::string& utf8Text)
{
    // One unit per UTF-8 byte is always enough room: € takes three bytes and one unit, 𝄞 four
    // bytes and two units.
    WideText out(utf8Text.size(), WideChar{});
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), static_cast<int>(utf8Text.size()), out.data(),
                                static_cast<int>(out.size()));
    // Cuts the buffer to the units really written. A result of 0, as for empty input, gives an
    // empty text.
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

// Declarations as a host might set them on the one Create made; save writes
// UTF-8, so only those a reader takes for that are accepted.
struct DeclarationCase {
    const char* data;
    bool accepted;
};
// Accepted rows name UTF-8 in either letter case or no encoding at all. Two rows are refused for
// another encoding, and the last two for their form: one has no version, the other a standalone
// value that is neither yes nor no.
constexpr DeclarationCase generatedDeclarations[] = {
    {"version='1.0'", true},
    {"version=\"1.0\" encoding=\"UTF-8\"", true},
    {"version='1.0' encoding='utf-8' standalone='yes'", true},
    {"version='1.0' encoding='ISO-8859-1'", false},
    {"version='1.0' encoding='UTF-16'", false},
    {"hello world", false},
    {"version='1.0' standalone='perhaps'", false},
};

// Edits through the DOM itself, below what the class offers: an attribute's
// value rewritten through its text node, text with a lone surrogate (refused,
// and nothing changes), the declaration's data.
void editThroughTheDom(std::mt19937& random, IXMLDOMNode* element)
{
    // One of three edits, picked by the same generator as the rest of the document, so a failing
    // seed repeats the same edits too.
    switch (random() % 3) {
    case 0: {
        IXMLDOMNamedNodeMapPtr attributes;
        ASSERT_EQ(element->get_attributes(&attributes), S_OK);
        LONG n = 0;
        attributes->get_length(&n);
        IXMLDOMNodePtr attribute, text;
        // An element without attributes is passed over, and so is an attribute that gives no text
        // node. The check of n comes first because the remainder by zero is undefined.
        if (n > 0 && attributes->get_item(LONG(random() % std::uint32_t(n)), &attribute) == S_OK &&
            attribute->get_firstChild(&text) == S_OK) {
            // Writes to the text node below the attribute, not to the attribute. The new value
            // must reach the saved file just as one given to AddAttribute would.
            ASSERT_EQ(text->put_text(DomString(wideOf(generatedText(random))).get()), S_OK);
        }
        break;
    }
    case 1: {
        WideText before = wideTextOf(element);
        WideText lone = wideOf(generatedText(random));
        // The position may be anywhere from the front to the very end; for empty text it is 0 % 1
        // = 0. Adding one surrogate makes their number odd, so at least one stays unpaired even
        // when it lands inside or beside a proper pair.
        lone.insert(lone.begin() + std::ptrdiff_t(random() % (lone.size() + 1)),
                    WideChar(random() % 2 == 0 ? 0xD800 : 0xDFFF));
        EXPECT_EQ(element->put_text(DomString(lone).get()), XML_E_INVALID_CHAR);
        // A refusal must come before the old content is removed; otherwise the element would be
        // left empty.
        EXPECT_EQ(wideTextOf(element), before);
        break;
    }
    default: {
        // Create puts the declaration first, and the test only appends to the document after that,
        // so the first child is the declaration. The next line makes sure of it.
        IXMLDOMNodePtr declaration = childrenOf(documentOf(element)).front();
        ASSERT_EQ(nameOf(declaration), "xml");
        const DeclarationCase& c = generatedDeclarations[random() % std::size(generatedDeclarations)];
        WideText before = wideTextOf(declaration);
        HRESULT set = declaration->put_text(DomString(wideOf(c.data)).get());
        EXPECT_EQ(set, c.accepted ? S_OK : XML_E_DECLARATION) << c.data;
        // An accepted text is kept exactly as given, with its quotes and spacing; a refused one
        // leaves the previous data in place.
        EXPECT_EQ(wideTextOf(declaration), c.accepted ? wideOf(c.data) : before);
    }
    }
}

void expectSameTree(IXMLDOMNode* built, IXMLDOMNode* read)
{
    // Pairs still to be compared are kept on a list of their own instead of the call stack, so the
    // deepest chains cost no recursion. Pairs come off the end, which changes the order of the
    // comparison but not its result.
    std::vector<std::pair<IXMLDOMNodePtr, IXMLDOMNodePtr>> pending{{built, read}};
    std::size_t compared = 0;
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        ++compared;
        DOMNodeType typeA, typeB;
        a->get_nodeType(&typeA);
        b->get_nodeType(&typeB);
        ASSERT_EQ(typeA, typeB);
        ASSERT_EQ(wideNameOf(a), wideNameOf(b));
        // Text is compared only at the text nodes that hold it. For elements the type, name,
        // attributes and number of children are compared, and their text is covered when the nodes
        // below come up.
        if (typeA == NODE_TEXT) {
            ASSERT_EQ(wideTextOf(a), wideTextOf(b));
        }
        if (typeA == NODE_ELEMENT) {
            ASSERT_EQ(attributeCount(a), attributeCount(b)) << nameOf(a);
            IXMLDOMNamedNodeMapPtr mapA, mapB;
            a->get_attributes(&mapA);
            b->get_attributes(&mapB);
            // Attributes are paired by index, so the test also asks that saving and loading keep
            // their order.
            for (LONG i = 0; i < attributeCount(a); ++i) {
                IXMLDOMNodePtr x, y;
                mapA->get_item(i, &x);
                mapB->get_item(i, &y);
                ASSERT_EQ(wideNameOf(x), wideNameOf(y));
                ASSERT_EQ(wideTextOf(x), wideTextOf(y)) << nameOf(x);
            }
        }
        std::vector<IXMLDOMNodePtr> childrenA = childrenOf(a), childrenB = childrenOf(b);
        // The sizes must agree before the loop below, which indexes both lists with the count of
        // the first.
        ASSERT_EQ(childrenA.size(), childrenB.size()) << nameOf(a);
        for (std::size_t i = 0; i < childrenA.size(); ++i)
            pending.emplace_back(childrenA[i], childrenB[i]);
    }
    // At least one node below the root must have been compared, so an empty document on both sides
    // does not count as a success.
    EXPECT_GT(compared, 1u);
}

// Each seed builds a document in random steps, saves it, loads it with a second object and
// compares the trees from the root element down. The trace names the seed, which is enough to
// repeat a failure.
TEST(XmlFileStandIn, GeneratedDocumentsReadBackAsTheyWereBuilt)
{
    ScratchDir dir;
    std::string file = dir.file("generated.xml");
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        XMLFileInterface xml;
        ASSERT_TRUE(xml.Init());
        ASSERT_TRUE(xml.Create());
        IXMLDOMNodePtr root = xml.AddNode(generatedName(random), nullptr);
        // Elements that later steps may extend, each with its level; the root is level 1.
        std::vector<std::pair<IXMLDOMNodePtr, unsigned>> open{{root, 1}};
        // Between 20 and 219 steps.
        for (unsigned n = 20 + random() % 200; n > 0; --n) {
            // Handle and level are copied out of the list, so they stay valid when a new child
            // makes the list grow and move its entries.
            auto [parent, depth] = open[random() % open.size()];
            // Values 0 to 3 add an element and 4 to 7 an attribute; a parent already at level 256
            // gets an attribute for 0 to 3 as well. Value 8 builds a chain, but only for seeds 8,
            // 16, 24, 32 and 40, and does nothing for the others. Value 9 edits through the DOM.
            unsigned what = random() % 10;
            if (what < 4 && depth < 256) {
                IXMLDOMNodePtr child = xml.AddNode(generatedName(random), parent);
                ASSERT_TRUE(child);
                // About one child in three gets text and is then left out of the open list, so no
                // later step adds children or attributes to it.
                if (random() % 3 == 0) {
                    ASSERT_TRUE(xml.SetValue(child, generatedText(random)));
                } else {
                    open.emplace_back(child, depth + 1);
                }
            } else if (what < 8) {
                // Short names repeat now and then on the same element; the later value then
                // replaces the earlier one.
                ASSERT_TRUE(xml.AddAttribute(parent, generatedName(random), generatedText(random)));
            } else if (what == 8 && seed % 8 == 0) {
                // A chain to the deepest level: past it the class gets XML_E_LIMIT.
                IXMLDOMNodePtr node = parent;
                // Adds 256 minus depth elements: from the root, at level 1, that is 255, and the
                // last of them is at level 256. Elements of the chain do not join the open list.
                for (unsigned level = depth; level < 256; ++level)
                    node = xml.AddNode("deep", node);
                EXPECT_THROW(xml.AddNode("deeper", node), _com_error);
                // The refused element must leave the deepest node usable, so it still takes text.
                ASSERT_TRUE(xml.SetValue(node, generatedText(random)));
            } else if (what == 9) {
                ASSERT_NO_FATAL_FAILURE(editThroughTheDom(random, parent));
            }
        }
        // The root is already there, so the instruction is appended after it. Being outside the
        // root, it is written and parsed again but not compared by expectSameTree.
        if (random() % 2 == 0) {
            ASSERT_TRUE(xml.SetXsl("style-" + std::to_string(seed) + ".xsl"));
        }
        ASSERT_TRUE(xml.Save(file));
        XMLFileInterface reader;
        ASSERT_TRUE(reader.Init());
        ASSERT_TRUE(reader.Load(file)) << readText(file).substr(0, 400);
        // The first element in document order is the root. The comparison starts there, so an
        // edited declaration is tested only by the fact that the file loads.
        IXMLDOMNodeListPtr elements = reader.GetElementsByTagName("*");
        ASSERT_TRUE(elements);
        expectSameTree(root, itemOf(elements, 0));
    }
}

// ------------------------------------------------------------ cost
// Building and loading cost near-linear time: four times the size costs at
// most about eight times the thread's CPU time (quadratic work costs sixteen).
std::int64_t cpuNanoseconds()
{
    // The clock counts the CPU time of this thread only, so waiting and the work of other
    // processes do not add to it.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The least of three runs, against noise.
std::int64_t cost(const std::function<void()>& work)
{
    // A value below zero means that no run has been measured yet.
    std::int64_t best = -1;
    for (int run = 0; run < 3; ++run) {
        std::int64_t start = cpuNanoseconds();
        work();
        std::int64_t spent = cpuNanoseconds() - start;
        if (best < 0 || spent < best)
            best = spent;
    }
    return best;
}

// Each case does work proportional to n and is timed for n and for 4n. The ratio of the two times,
// not a fixed limit, tells near-linear from quadratic growth, so the speed of the machine hardly
// matters.
TEST(XmlFileStandIn, BuildingAndLoadingCostNearLinearTime)
{
    ScratchDir dir;
    struct Case {
        const char* name;
        std::function<void(int n)> work;
    } cases[] = {
        {"AddNode, many children of one element",
         [](int n) {
             XMLFileInterface xml;
             xml.Init();
             xml.Create();
             IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
             for (int i = 0; i < n; ++i)
                 xml.AddNode("child", root);
         }},
        {"AddAttribute, the most attributes on many elements",
         [](int n) {
             XMLFileInterface xml;
             xml.Init();
             xml.Create();
             IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
             // For n = 25600 this makes 100 elements with 256 attributes each, so growth in n
             // comes from the number of elements and never from more attributes on one.
             for (int e = 0; e < n / 256; ++e) {
                 IXMLDOMNodePtr element = xml.AddNode("e", root);
                 for (int i = 0; i < 256; ++i)
                     xml.AddAttribute(element, "a" + std::to_string(i), "v");
             }
         }},
        {"AddNode, chains to the deepest level",
         [](int n) {
             XMLFileInterface xml;
             xml.Init();
             xml.Create();
             IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
             // The root is level 1, so levels 2 to 256 take 255 elements per chain; n = 25600
             // gives 100 chains.
             for (int c = 0; c < n / 255; ++c) {
                 IXMLDOMNodePtr node = root;
                 for (int level = 2; level <= 256; ++level)
                     node = xml.AddNode("n", node);
             }
         }},
        {"appendChild, one-byte text nodes below one element, each set again once attached",
         [](int n) {
             XMLFileInterface xml;
             xml.Init();
             xml.Create();
             IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
             IXMLDOMDocumentPtr document;
             // The class offers no call that adds a bare text node, so the document's own
             // interface is used to create them.
             root->get_ownerDocument(&document);
             VARIANT type;
             VariantInit(&type);
             type.vt = VT_I4;
             type.lVal = NODE_TEXT;
             // The strings are made once, outside the loop, so that the measurement shows the work
             // of the DOM and not that of making strings.
             DomString none{WideText()}, x{WideText(ORVANE_WIDE("x"))}, y{WideText(ORVANE_WIDE("y"))};
             for (int i = 0; i < n; ++i) {
                 IXMLDOMNodePtr text;
                 document->createNode(type, none.get(), nullptr, &text);
                 text->put_text(x.get());
                 EXPECT_EQ(root->appendChild(text, nullptr), S_OK);
                 // Set again after attaching: if this walked over the siblings already there, the
                 // cost for n nodes would grow with the square of n.
                 text->put_text(y.get());
             }
         }},
        {"Load, the most attributes on each element",
         [&](int n) {
             std::string doc = "<r>";
             for (int e = 0; e < n / 256; ++e) {
                 doc += "<e";
                 for (int i = 0; i < 256; ++i)
                     doc += " a" + std::to_string(i) + "=\"v\"";
                 doc += "/>";
             }
             doc += "</r>";
             std::string file = dir.file("attributes-" + std::to_string(n) + ".xml");
             // The name holds n, so each size has its own file, and only the first of the three
             // runs writes it. As the least time counts, the later runs without the writing decide
             // the result.
             if (!fs::exists(file))
                 writeText(file, doc);
             XMLFileInterface xml;
             xml.Init();
             EXPECT_TRUE(xml.Load(file));
         }},
        {"Load, nesting at the deepest level",
         [&](int n) {
             // 255 nested elements, which reach level 256 below the root element r.
             std::string chain;
             for (int level = 1; level < 256; ++level)
                 chain += "<n>";
             for (int level = 1; level < 256; ++level)
                 chain += "</n>";
             std::string doc = "<r>";
             for (int c = 0; c < n / 255; ++c)
                 doc += chain;
             doc += "</r>";
             std::string file = dir.file("chains-" + std::to_string(n) + ".xml");
             if (!fs::exists(file))
                 writeText(file, doc);
             XMLFileInterface xml;
             xml.Init();
             EXPECT_TRUE(xml.Load(file));
         }},
    };
    // A hundred times 256, so the cases with full elements come out without a remainder at both
    // sizes.
    const int n = 25600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t small = cost([&] { c.work(n); });
        std::int64_t large = cost([&] { c.work(4 * n); });
        // The extra 2 ms absorb noise when the times are very short. If n takes 10 ms, 4n may take
        // up to 82 ms; linear work would need about 40 and quadratic work about 160.
        EXPECT_LE(large, 8 * small + 2000000) << "N: " << small << " ns, 4N: " << large << " ns";
    }
}

} // namespace
