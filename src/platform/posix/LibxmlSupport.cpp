// The libxml2 helpers the DOM objects share (see internal/LibxmlSupport.h):
// kept apart from the objects so that each object's file holds only its own
// interface, and so that the thread's error collector has one owner.
#include "platform/posix/internal/LibxmlSupport.h"
#include "platform/posix/internal/Limits.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Platform::internal {

namespace {

// The collector of the innermost QuietLibxml on this thread.
thread_local ErrorCollector* activeCollector = nullptr;

// Stands in for libxml2's default generic handler, which prints to stderr; the structured handler,
// collectError, does the recording.
void ignoreGenericError(void*, const char*, ...) {}

} // namespace

std::string decimal(int value)
{
    // The longest int, -2147483648, takes 11 characters and a terminator, so 16 is enough.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return digits;
}

std::string decimal(std::size_t value)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%zu", value);
    return digits;
}

bool representable(BSTR text)
{
    // Works on UTF-16 units, so a character above U+FFFF arrives as two. D83D DE00 passes as one
    // pair, while DE00 alone or D83D at the end of the text fails. Empty text passes.
    std::u16string_view units = bstrView(text);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t c = units[i];
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF)
            return false;
        // A surrogate stands for a character only in a high-low pair; a lone
        // one would be written as U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
    }
    return true;
}

namespace {

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads `name` Eq quoted-value at `at` (after the whitespace before it) into `value`.
bool declarationItem(std::string_view data, std::size_t& at, std::string_view name, std::string_view& value)
{
    if (data.substr(at, name.size()) != name)
        return false;
    at += name.size();
    while (at < data.size() && xmlSpace(data[at]))
        ++at;
    if (at == data.size() || data[at] != '=')
        return false;
    ++at;
    while (at < data.size() && xmlSpace(data[at]))
        ++at;
    if (at == data.size() || (data[at] != '\'' && data[at] != '"'))
        return false;
    // The closing quote must be the same character as the opening one, so the other kind may stand
    // inside the value.
    std::size_t close = data.find(data[at], at + 1);
    if (close == std::string_view::npos)
        return false;
    // The value is a view into data and lives no longer than it. For version="1.0" read from 0,
    // the quotes are at 8 and 12, the value is the 3 characters from 9, and at becomes 13.
    value = data.substr(at + 1, close - at - 1);
    at = close + 1;
    return true;
}

bool asciiCaseEqual(std::string_view a, std::string_view b)
{
    // Folds ASCII letters only and ignores the locale; any other byte must match exactly.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// Returns true once the text ends after a good version, with or without trailing space. The reason
// is written only on failure, so a caller should read it only then.
bool validDeclaration(std::string_view data, std::string& reason)
{
    // XMLDecl after "<?xml" and the space save writes:
    // S? VersionInfo (S EncodingDecl)? (S SDDecl)? S?, the parts in that order.
    std::size_t at = 0;
    while (at < data.size() && xmlSpace(data[at]))
        ++at;
    std::string_view version;
    // The length test refuses a bare '1.', which the digit search would let through because it
    // finds nothing wrong after position 2. '1.0' and '1.10' pass, '2.0' and '1.x' do not.
    if (!declarationItem(data, at, "version", version) || version.size() < 3 || version.substr(0, 2) != "1." ||
        version.find_first_not_of("0123456789", 2) != std::string_view::npos) {
        reason = "The XML declaration must begin with version='1.x' (x one or more digits).";
        return false;
    }
    bool encodingSeen = false, standaloneSeen = false;
    for (;;) {
        // Remembering where the white space began tells a separated part from one that touches the
        // last quote, as in version='1.0'encoding='UTF-8'. The end of the text is tested first,
        // since no space is needed there.
        std::size_t spaced = at;
        while (at < data.size() && xmlSpace(data[at]))
            ++at;
        if (at == data.size())
            return true;
        std::string_view value;
        if (at == spaced) {
            reason = "The parts of the XML declaration must be separated by white space.";
            return false;
        }
        // Both flags are tested, so an encoding that follows standalone, or a second encoding,
        // falls through to the refusal at the end of the loop.
        if (!encodingSeen && !standaloneSeen && declarationItem(data, at, "encoding", value)) {
            encodingSeen = true;
            // Save writes UTF-8 and nothing else; libxml2 reads both names as UTF-8 itself.
            if (!asciiCaseEqual(value, "UTF-8") && !asciiCaseEqual(value, "UTF8")) {
                reason = "The XML declaration names the encoding '" + std::string(value) +
                         "', but the document is saved in UTF-8.";
                return false;
            }
            continue;
        }
        if (!standaloneSeen && declarationItem(data, at, "standalone", value)) {
            standaloneSeen = true;
            if (value != "yes" && value != "no") {
                reason = "The standalone part of the XML declaration must be 'yes' or 'no'.";
                return false;
            }
            continue;
        }
        reason = "The XML declaration may hold only version, encoding and standalone, in that order.";
        return false;
    }
}

// ------------------------------------------------------------ libxml2 errors
void collectError(void*, xmlErrorPtr error)
{
    // Keeps the first error of the scope and drops later ones, as well as warnings, which rank
    // below XML_ERR_ERROR. Without an active collector the error is discarded.
    ErrorCollector* collector = activeCollector;
    if (collector == nullptr || error == nullptr || collector->any || error->level < XML_ERR_ERROR)
        return;
    // Set before the message is copied, so that if the copy runs out of memory the failure is
    // still known, with its code and position but an empty message.
    collector->any = true;
    collector->code = error->code;
    collector->line = error->line;
    collector->column = error->int2;
    // Called from libxml2's C code: nothing may be thrown through it.
    try {
        collector->message = error->message != nullptr ? error->message : "unknown error";
        // libxml2 ends its messages with a newline, which would break up a text that quotes them.
        while (!collector->message.empty() && (collector->message.back() == '\n' || collector->message.back() == ' '))
            collector->message.pop_back();
    } catch (...) {
        collector->message.clear();
    }
}

// Saves the handlers in force before replacing them, so scopes can nest: an inner one collects for
// itself and the outer one resumes afterwards. Only the collector's address is kept, so the
// collector must outlive this object.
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
    // Must run on the thread that ran the constructor, and nested scopes must end in reverse
    // order; otherwise a collector that is already gone could become active again.
    xmlSetGenericErrorFunc(genericContext, generic);
    xmlSetStructuredErrorFunc(structuredContext, structured);
    activeCollector = previousCollector;
}

void initLibxml()
{
    static std::once_flag once;
    // Threads that arrive while the first is still initialising wait here until it has finished.
    std::call_once(once, [] { xmlInitParser(); });
}

// ------------------------------------------------------------ tree helpers
bool hasWrapper(xmlNodePtr top)
{
    // Called from Release: walks by the tree's own links, allocating nothing.
    xmlNodePtr node = top;
    // Visits a node, then its children, then its next sibling, climbing by parent when a level
    // ends. For a holding b and d, with c inside b, the order is a, b, c, d; the climb back to a
    // ends the walk, so siblings of top are not visited.
    for (;;) {
        if (node->_private != nullptr)
            return true;
        // Attributes hang from properties, not children, so the descent below would miss them and
        // the text nodes that hold their values.
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
                if (a->_private != nullptr)
                    return true;
                for (xmlNodePtr c = a->children; c != nullptr; c = c->next)
                    if (c->_private != nullptr)
                        return true;
            }
        // The children of an entity reference lead to the entity's declaration, outside this
        // subtree. Descending there would leave it, and the parent links would not lead back to
        // top.
        if (node->type != XML_ENTITY_REF_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != top && node->next == nullptr)
            node = node->parent;
        if (node == top)
            return false;
        node = node->next;
    }
}

void freeDetached(xmlNodePtr top)
{
    // Neither call unlinks the node, so it must already be out of its tree. The whole subtree goes
    // with it, so no wrapper may still point into it; hasWrapper answers that.
    if (top->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(top));
    else
        xmlFreeNode(top);
}

void linkLastChild(xmlNodePtr parent, xmlNodePtr child)
{
    // Links by hand because xmlAddChild merges adjacent text nodes and may free the one passed in.
    // The child must already be out of its old list, since its sibling links are overwritten, and
    // its doc field is left as it is.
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
    // Also takes an attribute cast to xmlNode, because the two structures share their layout up to
    // and including ns. With prefix xml and name lang the result is xml:lang; a default namespace
    // has no prefix and adds nothing.
    std::string name = node->name != nullptr ? cc(node->name) : "";
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns != nullptr &&
        node->ns->prefix != nullptr)
        return std::string(cc(node->ns->prefix)) + ":" + name;
    return name;
}

namespace {

bool nameStartChar(char32_t c)
{
    // The colon is left out on purpose of the check, since checkName deals with prefixes itself.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool nameChar(char32_t c)
{
    return nameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Whether the UTF-16 text is a name without a colon; false for a lone surrogate.
bool localName(std::u16string_view text)
{
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a pair and steps over its second half: D835 DC00 gives 0x10000 + (0x35 << 10) + 0,
        // which is U+1D400.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        // A pair at the very start has already moved i to 1 and so is tested by nameChar. The
        // answer is the same, because the extra characters nameChar admits all lie below 0x10000.
        if (!(i == 0 ? nameStartChar(c) : nameChar(c)))
            return false;
    }
    return true;
}

bool caseInsensitiveXml(std::u16string_view text)
{
    // Setting bit 0x20 lower-cases an ASCII letter, and no unit but the two cases of each letter
    // can match.
    return text.size() == 3 && (text[0] | 0x20) == 'x' && (text[1] | 0x20) == 'm' && (text[2] | 0x20) == 'l';
}

} // namespace

HRESULT checkName(BSTR name, NameKind kind, std::string& reason)
{
    std::u16string_view text = bstrView(name);
    std::u16string_view local = text;
    std::size_t colon = text.find(u':');
    // The prefix xml is bound in every document without a declaration, so for xml:lang only lang
    // is checked. Other prefixes, and xml: on anything but an attribute, keep their colon and fail
    // below.
    if (kind == NameKind::attribute && colon != std::u16string_view::npos && text.substr(0, colon) == u"xml")
        local = text.substr(colon + 1);
    reason.clear();
    if (!localName(local)) {
        // Chooses only the wording: a:b is well formed but unbound, while a:b:c or 1a is no name
        // at all.
        if (colon != std::u16string_view::npos && localName(text.substr(0, colon)) &&
            localName(text.substr(colon + 1)))
            reason = "'" + narrow(name) + "' has a prefix that no namespace declaration binds.";
        else
            reason = "'" + narrow(name) + "' is not a valid XML name.";
        return XML_E_INVALID_NAME;
    }
    if (kind == NameKind::attribute && text == u"xmlns") {
        reason = "'xmlns' would declare a namespace, which this DOM does not create.";
        return XML_E_INVALID_NAME;
    }
    // Exactly xml is let through, since a processing instruction of that name can serve as the
    // document's declaration; see saveOptions. XML or Xml is refused.
    if (kind == NameKind::target && caseInsensitiveXml(text) && text != u"xml") {
        reason = "'" + narrow(name) + "' is reserved.";
        return XML_E_INVALID_NAME;
    }
    // Measures the converted name, prefix included, not its UTF-16 units.
    std::size_t bytes = narrow(name).size();
    if (bytes > limits::maxNameBytes) {
        reason = "The name is " + decimal(bytes) + " bytes long; names are limited to " +
                 decimal(limits::maxNameBytes) + ".";
        return XML_E_LIMIT;
    }
    return S_OK;
}

std::size_t writtenAttributeBytes(std::string_view value)
{
    // Counts what libxml2 writes after escaping: &#10; and &amp; take 5 bytes, &#9; and &lt; take
    // 4, &quot; takes 6. The value a<"b therefore counts 1 + 4 + 6 + 1 = 12.
    std::size_t bytes = 0;
    for (char c : value) {
        switch (c) {
        case '&':
        case '\n':
        case '\r':
            bytes += 5;
            break;
        case '<':
        case '>':
        case '\t':
            bytes += 4;
            break;
        case '"':
            bytes += 6;
            break;
        default:
            bytes += 1;
        }
    }
    return bytes;
}

std::size_t writtenAttributeSize(const xmlNode* attribute)
{
    // One byte for the space before the name, three for the equals sign and two quotes. An id of
    // a&b gives 1 + 2 + 3 + 7 = 13.
    std::size_t bytes = 1 + qualifiedName(attribute).size() + 3;
    for (const xmlNode* c = attribute->children; c != nullptr; c = c->next) {
        // Tested before content, because a reference node can carry its entity's text there, yet
        // it is written as & name ; only.
        if (c->type == XML_ENTITY_REF_NODE)
            bytes += 2 + std::size_t(xmlStrlen(c->name));
        else if (c->content != nullptr)
            bytes += writtenAttributeBytes(cc(c->content));
    }
    return bytes;
}

// Counts the opening bracket, the name and the closing "/>", so an element a gives 4; its
// attributes are not included.
std::size_t writtenStartTagBase(const xmlNode* element) { return 1 + qualifiedName(element).size() + 2; }

std::size_t elementDepth(const xmlNode* node)
{
    // The node counts itself if it is an element: the root element gives 1, and so does text
    // directly inside it. A detached subtree ends at a null parent.
    std::size_t depth = 0;
    for (; node != nullptr && !isDocument(node); node = node->parent)
        if (node->type == XML_ELEMENT_NODE)
            ++depth;
    return depth;
}

std::size_t subtreeHeight(xmlNodePtr top)
{
    if (top->type != XML_ELEMENT_NODE)
        return 0;
    std::size_t height = 0;
    // An explicit stack instead of recursion, so a very deep tree cannot exhaust the call stack.
    // The top starts at 1, so an element with one child element gives 2.
    std::vector<std::pair<xmlNodePtr, std::size_t>> pending{{top, 1}};
    while (!pending.empty()) {
        // Copies the pair, since pop_back destroys the original.
        auto [node, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        for (xmlNodePtr c = node->children; c != nullptr; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                pending.emplace_back(c, level + 1);
    }
    return height;
}

std::size_t textBytes(const xmlNode* text)
{
    return text->content != nullptr ? std::size_t(xmlStrlen(text->content)) : 0;
}

xmlNodePtr runEnd(xmlNodePtr text)
{
    while (isText(text->next))
        text = text->next;
    return text;
}

std::size_t runBytes(xmlNodePtr last)
{
    // The total for a run of adjacent text nodes is cached on its last node, so pass the result of
    // runEnd. It is used without comparing it to the texts, so code that changes the run must
    // store the new total.
    if (last->psvi != nullptr)
        return reinterpret_cast<std::uintptr_t>(last->psvi) - 1;
    std::size_t bytes = 0;
    for (const xmlNode* n = last; isText(n); n = n->prev)
        bytes += textBytes(n);
    keepRunBytes(last, bytes);
    return bytes;
}

void keepRunBytes(xmlNodePtr last, std::size_t bytes)
{
    // The field holds a number, not an address, and must not be dereferenced. Adding 1 keeps an
    // empty run apart from a null field, which means not yet counted: 5 bytes are stored as 6.
    last->psvi = reinterpret_cast<void*>(static_cast<std::uintptr_t>(bytes) + 1);
}

// ------------------------------------------------------------ serialisation
int saveOptions(xmlDocPtr doc)
{
    xmlNodePtr first = doc->children;
    // Such a first node is written as the declaration itself, so libxml2 must not put its own in
    // front of it.
    bool ownDeclaration = first != nullptr && first->type == XML_PI_NODE && xmlStrEqual(first->name, xc("xml"));
    return ownDeclaration ? XML_SAVE_NO_DECL : 0;
}

std::string serialise(xmlNodePtr node, bool asDocument, int options, HRESULT& result)
{
    // Preset so that each failure path reports it; only a save and a close that both succeed
    // change it.
    result = E_OUTOFMEMORY;
    const BufferPtr buffer(xmlBufferCreate());
    if (buffer == nullptr)
        return {};
    // Grown by doubling: the default grows it to the exact size at each write,
    // copying the whole of it each time a realloc cannot extend in place.
    xmlBufferSetAllocationScheme(buffer.get(), XML_BUFFER_ALLOC_DOUBLEIT);
    ErrorCollector errors;
    {
        QuietLibxml quiet(errors);
        xmlSaveCtxtPtr context = xmlSaveToBuffer(buffer.get(), "UTF-8", options);
        if (context != nullptr) {
            long status = asDocument ? xmlSaveDoc(context, reinterpret_cast<xmlDocPtr>(node))
                                     : xmlSaveTree(context, node);
            // The close comes first in the test so that it runs even after a failed save: it
            // flushes the remaining output and frees the context.
            if (xmlSaveClose(context) >= 0 && status >= 0)
                result = S_OK;
        }
    }
    // After a failed save this may be partial output, so the caller must look at result first.
    return std::string(cc(xmlBufferContent(buffer.get())), std::size_t(xmlBufferLength(buffer.get())));
}

} // namespace Orvane::Platform::internal
