// The limits of the stand-in DOM, in one place. libxml2 reads documents with
// its default (non-huge) limits; the node operations refuse what the reader
// would refuse, so that whatever save writes, load reads back; load refuses
// what would make reading the tree or the file itself cost far more than its
// size. docs/xml.md lists them for the host.
#pragma once

#include <cstddef>

namespace Orvane::Platform::internal::limits {

// Elements nested in one another, the root element counting as 1 (libxml2
// refuses the 258th level).
inline constexpr std::size_t maxDepth = 256;
// Bytes (UTF-8) of an element or attribute name, or of an instruction target.
inline constexpr std::size_t maxNameBytes = 50000;
// Bytes (UTF-8) of one run of text (adjacent text nodes are read back as one),
// of a comment and of processing-instruction data.
inline constexpr std::size_t maxTextBytes = 10000000;
// Bytes of a start tag as written: the element's name and every attribute
// with its value, escapes (&amp; &lt; &gt; &quot; &#9; &#10; &#13;) included.
// libxml2 reads a start tag in one piece of at most 10,000,000 bytes.
inline constexpr std::size_t maxStartTagBytes = 9990000;
// Attributes of one element, as written in a file or attached by setNamedItem.
// libxml2 checks each new attribute of a start tag against all earlier ones.
inline constexpr std::size_t maxAttributesPerElement = 256;
// Default values declared for attributes in a document's internal subset
// (each is copied into every element it applies to).
inline constexpr std::size_t maxDeclaredDefaults = 256;

// Characters that entity references of a loaded document stand for, once
// expanded (reading text or string values expands them each time): at most
// this many times the file size, but always this floor, and never past the cap.
inline constexpr std::size_t entityExpansionFactor = 10;
inline constexpr std::size_t entityExpansionFloor = std::size_t(1) << 20;
inline constexpr std::size_t entityExpansionCap = std::size_t(64) << 20;

// Steps one query may take (libxml2 counts evaluated operations and visited
// nodes); a query past it fails with XML_E_LIMIT.
inline constexpr unsigned long queryOperationLimit = 20000000;

// Bytes of string values one query may take, as QueryCost.cpp bounds them
// before it runs (libxml2's steps do not count them): this many times the
// document's text (every text, attribute, comment and instruction value once,
// entity references expanded), plus the floor.
inline constexpr std::size_t queryStringFactor = 64;
inline constexpr std::size_t queryStringFloor = std::size_t(256) << 20;

} // namespace Orvane::Platform::internal::limits
