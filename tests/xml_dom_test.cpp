// The DOM component of the platform layer: node lifetime (nodes outside the
// tree are freed with their last reference, never while anything can still
// reach them), the refusals a DOM makes, navigation, serialisation and the
// parse error record.
#include <gtest/gtest.h>

#include <orvane/platform/posix/ComBase.h>
#include <orvane/platform/posix/TextServices.h>
#include <orvane/platform/posix/XmlDom.h>
#include "support/DebugChannel.h"
#include "support/FailingAllocator.h"

#include <libxml/globals.h>
#include <libxml/tree.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iconv.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <tuple>
#include <set>
#include <sstream>

using namespace Orvane::Platform;
using orvane_test::utf8;
namespace fs = std::filesystem;

namespace {

// Names of the element nodes libxml2 frees on this thread while it is armed.
std::multiset<std::string>* freedNames = nullptr;
// libxml2 calls this just before it frees a node, while the name can still be read. Only elements
// are recorded, so the exact sets the tests compare hold no text or attribute nodes. With
// freedNames null nothing is stored and nothing is allocated.
void noteFreed(xmlNodePtr node)
{
    if (freedNames != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr)
        freedNames->insert(reinterpret_cast<const char*>(node->name));
}

// Gives each test a new empty document in doc and a record of the elements freed since set-up. The
// helpers that return a value check with EXPECT, because the ASSERT macros of GoogleTest can only
// be used in functions returning void. A test therefore goes on after a helper has failed.
class Dom : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&doc)),
                  S_OK);
        freedNames = &freed;
        // The setter writes libxml2's main-thread slot (the thread that first
        // initialised libxml2); the thread-aware macro reaches this thread's.
        previousDeregister = xmlDeregisterNodeDefault(noteFreed);
        previousOwnDeregister = xmlDeregisterNodeDefaultValue;
        xmlDeregisterNodeDefaultValue = noteFreed;
    }
    void TearDown() override
    {
        // The order matters: the document goes first, while COM is still initialised and the
        // callback can still write to freed. Only then are the old callbacks put back and the
        // pointer to the record cleared, so that later frees on this thread do not reach a set
        // that no longer exists.
        doc = nullptr;
        xmlDeregisterNodeDefault(previousDeregister);
        xmlDeregisterNodeDefaultValue = previousOwnDeregister;
        freedNames = nullptr;
        CoUninitialize();
    }

    // A string argument that frees itself. Built as a temporary inside a call it lives until the
    // full expression ends, which is long enough for an input parameter. It is meant to be built
    // in place, since a copy would free the same BSTR a second time.
    struct Bstr {
        BSTR value;
        explicit Bstr(const char16_t* text) : value(SysAllocString(text)) {}
        ~Bstr() { SysFreeString(value); }
        operator BSTR() const { return value; }
    };

    // Creates a node of the given type without a namespace and checks the result code against
    // expected. A test of a refusal passes the error code it wants and drops the returned pointer.
    IXMLDOMNodePtr make(DOMNodeType type, const char16_t* name, HRESULT expected = S_OK)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = type;
        IXMLDOMNodePtr node;
        EXPECT_EQ(doc->createNode(v, Bstr(name), nullptr, &node), expected);
        return node;
    }
    IXMLDOMNodePtr element(const char16_t* name) { return make(NODE_ELEMENT, name); }
    static HRESULT append(IXMLDOMNode* parent, IXMLDOMNode* child) { return parent->appendChild(child, nullptr); }
    // Returns the node's markup as UTF-8, so that tests can compare it with plain literals. The
    // BSTR belongs to the caller of get_xml and is freed after the copy.
    static std::string xml(IXMLDOMNode* node)
    {
        BSTR text = nullptr;
        node->get_xml(&text);
        std::string out = utf8(std::u16string(text, SysStringLen(text)));
        SysFreeString(text);
        return out;
    }
    static std::string name(IXMLDOMNode* node)
    {
        BSTR text = nullptr;
        node->get_nodeName(&text);
        std::string out = utf8(std::u16string(text, SysStringLen(text)));
        SysFreeString(text);
        return out;
    }
    static void setText(IXMLDOMNode* node, const char16_t* text) { EXPECT_EQ(node->put_text(Bstr(text)), S_OK); }
    IXMLDOMNodeListPtr select(IXMLDOMNode* node, const char16_t* query)
    {
        IXMLDOMNodeListPtr list;
        EXPECT_EQ(node->selectNodes(Bstr(query), &list), S_OK);
        return list;
    }
    // The path is widened byte by byte, which is right for ASCII paths only. The variant owns the
    // BSTR, and VariantClear frees it whatever save returned.
    HRESULT save(IXMLDOMDocument* document, const std::string& path)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(std::u16string(path.begin(), path.end()).c_str());
        HRESULT hr = document->save(v);
        VariantClear(&v);
        return hr;
    }
    // A fresh document loaded from the file; its load result in `ok`.
    static IXMLDOMDocumentPtr loaded(const std::string& path, VARIANT_BOOL& ok, HRESULT* parseCode = nullptr)
    {
        IXMLDOMDocumentPtr other;
        EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&other)),
                  S_OK);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(std::u16string(path.begin(), path.end()).c_str());
        // Set to false first, so that a load which returns without writing the flag counts as
        // failed. The result code of load is dropped here: callers judge by ok and, if they pass
        // parseCode, by the code in the parse error record.
        ok = VARIANT_FALSE;
        other->load(v, &ok);
        VariantClear(&v);
        if (parseCode != nullptr)
            other->get_parseError(parseCode, nullptr, nullptr, nullptr);
        return other;
    }
    // The process id keeps test processes that run side by side apart, and the name keeps the
    // files of different tests apart. Nothing is created here, and each test removes its own
    // files.
    std::string scratch(const std::string& name) const
    {
        return (fs::temp_directory_path() / ("orvane-dom-" + std::to_string(::getpid()) + "-" + name)).string();
    }
    // Loads into the fixture's own document and hands back the result code, unlike loaded, which
    // makes a new document. Content that cannot be read gives S_FALSE, which SUCCEEDED accepts, so
    // a caller has to compare with S_OK or look at ok.
    HRESULT load(const std::string& path, VARIANT_BOOL& ok)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(std::u16string(path.begin(), path.end()).c_str());
        HRESULT hr = doc->load(v, &ok);
        VariantClear(&v);
        return hr;
    }

    // TearDown releases this by hand. Members are destroyed in reverse order, so freed would be
    // gone before a document released by the destructor, and the callback would then write to a
    // dead set.
    IXMLDOMDocumentPtr doc;
    std::multiset<std::string> freed;
    xmlDeregisterNodeFunc previousDeregister = nullptr;
    xmlDeregisterNodeFunc previousOwnDeregister = nullptr;
};

TEST_F(Dom, DetachedNodesGoWithTheirLastReference)
{
    IXMLDOMNodePtr orphan = element(u"orphan");
    IXMLDOMNodePtr child = element(u"child");
    ASSERT_EQ(append(orphan, child), S_OK);
    // Only the handle goes. The element stays because child is still held and can climb to it
    // through get_parentNode. Once parent and child have both been let go, nothing reaches the
    // pair and both are freed together.
    orphan = nullptr;
    EXPECT_EQ(freed.count("orphan"), 0u); // the child handle still reaches it
    IXMLDOMNodePtr parent;
    child->get_parentNode(&parent);
    EXPECT_EQ(name(parent), "orphan");
    parent = nullptr;
    child = nullptr;
    EXPECT_EQ(freed.count("orphan"), 1u);
    EXPECT_EQ(freed.count("child"), 1u);

    // An attached node is not freed with its handle, only with the document.
    IXMLDOMNodePtr root = element(u"root");
    ASSERT_EQ(append(doc, root), S_OK);
    root = nullptr;
    EXPECT_EQ(freed.count("root"), 0u);
    // With the root handle already gone this is the last reference to the document, so the whole
    // tree is freed with it.
    doc = nullptr;
    EXPECT_EQ(freed.count("root"), 1u);
}

TEST_F(Dom, NodeListsKeepDetachedNodesReachable)
{
    IXMLDOMNodePtr root = element(u"root");
    ASSERT_EQ(append(doc, root), S_OK);
    // The handle made by element is a temporary and is released at the end of the statement. After
    // that only the tree holds a and b, and later only the list does, which is what the checks
    // below depend on.
    ASSERT_EQ(append(root, element(u"a")), S_OK);
    ASSERT_EQ(append(root, element(u"b")), S_OK);
    IXMLDOMNodeListPtr list = select(root, u"*");
    ASSERT_TRUE(list);
    setText(root, u"replaced"); // cuts a and b off the tree
    EXPECT_TRUE(freed.empty());
    IXMLDOMNodePtr b;
    list->get_item(1, &b);
    ASSERT_TRUE(b);
    EXPECT_EQ(name(b), "b");
    IXMLDOMNodePtr noParent;
    // Cutting the nodes off has cleared their parent link. S_FALSE is the answer for "there is
    // none", a success code with no node behind it.
    EXPECT_EQ(b->get_parentNode(&noParent), S_FALSE);
    b = nullptr;
    EXPECT_TRUE(freed.empty()); // the list still holds them
    list = nullptr;
    EXPECT_EQ(freed, (std::multiset<std::string>{"a", "b"}));
    EXPECT_EQ(xml(root), "<root>replaced</root>");
}

// Whatever kind of handle goes last takes the document with it, and only then:
// each kind drops its document reference after it has itself gone.
TEST_F(Dom, TheLastHandleOfAnyKindTakesTheDocument)
{
    using Hold = IUnknownPtr (*)(IXMLDOMNode* root);
    // The lambdas capture nothing, so they convert to the plain function pointer in hold. Each
    // makes one kind of handle from the root and returns it as IUnknown, its own typed pointer
    // being released on return, which leaves the returned reference as the one under test.
    struct Case {
        const char* what;
        Hold hold;
    } cases[] = {
        {"node", [](IXMLDOMNode* root) { return IUnknownPtr(root); }},
        {"child list",
         [](IXMLDOMNode* root) {
             IXMLDOMNodeListPtr list;
             EXPECT_EQ(root->get_childNodes(&list), S_OK);
             return IUnknownPtr(list.GetInterfacePtr());
         }},
        {"query result",
         [](IXMLDOMNode* root) {
             IXMLDOMNodeListPtr list;
             EXPECT_EQ(root->selectNodes(Bstr(u"//a"), &list), S_OK);
             return IUnknownPtr(list.GetInterfacePtr());
         }},
        {"attribute collection",
         [](IXMLDOMNode* root) {
             IXMLDOMNamedNodeMapPtr map;
             EXPECT_EQ(root->get_attributes(&map), S_OK);
             return IUnknownPtr(map.GetInterfacePtr());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&doc)),
                  S_OK);
        IXMLDOMNodePtr root = element(u"root");
        ASSERT_EQ(append(doc, root), S_OK);
        ASSERT_EQ(append(root, element(u"a")), S_OK);
        IUnknownPtr holder = c.hold(root);
        ASSERT_TRUE(holder);
        // Both other references go before the check, so that holder alone keeps the tree alive.
        // The query result refers only to a, yet root must survive as well, because a lies inside
        // its document.
        root = nullptr;
        doc = nullptr;
        EXPECT_TRUE(freed.empty());
        // Detach gives up the raw pointer without releasing it, so that the count returned by
        // Release can be checked. A result of 0 shows this was the last reference, and the smart
        // pointer has nothing left to release afterwards.
        EXPECT_EQ(holder.Detach()->Release(), 0u);
        EXPECT_EQ(freed, (std::multiset<std::string>{"a", "root"}));
        // The set is shared by all the cases. Without clearing it, the second one would find the
        // names of the first as well and the exact comparison would fail.
        freed.clear();
    }
}

TEST_F(Dom, ReloadingKeepsOldHandlesValid)
{
    std::string file = (fs::temp_directory_path() / ("orvane-dom-" + std::to_string(::getpid()) + ".xml")).string();
    std::ofstream(file) << "<fresh><x/></fresh>";
    IXMLDOMNodePtr old = element(u"old");
    ASSERT_EQ(append(doc, old), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(load(file, ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(name(old), "old"); // still readable
    IXMLDOMNodePtr root;
    doc->get_documentElement(&root);
    EXPECT_EQ(name(root), "fresh");
    // The old node belongs to content that is gone from the document.
    EXPECT_EQ(append(root, old), XML_E_WRONG_DOCUMENT);
    HRESULT code = E_FAIL;
    doc->get_parseError(&code, nullptr, nullptr, nullptr);
    EXPECT_EQ(code, S_OK);

    std::ofstream(file) << "<a>\n  <b>\n</a>";
    ASSERT_EQ(load(file, ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    BSTR reason = nullptr;
    LONG line = 0, column = 0;
    doc->get_parseError(&code, &reason, &line, &column);
    EXPECT_EQ(code, XML_E_PARSE);
    EXPECT_EQ(line, 3);
    EXPECT_GT(SysStringLen(reason), 0u);
    SysFreeString(reason);
    // A failed load treats handles as a successful one does: root stays readable. The document
    // itself is left empty, as the S_FALSE from get_documentElement shows, and does not fall back
    // to its earlier content.
    EXPECT_EQ(name(root), "fresh");
    IXMLDOMNodePtr none;
    EXPECT_EQ(doc->get_documentElement(&none), S_FALSE);
    IErrorInfoPtr info;
    EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
    fs::remove(file);
}

TEST_F(Dom, AppendChildRefusesWhatADomRefuses)
{
    IXMLDOMNodePtr root = element(u"root");
    ASSERT_EQ(append(doc, root), S_OK);
    IXMLDOMNodePtr child = element(u"child");
    ASSERT_EQ(append(root, child), S_OK);

    IXMLDOMDocumentPtr other;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    IXMLDOMNodePtr foreign;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = NODE_ELEMENT;
    ASSERT_EQ(other->createNode(v, Bstr(u"foreign"), Bstr(u""), &foreign), S_OK);

    IXMLDOMProcessingInstructionPtr declaration;
    ASSERT_EQ(doc->createProcessingInstruction(Bstr(u"xml"), Bstr(u"version='1.0'"), &declaration), S_OK);
    IXMLDOMNodePtr attribute = make(NODE_ATTRIBUTE, u"id");
    IXMLDOMNodePtr text = make(NODE_TEXT, u"");
    IXMLDOMNodePtr two = element(u"two");

    // The pointers in the table are borrowed from the smart pointers above, which outlive it. Each
    // entry pairs one refused append with its own error code, so a check that fires too early or
    // in the wrong order shows up as a wrong code.
    struct Case {
        const char* what;
        IXMLDOMNode* parent;
        IXMLDOMNode* child;
        HRESULT code;
    } cases[] = {
        {"second root", doc, two, XML_E_SECOND_ROOT},
        {"itself", root, root, XML_E_HIERARCHY},
        {"below itself", child, root, XML_E_HIERARCHY},
        {"the document", root, doc, XML_E_BAD_CHILD},
        {"an attribute", root, attribute, XML_E_BAD_CHILD},
        {"text at the top", doc, text, XML_E_BAD_CHILD},
        {"another document's node", root, foreign, XML_E_WRONG_DOCUMENT},
        {"declaration after content", doc, declaration, XML_E_DECLARATION},
        {"nothing", root, nullptr, E_INVALIDARG},
    };
    // The cases run against one document, and its markup is compared at the end. A refusal has to
    // come before the tree is touched: a child taken from its old place and then refused would
    // change the markup.
    std::string before = xml(doc);
    for (const Case& c : cases) {
        EXPECT_EQ(append(c.parent, c.child), c.code) << c.what;
        IErrorInfoPtr info;
        // By COM's rules GetErrorInfo hands over the thread's error object and clears it. S_OK
        // therefore shows that this case has set an error of its own and is not answered with the
        // one before it.
        EXPECT_EQ(GetErrorInfo(0, &info), S_OK) << c.what;
    }
    EXPECT_EQ(xml(doc), before);

    // Appending an attached node moves it; adjacent text nodes stay separate.
    IXMLDOMNodePtr moved = element(u"moved");
    ASSERT_EQ(append(root, moved), S_OK);
    // The node already hangs below root, so this append has to take it out there first. The markup
    // checked at the end shows it once, inside child.
    ASSERT_EQ(append(child, moved), S_OK);
    IXMLDOMNodePtr t1 = make(NODE_TEXT, u""), t2 = make(NODE_TEXT, u"");
    setText(t1, u"one");
    setText(t2, u"two");
    ASSERT_EQ(append(child, t1), S_OK);
    ASSERT_EQ(append(child, t2), S_OK);
    IXMLDOMNodeListPtr children;
    child->get_childNodes(&children);
    LONG n = 0;
    children->get_length(&n);
    // The three are moved, t1 and t2. The markup cannot show whether the two texts were joined,
    // since "onetwo" reads the same either way, so the children are counted. libxml2's own
    // xmlAddChild would merge neighbouring text nodes.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(xml(root), "<root><child><moved/>onetwo</child></root>");
}

TEST_F(Dom, NamesDataAndTextAreChecked)
{
    // A prefix needs a namespace declaration, which this DOM cannot make: saved,
    // such a name would not be read back. U+FFFE, U+FFFF and a lone surrogate
    // are no name characters (and are checked without libxml2 printing).
    for (const char16_t* bad : {u"", u"1a", u"a b", u"<x>", u"a&b", u"ns:local", u":a", u"a:", u"a:b:c",
                                u"xmlns:p", u"a\uFFFE", u"\uFFFFa", u"a\xD800" u"b"}) {
        SCOPED_TRACE(utf8(bad));
        make(NODE_ELEMENT, bad, XML_E_INVALID_NAME);
        make(NODE_ATTRIBUTE, bad, XML_E_INVALID_NAME);
    }
    for (const char16_t* good : {u"a", u"_x", u"été", u"數據", u"a-b.c", u"\U0001D11Ex", u"a\u00B7\u0300"})
        EXPECT_TRUE(element(good));
    // The xml prefix is always declared; "xmlns" itself would declare a namespace.
    EXPECT_TRUE(make(NODE_ATTRIBUTE, u"xml:lang"));
    make(NODE_ELEMENT, u"xml:lang", XML_E_INVALID_NAME);
    make(NODE_ATTRIBUTE, u"xmlns", XML_E_INVALID_NAME);
    make(NODE_PROCESSING_INSTRUCTION, u"XmL", XML_E_INVALID_NAME);
    make(NODE_PROCESSING_INSTRUCTION, u"p:q", XML_E_INVALID_NAME);
    IXMLDOMProcessingInstructionPtr pi;
    EXPECT_EQ(doc->createProcessingInstruction(Bstr(u"x"), Bstr(u"a ?> b"), &pi), XML_E_PI_DATA);
    EXPECT_EQ(doc->createProcessingInstruction(Bstr(u"x y"), Bstr(u""), &pi), XML_E_INVALID_NAME);
    ASSERT_EQ(doc->createProcessingInstruction(Bstr(u"x"), Bstr(u"ok"), &pi), S_OK);
    EXPECT_EQ(pi->put_text(Bstr(u"?>")), XML_E_PI_DATA);
    EXPECT_EQ(doc->put_text(Bstr(u"x")), E_FAIL);

    // A lone surrogate is no character, as U+FFFE is none: refused everywhere,
    // never written as U+FFFD. A pair is one character and goes through.
    IXMLDOMNodePtr text = make(NODE_TEXT, u""), attribute = make(NODE_ATTRIBUTE, u"a"),
                   comment = make(NODE_COMMENT, u""), holder = element(u"e");
    for (IXMLDOMNode* node : {text.GetInterfacePtr(), attribute.GetInterfacePtr(), comment.GetInterfacePtr(),
                              holder.GetInterfacePtr(), static_cast<IXMLDOMNode*>(pi.GetInterfacePtr())}) {
        SCOPED_TRACE(name(node));
        for (const char16_t* lone : {u"a\xD800" u"b", u"\xDC00", u"z\xD834", u"\xDD1E\xD834"})
            EXPECT_EQ(node->put_text(Bstr(lone)), XML_E_INVALID_CHAR);
        EXPECT_EQ(node->put_text(Bstr(u"\xD834\xDD1E")), S_OK);
        BSTR kept = nullptr;
        node->get_text(&kept);
        EXPECT_EQ(std::u16string(kept, SysStringLen(kept)), u"\xD834\xDD1E");
        SysFreeString(kept);
    }
    IXMLDOMProcessingInstructionPtr refused;
    EXPECT_EQ(doc->createProcessingInstruction(Bstr(u"x"), Bstr(u"a\xDFFF"), &refused), XML_E_INVALID_CHAR);

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    IXMLDOMNodePtr node;
    EXPECT_EQ(doc->createNode(v, Bstr(u"a"), nullptr, &node), E_INVALIDARG);
    v.vt = VT_I4;
    v.lVal = NODE_DOCUMENT;
    EXPECT_EQ(doc->createNode(v, Bstr(u"a"), nullptr, &node), E_INVALIDARG);
    v.lVal = NODE_ELEMENT;
    EXPECT_EQ(doc->createNode(v, Bstr(u"a"), Bstr(u"urn:x"), &node), E_NOTIMPL);
}

// Save writes UTF-8, and the first "xml" instruction is written as the file's
// declaration: its data must be a declaration a reader accepts, naming no
// other encoding than UTF-8, however the instruction gets it.
TEST_F(Dom, TheDeclarationSaysHowTheFileIsWritten)
{
    std::string file = scratch("declaration.xml");
    struct Case {
        const char16_t* data;
        bool accepted;
    } cases[] = {
        {u"version='1.0'", true},
        {u"version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"", true},
        {u" version = '1.1'\tencoding='utf-8'\n", true},
        {u"version='1.0' encoding='utf8' standalone='no'  ", true},
        {u"hello world", false},
        {u"", false},
        {u"version='1.0' encoding='UTF-16'", false},
        {u"version='1.0' encoding='ISO-8859-1'", false},
        {u"version='1.0' encoding='US-ASCII'", false},
        {u"version='1.0' encoding=''", false},
        {u"version='2.0'", false},
        {u"version='1.'", false},
        {u"version='1.0\"", false},
        {u"version='1.0'standalone='yes'", false},
        {u"version='1.0' standalone='maybe'", false},
        {u"version='1.0' standalone='yes' encoding='UTF-8'", false},
        {u"version='1.0' encoding='UTF-8' encoding='UTF-8'", false},
        {u"encoding='UTF-8' version='1.0'", false},
        {u"version='1.0' other='x'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.data));
        HRESULT expected = c.accepted ? S_OK : XML_E_DECLARATION;
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc)),
                  S_OK);
        IXMLDOMProcessingInstructionPtr made;
        EXPECT_EQ(doc->createProcessingInstruction(Bstr(u"xml"), Bstr(c.data), &made), expected);

        IXMLDOMProcessingInstructionPtr declaration;
        ASSERT_EQ(doc->createProcessingInstruction(Bstr(u"xml"), Bstr(u"version='1.0'"), &declaration), S_OK);
        ASSERT_EQ(append(doc, declaration), S_OK);
        IXMLDOMNodePtr root = element(u"root");
        ASSERT_EQ(append(doc, root), S_OK);
        setText(root, u"\u00E9 \u20AC \U0001D11E");
        EXPECT_EQ(declaration->put_text(Bstr(c.data)), expected);
        if (!c.accepted) {
            EXPECT_EQ(xml(doc).rfind("<?xml version='1.0'?>", 0), 0u) << xml(doc);
        }
        ASSERT_EQ(save(doc, file), S_OK);
        VARIANT_BOOL ok;
        IXMLDOMDocumentPtr again = loaded(file, ok);
        ASSERT_EQ(ok, VARIANT_TRUE);
        IXMLDOMNodePtr readRoot;
        again->get_documentElement(&readRoot);
        ASSERT_TRUE(readRoot);
        BSTR text = nullptr;
        readRoot->get_text(&text);
        EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"\u00E9 \u20AC \U0001D11E");
        SysFreeString(text);
    }
    // An instruction made without data is no declaration either; other
    // instructions keep data of any form.
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc)),
              S_OK);
    IXMLDOMNodePtr bare = make(NODE_PROCESSING_INSTRUCTION, u"xml");
    EXPECT_EQ(append(doc, bare), XML_E_DECLARATION);
    IErrorInfoPtr info;
    EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
    setText(bare, u"version='1.0'");
    EXPECT_EQ(append(doc, bare), S_OK);
    IXMLDOMProcessingInstructionPtr other;
    EXPECT_EQ(doc->createProcessingInstruction(Bstr(u"other"), Bstr(u"hello world"), &other), S_OK);
    fs::remove(file);
}

TEST_F(Dom, AttributesReplaceAndBelongToOneElement)
{
    IXMLDOMNodePtr a = element(u"a"), b = element(u"b");
    IXMLDOMNamedNodeMapPtr attributesA, attributesB;
    a->get_attributes(&attributesA);
    b->get_attributes(&attributesB);
    IXMLDOMNodePtr first = make(NODE_ATTRIBUTE, u"k"), second = make(NODE_ATTRIBUTE, u"k"),
                   other = make(NODE_ATTRIBUTE, u"z");
    setText(first, u"1");
    setText(second, u"2 & \"3\"");
    ASSERT_EQ(attributesA->setNamedItem(first, nullptr), S_OK);
    ASSERT_EQ(attributesA->setNamedItem(other, nullptr), S_OK);
    ASSERT_EQ(attributesA->setNamedItem(second, nullptr), S_OK); // replaces k in place
    // The new k stands before z, so the replacement took the old position and was not added at the
    // end. The ampersand and the quotes are escaped, as they would otherwise break the value when
    // read back.
    EXPECT_EQ(xml(a), "<a k=\"2 &amp; &quot;3&quot;\" z=\"\"/>");
    // second now belongs to a and has to be refused for b, since one attribute node cannot sit on
    // two elements. An element handed to the collection gets a different code, for a wrong kind of
    // node.
    EXPECT_EQ(attributesB->setNamedItem(second, nullptr), XML_E_ATTRIBUTE_IN_USE);
    EXPECT_EQ(attributesB->setNamedItem(b, nullptr), XML_E_BAD_CHILD);
    IXMLDOMNodePtr parent;
    EXPECT_EQ(second->get_parentNode(&parent), S_FALSE); // attributes have no parent node
    IXMLDOMNodePtr replacedBack;
    EXPECT_EQ(attributesA->getNamedItem(Bstr(u"k"), &replacedBack), S_OK);
    // Compares the addresses of the objects, not their values: looking up a node for which a
    // handle exists has to return that same object.
    EXPECT_EQ(replacedBack.GetInterfacePtr(), second.GetInterfacePtr()); // one object per node
    first = nullptr; // the replaced attribute, detached, goes now
}

TEST_F(Dom, NavigationAndSerialisationOfALoadedDocument)
{
    std::string file = (fs::temp_directory_path() / ("orvane-nav-" + std::to_string(::getpid()) + ".xml")).string();
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--c-->\n<r a=\"1\"><x>t<![CDATA[<c>]]></x><?p d?></r>\n";
    VARIANT_BOOL ok;
    ASSERT_EQ(load(file, ok), S_OK);
    IXMLDOMNodePtr r;
    ASSERT_EQ(doc->get_documentElement(&r), S_OK);
    IXMLDOMNodePtr x, cdata, pi, comment, back;
    // Starting from r, the calls reach x, then the CDATA section behind the text t, then the
    // instruction after x, and on the other side the comment before r. The order counts, because
    // the second and third calls go through x.
    r->get_firstChild(&x);
    x->get_lastChild(&cdata);
    x->get_nextSibling(&pi);
    r->get_previousSibling(&comment);
    struct Case {
        IXMLDOMNode* node;
        DOMNodeType type;
        const char* name;
        const char* xml;
    } cases[] = {
        {r, NODE_ELEMENT, "r", "<r a=\"1\"><x>t<![CDATA[<c>]]></x><?p d?></r>"},
        {cdata, NODE_CDATA_SECTION, "#cdata-section", "<![CDATA[<c>]]>"},
        {pi, NODE_PROCESSING_INSTRUCTION, "p", "<?p d?>"},
        {comment, NODE_COMMENT, "#comment", "<!--c-->"},
        {doc, NODE_DOCUMENT, "#document", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--c-->\n"
                                           "<r a=\"1\"><x>t<![CDATA[<c>]]></x><?p d?></r>\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.node) << c.name;
        DOMNodeType type;
        c.node->get_nodeType(&type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(name(c.node), c.name);
        EXPECT_EQ(xml(c.node), c.xml);
    }
    // The XML declaration comes before the comment in the file but is no node of the tree, so
    // there is no previous sibling to return.
    EXPECT_EQ(comment->get_previousSibling(&back), S_FALSE);
    IXMLDOMNodePtr top;
    comment->get_parentNode(&top);
    // top is held as the node interface and doc as the document interface, so doc is converted to
    // the base before the addresses are compared. The parent of a top-level node must be the very
    // object the test already holds.
    EXPECT_EQ(top.GetInterfacePtr(), static_cast<IXMLDOMNode*>(doc.GetInterfacePtr()));
    IXMLDOMDocumentPtr owner;
    r->get_ownerDocument(&owner);
    EXPECT_EQ(owner.GetInterfacePtr(), doc.GetInterfacePtr());
    EXPECT_EQ(doc->get_ownerDocument(&owner), S_FALSE);
    IXMLDOMNodeListPtr list = select(r, u"@a | x/text() | namespace::*");
    LONG n = 0;
    list->get_length(&n);
    // The attribute a is one, and x/text() gives two, the text t and the CDATA section, because
    // XPath counts CDATA as text. That makes 3 without the namespace node.
    EXPECT_EQ(n, 3); // the namespace node of xml: is left out
    fs::remove(file);
}

// What the node operations accept is what load reads back: each limit of the
// reader is reached (and the document saved and loaded again) and then passed
// by one, which the operation refuses with XML_E_LIMIT.
TEST_F(Dom, NodeOperationsRefuseWhatLoadCouldNotReadBack)
{
    std::string file = scratch("limits.xml");
    struct Case {
        const char* name;
        // Builds the largest document the limit allows below `root`; returns the
        // result of the one step past it.
        std::function<HRESULT(IXMLDOMNode* root)> build;
    } cases[] = {
        {"nesting depth", [&](IXMLDOMNode* root) {
             IXMLDOMNodePtr parent = root;
             for (int level = 2; level <= 256; ++level) {
                 IXMLDOMNodePtr child = element(u"n");
                 EXPECT_EQ(append(parent, child), S_OK) << level;
                 parent = child;
             }
             IXMLDOMNodePtr deeper = element(u"n");
             HRESULT past = append(parent, deeper);
             // A detached subtree of two levels does not fit below level 255 either.
             IXMLDOMNodePtr pair = element(u"p");
             EXPECT_EQ(append(pair, element(u"q")), S_OK);
             IXMLDOMNodePtr up;
             parent->get_parentNode(&up);
             EXPECT_EQ(append(up, pair), XML_E_LIMIT);
             return past;
         }},
        {"name length", [&](IXMLDOMNode* root) {
             std::u16string longest(50000, u'n');
             IXMLDOMNodePtr child = element(longest.c_str());
             EXPECT_EQ(append(root, child), S_OK);
             IXMLDOMNodePtr attribute = make(NODE_ATTRIBUTE, longest.c_str());
             IXMLDOMNamedNodeMapPtr attributes;
             root->get_attributes(&attributes);
             EXPECT_EQ(attributes->setNamedItem(attribute, nullptr), S_OK);
             VARIANT v;
             VariantInit(&v);
             v.vt = VT_I4;
             v.lVal = NODE_ELEMENT;
             IXMLDOMNodePtr past;
             return doc->createNode(v, Bstr((longest + u"n").c_str()), nullptr, &past);
         }},
        {"text length", [&](IXMLDOMNode* root) {
             std::u16string text(10000000, u'<');
             IXMLDOMNodePtr child = element(u"t");
             EXPECT_EQ(append(root, child), S_OK);
             setText(child, text.c_str());
             return child->put_text(Bstr((text + u"x").c_str()));
         }},
        {"adjacent text nodes", [&](IXMLDOMNode* root) {
             IXMLDOMNodePtr child = element(u"t");
             EXPECT_EQ(append(root, child), S_OK);
             IXMLDOMNodePtr first = make(NODE_TEXT, u"");
             IXMLDOMNodePtr second = make(NODE_TEXT, u"");
             setText(first, std::u16string(6000000, u'a').c_str());
             setText(second, std::u16string(4000000, u'&').c_str());
             EXPECT_EQ(append(child, first), S_OK);
             EXPECT_EQ(append(child, second), S_OK);
             EXPECT_EQ(first->put_text(Bstr(std::u16string(6000001, u'a').c_str())), XML_E_LIMIT);
             IXMLDOMNodePtr third = make(NODE_TEXT, u"");
             setText(third, u"z");
             return append(child, third);
         }},
        {"start tag as written", [&](IXMLDOMNode* root) {
             // <root v="..." w="..."/>: 17 bytes around the values, 6,000,000 for
             // the quotes of v (&quot;), 5 + 3,989,978 for w (&#10; and x's):
             // 9,990,000 bytes in all, the limit.
             IXMLDOMNodePtr v = make(NODE_ATTRIBUTE, u"v");
             setText(v, std::u16string(1000000, u'"').c_str());
             IXMLDOMNodePtr w = make(NODE_ATTRIBUTE, u"w");
             setText(w, (std::u16string(1, u'\n') + std::u16string(3989978, u'x')).c_str());
             IXMLDOMNamedNodeMapPtr attributes;
             root->get_attributes(&attributes);
             EXPECT_EQ(attributes->setNamedItem(v, nullptr), S_OK);
             EXPECT_EQ(attributes->setNamedItem(w, nullptr), S_OK);
             EXPECT_EQ(w->put_text(Bstr((std::u16string(1, u'\t') + std::u16string(3989980, u'x')).c_str())),
                       XML_E_LIMIT); // &#9; and one x more: one byte more
             IXMLDOMNodePtr x = make(NODE_ATTRIBUTE, u"x");
             return attributes->setNamedItem(x, nullptr);
         }},
        {"start tag grown through an attribute's text", [&](IXMLDOMNode* root) {
             // <root v="..." w="..."/>: 17 bytes around the values, 5,000,000 x's
             // in v and 4,989,983 y's in w, set through the values' text nodes:
             // 9,990,000 bytes in all, the limit.
             IXMLDOMNodePtr v = make(NODE_ATTRIBUTE, u"v");
             IXMLDOMNodePtr w = make(NODE_ATTRIBUTE, u"w");
             setText(v, u"x");
             setText(w, u"y");
             IXMLDOMNamedNodeMapPtr attributes;
             root->get_attributes(&attributes);
             EXPECT_EQ(attributes->setNamedItem(v, nullptr), S_OK);
             EXPECT_EQ(attributes->setNamedItem(w, nullptr), S_OK);
             IXMLDOMNodePtr vText, wText;
             v->get_firstChild(&vText);
             w->get_firstChild(&wText);
             setText(vText, std::u16string(5000000, u'x').c_str());
             setText(wText, std::u16string(4989983, u'y').c_str());
             std::u16string past(5000001, u'x');
             // The element counts what its values' text nodes hold now.
             EXPECT_EQ(v->put_text(Bstr(past.c_str())), XML_E_LIMIT);
             return vText->put_text(Bstr(past.c_str()));
         }},
        {"a run of text joined by moving a node out of it", [&](IXMLDOMNode* root) {
             IXMLDOMNodePtr holder = element(u"holder");
             IXMLDOMNodePtr child = element(u"t");
             EXPECT_EQ(append(root, holder), S_OK);
             EXPECT_EQ(append(root, child), S_OK);
             IXMLDOMNodePtr first = make(NODE_TEXT, u""), second = make(NODE_TEXT, u""), third = make(NODE_TEXT, u"");
             setText(first, std::u16string(6000000, u'a').c_str());
             setText(second, std::u16string(4000000, u'b').c_str());
             setText(third, u"c");
             IXMLDOMNodePtr comment = make(NODE_COMMENT, u""), element2 = element(u"e");
             for (IXMLDOMNode* node : {first.GetInterfacePtr(), comment.GetInterfacePtr(), second.GetInterfacePtr(),
                                       element2.GetInterfacePtr(), third.GetInterfacePtr()})
                 EXPECT_EQ(append(child, node), S_OK);
             EXPECT_EQ(append(holder, comment), S_OK); // a and b joined: 10,000,000 bytes, the limit
             // Moved within its parent, the element leaves c behind b too.
             return append(child, element2);
         }},
        {"attributes of one element", [&](IXMLDOMNode* root) {
             IXMLDOMNamedNodeMapPtr attributes;
             root->get_attributes(&attributes);
             for (int i = 0; i < 256; ++i) {
                 std::string digits = std::to_string(i);
                 std::u16string name = u"a" + std::u16string(digits.begin(), digits.end());
                 EXPECT_EQ(attributes->setNamedItem(make(NODE_ATTRIBUTE, name.c_str()), nullptr), S_OK);
             }
             // Replacing one is no new attribute.
             EXPECT_EQ(attributes->setNamedItem(make(NODE_ATTRIBUTE, u"a7"), nullptr), S_OK);
             LONG length = 0;
             attributes->get_length(&length);
             EXPECT_EQ(length, 256);
             return attributes->setNamedItem(make(NODE_ATTRIBUTE, u"one-more"), nullptr);
         }},
        {"comment text", [&](IXMLDOMNode* root) {
             IXMLDOMNodePtr comment = make(NODE_COMMENT, u"");
             setText(comment, u"a - b");
             EXPECT_EQ(append(root, comment), S_OK);
             EXPECT_EQ(comment->put_text(Bstr(u"ends-")), XML_E_INVALID_CHAR);
             return comment->put_text(Bstr(u"a -- b")) == XML_E_INVALID_CHAR ? XML_E_LIMIT : E_FAIL;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc)),
                  S_OK);
        IXMLDOMNodePtr root = element(u"root");
        ASSERT_EQ(append(doc, root), S_OK);
        EXPECT_EQ(c.build(root), XML_E_LIMIT);
        ASSERT_EQ(save(doc, file), S_OK);
        VARIANT_BOOL ok;
        IXMLDOMDocumentPtr again = loaded(file, ok);
        EXPECT_EQ(ok, VARIANT_TRUE); // what was accepted reads back
        if (ok == VARIANT_TRUE) {
            // Compared whole where that is cheap; the large ones by length.
            BSTR built = nullptr, read = nullptr;
            doc->get_xml(&built);
            again->get_xml(&read);
            EXPECT_EQ(SysStringLen(built), SysStringLen(read));
            if (SysStringLen(built) < 100000) {
                EXPECT_EQ(xml(again), xml(doc));
            }
            SysFreeString(built);
            SysFreeString(read);
        }
    }
    fs::remove(file);
}

// Adjacent text nodes are read back as one run, however they came together:
// random appends, moves and new text below three elements, checked against a
// model of the children. A step that would make a run longer than the limit
// is refused and changes nothing; every other step goes through.
TEST_F(Dom, RunsOfTextAreCountedThroughEveryChange)
{
    const std::size_t limit = 10000000;
    const std::size_t sizes[] = {0, 1, 2000000, 3000000, 4500000};
    std::string file = scratch("runs.xml");
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc)),
                  S_OK);
        IXMLDOMNodePtr root = element(u"root");
        ASSERT_EQ(append(doc, root), S_OK);
        struct Item {
            IXMLDOMNodePtr node;
            std::size_t bytes; // text only
            bool text;
            int parent = -1;
        };
        std::vector<Item> items;
        for (int i = 0; i < 8; ++i)
            items.push_back({make(NODE_TEXT, u""), 0, true});
        for (int i = 0; i < 4; ++i)
            items.push_back({i % 2 == 0 ? make(NODE_COMMENT, u"") : element(u"e"), 0, false});
        IXMLDOMNodePtr parents[3] = {element(u"a"), element(u"b"), element(u"c")};
        for (IXMLDOMNode* p : parents)
            ASSERT_EQ(append(root, p), S_OK);
        std::vector<std::size_t> children[3]; // item indices in order
        auto longestRun = [&] {
            std::size_t longest = 0;
            for (const auto& list : children) {
                std::size_t run = 0;
                for (std::size_t i : list) {
                    run = items[i].text ? run + items[i].bytes : 0;
                    longest = std::max(longest, run);
                }
            }
            return longest;
        };
        for (int step = 0; step < 120; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            std::size_t which = random() % items.size();
            Item& item = items[which];
            auto modelBefore = std::make_tuple(children[0], children[1], children[2], item.bytes, item.parent);
            HRESULT hr;
            if (item.text && random() % 3 == 0) {
                std::size_t bytes = sizes[random() % std::size(sizes)];
                item.bytes = bytes;
                hr = item.node->put_text(Bstr(std::u16string(bytes, u'x').c_str()));
            } else {
                int to = int(random() % 3);
                if (item.parent >= 0) {
                    auto& from = children[item.parent];
                    from.erase(std::find(from.begin(), from.end(), which));
                }
                children[to].push_back(which);
                item.parent = to;
                hr = append(parents[to], item.node);
            }
            if (longestRun() > limit) {
                EXPECT_EQ(hr, XML_E_LIMIT);
                std::tie(children[0], children[1], children[2], item.bytes, item.parent) = modelBefore;
            } else {
                EXPECT_EQ(hr, S_OK);
            }
            for (int p = 0; p < 3; ++p) {
                IXMLDOMNodeListPtr list;
                parents[p]->get_childNodes(&list);
                LONG n = 0;
                list->get_length(&n);
                ASSERT_EQ(std::size_t(n), children[p].size());
            }
        }
        ASSERT_EQ(save(doc, file), S_OK);
        VARIANT_BOOL ok;
        IXMLDOMDocumentPtr again = loaded(file, ok);
        EXPECT_EQ(ok, VARIANT_TRUE);
    }
    fs::remove(file);
}

// No method lets an exception out: every allocation of each call is made to
// fail in turn, and the call answers E_OUTOFMEMORY (or gets by) instead.
TEST_F(Dom, OutOfMemoryIsAResultCodeNeverAnException)
{
    freedNames = nullptr; // the fixture's record of freed nodes allocates
    std::string file = scratch("memory.xml");
    std::ofstream(file) << "<!DOCTYPE r [<!ENTITY e 'entity text'>]><r a='1'>&e;<x>t</x><x>u</x></r>";
    VARIANT_BOOL ok;
    ASSERT_EQ(load(file, ok), S_OK);
    IXMLDOMNodePtr root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    // From here to the table, everything the calls need is made ahead, strings, variants and
    // handles alike, so that the failing allocations fall on the calls under test and not on their
    // preparation.
    VARIANT elementType;
    VariantInit(&elementType);
    elementType.vt = VT_I4;
    elementType.lVal = NODE_ELEMENT;
    std::string saved = scratch("memory-saved.xml");
    VARIANT savePath;
    VariantInit(&savePath);
    savePath.vt = VT_BSTR;
    savePath.bstrVal = SysAllocString(std::u16string(saved.begin(), saved.end()).c_str());
    VARIANT loadPath;
    VariantInit(&loadPath);
    loadPath.vt = VT_BSTR;
    loadPath.bstrVal = SysAllocString(std::u16string(file.begin(), file.end()).c_str());
    IXMLDOMNodePtr last;
    ASSERT_EQ(root->get_lastChild(&last), S_OK);
    IXMLDOMNamedNodeMapPtr map;
    ASSERT_EQ(root->get_attributes(&map), S_OK);
    VARIANT attributeType = elementType;
    attributeType.lVal = NODE_ATTRIBUTE;
    Bstr attributeName(u"a");
    Bstr query(u"//x[position() < 3]");
    Bstr all(u"*");
    Bstr name(u"made");
    Bstr value(u"a value longer than a short string");
    // The load case works on a document of its own. Loading into doc would replace its content
    // while root, last and map still refer to the old one.
    IXMLDOMDocumentPtr spare;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument, reinterpret_cast<void**>(&spare)),
              S_OK);

    // A case is run again and again until it succeeds, so it has to bear repetition and release
    // what it got on each round. Those that take two calls return the first code when no node was
    // made, so that running out of memory there counts too.
    struct Call {
        const char* name;
        std::function<HRESULT()> run;
    } calls[] = {
        {"get_text", [&] { BSTR t = nullptr; HRESULT hr = root->get_text(&t); SysFreeString(t); return hr; }},
        {"get_xml", [&] { BSTR t = nullptr; HRESULT hr = root->get_xml(&t); SysFreeString(t); return hr; }},
        {"put_text", [&] { return last->put_text(value); }},
        {"selectNodes", [&] { IXMLDOMNodeListPtr l; return root->selectNodes(query, &l); }},
        {"selectSingleNode", [&] { IXMLDOMNodePtr n; return root->selectSingleNode(query, &n); }},
        {"getElementsByTagName", [&] { IXMLDOMNodeListPtr l; return doc->getElementsByTagName(all, &l); }},
        {"get_childNodes", [&] { IXMLDOMNodeListPtr l; return root->get_childNodes(&l); }},
        {"get_firstChild", [&] { IXMLDOMNodePtr n; return root->get_firstChild(&n); }},
        {"createNode", [&] { IXMLDOMNodePtr n; return doc->createNode(elementType, name, nullptr, &n); }},
        {"appendChild", [&] {
             IXMLDOMNodePtr n;
             HRESULT hr = doc->createNode(elementType, name, nullptr, &n);
             return n ? root->appendChild(n, nullptr) : hr;
         }},
        {"get_attributes", [&] { IXMLDOMNamedNodeMapPtr map; return root->get_attributes(&map); }},
        {"getNamedItem", [&] { IXMLDOMNodePtr a; return map->getNamedItem(attributeName, &a); }},
        {"setNamedItem", [&] {
             IXMLDOMNodePtr a;
             HRESULT hr = doc->createNode(attributeType, name, nullptr, &a);
             return a ? map->setNamedItem(a, nullptr) : hr;
         }},
        {"save", [&] { return doc->save(savePath); }},
        {"load", [&] { VARIANT_BOOL done; return spare->load(loadPath, &done); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        // Starts as E_OUTOFMEMORY to enter the loop. Each round lets one more allocation through
        // than the last, and the loop ends with the first other result. The bound of 10,000 stops
        // a call that would answer E_OUTOFMEMORY for ever.
        HRESULT hr = E_OUTOFMEMORY;
        std::int64_t k = 0;
        for (; hr == E_OUTOFMEMORY && k < 10000; ++k) {
            orvane_test::AllocationFailure failure(k);
            try {
                hr = call.run();
            } catch (...) {
                ADD_FAILURE() << "exception after " << k << " allocations";
                break;
            }
        }
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        // k is raised once more after the round that succeeds. A call that succeeds at once leaves
        // k at 1 and fails here, while one that fails once and then succeeds leaves 2.
        EXPECT_GT(k, 1); // at least one allocation failed and was answered with a code
    }
    VariantClear(&savePath);
    VariantClear(&loadPath);
    fs::remove(file);
    fs::remove(saved);
}

// Load and save reach regular files only, without blocking on anything else;
// a save that fails leaves the file it would replace as it was.
TEST_F(Dom, LoadAndSaveTouchRegularFilesOnly)
{
    fs::path dir = scratch("files");
    // Clears what an earlier run with the same process id may have left, since the listing at the
    // end compares the directory's whole content.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> special{fifo};
    // Making a device node needs privileges, and even root may be denied it, for instance in a
    // container. The case is then left out, and the size of special records whether it took part.
    if (::geteuid() == 0) {
        std::string device = (dir / "null").string();
        if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
            special.push_back(device);
    }
    for (const std::string& path : special) {
        SCOPED_TRACE(path);
        // Preset to true, so that the check below can only pass if load itself writes the failure.
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(load(path, ok), S_FALSE); // returns at once: no writer is waited for
        EXPECT_EQ(ok, VARIANT_FALSE);
        HRESULT code = S_OK;
        doc->get_parseError(&code, nullptr, nullptr, nullptr);
        EXPECT_EQ(code, XML_E_NOT_A_FILE);
        IXMLDOMNodePtr root = element(u"r");
        // This works in every round because the failed load has left the document empty. With the
        // root of the round before still in place it would be refused as a second root.
        ASSERT_EQ(append(doc, root), S_OK);
        EXPECT_EQ(save(doc, path), XML_E_NOT_A_FILE); // nor is one opened for writing
        struct ::stat status {};
        // lstat looks at the path itself. The special file must still be there, not replaced by a
        // regular file through a rename.
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode));
    }

    // A saved file has the bits a new file gets (0666 less the umask), also when it
    // replaces one with other bits; a symbolic link is followed, not replaced.
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, 23, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc)),
              S_OK);
    std::string target = (dir / "out.xml").string();
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0600);
    std::string link = (dir / "link.xml").string();
    // The link's target is relative and is resolved from the directory of the link, not from the
    // working directory of the test.
    ASSERT_EQ(::symlink("out.xml", link.c_str()), 0);
    IXMLDOMNodePtr root = element(u"r");
    ASSERT_EQ(append(doc, root), S_OK);
    ASSERT_EQ(save(doc, link), S_OK);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the expected bits are 0644, not the 0600 the old file had.
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct ::stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    std::stringstream first;
    first << std::ifstream(target).rdbuf();
    EXPECT_EQ(first.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n");

    // A write that fails part way (the file size limit of a child process
    // stands in for a full disk): the old file stays, no temporary is left.
    setText(root, std::u16string(200000, u'x').c_str());
    // The limit is set in a child because a lowered hard limit cannot be raised again without
    // privileges and would hold for all later tests in this process.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when the limit is passed. Ignored, it lets the
        // write return an error, which save can then report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // _exit leaves without running the test framework's or the library's clean-up in the
        // copied process. The exit code is the child's only report, and the parent checks it
        // below.
        _exit(save(doc, target) == HRESULT_FROM_WIN32(29) ? 0 : 1); // ERROR_WRITE_FAULT
    }
    int status2 = 0;
    ASSERT_EQ(::waitpid(child, &status2, 0), child);
    EXPECT_TRUE(WIFEXITED(status2) && WEXITSTATUS(status2) == 0);
    std::stringstream after;
    after << std::ifstream(target).rdbuf();
    EXPECT_EQ(after.str(), first.str());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{"fifo", "link.xml", "out.xml"};
    // The names are compared in sorted order, and "null" comes between "link.xml" and "out.xml",
    // at index 2. A temporary file left behind by the failed save would be an extra entry.
    if (special.size() > 1)
        expected.insert(expected.begin() + 2, "null");
    EXPECT_EQ(left, expected);
    fs::remove_all(dir);
}

// libxml2 writes nothing to the host's streams on any path: names it would
// have complained about, and every refusal of a node operation.
TEST_F(Dom, LibxmlPrintsNothing)
{
    // libxml2's default error handler writes to stderr, so the capture has to begin before the
    // first refusal. The bad character is tried at the end, as the whole name and in the middle.
    testing::internal::CaptureStderr();
    for (const char16_t* name : {u"a\uFFFE", u"\uFFFF", u"a\uFFFEb"}) {
        make(NODE_ELEMENT, name, XML_E_INVALID_NAME);
        make(NODE_ATTRIBUTE, name, XML_E_INVALID_NAME);
        make(NODE_PROCESSING_INSTRUCTION, name, XML_E_INVALID_NAME);
        IXMLDOMProcessingInstructionPtr pi;
        EXPECT_EQ(doc->createProcessingInstruction(Bstr(name), Bstr(u"d"), &pi), XML_E_INVALID_NAME);
    }
    IXMLDOMNodePtr root = element(u"r");
    ASSERT_EQ(append(doc, root), S_OK);
    IXMLDOMNodeListPtr list;
    EXPECT_EQ(root->selectNodes(Bstr(u"//r[\uFFFE]"), &list), XML_E_XPATH);
    // The query and the text above and here are refused for different reasons and with different
    // codes, but both have to stay silent, since the captured output covers everything since the
    // capture began.
    EXPECT_EQ(root->put_text(Bstr(u"\uFFFF")), XML_E_INVALID_CHAR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Queries end with XML_E_LIMIT once they take more steps than the limit, and
// a plain path walks every level instead of stopping where libxml2's
// streaming matcher would.
TEST_F(Dom, QueriesAreBoundedAndComplete)
{
    IXMLDOMNodePtr root = element(u"r");
    ASSERT_EQ(append(doc, root), S_OK);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(append(root, element(u"e")), S_OK);
    IXMLDOMNodeListPtr list;
    // There are 4,001 elements, and the nested counts walk them once for each pair of outer ones,
    // some 64 billion steps. The limit has to stop this in reasonable time and leave the result
    // pointer null.
    EXPECT_EQ(root->selectNodes(Bstr(u"//*[count(//*[count(//*) > 1]) > 1]"), &list), XML_E_LIMIT);
    EXPECT_FALSE(list);
    IErrorInfoPtr info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    list = select(root, u"//e[count(//e) > 1]"); // 16 million steps: within the limit
    LONG n = 0;
    list->get_length(&n);
    EXPECT_EQ(n, 4000);

    IXMLDOMNodePtr parent = root;
    // Adds 255 nested elements, levels 2 to 256. Together with r and the 4,000 e elements the
    // document then has 4,256.
    for (int level = 2; level <= 256; ++level) {
        IXMLDOMNodePtr child = element(u"n");
        ASSERT_EQ(append(parent, child), S_OK);
        parent = child;
    }
    struct Case {
        const char16_t* query;
        LONG count;
    } cases[] = {{u"//*", 4256}, {u"//n", 255}, {u"/r//*", 4255}, {u"//*[true()]", 4256}, {u"/descendant::*", 4256},
                 {u"descendant::*", 0}, {u"ancestor::*", 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.query));
        list = select(parent, c.query);
        list->get_length(&n);
        EXPECT_EQ(n, c.count);
    }
}

// A query whose string values would come to more than the budget (64 times
// the document's text and 256 MiB) fails with XML_E_LIMIT before libxml2 runs
// it: text deep down is in the string value of every element above it, and a
// comparison in a nested predicate takes the values again for every node.
// Queries whose string values stay small run as before on the same documents.
TEST_F(Dom, QueriesAreRefusedBeforeTheirStringValuesExceedTheBudget)
{
    // 8 KB of text through an entity `references` times (the file is a tenth
    // of that, as the expansion limit wants), `levels` elements deep.
    auto entityText = [](int levels, int references) {
        std::string out = "<!DOCTYPE n [<!ENTITY e \"" + std::string(7990, 'x') + "needle\">]><!--" +
                          std::string(300000, ' ') + "-->";
        for (int level = 0; level < levels; ++level)
            out += "<n a='v'>";
        for (int i = 0; i < references; ++i)
            out += "&e;";
        for (int level = 0; level < levels; ++level)
            out += "</n>";
        return out;
    };
    // 1000 elements of each name with 1 KB of text that differs only at the end.
    std::string wide = "<r>";
    for (int i = 0; i < 1000; ++i)
        wide += "<e>" + std::string(1000, 'w') + std::to_string(i) + "</e>";
    for (int i = 0; i < 1000; ++i)
        wide += "<f>" + std::string(1000, 'w') + "f" + std::to_string(i) + "</f>";
    wide += "</r>";
    // 4000 elements in the scope of 100 KB of namespace URIs, below a 200 KB
    // xml:lang value: each element has copies of all of them.
    std::string scoped = "<r xml:lang='" + std::string(200000, 'l') + "'";
    for (int i = 0; i < 10; ++i)
        scoped += " xmlns:p" + std::to_string(i) + "='urn:" + std::string(10000, 'u') + "'";
    scoped += ">";
    for (int i = 0; i < 4000; ++i)
        scoped += "<e/>";
    scoped += "</r>";
    struct Query {
        const char16_t* text;
        LONG count; // -1: refused
    };
    struct Case {
        const char* name;
        std::string content;
        std::vector<Query> queries;
    } cases[] = {
        {"3 MB of text 255 levels deep",
         entityText(255, 375),
         {{u"//*[contains(., 'needle')]", -1},
          {u"//*[. = 'x']", -1},
          {u"//*[. > 1]", -1},
          {u"//n[string-length() > 5]", -1},
          {u"//*[contains(., 'a') or contains(., 'b') or contains(., 'c')]", -1},
          {u"//n[1]", 255},
          {u"//*[@a = 'v']", 255},
          {u"//*[name() = 'n']", 255},
          {u"//text()[contains(., 'needle')]", 0}}}, // text in entities is no node of the tree
        {"text one level down",
         entityText(1, 12),
         {{u"//*[contains(., 'needle')]", 1},
          {u"//*[. = 'x']", 0},
          {u"//*[contains(., 'a') or contains(., 'b') or contains(., 'c')]", 0}}},
        {"many elements",
         wide,
         {{u"//*[//* = 'x']", -1},
          {u"//e[. = //f]", -1},
          {u"/r[e = f]", -1},
          {u"//e[contains(., ../f)]", -1}, // each search compares about 1 KB at each of 1 KB
          {u"//e[contains(., 'w999')]", 1},
          {u"//e[. = 'x']", 0},
          {u"//e[contains(., '999')]", 1},
          {u"//*[name() = 'f']", 1000}}},
        {"20,000 elements without text",
         "<r>" + [] { std::string out; for (int i = 0; i < 20000; ++i) out += "<e/>"; return out; }() + "</r>",
         {{u"//e[string(/r) = 'x']", -1}, // gathering no text still walks every element
          {u"//e[. = 'x']", 0}}},
        {"namespaces and a language in scope",
         scoped,
         {{u"//e[lang('en')]", -1},
          {u"//e[namespace::* = 'x']", -1},
          {u"//e[@xml:lang = 'x']", 0}}},
    };
    std::string file = scratch("strings.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary) << c.content;
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(load(file, ok), S_OK);
        ASSERT_TRUE(ok);
        for (const Query& q : c.queries) {
            SCOPED_TRACE(utf8(q.text));
            IXMLDOMNodeListPtr list;
            HRESULT hr = doc->selectNodes(Bstr(q.text), &list);
            EXPECT_EQ(hr, q.count < 0 ? XML_E_LIMIT : S_OK);
            LONG n = -1;
            if (list)
                list->get_length(&n);
            EXPECT_EQ(n, q.count);
            IXMLDOMNodePtr single;
            if (q.count < 0) {
                EXPECT_EQ(doc->selectSingleNode(Bstr(q.text), &single), XML_E_LIMIT);
            }
        }
    }
    fs::remove(file);
}

// Load refuses, with XML_E_LIMIT in the parse error, files whose reading or
// whose tree would cost far more than their size; just inside each limit a
// file loads.
TEST_F(Dom, LoadRefusesAmplification)
{
    std::string file = scratch("amplify.xml");
    auto attributes = [](int count, const char* quote) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += " a" + std::to_string(i) + "=" + quote + quote;
        return out;
    };
    // Declares count default attributes for r, each in a declaration of its own. The parser adds
    // them to the element although its tag in the file shows none.
    auto defaults = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += "<!ATTLIST r d" + std::to_string(i) + " CDATA 'v'>";
        return out;
    };
    std::string references;
    for (int i = 0; i < 10000; ++i)
        references += "&e;";
    // The entity's value turns into the tag <x b0="" ... b256=""/> once the character references
    // are resolved: &#60; is '<' and &#34; is the quote. It holds 257 attributes, but the raw file
    // shows no such tag, so a look at the bytes alone would miss it.
    std::string hiddenTag = "&#60;x";
    for (int i = 0; i < 257; ++i)
        hiddenTag += " b" + std::to_string(i) + "=&#34;&#34;";
    hiddenTag += "/>";
    // The entity cases differ in size. 100 characters referenced 10,000 times give 1 MB and load,
    // while 100,000 characters give 1 GB and do not. In the nested ones a has 1,000 characters, b
    // 10,000 and c 100,000, so four references to c make 400,000 and twelve make 1.2 million.
    struct Case {
        const char* name;
        std::string content;
        bool loads;
        HRESULT code = XML_E_LIMIT; // in the parse error, when it does not load
    } cases[] = {
        {"256 attributes", "<r" + attributes(256, "\"") + "/>", true},
        {"257 attributes", "<r" + attributes(257, "\"") + "/>", false},
        {"257 attributes, single quotes, nested", "<r><x/><y" + attributes(257, "'") + "/></r>", false},
        {"'=' in values and comments is no attribute",
         "<!-- " + attributes(300, "'") + " --><r a='" + std::string(300, '=') + "'><![CDATA[" +
             attributes(300, "\"") + "]]></r>",
         true},
        {"257 attributes in UTF-16", "", false},
        {"hidden behind character references in an entity",
         "<!DOCTYPE r [<!ENTITY e \"" + hiddenTag + "\">]><r>&e;</r>", false},
        {"256 declared defaults", "<!DOCTYPE r [" + defaults(256) + "]><r/>", true},
        {"257 declared defaults", "<!DOCTYPE r [" + defaults(257) + "]><r/>", false},
        {"entity expanding within the floor",
         "<!DOCTYPE r [<!ENTITY e \"" + std::string(100, 'x') + "\">]><r>" + references + "</r>", true},
        {"one 100 KB entity referenced 10,000 times",
         "<!DOCTYPE r [<!ENTITY e \"" + std::string(100000, 'x') + "\">]><r>" + references + "</r>", false},
        {"nested entities in an attribute value",
         "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'x') + "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r v='&c;&c;'>&c;&c;</r>",
         false, XML_E_PARSE}, // libxml2's own check on attribute values comes first
        {"nested entities in text",
         "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'x') + "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>" +
             [] { std::string refs; for (int i = 0; i < 12; ++i) refs += "&c;"; return refs; }() + "</r>",
         false, XML_E_PARSE}, // so is libxml2's on references to nested ones
        {"EBCDIC", std::string("\x4C\x6F\xA7\x94\x40\x40", 6), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty content marks the case whose bytes are built here. All its characters are ASCII,
        // so a zero byte after each one gives UTF-16LE. The table cannot be const for this reason.
        if (c.content.empty()) { // UTF-16LE with a byte-order mark
            std::string narrow = "<r" + attributes(257, "\"") + "/>";
            c.content = "\xFF\xFE";
            for (char ch : narrow)
                c.content += std::string{ch, '\0'};
        }
        // Binary mode and the string's own length keep the zero bytes and line ends as they are.
        std::ofstream(file, std::ios::binary) << c.content;
        VARIANT_BOOL ok;
        // The document that loaded returns is dropped at once, since only the flag and the code
        // count. A file that loads must leave S_OK in the parse error record too.
        HRESULT code = S_OK;
        loaded(file, ok, &code);
        EXPECT_EQ(ok != VARIANT_FALSE, c.loads);
        EXPECT_EQ(code, c.loads ? S_OK : c.code);
    }
    fs::remove(file);
}

// The attribute limit holds whatever encoding a file is in: the scan reads the
// same characters as the parser, not the file's bytes. A file whose
// declaration names another encoding than its first bytes is refused.
TEST_F(Dom, TheAttributeLimitHoldsInEveryEncoding)
{
    // The text in `encoding`, by iconv; "UTF-7" puts all of it after the
    // declaration in one base64 stretch, markup included, as an encoder may.
    auto encode = [](const std::string& utf8, const std::string& encoding) {
        if (encoding == "UTF-7") {
            std::size_t split = utf8.find("?>") + 2;
            std::string units;
            for (char c : utf8.substr(split)) // ASCII only: UTF-16BE is a zero and the byte
                units += std::string{'\0', c};
            static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string out = utf8.substr(0, split) + "+";
            unsigned bits = 0, count = 0;
            for (unsigned char byte : units) {
                bits = (bits << 8) | byte;
                count += 8;
                while (count >= 6)
                    out += digits[(bits >> (count -= 6)) & 63];
            }
            if (count > 0)
                out += digits[(bits << (6 - count)) & 63];
            return out + "-";
        }
        iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
        EXPECT_NE(cd, iconv_t(-1)) << encoding;
        std::string out(4 * utf8.size() + 8, '\0');
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size(), outLeft = out.size();
        char* to = out.data();
        EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), std::size_t(-1)) << encoding;
        iconv_close(cd);
        out.resize(out.size() - outLeft);
        return out;
    };
    struct Case {
        const char* name;
        const char* declared;  // in the declaration; none if empty
        const char* writtenIn; // iconv's name for the file's bytes
        std::string mark;      // byte-order mark before the text
        const char* value;     // of the first attribute
        HRESULT code;          // of 256 and of 257 attributes (256 loads, unless refused)
    } cases[] = {
        {"UTF-7, markup in base64", "UTF-7", "UTF-7", "", "x", XML_E_LIMIT},
        {"UTF-16LE with a mark", "UTF-16", "UTF-16LE", "\xFF\xFE", "\u2261", XML_E_LIMIT},
        {"UTF-16BE without a mark", "UTF-16", "UTF-16BE", "", "\u2261", XML_E_LIMIT},
        {"UTF-16BE without a declaration", "", "UTF-16BE", "\xFE\xFF", "\u2261", XML_E_LIMIT},
        {"UTF-32LE with a mark", "UTF-32", "UTF-32LE", std::string("\xFF\xFE\0\0", 4), "\u2261", XML_E_LIMIT},
        {"UTF-32BE without a mark", "ISO-10646-UCS-4", "UTF-32BE", "", "\u2261", XML_E_LIMIT},
        {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1", "", "\u00e9", XML_E_LIMIT},
        {"KOI8-R", "KOI8-R", "KOI8-R", "", "\u0416", XML_E_LIMIT},
        {"Shift_JIS", "Shift_JIS", "SHIFT_JIS", "", "\u65e5\u672c", XML_E_LIMIT},
        // U+2261 is the bytes 61 22 in UTF-16LE: a quote to a reader of bytes.
        {"UTF-16LE declared in single bytes", "UTF-16LE", "UTF-16LE", "", "\u2261", XML_E_PARSE},
        {"UTF-7 declared after a UTF-16 mark", "UTF-7", "UTF-16LE", "\xFF\xFE", "x", XML_E_PARSE},
        {"UTF-8 mark, ISO-8859-1 declared", "ISO-8859-1", "UTF-8", "\xEF\xBB\xBF", "\u00e9", XML_E_PARSE},
        {"an unknown encoding", "x-unknown", "UTF-8", "", "x", XML_E_PARSE},
    };
    // A mark and nothing after it is an empty document, as an empty file is.
    for (const std::string& bytes : {std::string("\xFF\xFE"), std::string("\xFE\xFF"),
                                     std::string("\xFF\xFE\0\0", 4), std::string("\xEF\xBB\xBF"), std::string()}) {
        SCOPED_TRACE(bytes.size());
        std::string file = scratch("mark.xml");
        std::ofstream(file, std::ios::binary) << bytes;
        VARIANT_BOOL ok;
        HRESULT code = S_OK;
        IXMLDOMDocumentPtr other = loaded(file, ok, &code);
        EXPECT_FALSE(ok);
        EXPECT_EQ(code, XML_E_PARSE);
        fs::remove(file);
    }
    std::string file = scratch("encodings.xml");
    for (const Case& c : cases) {
        for (int count : {256, 257}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " attributes");
            std::string declaration = std::string("<?xml version=\"1.0\"") +
                                      (*c.declared != '\0' ? std::string(" encoding=\"") + c.declared + "\"" : "") +
                                      "?>";
            std::string tag = "<r a0=\"" + std::string(c.value) + "\"";
            for (int i = 1; i < count; ++i)
                tag += " a" + std::to_string(i) + "=\"\"";
            std::string bytes;
            if (std::string(c.name) == "UTF-16LE declared in single bytes")
                bytes = declaration + encode(tag + "/>", c.writtenIn); // the rest in two-byte units
            else
                bytes = c.mark + encode(declaration + tag + "/>", c.writtenIn);
            std::ofstream(file, std::ios::binary) << bytes;
            VARIANT_BOOL ok;
            HRESULT code = S_OK;
            IXMLDOMDocumentPtr other = loaded(file, ok, &code);
            HRESULT expected = count == 256 && c.code == XML_E_LIMIT ? S_OK : c.code;
            EXPECT_EQ(code, expected);
            EXPECT_EQ(ok != VARIANT_FALSE, expected == S_OK);
            if (expected == S_OK) { // read as written: the first attribute's value
                IXMLDOMNodeListPtr list;
                ASSERT_EQ(other->selectNodes(Bstr(u"/r/@a0"), &list), S_OK);
                IXMLDOMNodePtr attribute;
                ASSERT_EQ(list->get_item(0, &attribute), S_OK);
                BSTR text = nullptr;
                attribute->get_text(&text);
                EXPECT_EQ(utf8(std::u16string(text, SysStringLen(text))), c.value);
                SysFreeString(text);
            }
        }
    }
    fs::remove(file);
}

} // namespace
