// The libxml2 helpers the DOM objects share (see internal/LibxmlSupport.h):
// kept apart from the objects so that each object's file holds only its own
// interface, and so that the thread's error collector has one owner.
#include "platform/posix/internal/LibxmlSupport.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace Orvane::Platform::internal {

namespace {

// The collector of the innermost QuietLibxml on this thread.
thread_local ErrorCollector* activeCollector = nullptr;

// Takes the place of libxml2's default handler, which prints to stderr. The text is dropped
// because collectError receives the same errors in structured form.
void ignoreGenericError(void*, const char*, ...) {}

} // namespace

std::string decimal(int value)
{
    // The longest 32-bit value, -2147483648, takes eleven characters and a terminator, so it fits.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return digits;
}

bool representable(BSTR text)
{
    // Works on UTF-16 units: tab, line feed and carriage return are the control characters below
    // 0x20 let through, and empty text passes.
    for (char16_t c : bstrView(text))
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF)
            return false;
    return true;
}

// ------------------------------------------------------------ libxml2 errors
void collectError(void*, xmlErrorPtr error)
{
    ErrorCollector* collector = activeCollector;
    // The first error wins, since later ones are often its consequences. Warnings stay below
    // XML_ERR_ERROR, and with no QuietLibxml alive there is nowhere to record.
    if (collector == nullptr || error == nullptr || collector->any || error->level < XML_ERR_ERROR)
        return;
    collector->any = true;
    collector->message = error->message != nullptr ? error->message : "unknown error";
    while (!collector->message.empty() && (collector->message.back() == '\n' || collector->message.back() == ' '))
        collector->message.pop_back();
    collector->line = error->line;
    // libxml2 puts the column of a parser error in int2.
    collector->column = error->int2;
}

// The initialisers save the current collector and handlers before the body replaces them, so
// scopes can nest. They must end in reverse order, and the collector must outlive its scope.
QuietLibxml::QuietLibxml(ErrorCollector& collector)
    : previousCollector(activeCollector), structured(xmlStructuredError),
      structuredContext(xmlStructuredErrorContext), generic(xmlGenericError),
      genericContext(xmlGenericErrorContext)
{
    activeCollector = &collector;
    xmlSetStructuredErrorFunc(nullptr, collectError);
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
}

QuietLibxml::~QuietLibxml()
{
    xmlSetGenericErrorFunc(genericContext, generic);
    xmlSetStructuredErrorFunc(structuredContext, structured);
    activeCollector = previousCollector;
}

void initLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// ------------------------------------------------------------ tree helpers
bool hasWrapper(xmlNodePtr top)
{
    // An explicit stack instead of recursion, so a deeply nested document cannot exhaust the call
    // stack.
    std::vector<xmlNodePtr> pending{top};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        if (node->_private != nullptr)
            return true;
        // Only elements have a properties field; reading it through another node type would read
        // unrelated memory.
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next)
                pending.push_back(reinterpret_cast<xmlNodePtr>(a));
        // The children of an entity reference belong to the entity's declaration, not to this
        // subtree.
        if (node->type != XML_ENTITY_REF_NODE)
            for (xmlNodePtr c = node->children; c != nullptr; c = c->next)
                pending.push_back(c);
    }
    return false;
}

void freeDetached(xmlNodePtr top)
{
    if (top->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(top));
    else
        xmlFreeNode(top);
}

void linkLastChild(xmlNodePtr parent, xmlNodePtr child)
{
    // The child's doc pointer is left alone, so it must already name the parent's document.
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last != nullptr)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

std::string qualifiedName(const xmlNode* node)
{
    std::string name = node->name != nullptr ? cc(node->name) : "";
    // A default namespace has a null prefix and yields the bare name.
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns != nullptr &&
        node->ns->prefix != nullptr)
        return std::string(cc(node->ns->prefix)) + ":" + name;
    return name;
}

// xmlValidateName returns 0 for a valid name; its second argument refuses surrounding blanks.
bool validName(const std::string& name) { return !name.empty() && xmlValidateName(xc(name), 0) == 0; }

// ------------------------------------------------------------ serialisation
int saveOptions(xmlDocPtr doc)
{
    xmlNodePtr first = doc->children;
    bool ownDeclaration = first != nullptr && first->type == XML_PI_NODE && xmlStrEqual(first->name, xc("xml"));
    return ownDeclaration ? XML_SAVE_NO_DECL : 0;
}

std::string serialise(xmlNodePtr node, bool asDocument, int options, HRESULT& result)
{
    result = E_OUTOFMEMORY;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer == nullptr)
        return {};
    ErrorCollector errors;
    {
        QuietLibxml quiet(errors);
        xmlSaveCtxtPtr context = xmlSaveToBuffer(buffer, "UTF-8", options);
        if (context != nullptr) {
            long status = asDocument ? xmlSaveDoc(context, reinterpret_cast<xmlDocPtr>(node))
                                     : xmlSaveTree(context, node);
            // xmlSaveClose comes first in the test because it must run even after a failed save:
            // it flushes the last output and frees the context.
            if (xmlSaveClose(context) >= 0 && status >= 0)
                result = S_OK;
        }
    }
    // Copied by length before the buffer is freed. After a failure this may be partial text, so
    // callers must look at `result`.
    std::string out(cc(xmlBufferContent(buffer)), std::size_t(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return out;
}

} // namespace Orvane::Platform::internal
