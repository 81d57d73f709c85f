// The bound on the string values a query takes, worked out before it runs
// (see internal/QueryCost.h).
//
// The document
//   One walk measures, for each kind of node (elements with the document node,
//   attributes, other leaves: text, comments, instructions, entity
//   references), the sum of the lengths of the string values of all nodes of
//   that kind and the longest one, and the number of nodes; the same for the
//   elements and the attributes of each name, and for names. Text below an
//   entity reference counts once per reference, as libxml2 reads it. An
//   element also counts the nodes below it, which gathering its text visits.
//   The walk is made only for a query that takes string values or names.
//
// The query
//   The expression is parsed (XPath 1.0) and every place where a node-set
//   becomes a string or a number is charged with what it can take:
//   - a conversion takes the first node's value (string(), contains(), the
//     arithmetic operators), a comparison with a string or number and sum()
//     and id() take every node's; an equality of two node-sets compares every
//     pair of values (libxml2 compares strings whose first two characters
//     agree), which costs the values of one set once per node of the other;
//     name() and its kin copy a name, lang() the nearest xml:lang value, the
//     namespace axis every URI in scope; contains(), substring-before(),
//     substring-after() and translate() with a second argument that is no
//     literal cost the product of the two lengths (libxml2 compares at each
//     position; a literal's length is the host's own factor);
//   - a relative path of child, attribute and self steps reaches different
//     nodes from different context nodes, so over one pass of context nodes it
//     takes at most the sum for what it selects; any other node-set may take the
//     longest value (or the sum) at every evaluation;
//   - a predicate is evaluated once per candidate node of its step, for each
//     node its step starts from where the axis can reach a node twice;
//     evaluations are also bounded by the operation limit, since each is one.
//   What the query cannot express this way (an expression this parser does not
//   read) is charged as if every operation took the longest value.
//
// The budget (Limits.h) is a multiple of the document's text plus a floor;
// past it the query fails with XML_E_LIMIT before libxml2 evaluates it.
#include "platform/posix/internal/QueryCost.h"
#include "platform/posix/internal/LibxmlSupport.h"
#include "platform/posix/internal/Limits.h"

#include <libxml/entities.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Orvane::Platform::internal {

namespace {

enum Kind { elementKind, attributeKind, leafKind, anyKind, kindCount };

// Attributes (or elements) of one name: how many, and their values' sum and longest.
struct Tally {
    double count = 0;
    double sum = 0;
    double longest = 0;
};

struct Measure {
    double nodes = 0;
    double sum[kindCount] = {};
    double longest[kindCount] = {};
    double text = 0; // every value of a leaf or attribute once: the document's text
    // By local name, outside entity references; what those hold counts for every name.
    std::unordered_map<std::string, Tally> elements;
    std::unordered_map<std::string, Tally> attributes;
    Tally inEntities;
    Tally attributesInEntities;
    Tally names; // of elements, attributes, instructions and namespaces, wherever they are
    // What the namespace axis gives for one element: every declaration may be
    // in scope, and the xml namespace always is.
    Tally namespaces;

    Tally element(const std::string& name) const
    {
        auto found = elements.find(name);
        Tally t = found != elements.end() ? found->second : Tally{};
        return {t.count + inEntities.count, t.sum + inEntities.sum, std::max(t.longest, inEntities.longest)};
    }
    Tally attribute(const std::string& name) const
    {
        auto found = attributes.find(name);
        Tally t = found != attributes.end() ? found->second : Tally{};
        return {t.count + attributesInEntities.count, t.sum + attributesInEntities.sum,
                std::max(t.longest, attributesInEntities.longest)};
    }
};

// What one sibling list and everything below it hold, relative to its parent.
struct Totals {
    double text = 0;      // bytes of the string value of the list (text and references)
    double elements = 0;  // sum of the string values of the elements in it, and the nodes below each
    double leaves = 0;    // of the leaves in it
    double attributes = 0;
    double nodes = 0;
    double longestLeaf = 0;
    double longestAttribute = 0;
    double otherText = 0; // comments, instructions and attribute values
    double names = 0;     // bytes of the names (and namespace URIs) of the nodes
    double longestName = 0;
    double declarations = 0; // namespace declarations, and the bytes of their URIs
    double declared = 0;
};

class DocumentWalk {
public:
    explicit DocumentWalk(xmlDocPtr document) : doc(document) {}

    Measure measure()
    {
        Measure m;
        tallies = &m;
        Totals all = walk(doc->children);
        tallies = nullptr;
        m.nodes = all.nodes + 1;
        m.sum[elementKind] = all.elements + all.text + all.nodes + 1; // the document node holds all text
        m.sum[attributeKind] = all.attributes;
        m.sum[leafKind] = all.leaves;
        m.sum[anyKind] = m.sum[elementKind] + all.attributes + all.leaves;
        m.longest[elementKind] = all.text + all.nodes + 1; // the document's, with the nodes it walks
        m.longest[attributeKind] = all.longestAttribute;
        m.longest[leafKind] = all.longestLeaf;
        m.longest[anyKind] = std::max({m.longest[elementKind], all.longestAttribute, all.longestLeaf});
        m.text = all.text + all.otherText;
        m.names = {m.nodes, all.names, all.longestName};
        double xml = double(sizeof "http://www.w3.org/XML/1998/namespace");
        m.namespaces = {all.declarations + 1, all.declared + xml, std::max(all.longestName, xml)};
        return m;
    }

private:
    // Recursive: trees are at most limits::maxDepth elements deep (libxml2
    // counts entity content too), so the stack stays small.
    Totals walk(xmlNodePtr first)
    {
        Totals t;
        for (xmlNodePtr node = first; node != nullptr; node = node->next) {
            switch (node->type) {
            case XML_ELEMENT_NODE: {
                Totals below = walk(node->children);
                t.names += below.names;
                t.longestName = std::max(t.longestName, below.longestName);
                name(t, node->name);
                t.declarations += below.declarations;
                t.declared += below.declared;
                for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
                    name(t, ns->href);
                    t.declarations += 1;
                    t.declared += double(xmlStrlen(ns->href)) + 1;
                }
                // Its value is the text below; gathering it visits the nodes below.
                t.nodes += below.nodes + 1;
                t.text += below.text;
                t.elements += below.elements + below.text + below.nodes + 1;
                t.leaves += below.leaves;
                t.attributes += below.attributes;
                t.longestLeaf = std::max(t.longestLeaf, below.longestLeaf);
                t.longestAttribute = std::max(t.longestAttribute, below.longestAttribute);
                t.otherText += below.otherText;
                if (tallies != nullptr) {
                    Tally& named = tallies->elements[cc(node->name)];
                    named.count += 1;
                    named.sum += below.text + below.nodes + 1;
                    named.longest = std::max(named.longest, below.text + below.nodes + 1);
                }
                for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
                    double value = 0;
                    for (xmlNodePtr c = a->children; c != nullptr; c = c->next)
                        value += c->type == XML_ENTITY_REF_NODE ? entity(c).text
                                                                : double(xmlStrlen(c->content));
                    t.nodes += 1;
                    t.attributes += value + 1;
                    t.longestAttribute = std::max(t.longestAttribute, value);
                    t.otherText += value;
                    name(t, a->name);
                    if (tallies != nullptr) {
                        Tally& named = tallies->attributes[cc(a->name)];
                        named.count += 1;
                        named.sum += value + 1;
                        named.longest = std::max(named.longest, value);
                    }
                }
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: {
                double length = double(xmlStrlen(node->content));
                t.nodes += 1;
                t.text += length;
                t.leaves += length + 1;
                t.longestLeaf = std::max(t.longestLeaf, length);
                break;
            }
            case XML_COMMENT_NODE:
            case XML_PI_NODE: {
                double length = double(xmlStrlen(node->content));
                if (node->type == XML_PI_NODE)
                    name(t, node->name);
                t.nodes += 1;
                t.leaves += length + 1;
                t.longestLeaf = std::max(t.longestLeaf, length);
                t.otherText += length;
                break;
            }
            case XML_ENTITY_REF_NODE: {
                const Totals& e = entity(node);
                if (tallies != nullptr) {
                    tallies->inEntities.count += e.nodes;
                    tallies->inEntities.sum += e.elements;
                    tallies->inEntities.longest = std::max(tallies->inEntities.longest, e.text + e.nodes + 1);
                    tallies->attributesInEntities.count += e.nodes;
                    tallies->attributesInEntities.sum += e.attributes;
                    tallies->attributesInEntities.longest =
                        std::max(tallies->attributesInEntities.longest, e.longestAttribute);
                }
                t.nodes += e.nodes + 1;
                t.text += e.text;
                t.elements += e.elements;
                t.leaves += e.leaves + e.text + e.nodes + 1; // the reference's own value too
                t.attributes += e.attributes;
                t.longestLeaf = std::max({t.longestLeaf, e.longestLeaf, e.text});
                t.longestAttribute = std::max(t.longestAttribute, e.longestAttribute);
                t.otherText += e.otherText;
                t.names += e.names;
                t.longestName = std::max(t.longestName, e.longestName);
                t.declarations += e.declarations;
                t.declared += e.declared;
                break;
            }
            default: // the DTD and declarations: no query reaches them
                break;
            }
        }
        return t;
    }

    static void name(Totals& t, const xmlChar* text)
    {
        double length = text != nullptr ? double(xmlStrlen(text)) : 0;
        t.names += length + 1;
        t.longestName = std::max(t.longestName, length);
    }

    // What a reference to the entity stands for (libxml2 reads an entity
    // reference's value and children from the entity's parsed content).
    const Totals& entity(xmlNodePtr reference)
    {
        static const Totals none;
        xmlEntityPtr declared = xmlGetDocEntity(doc, reference->name);
        if (declared == nullptr)
            return none;
        auto found = entities.find(declared);
        if (found != entities.end())
            return found->second;
        // A loop (which libxml2 refuses) would count as nothing more: mark it first.
        entities.emplace(declared, Totals{});
        Measure* outer = tallies;
        tallies = nullptr; // counted per reference, not per name
        Totals t = walk(declared->children);
        tallies = outer;
        return entities[declared] = t;
    }

    xmlDocPtr doc;
    Measure* tallies = nullptr;
    std::unordered_map<xmlEntityPtr, Totals> entities;
};

// ------------------------------------------------------------ the expression
enum class Tok { end, literal, number, name, star, op, lparen, rparen, lbracket, rbracket, dot, dotdot, at, comma,
                 colons, variable };

struct Token {
    Tok kind;
    std::string text;
};

bool nameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// XPath's tokens, with its rule for '*' and operator names: after a token that
// ends an operand they are operators. False for what is no XPath.
bool tokenize(std::string_view s, std::vector<Token>& out)
{
    auto operandBefore = [&] {
        if (out.empty())
            return false;
        Tok k = out.back().kind;
        return k != Tok::at && k != Tok::colons && k != Tok::lparen && k != Tok::lbracket && k != Tok::comma &&
               k != Tok::op;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        auto next = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : static_cast<unsigned char>(0); };
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == '@') {
            out.push_back({c == '('   ? Tok::lparen
                           : c == ')' ? Tok::rparen
                           : c == '[' ? Tok::lbracket
                           : c == ']' ? Tok::rbracket
                           : c == ',' ? Tok::comma
                                      : Tok::at,
                           std::string(1, char(c))});
            ++i;
        } else if (c == '.' && next(1) == '.') {
            out.push_back({Tok::dotdot, ".."});
            i += 2;
        } else if (digit(c) || (c == '.' && digit(next(1)))) {
            std::size_t start = i;
            while (i < s.size() && (digit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            out.push_back({Tok::number, std::string(s.substr(start, i - start))});
        } else if (c == '.') {
            out.push_back({Tok::dot, "."});
            ++i;
        } else if (c == '"' || c == '\'') {
            std::size_t end = s.find(char(c), i + 1);
            if (end == std::string_view::npos)
                return false;
            out.push_back({Tok::literal, std::string(s.substr(i + 1, end - i - 1))});
            i = end + 1;
        } else if (c == ':' && next(1) == ':') {
            out.push_back({Tok::colons, "::"});
            i += 2;
        } else if (c == '/') {
            bool twice = next(1) == '/';
            out.push_back({Tok::op, twice ? "//" : "/"});
            i += twice ? 2 : 1;
        } else if (c == '!' && next(1) == '=') {
            out.push_back({Tok::op, "!="});
            i += 2;
        } else if ((c == '<' || c == '>') && next(1) == '=') {
            out.push_back({Tok::op, std::string(1, char(c)) + "="});
            i += 2;
        } else if (c == '|' || c == '+' || c == '-' || c == '=' || c == '<' || c == '>') {
            out.push_back({Tok::op, std::string(1, char(c))});
            ++i;
        } else if (c == '*') {
            out.push_back({operandBefore() ? Tok::op : Tok::star, "*"});
            ++i;
        } else if (c == '$' || nameStart(c)) {
            bool variable = c == '$';
            if (variable)
                ++i;
            std::size_t start = i;
            auto ncname = [&] {
                if (i >= s.size() || !nameStart(static_cast<unsigned char>(s[i])))
                    return false;
                while (i < s.size() && nameChar(static_cast<unsigned char>(s[i])))
                    ++i;
                return true;
            };
            if (!ncname())
                return false;
            if (i + 1 < s.size() && s[i] == ':' && s[i + 1] != ':') {
                ++i;
                if (s[i] == '*')
                    ++i;
                else if (!ncname())
                    return false;
            }
            std::string name(s.substr(start, i - start));
            if (variable)
                out.push_back({Tok::variable, name});
            else if (operandBefore()) {
                if (name != "and" && name != "or" && name != "mod" && name != "div")
                    return false;
                out.push_back({Tok::op, name});
            } else
                out.push_back({Tok::name, name});
        } else {
            return false;
        }
    }
    out.push_back({Tok::end, ""});
    return true;
}

enum class Type { nodeSet, scalar, boolean };

// Nodes a node-set may hold: their kind, how many at most, the sum of the
// string values of all such nodes in the document and the longest.
struct Nodes {
    Kind kind = anyKind;
    double count = 0;
    double total = 0;
    double longest = 0;
};

// What an expression gives: a node-set is `local` when it is reached from the
// context node by child, attribute and self steps only, `single` when it holds
// at most one node.
struct Value {
    Type type = Type::scalar;
    bool local = false;
    bool single = false;
    Nodes nodes;
    double length = 32; // bytes of a string or number, at most
    bool literal = false; // written in the query
};

// How often an expression is evaluated: `evaluations` in all, in `passes` over
// context nodes that differ within a pass; and what the context node may be.
struct Context {
    double evaluations;
    double passes;
    Nodes nodes;
};

class CostParser {
public:
    CostParser(const std::vector<Token>& tokens, const Measure& measure) : tok(tokens), m(measure) {}

    // The bytes the query can take; false if it is no expression this reads.
    bool run(double& cost, std::size_t& sites)
    {
        Context top{1, 1, of(anyKind)};
        expr(top);
        if (failed || tok[at].kind != Tok::end)
            return false;
        cost = total;
        sites = places;
        return true;
    }

private:
    const Token& peek(std::size_t ahead = 0) const { return tok[std::min(at + ahead, tok.size() - 1)]; }
    bool isOp(const char* text, std::size_t ahead = 0) const
    {
        return peek(ahead).kind == Tok::op && peek(ahead).text == text;
    }
    void expect(Tok kind)
    {
        if (peek().kind != kind)
            failed = true;
        else
            ++at;
    }
    double limited(double evaluations) const
    {
        return std::min(evaluations, double(limits::queryOperationLimit));
    }
    Nodes of(Kind kind) const { return {kind, m.nodes, m.sum[kind], m.longest[kind]}; }
    Value set(const Nodes& nodes, bool local = false, bool single = false) const
    {
        Value v;
        v.type = Type::nodeSet;
        v.local = local;
        v.single = single;
        v.nodes = nodes;
        v.length = nodes.longest;
        return v;
    }
    static Value plain(Type type, double length = 32)
    {
        Value v;
        v.type = type;
        v.length = length;
        return v;
    }
    static double length(const Value& v) { return v.type == Type::nodeSet ? v.nodes.longest : v.length; }

    // ---------------------------------------------------------- charges
    static double per(const Value& v, bool all) { return all && !v.single ? v.nodes.total : v.nodes.longest; }
    static double count(const Value& v) { return v.single ? 1 : v.nodes.count; }

    void take(const Value& v, const Context& c, bool all)
    {
        if (v.type != Type::nodeSet)
            return;
        ++places;
        double each = c.evaluations * per(v, all);
        total += v.local ? std::min(c.passes * v.nodes.total, each) : each;
    }

    void compare(const Value& a, const Value& b, const Context& c, bool equality)
    {
        bool setA = a.type == Type::nodeSet, setB = b.type == Type::nodeSet;
        if (setA && setB) {
            take(a, c, true);
            take(b, c, true);
            if (!equality)
                total += c.evaluations * count(a) * count(b); // numbers compared pair by pair
            else if (a.single && a.local && b.local)
                total += c.passes * b.nodes.total;
            else if (b.single && b.local && a.local)
                total += c.passes * a.nodes.total;
            else
                total += c.evaluations * std::min(count(a) * per(b, true), count(b) * per(a, true));
        } else if (setA && b.type == Type::scalar) {
            take(a, c, true);
        } else if (setB && a.type == Type::scalar) {
            take(b, c, true);
        }
    }

    // ---------------------------------------------------------- grammar
    // libxml2 compiles expressions nested a few hundred deep; deeper ones are
    // not read here (and charged as unreadable) rather than recursed into.
    Value expr(const Context& c)
    {
        if (++nesting > 1000)
            failed = true;
        Value v = failed ? plain(Type::scalar) : orExpr(c);
        --nesting;
        return v;
    }

    Value orExpr(const Context& c)
    {
        Value v = andExpr(c);
        while (!failed && isOp("or")) {
            ++at;
            andExpr(c);
            v = plain(Type::boolean);
        }
        return v;
    }

    Value andExpr(const Context& c)
    {
        Value v = equalityExpr(c);
        while (!failed && isOp("and")) {
            ++at;
            equalityExpr(c);
            v = plain(Type::boolean);
        }
        return v;
    }

    Value equalityExpr(const Context& c)
    {
        Value v = relationalExpr(c);
        while (!failed && (isOp("=") || isOp("!="))) {
            ++at;
            Value w = relationalExpr(c);
            compare(v, w, c, true);
            v = plain(Type::boolean);
        }
        return v;
    }

    Value relationalExpr(const Context& c)
    {
        Value v = additiveExpr(c);
        while (!failed && (isOp("<") || isOp("<=") || isOp(">") || isOp(">="))) {
            ++at;
            Value w = additiveExpr(c);
            compare(v, w, c, false);
            v = plain(Type::boolean);
        }
        return v;
    }

    Value additiveExpr(const Context& c)
    {
        Value v = multiplicativeExpr(c);
        while (!failed && (isOp("+") || isOp("-"))) {
            ++at;
            Value w = multiplicativeExpr(c);
            take(v, c, false);
            take(w, c, false);
            v = plain(Type::scalar);
        }
        return v;
    }

    Value multiplicativeExpr(const Context& c)
    {
        Value v = unaryExpr(c);
        while (!failed && (isOp("*") || isOp("div") || isOp("mod"))) {
            ++at;
            Value w = unaryExpr(c);
            take(v, c, false);
            take(w, c, false);
            v = plain(Type::scalar);
        }
        return v;
    }

    Value unaryExpr(const Context& c)
    {
        bool negated = false;
        while (isOp("-")) {
            ++at;
            negated = true;
        }
        Value v = unionExpr(c);
        if (negated) {
            take(v, c, false);
            v = plain(Type::scalar);
        }
        return v;
    }

    Value unionExpr(const Context& c)
    {
        Value v = pathExpr(c);
        while (!failed && isOp("|")) {
            ++at;
            Value w = pathExpr(c);
            if (v.type != Type::nodeSet || w.type != Type::nodeSet || v.nodes.kind != w.nodes.kind)
                v = set(of(anyKind));
            else
                v = set({v.nodes.kind, v.nodes.count + w.nodes.count, v.nodes.total + w.nodes.total,
                         std::max(v.nodes.longest, w.nodes.longest)});
        }
        return v;
    }

    static bool nodeType(const std::string& name)
    {
        return name == "node" || name == "text" || name == "comment" || name == "processing-instruction";
    }

    // Where a location path stands while its steps are read.
    struct PathState {
        double evaluations; // of the path
        double passes;
        bool first;       // no step read yet: the context nodes are the path's
        bool fewContexts; // the next step starts from at most one node per evaluation
        bool local;
        Nodes nodes; // what the steps so far select
    };

    Value pathExpr(const Context& c)
    {
        Tok k = peek().kind;
        bool filter = k == Tok::variable || k == Tok::lparen || k == Tok::literal || k == Tok::number ||
                      (k == Tok::name && peek(1).kind == Tok::lparen && !nodeType(peek().text));
        if (filter) {
            Value v = primary(c);
            while (!failed && peek().kind == Tok::lbracket) {
                predicate({limited(c.evaluations * count(v)), c.evaluations, v.nodes});
                v.local = false;
            }
            if (isOp("/") || isOp("//")) {
                PathState s{c.evaluations, c.evaluations, false, v.single, false, v.nodes};
                return relativePath(s, true);
            }
            return v;
        }
        Nodes document{elementKind, 1, m.longest[elementKind], m.longest[elementKind]};
        if (isOp("/")) {
            ++at;
            PathState s{c.evaluations, c.evaluations, false, true, false, document};
            Tok n = peek().kind;
            if (n == Tok::name || n == Tok::star || n == Tok::at || n == Tok::dot || n == Tok::dotdot)
                return relativePath(s, false);
            return set(document, false, true);
        }
        if (isOp("//")) {
            PathState s{c.evaluations, c.evaluations, false, true, false, document};
            return relativePath(s, true);
        }
        PathState s{c.evaluations, c.passes, true, true, true, c.nodes};
        return relativePath(s, false);
    }

    // Steps separated by '/' or '//' ('//' is a descendant-or-self step); with
    // `separatorFirst` the path begins with a separator.
    Value relativePath(PathState& s, bool separatorFirst)
    {
        bool expectSeparator = separatorFirst;
        for (;;) {
            if (expectSeparator) {
                if (isOp("//")) {
                    ++at;
                    advance(s, false, false, of(anyKind));
                } else if (isOp("/")) {
                    ++at;
                } else {
                    break;
                }
            }
            step(s);
            if (failed)
                break;
            expectSeparator = true;
        }
        return set(s.nodes, s.local, s.fewContexts);
    }

    // Evaluations and passes of a predicate on a step of this axis selecting `nodes`.
    Context predicateContext(const PathState& s, bool injective, const Nodes& nodes) const
    {
        double passes;
        if (s.first)
            passes = injective ? s.passes : s.evaluations;
        else if (injective || s.fewContexts)
            passes = s.evaluations;
        else
            passes = limited(s.evaluations * m.nodes);
        return {limited(passes * nodes.count), passes, nodes};
    }

    static void advance(PathState& s, bool injective, bool single, const Nodes& nodes)
    {
        s.first = false;
        s.fewContexts = s.fewContexts && single;
        s.local = s.local && injective;
        s.nodes = nodes;
    }

    void step(PathState& s)
    {
        if (peek().kind == Tok::dot) {
            ++at;
            advance(s, true, true, s.nodes);
            return;
        }
        if (peek().kind == Tok::dotdot) {
            ++at;
            advance(s, false, true, of(elementKind));
            return;
        }
        std::string axis = "child";
        if (peek().kind == Tok::at) {
            ++at;
            axis = "attribute";
        } else if (peek().kind == Tok::name && peek(1).kind == Tok::colons) {
            axis = peek().text;
            at += 2;
        }
        bool attributes = axis == "attribute";
        bool namespaces = axis == "namespace";
        Nodes nodes = of(attributes ? attributeKind : elementKind);
        if (namespaces) // fresh copies at each element: per evaluation, not per document
            nodes = {leafKind, m.namespaces.count, m.namespaces.sum, m.namespaces.longest};
        bool named = false;
        if (peek().kind == Tok::star) {
            ++at;
        } else if (peek().kind == Tok::name && peek(1).kind == Tok::lparen && nodeType(peek().text)) {
            std::string type = peek().text;
            at += 2;
            if (peek().kind == Tok::literal)
                ++at;
            expect(Tok::rparen);
            if (namespaces)
                ; // namespace nodes whatever the test
            else if (type != "node")
                nodes = of(leafKind);
            else if (axis == "self")
                nodes = s.nodes;
            else if (!attributes)
                nodes = of(anyKind);
        } else if (peek().kind == Tok::name) {
            const std::string& name = peek().text;
            named = name.find(':') == std::string::npos; // a prefix fails at evaluation anyway
            if (named && attributes)
                nodes = Nodes{attributeKind, m.attribute(name).count, m.attribute(name).sum,
                              m.attribute(name).longest};
            else if (named && !namespaces)
                nodes = Nodes{elementKind, m.element(name).count, m.element(name).sum, m.element(name).longest};
            ++at;
        } else {
            failed = true;
            return;
        }
        bool injective = axis == "child" || attributes || axis == "self";
        bool single = axis == "self" || axis == "parent" || (attributes && named);
        Context inner = predicateContext(s, injective, nodes);
        while (!failed && peek().kind == Tok::lbracket)
            predicate(inner);
        advance(s, injective, single, nodes);
    }

    void predicate(const Context& c)
    {
        expect(Tok::lbracket);
        expr(c);
        expect(Tok::rbracket);
    }

    Value primary(const Context& c)
    {
        const Token& t = peek();
        switch (t.kind) {
        case Tok::variable:
            ++at;
            return set(of(anyKind));
        case Tok::lparen: {
            ++at;
            Value v = expr(c);
            expect(Tok::rparen);
            return v;
        }
        case Tok::literal:
        case Tok::number: {
            Value v = plain(Type::scalar, double(t.text.size()));
            v.literal = true;
            ++at;
            return v;
        }
        case Tok::name:
            return call(c);
        default:
            failed = true;
            return plain(Type::scalar);
        }
    }

    Value call(const Context& c)
    {
        std::string name = peek().text;
        at += 2; // the name and '('
        std::vector<Value> args;
        if (peek().kind != Tok::rparen) {
            for (;;) {
                args.push_back(expr(c));
                if (failed || peek().kind != Tok::comma)
                    break;
                ++at;
            }
        }
        expect(Tok::rparen);
        static const char* const cheap[] = {"last", "position", "count", "local-name", "namespace-uri", "name",
                                            "true", "false", "not", "boolean", "lang"};
        static const char* const first[] = {"string", "concat", "starts-with", "contains", "substring-before",
                                            "substring-after", "substring", "string-length", "normalize-space",
                                            "translate", "number", "floor", "ceiling", "round"};
        auto in = [&](const auto& names) {
            return std::find_if(std::begin(names), std::end(names), [&](const char* n) { return name == n; }) !=
                   std::end(names);
        };
        if (in(cheap)) {
            bool number = name == "last" || name == "position" || name == "count";
            bool text = name == "local-name" || name == "namespace-uri" || name == "name";
            if (name == "lang") { // a copy of the nearest xml:lang value, for each evaluation
                ++places;
                total += c.evaluations * (m.attribute("lang").longest + limits::maxDepth);
            }
            if (text) { // a copy of the name of the first node (or of the context node)
                Value subject = args.empty() ? set(c.nodes, true, true) : args[0];
                if (subject.type == Type::nodeSet) {
                    ++places;
                    double each = c.evaluations * m.names.longest;
                    total += subject.local ? std::min(c.passes * m.names.sum, each) : each;
                }
            }
            return plain(number || text ? Type::scalar : Type::boolean, text ? m.names.longest : 32);
        }
        if (in(first)) {
            if (args.empty())
                args.push_back(set(c.nodes, true, true)); // the context node
            for (const Value& v : args)
                take(v, c, false);
            // libxml2 searches by comparing at each position, and translates
            // by looking each character up in the second argument: when that
            // is taken from the document, it costs its length at every byte.
            bool search = name == "contains" || name == "substring-before" || name == "substring-after" ||
                          name == "translate";
            if (search && args.size() >= 2 && !args[1].literal) {
                double each = c.evaluations * length(args[0]) * length(args[1]);
                if (args[0].type == Type::nodeSet && args[0].local)
                    each = std::min(each, c.passes * args[0].nodes.total * length(args[1]));
                if (args[1].type == Type::nodeSet && args[1].local)
                    each = std::min(each, c.passes * args[1].nodes.total * length(args[0]));
                total += each;
            }
            if (name == "starts-with" || name == "contains")
                return plain(Type::boolean);
            if (name == "concat") {
                double sum = 0;
                for (const Value& v : args)
                    sum += length(v);
                return plain(Type::scalar, sum);
            }
            bool text = name == "string" || name.rfind("substring", 0) == 0 || name == "normalize-space" ||
                        name == "translate";
            return plain(Type::scalar, text ? length(args[0]) : 32);
        }
        for (const Value& v : args)
            take(v, c, true);
        if (name == "sum")
            return plain(Type::scalar);
        return set(of(name == "id" ? elementKind : anyKind));
    }

    const std::vector<Token>& tok;
    const Measure& m;
    std::size_t at = 0;
    bool failed = false;
    double total = 0;
    std::size_t places = 0;
    int nesting = 0;
};

std::string megabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

} // namespace

std::string checkQueryCost(const std::string& expression, xmlDocPtr doc)
{
    std::vector<Token> tokens;
    bool readable = tokenize(expression, tokens);
    double cost = 0;
    std::size_t sites = 0;
    if (readable) {
        Measure nothing;
        readable = CostParser(tokens, nothing).run(cost, sites);
        if (readable && sites == 0)
            return {};
    }
    Measure m = DocumentWalk(doc).measure();
    if (!readable || !CostParser(tokens, m).run(cost, sites))
        cost = std::min(double(limits::queryOperationLimit), m.nodes * m.nodes) * std::max(m.longest[anyKind], 1.0);
    double budget = double(limits::queryStringFactor) * m.text + double(limits::queryStringFloor);
    if (cost <= budget)
        return {};
    return "'" + expression + "' could take " + megabytes(cost) + " of string values on this document; a query may take " +
           decimal(limits::queryStringFactor) + " times the document's text (" + megabytes(m.text) + ") and " +
           megabytes(double(limits::queryStringFloor)) + ".";
}

} // namespace Orvane::Platform::internal
