// DOT writer: the network's graph, for Graphviz and the picture writer.
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bnpmml/formats.h"

namespace bnpmml {
namespace {

// A quoted DOT string. Inside quotes the DOT lexer turns only \" into a
// quote and keeps every other backslash, so doubling each backslash keeps
// distinct names distinct and never lets one end in an escaped quote.
void WriteQuoted(std::ostream& out, std::string_view text) {
  out << '"';
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out << '\\';
    out << ch;
  }
  out << '"';
}

}  // namespace

void WriteDot(const Network& net, std::ostream& out, Dropped*) {
  out << "digraph ";
  if (!net.name.empty()) {
    WriteQuoted(out, net.name);
    out << ' ';
  }
  out << "{\n  node [shape=ellipse];\n";
  for (const Variable& v : net.variables) {
    out << "  ";
    WriteQuoted(out, v.name);
    // Graphviz reads the default label, the id, with its escapes, in which
    // the doubled backslash is one again: the name is drawn as it is.
    if (v.kind == Kind::kDiscretised) out << " [shape=box, style=rounded]";
    out << ";\n";
  }
  std::set<std::pair<int, int>> drawn;
  for (const Arc& a : net.arcs) {
    if (!drawn.emplace(a.from, a.to).second) continue;
    out << "  ";
    WriteQuoted(out, net.variables[a.from].name);
    out << " -> ";
    WriteQuoted(out, net.variables[a.to].name);
    out << ";\n";
  }
  out << "}\n";
}

}  // namespace bnpmml
