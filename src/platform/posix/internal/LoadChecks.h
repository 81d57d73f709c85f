// The checks load makes around libxml2's parser so that reading a file costs
// time and memory in proportion to its size (LoadChecks.cpp; the limits are in
// Limits.h). Each returns why the document is refused, or an empty string.
#pragma once

#include <orvane/platform/posix/ComBase.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Orvane::Platform::internal {

// Before parsing, the file's text as UTF-8, so that the checks and the parser
// read the same characters: the encoding comes from the byte-order mark or the
// first bytes (UTF-8, UTF-16, UTF-32 in either byte order) and, for a file of
// single bytes, from its XML declaration (any encoding libxml2 or iconv
// knows). A file not in UTF-8 is replaced by its text in UTF-8 (`decoded`; the
// parser must then ignore the declaration's encoding). Refused, with the code:
// EBCDIC and UCS-4 of unusual byte orders (XML_E_LIMIT: not read), a
// declaration naming another encoding than the byte-order mark or first bytes,
// an unknown encoding, bytes that are no text in it (XML_E_PARSE).
std::string decodeFile(std::vector<unsigned char>& content, bool& decoded, HRESULT& code);

// Before parsing, on the text in UTF-8: a start tag with more attributes than
// the limit (libxml2 compares each attribute of a tag with every earlier one).
std::string scanStartTags(const unsigned char* data, std::size_t size);

// During parsing: what the document's DTD and its entities add. Installed on a
// parser context before the parse (it wraps the context's SAX handlers and is
// the calling thread's active guard until it goes, so it must outlive the
// parse, for the calling thread); problem() tells afterwards whether it stopped
// the parser.
class ParseGuard {
public:
    explicit ParseGuard(std::size_t fileSize);
    ~ParseGuard();
    ParseGuard(const ParseGuard&) = delete;
    ParseGuard& operator=(const ParseGuard&) = delete;
    void install(xmlParserCtxtPtr context);
    const std::string& problem() const { return reason; }

private:
    static void entityDecl(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                           const xmlChar* systemId, xmlChar* content);
    static void attributeDecl(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                              const xmlChar* defaultValue, xmlEnumerationPtr tree);
    static void startElementNs(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                               int namespaceCount, const xmlChar** namespaces, int attributeCount,
                               int defaultedCount, const xmlChar** attributes);
    static ParseGuard* of(void* context);
    void stop(xmlParserCtxtPtr context, const char* why);

    ParseGuard* previous;
    std::size_t size;
    std::size_t declaredDefaults = 0;
    std::size_t copiedDefaults = 0;
    std::string reason;
    entityDeclSAXFunc nextEntityDecl = nullptr;
    attributeDeclSAXFunc nextAttributeDecl = nullptr;
    startElementNsSAX2Func nextStartElementNs = nullptr;
};

// After parsing: the characters the entity references of the tree stand for.
std::string checkEntityExpansion(xmlDocPtr doc, std::size_t fileSize);

} // namespace Orvane::Platform::internal
