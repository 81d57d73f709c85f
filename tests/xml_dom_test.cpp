// The DOM component of the platform layer: node lifetime (nodes outside the
// tree are freed with their last reference, never while anything can still
// reach them), the refusals a DOM makes, navigation, serialisation and the
// parse error record.
#include <gtest/gtest.h>

#include "platform/posix/ComBase.h"
#include "platform/posix/TextServices.h"
#include "platform/posix/XmlDom.h"
#include "support/DebugChannel.h"

#include <libxml/globals.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace Orvane::Platform;
using orvane_test::utf8;
namespace fs = std::filesystem;

namespace {

// Names of the element nodes libxml2 frees on this thread while it is armed.
std::multiset<std::string>* freedNames = nullptr;
void noteFreed(xmlNodePtr node)
{
    if (freedNames != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr)
        freedNames->insert(reinterpret_cast<const char*>(node->name));
}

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
        doc = nullptr;
        xmlDeregisterNodeDefault(previousDeregister);
        xmlDeregisterNodeDefaultValue = previousOwnDeregister;
        freedNames = nullptr;
        CoUninitialize();
    }

    struct Bstr {
        BSTR value;
        explicit Bstr(const char16_t* text) : value(SysAllocString(text)) {}
        ~Bstr() { SysFreeString(value); }
        operator BSTR() const { return value; }
    };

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
    doc = nullptr;
    EXPECT_EQ(freed.count("root"), 1u);
}

TEST_F(Dom, NodeListsKeepDetachedNodesReachable)
{
    IXMLDOMNodePtr root = element(u"root");
    ASSERT_EQ(append(doc, root), S_OK);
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
        root = nullptr;
        doc = nullptr;
        EXPECT_TRUE(freed.empty());
        EXPECT_EQ(holder.Detach()->Release(), 0u);
        EXPECT_EQ(freed, (std::multiset<std::string>{"a", "root"}));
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
    std::string before = xml(doc);
    for (const Case& c : cases) {
        EXPECT_EQ(append(c.parent, c.child), c.code) << c.what;
        IErrorInfoPtr info;
        EXPECT_EQ(GetErrorInfo(0, &info), S_OK) << c.what;
    }
    EXPECT_EQ(xml(doc), before);

    // Appending an attached node moves it; adjacent text nodes stay separate.
    IXMLDOMNodePtr moved = element(u"moved");
    ASSERT_EQ(append(root, moved), S_OK);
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
    EXPECT_EQ(n, 3);
    EXPECT_EQ(xml(root), "<root><child><moved/>onetwo</child></root>");
}

TEST_F(Dom, NamesDataAndTextAreChecked)
{
    for (const char16_t* bad : {u"", u"1a", u"a b", u"<x>", u"a&b"}) {
        make(NODE_ELEMENT, bad, XML_E_INVALID_NAME);
        make(NODE_ATTRIBUTE, bad, XML_E_INVALID_NAME);
    }
    for (const char16_t* good : {u"a", u"_x", u"ns:local", u"été", u"數據", u"a-b.c"})
        EXPECT_TRUE(element(good));
    IXMLDOMProcessingInstructionPtr pi;
    EXPECT_EQ(doc->createProcessingInstruction(Bstr(u"x"), Bstr(u"a ?> b"), &pi), XML_E_PI_DATA);
    EXPECT_EQ(doc->createProcessingInstruction(Bstr(u"x y"), Bstr(u""), &pi), XML_E_INVALID_NAME);
    ASSERT_EQ(doc->createProcessingInstruction(Bstr(u"x"), Bstr(u"ok"), &pi), S_OK);
    EXPECT_EQ(pi->put_text(Bstr(u"?>")), XML_E_PI_DATA);
    EXPECT_EQ(doc->put_text(Bstr(u"x")), E_FAIL);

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
    EXPECT_EQ(xml(a), "<a k=\"2 &amp; &quot;3&quot;\" z=\"\"/>");
    EXPECT_EQ(attributesB->setNamedItem(second, nullptr), XML_E_ATTRIBUTE_IN_USE);
    EXPECT_EQ(attributesB->setNamedItem(b, nullptr), XML_E_BAD_CHILD);
    IXMLDOMNodePtr parent;
    EXPECT_EQ(second->get_parentNode(&parent), S_FALSE); // attributes have no parent node
    IXMLDOMNodePtr replacedBack;
    EXPECT_EQ(attributesA->getNamedItem(Bstr(u"k"), &replacedBack), S_OK);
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
    EXPECT_EQ(comment->get_previousSibling(&back), S_FALSE);
    IXMLDOMNodePtr top;
    comment->get_parentNode(&top);
    EXPECT_EQ(top.GetInterfacePtr(), static_cast<IXMLDOMNode*>(doc.GetInterfacePtr()));
    IXMLDOMDocumentPtr owner;
    r->get_ownerDocument(&owner);
    EXPECT_EQ(owner.GetInterfacePtr(), doc.GetInterfacePtr());
    EXPECT_EQ(doc->get_ownerDocument(&owner), S_FALSE);
    IXMLDOMNodeListPtr list = select(r, u"@a | x/text() | namespace::*");
    LONG n = 0;
    list->get_length(&n);
    EXPECT_EQ(n, 3); // the namespace node of xml: is left out
    fs::remove(file);
}

} // namespace
