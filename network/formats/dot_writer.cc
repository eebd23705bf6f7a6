// DOT writer: the network's graph, for Graphviz and the picture writer.
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bnpmml/formats.h"
#include "bnpmml/picture.h"
#include "failures.h"
#include "xml_chars.h"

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

// Text inside an HTML-like label, which Graphviz parses as XML: what XML
// cannot hold becomes U+FFFD, as a picture need not keep such a name exact.
std::string Html(std::string_view text) {
  std::string out;
  AppendXmlEscaped(out, text, true,
                   [&out](std::size_t) { out += "\xEF\xBF\xBD"; });
  return out;
}

constexpr int kBarWidth = 48;
constexpr const char* kBarColour = "#3b73b9";
constexpr const char* kObservedColour = "#c0392b";
constexpr const char* kTroughColour = "#e3e8ef";

std::string Percent(double p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", 100 * p);
  return buf;
}

// One state's bar: a filled part and the rest, each a fixed-size cell (a
// cell of width 0 would be sized to its content instead).
void WriteBar(std::ostream& out, double p, bool observed) {
  const int filled = static_cast<int>(
      std::lround(std::min(1.0, std::max(0.0, p)) * kBarWidth));
  out << "<TD><TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"0\" "
         "CELLPADDING=\"0\"><TR>";
  if (filled > 0)
    out << "<TD FIXEDSIZE=\"TRUE\" WIDTH=\"" << filled
        << "\" HEIGHT=\"8\" BGCOLOR=\""
        << (observed ? kObservedColour : kBarColour) << "\"></TD>";
  if (filled < kBarWidth)
    out << "<TD FIXEDSIZE=\"TRUE\" WIDTH=\"" << kBarWidth - filled
        << "\" HEIGHT=\"8\" BGCOLOR=\"" << kTroughColour << "\"></TD>";
  out << "</TR></TABLE></TD>";
}

// A box with the variable's name above its states, each with its bar when
// beliefs are given.
void WriteStatesLabel(std::ostream& out, const Variable& var,
                      const std::vector<double>* beliefs, int observed) {
  const int columns = beliefs ? 3 : 1;
  out << "<<TABLE BORDER=\"1\" CELLBORDER=\"0\" CELLSPACING=\"0\" "
         "CELLPADDING=\"1\" STYLE=\"ROUNDED\""
      << (observed >= 0 ? " COLOR=\"" + std::string(kObservedColour) + "\""
                        : std::string())
      << "><TR><TD COLSPAN=\"" << columns << "\"><B>" << Html(var.name)
      << "</B></TD></TR>";
  for (std::size_t s = 0; s < var.states.size(); ++s) {
    out << "<TR><TD ALIGN=\"LEFT\">" << Html(var.states[s]) << "</TD>";
    if (beliefs) {
      const double p = s < beliefs->size() ? (*beliefs)[s] : 0.0;
      WriteBar(out, p, observed == static_cast<int>(s));
      out << "<TD ALIGN=\"RIGHT\">" << Percent(p) << "</TD>";
    }
    out << "</TR>";
  }
  out << "</TABLE>>";
}

std::vector<int> Drawn(const Network& net, const PictureOptions& o) {
  const int n = static_cast<int>(net.variables.size());
  std::vector<int> drawn;
  if (o.variables.empty()) {
    for (int v = 0; v < n; ++v) drawn.push_back(v);
    return drawn;
  }
  std::vector<bool> seen(net.variables.size(), false);
  for (int v : o.variables)
    if (v >= 0 && v < n && !seen[v]) {
      seen[v] = true;
      drawn.push_back(v);
    }
  return drawn;
}

}  // namespace

std::vector<int> Neighbourhood(const Network& net, int v, int radius) {
  const int n = static_cast<int>(net.variables.size());
  if (v < 0 || v >= n) return {};
  std::vector<std::vector<int>> next(net.variables.size());
  for (const Arc& a : net.arcs) {
    if (a.from < 0 || a.from >= n || a.to < 0 || a.to >= n) continue;
    next[a.from].push_back(a.to);
    next[a.to].push_back(a.from);
  }
  std::vector<bool> reached(net.variables.size(), false);
  reached[v] = true;
  std::vector<int> out{v};
  std::size_t ring = 0;
  for (int d = 0; d < radius && ring < out.size(); ++d) {
    const std::size_t end = out.size();
    std::set<int> found;
    for (std::size_t i = ring; i < end; ++i)
      for (int w : next[out[i]])
        if (!reached[w]) {
          reached[w] = true;
          found.insert(w);
        }
    out.insert(out.end(), found.begin(), found.end());
    ring = end;
  }
  return out;
}

namespace {

void WriteChecked(const Network& net, std::ostream& out,
                  const PictureOptions& options) {
  const std::string& title = options.title.empty() ? net.name : options.title;
  const bool withBeliefs =
      options.beliefs.size() == net.variables.size() && !net.variables.empty();
  const bool withStates = options.states || withBeliefs;
  const bool withObserved = options.observed.size() == net.variables.size();
  out << "digraph ";
  if (!title.empty()) {
    WriteQuoted(out, title);
    out << ' ';
  }
  out << "{\n";
  if (options.leftToRight) out << "  rankdir=LR;\n";
  if (withStates)
    out << "  node [shape=plain, fontname=\"Helvetica\", fontsize=10];\n";
  else
    out << "  node [shape=ellipse];\n";
  const std::vector<int> drawn = Drawn(net, options);
  std::vector<bool> isDrawn(net.variables.size(), false);
  for (int v : drawn) isDrawn[v] = true;
  for (int v : drawn) {
    const Variable& var = net.variables[v];
    out << "  ";
    WriteQuoted(out, var.name);
    if (withStates) {
      out << " [label=";
      WriteStatesLabel(out, var, withBeliefs ? &options.beliefs[v] : nullptr,
                       withObserved ? options.observed[v] : -1);
      out << ']';
    } else if (var.kind == Kind::kDiscretised) {
      // Graphviz reads the default label, the id, with its escapes, in which
      // the doubled backslash is one again: the name is drawn as it is.
      out << " [shape=box, style=rounded]";
    }
    out << ";\n";
  }
  std::set<std::pair<int, int>> arcs;
  const int n = static_cast<int>(net.variables.size());
  for (const Arc& a : net.arcs) {
    if (a.from < 0 || a.from >= n || a.to < 0 || a.to >= n) continue;
    if (!isDrawn[a.from] || !isDrawn[a.to]) continue;
    if (!arcs.emplace(a.from, a.to).second) continue;
    out << "  ";
    WriteQuoted(out, net.variables[a.from].name);
    out << " -> ";
    WriteQuoted(out, net.variables[a.to].name);
    out << ";\n";
  }
  out << "}\n";
}

}  // namespace

void WriteDot(const Network& net, std::ostream& out,
              const PictureOptions& options) {
  Writing(net, [&] { WriteChecked(net, out, options); });
}

void WriteDot(const Network& net, std::ostream& out, Dropped*) {
  WriteDot(net, out, PictureOptions{});
}

}  // namespace bnpmml
