// The checks around libxml2's parser that keep load near-linear in the file's
// size (see internal/LoadChecks.h): the file's text decoded to UTF-8 and a scan
// of its start tags before the parse, SAX hooks on the DTD's declarations
// during it, and a measure of what the entity references of the tree expand to
// after it.
#include "platform/posix/internal/LoadChecks.h"
#include "platform/posix/internal/LibxmlSupport.h"
#include "platform/posix/internal/Limits.h"

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Orvane::Platform::internal {

namespace {

// The file's code units, as wide as its encoding's (1, 2 or 4 bytes) and in its
// byte order; only ASCII markup characters matter to the scan, and in every
// encoding this reads they are one unit with the ASCII value.
struct Units {
    const unsigned char* data;
    std::size_t count;
    unsigned width;
    bool bigEndian;

    char32_t operator[](std::size_t i) const
    {
        const unsigned char* p = data + i * width;
        char32_t value = 0;
        for (unsigned k = 0; k < width; ++k)
            value |= char32_t(p[bigEndian ? width - 1 - k : k]) << (8 * k);
        return value;
    }
};

template <class Text>
bool startsWith(const Text& text, std::size_t at, std::string_view prefix)
{
    if (at + prefix.size() > text.count)
        return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (text[at + k] != char32_t(static_cast<unsigned char>(prefix[k])))
            return false;
    return true;
}

// The position just after the next `end` from `at`, or the end of the text.
template <class Text>
std::size_t skipPast(const Text& text, std::size_t at, std::string_view end)
{
    for (std::size_t i = at; i < text.count; ++i)
        if (startsWith(text, i, end))
            return i + end.size();
    return text.count;
}

// The position just after the '>' that closes the markup starting at `at`
// (quoted literals skipped); with `subset`, a DOCTYPE's internal subset in
// brackets, with its comments and instructions, is skipped too.
template <class Text>
std::size_t skipDeclaration(const Text& text, std::size_t at, bool subset)
{
    char32_t quote = 0;
    std::size_t i = at;
    while (i < text.count) {
        char32_t c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        } else if (subset && c == '[') {
            ++i;
            while (i < text.count && text[i] != ']') {
                if (startsWith(text, i, "<!--"))
                    i = skipPast(text, i + 4, "-->");
                else if (startsWith(text, i, "<?"))
                    i = skipPast(text, i + 2, "?>");
                else if (text[i] == '<')
                    i = skipDeclaration(text, i + 1, false);
                else
                    ++i;
            }
        }
        ++i;
    }
    return text.count;
}

// Counts the attributes of each start tag (one '=' outside quoted values per
// attribute in a well-formed tag; a malformed one is refused by the parser
// anyway). Comments, CDATA sections, instructions and declarations are skipped.
template <class Text>
std::string scanText(const Text& text)
{
    std::size_t i = 0;
    while (i < text.count) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (startsWith(text, i, "<!--")) {
            i = skipPast(text, i + 4, "-->");
        } else if (startsWith(text, i, "<![CDATA[")) {
            i = skipPast(text, i + 9, "]]>");
        } else if (startsWith(text, i, "<?")) {
            i = skipPast(text, i + 2, "?>");
        } else if (startsWith(text, i, "<!")) {
            i = skipDeclaration(text, i + 2, startsWith(text, i, "<!DOCTYPE"));
        } else if (startsWith(text, i, "</")) {
            i = skipPast(text, i + 2, ">");
        } else {
            std::size_t attributes = 0;
            char32_t quote = 0;
            for (++i; i < text.count; ++i) {
                char32_t c = text[i];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>' || c == '<') {
                    break;
                }
            }
            if (attributes > limits::maxAttributesPerElement)
                return "A start tag has " + decimal(attributes) + " attributes; elements are limited to " +
                       decimal(limits::maxAttributesPerElement) + ".";
        }
    }
    return {};
}

struct Utf8 {
    const xmlChar* data;
    std::size_t count;
    char32_t operator[](std::size_t i) const { return data[i]; }
};

thread_local ParseGuard* activeGuard = nullptr;

bool predefined(std::string_view name)
{
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// Bytes the entity stands for once every reference in its replacement text is
// expanded, memoised; references are the only use of '&' in replacement text.
class ExpansionMeasure {
public:
    ExpansionMeasure(xmlDocPtr document, std::size_t limit) : doc(document), cap(limit) {}

    std::size_t of(xmlEntityPtr entity)
    {
        auto found = sizes.find(entity);
        if (found != sizes.end())
            return found->second;
        // A reference back to an entity being measured: libxml2 refuses loops;
        // should one be here, it counts as past every limit.
        sizes[entity] = cap + 1;
        std::size_t total = 0;
        const xmlChar* text = entity->content;
        std::size_t length = text != nullptr ? std::size_t(xmlStrlen(text)) : 0;
        for (std::size_t i = 0; i < length && total <= cap; ++i) {
            if (text[i] != '&') {
                ++total;
                continue;
            }
            std::size_t end = i + 1;
            while (end < length && text[end] != ';')
                ++end;
            std::string_view name(reinterpret_cast<const char*>(text) + i + 1, end - i - 1);
            if (!name.empty() && name[0] == '#')
                total += 4;
            else if (predefined(name))
                total += 1;
            else if (xmlEntityPtr inner = xmlGetDocEntity(doc, xc(std::string(name))); inner != nullptr)
                total += of(inner);
            i = end;
        }
        total = std::min(total, cap + 1);
        sizes[entity] = total;
        return total;
    }

private:
    xmlDocPtr doc;
    std::size_t cap;
    std::unordered_map<xmlEntityPtr, std::size_t> sizes;
};

} // namespace

namespace {

// How the file's first bytes say its text is written (XML 1.0, appendix F):
// the code unit's width and byte order, and whether a byte-order mark of
// `mark` bytes comes first. Width 1 is UTF-8 or whatever the declaration names.
struct Family {
    unsigned width = 1;
    bool bigEndian = false;
    std::size_t mark = 0;
};

bool lowerEquals(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    return true;
}

// The XML declaration at the start of the text, as ASCII (empty without one),
// and the encoding it names (empty without one).
void readDeclaration(const Units& units, std::string& declaration, std::string& encoding)
{
    if (!startsWith(units, 0, "<?xml"))
        return;
    if (units.count < 6 || (units[5] != ' ' && units[5] != '\t' && units[5] != '\r' && units[5] != '\n'))
        return;
    for (std::size_t i = 0; i < units.count && i < 4096; ++i) {
        char32_t c = units[i];
        if (c >= 0x80)
            return;
        declaration += char(c);
        if (c == '>' && declaration.size() >= 2 && declaration[declaration.size() - 2] == '?')
            break;
    }
    std::size_t at = declaration.find("encoding");
    if (at == std::string::npos)
        return;
    at = declaration.find_first_of("\"'", at);
    if (at == std::string::npos)
        return;
    std::size_t end = declaration.find(declaration[at], at + 1);
    if (end != std::string::npos)
        encoding = declaration.substr(at + 1, end - at - 1);
}

// Decodes `data` with the handler into UTF-8, in pieces (libxml2 sizes its
// output by int and by twice the input). False if some bytes are not text in
// that encoding, or the text would not fit in an int.
bool decodeWith(xmlCharEncodingHandlerPtr handler, const unsigned char* data, std::size_t size,
                std::vector<unsigned char>& text)
{
    constexpr std::size_t piece = 1 << 20;
    const BufferPtr in(xmlBufferCreateSize(piece + 64));
    const BufferPtr out(xmlBufferCreateSize(4 * piece));
    bool fine = in != nullptr && out != nullptr;
    std::size_t done = 0;
    bool stalled = false;
    while (fine) {
        if (done < size && (stalled || std::size_t(xmlBufferLength(in.get())) < piece)) {
            std::size_t n = std::min(piece, size - done);
            fine = xmlBufferAdd(in.get(), data + done, static_cast<int>(n)) == 0;
            done += n;
            stalled = false;
            continue;
        }
        int before = xmlBufferLength(in.get());
        if (before == 0)
            break;
        int result = xmlCharEncInFunc(handler, out.get(), in.get());
        const xmlChar* decodedBytes = xmlBufferContent(out.get());
        text.insert(text.end(), decodedBytes, decodedBytes + xmlBufferLength(out.get()));
        xmlBufferEmpty(out.get());
        // No progress: bytes that are no text here, or a sequence the file
        // ends in the middle of; else the decoder wants more input at once
        // (never much: libxml2 sizes its output by twice the input's int).
        if (xmlBufferLength(in.get()) == before) {
            if (result == -2 || done == size || std::size_t(before) > 16 * piece)
                fine = false;
            stalled = true;
        }
        if (text.size() > std::size_t(std::numeric_limits<int>::max() - 1))
            fine = false;
    }
    return fine;
}

} // namespace

std::string decodeFile(std::vector<unsigned char>& content, bool& decoded, HRESULT& code)
{
    decoded = false;
    code = XML_E_PARSE;
    const unsigned char* data = content.data();
    std::size_t size = content.size();
    auto starts = [&](std::initializer_list<unsigned char> bytes) {
        return size >= bytes.size() && std::equal(bytes.begin(), bytes.end(), data);
    };
    Family family;
    if (starts({0x4C, 0x6F, 0xA7, 0x94}) || starts({0x00, 0x00, 0x3C, 0x00}) || starts({0x00, 0x3C, 0x00, 0x00})) {
        code = XML_E_LIMIT;
        return "Documents in EBCDIC or in UCS-4 of an unusual byte order are not read.";
    }
    if (starts({0x00, 0x00, 0xFE, 0xFF}) || starts({0x00, 0x00, 0x00, 0x3C}))
        family = {4, true, starts({0x00, 0x00, 0xFE, 0xFF}) ? 4u : 0u};
    else if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x3C, 0x00, 0x00, 0x00}))
        family = {4, false, starts({0xFF, 0xFE, 0x00, 0x00}) ? 4u : 0u};
    else if (starts({0xFE, 0xFF}) || starts({0x00, 0x3C, 0x00, 0x3F}))
        family = {2, true, starts({0xFE, 0xFF}) ? 2u : 0u};
    else if (starts({0xFF, 0xFE}) || starts({0x3C, 0x00, 0x3F, 0x00}))
        family = {2, false, starts({0xFF, 0xFE}) ? 2u : 0u};
    else if (starts({0xEF, 0xBB, 0xBF}))
        family = {1, false, 3};

    std::string declaration;
    std::string declared;
    Units units{data + family.mark, (size - family.mark) / family.width, family.width, family.bigEndian};
    readDeclaration(units, declaration, declared);

    // The decoder: the one the first bytes imply, which a declaration may
    // only name again; a file of single bytes without a byte-order mark is in
    // the encoding its declaration names (UTF-8 without one).
    std::string decoder;
    bool utf8 = declared.empty() || lowerEquals(declared, "utf-8") || lowerEquals(declared, "utf8");
    if (family.width == 1) {
        if (!utf8 && family.mark != 0)
            return "The file begins as UTF-8 but declares the encoding '" + declared + "'.";
        if (utf8)
            return {};
        decoder = declared;
    } else {
        std::string order = family.bigEndian ? "BE" : "LE";
        decoder = (family.width == 2 ? "UTF-16" : "UTF-32") + order;
        static const char* const sixteen[] = {"utf-16", "utf16", "ucs-2", "ucs2", "iso-10646-ucs-2"};
        static const char* const thirtyTwo[] = {"utf-32", "utf32", "ucs-4", "ucs4", "iso-10646-ucs-4"};
        bool same = declared.empty() || lowerEquals(declared, family.width == 2 ? "utf-16" : "utf-32") ||
                    lowerEquals(declared, family.width == 2 ? "utf-16" + std::string(family.bigEndian ? "be" : "le")
                                                            : "utf-32" + std::string(family.bigEndian ? "be" : "le"));
        for (const char* name : family.width == 2 ? sixteen : thirtyTwo)
            same = same || lowerEquals(declared, name);
        if (!same)
            return "The file begins as " + decoder + " but declares the encoding '" + declared + "'.";
    }
    const EncodingHandlerPtr handler(xmlFindCharEncodingHandler(decoder.c_str()));
    if (handler == nullptr)
        return "The encoding '" + decoder + "' is not supported.";
    std::vector<unsigned char> text;
    const bool fine = decodeWith(handler.get(), data + family.mark, size - family.mark, text);
    if (!fine) {
        if (text.size() > std::size_t(std::numeric_limits<int>::max() - 1)) {
            code = XML_E_LIMIT;
            return "The file's text is longer than " + decimal(std::size_t(std::numeric_limits<int>::max() - 1)) +
                   " bytes in UTF-8.";
        }
        return "The file is not text in the encoding '" + decoder + "'.";
    }
    if (text.empty())
        return "Document is empty";
    // The parser reads the declaration of the decoded text; it must be the
    // one the decoder was chosen by.
    if (text.size() < declaration.size() || !std::equal(declaration.begin(), declaration.end(), text.begin()))
        return "The XML declaration does not read the same in the encoding '" + decoder + "' it names.";
    content.swap(text);
    decoded = true;
    return {};
}

std::string scanStartTags(const unsigned char* data, std::size_t size)
{
    return scanText(Utf8{data, size});
}

// ------------------------------------------------------------ ParseGuard
ParseGuard::ParseGuard(std::size_t fileSize) : previous(activeGuard), size(fileSize) { activeGuard = this; }

ParseGuard::~ParseGuard() { activeGuard = previous; }

ParseGuard* ParseGuard::of(void*) { return activeGuard; }

void ParseGuard::install(xmlParserCtxtPtr context)
{
    xmlSAXHandlerPtr sax = context->sax;
    nextEntityDecl = sax->entityDecl;
    nextAttributeDecl = sax->attributeDecl;
    nextStartElementNs = sax->startElementNs;
    sax->entityDecl = entityDecl;
    sax->attributeDecl = attributeDecl;
    sax->startElementNs = startElementNs;
}

void ParseGuard::stop(xmlParserCtxtPtr context, const char* why)
{
    try {
        if (reason.empty())
            reason = why;
    } catch (...) {
        // Out of memory: the parser stops all the same, and load reports that.
    }
    xmlStopParser(context);
}

void ParseGuard::entityDecl(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                            const xmlChar* systemId, xmlChar* content)
{
    ParseGuard* guard = of(context);
    if (guard != nullptr && content != nullptr) {
        // Markup in an entity's replacement text is parsed where it is first
        // referenced, start tags included; char references may have hidden it
        // from the scan of the file.
        bool crowded = false;
        try {
            crowded = !scanText(Utf8{content, std::size_t(xmlStrlen(content))}).empty();
        } catch (...) {
            crowded = true;
        }
        if (crowded) {
            guard->stop(static_cast<xmlParserCtxtPtr>(context),
                        "An entity holds a start tag with more attributes than elements may have.");
            return;
        }
    }
    if (guard != nullptr && guard->nextEntityDecl != nullptr)
        guard->nextEntityDecl(context, name, type, publicId, systemId, content);
}

void ParseGuard::attributeDecl(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                               const xmlChar* defaultValue, xmlEnumerationPtr tree)
{
    ParseGuard* guard = of(context);
    if (guard != nullptr && defaultValue != nullptr && ++guard->declaredDefaults > limits::maxDeclaredDefaults) {
        xmlFreeEnumeration(tree); // the handler owns it
        guard->stop(static_cast<xmlParserCtxtPtr>(context), "The DTD declares too many attribute defaults.");
        return;
    }
    if (guard != nullptr && guard->nextAttributeDecl != nullptr)
        guard->nextAttributeDecl(context, element, name, type, def, defaultValue, tree);
    else
        xmlFreeEnumeration(tree);
}

void ParseGuard::startElementNs(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                                int namespaceCount, const xmlChar** namespaces, int attributeCount,
                                int defaultedCount, const xmlChar** attributes)
{
    ParseGuard* guard = of(context);
    if (guard == nullptr)
        return;
    // Defaults are copied into each element they apply to: as many as the
    // file could hold written out, at 4 bytes each, and no more.
    guard->copiedDefaults += std::size_t(std::max(defaultedCount, 0));
    if (guard->copiedDefaults > guard->size / 4 + limits::maxDeclaredDefaults) {
        guard->stop(static_cast<xmlParserCtxtPtr>(context),
                    "Attribute defaults of the DTD add more attributes than the file could hold.");
        return;
    }
    if (guard->nextStartElementNs != nullptr)
        guard->nextStartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                                  defaultedCount, attributes);
}

// ------------------------------------------------------------ entity expansion
std::string checkEntityExpansion(xmlDocPtr doc, std::size_t fileSize)
{
    std::size_t allowed = std::min(limits::entityExpansionCap,
                                   std::max(limits::entityExpansionFloor, limits::entityExpansionFactor * fileSize));
    ExpansionMeasure measure(doc, allowed);
    std::size_t expanded = 0;
    std::vector<xmlNodePtr> pending;
    for (xmlNodePtr c = doc->children; c != nullptr; c = c->next)
        pending.push_back(c);
    while (!pending.empty() && expanded <= allowed) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        if (node->type == XML_ENTITY_REF_NODE) {
            if (xmlEntityPtr entity = xmlGetDocEntity(doc, node->name); entity != nullptr)
                expanded += measure.of(entity);
            continue;
        }
        if (node->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next)
                for (xmlNodePtr c = a->children; c != nullptr; c = c->next)
                    pending.push_back(c);
        if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE)
            for (xmlNodePtr c = node->children; c != nullptr; c = c->next)
                pending.push_back(c);
    }
    if (expanded > allowed)
        return "Entity references expand to more than " + decimal(allowed) +
               " bytes (at most " + decimal(limits::entityExpansionFactor) + " times the file's size, " +
               decimal(limits::entityExpansionFloor) + " bytes for any file, " +
               decimal(limits::entityExpansionCap) + " bytes in all).";
    return {};
}

} // namespace Orvane::Platform::internal
