// A bound, taken before a query runs, on the bytes of string values libxml2's
// evaluator will produce for it (QueryCost.cpp). libxml2 counts operations and
// visited nodes, not those bytes: the string value of an element is all the
// text below it, entity expansions included, so a predicate such as
// contains(., 'x') costs the document's text times its depth, and a comparison
// inside a nested predicate that much again per node. No hook reaches inside
// its comparisons, so the bound comes from the expression and the document.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace Orvane::Platform::internal {

// Empty when the query may run on the document below `doc`; else why not: the
// most its string values could come to is past the budget of Limits.h.
std::string checkQueryCost(const std::string& expression, xmlDocPtr doc);

} // namespace Orvane::Platform::internal
