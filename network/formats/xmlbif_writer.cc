// XMLBIF 0.3 writer: what pgmpy, Weka and aGrUM read back.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bnpmml/formats.h"
#include "bnpmml/number_text.h"
#include "failures.h"
#include "field_losses.h"
#include "xml_chars.h"

namespace bnpmml {
namespace {

// What XML 1.0 cannot carry, not even as a reference, is refused with the
// text's owner named: a control character, or bytes that are no UTF-8 (the
// document says it is UTF-8, and a reader refuses the file). The element is
// built in `line`, which is kept between calls.
void WriteElement(std::ostream& out, std::string& line, const char* indent,
                  const char* tag, std::string_view text,
                  std::string_view what) {
  line.assign(indent);
  line += '<';
  line += tag;
  line += '>';
  AppendXmlEscaped(line, text, false, [&](std::size_t p) {
    const auto byte = static_cast<unsigned char>(text[p]);
    if (byte < 0x20)
      throw WriteError(std::string(what) + " holds the control character " +
                       std::to_string(static_cast<int>(byte)) +
                       ", which XML cannot carry");
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    throw WriteError(std::string(what) + " holds the byte " + hex +
                     ", which starts no UTF-8 character that XML "
                     "can carry");
  });
  line += "</";
  line += tag;
  line += ">\n";
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// Shortest text that reads back as the same double; the words of the
// numbers that are none as Java's and Python's readers take them.
void WriteNumber(std::ostream& out, double value) {
  char text[kShortestSize];
  out.write(text, WriteShortest(text, value) - text);
}

// "1 variable", "2 variables".
std::string Count(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The reader takes the blanks around a text as layout, so a name, state or
// property that begins or ends with one reads back without them.
bool HasOuterBlank(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  return !text.empty() &&
         (kBlanks.find(text.front()) != std::string_view::npos ||
          kBlanks.find(text.back()) != std::string_view::npos);
}

bool AnyHasOuterBlank(const std::vector<std::string>& texts) {
  for (const std::string& text : texts)
    if (HasOuterBlank(text)) return true;
  return false;
}

// "blanks around the names, states or properties of 2 variables ('a', 'b')".
std::string OuterBlanks(const Network& net) {
  std::string names;
  std::size_t count = 0;
  for (const Variable& v : net.variables) {
    if (!HasOuterBlank(v.name) && !AnyHasOuterBlank(v.states) &&
        !AnyHasOuterBlank(v.properties))
      continue;
    if (++count <= 3) names += (count > 1 ? ", '" : "'") + v.name + "'";
  }
  std::string line;
  if (HasOuterBlank(net.name) || AnyHasOuterBlank(net.properties))
    line = "blanks around the network's name or properties";
  if (count == 0) return line;
  if (!line.empty()) line += "; ";
  line += "blanks around the names, states or properties of " +
          Count(count, "variable") + " (" + names +
          (count > 3 ? ", ... " + std::to_string(count) + " in all" : "") + ")";
  return line;
}

// What the format has no place for, one line each.
Dropped WhatIsDropped(const Network& net) {
  Dropped dropped;
  const FieldLosses l = CountFieldLosses(net);
  if (l.settings) dropped.push_back("the build settings");
  if (net.listwiseDeletion) dropped.push_back("the listwise deletion flag");
  if (net.weight)
    dropped.push_back("the weight field '" + net.weight->name + "'");
  if (l.labels) dropped.push_back("labels of " + Count(l.labels, "variable"));
  if (l.stateLabels)
    dropped.push_back("state labels of " + Count(l.stateLabels, "variable"));
  if (l.roles) dropped.push_back("roles of " + Count(l.roles, "variable"));
  if (l.stateValues)
    dropped.push_back("state numbers of " + Count(l.stateValues, "variable"));
  if (l.bins)
    dropped.push_back("bounds and cut points of " +
                      Count(l.bins, "discretised variable"));
  if (l.invalid)
    dropped.push_back("invalid values of " + Count(l.invalid, "variable"));
  if (l.totalN) dropped.push_back("totalN of " + Count(l.totalN, "table"));
  if (l.strayRows)
    dropped.push_back(Count(l.strayRows, "table row") + " without a place");
  if (l.repeatedArcs) dropped.push_back(Count(l.repeatedArcs, "repeated arc"));
  std::string blanks = OuterBlanks(net);
  if (!blanks.empty()) dropped.push_back(std::move(blanks));
  return dropped;
}

void WriteChecked(const Network& net, std::ostream& out, Dropped* dropped) {
  std::string line;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<BIF VERSION=\"0.3\">\n<NETWORK>\n";
  WriteElement(out, line, "", "NAME", net.name, "the network's name");
  for (const std::string& p : net.properties)
    WriteElement(out, line, "", "PROPERTY", p, "a property of the network");
  for (const Variable& v : net.variables) {
    const std::string what = "the variable '" + v.name + "'";
    out << "<VARIABLE TYPE=\"nature\">\n";
    WriteElement(out, line, "  ", "NAME", v.name, what);
    for (const std::string& s : v.states)
      WriteElement(out, line, "  ", "OUTCOME", s, what);
    for (const std::string& p : v.properties)
      WriteElement(out, line, "  ", "PROPERTY", p, what);
    out << "</VARIABLE>\n";
  }
  for (const Variable& v : net.variables) {
    if (!v.table.present) continue;
    const std::string what = "the variable '" + v.name + "'";
    out << "<DEFINITION>\n";
    WriteElement(out, line, "  ", "FOR", v.name, what);
    for (int p : v.parents)
      WriteElement(out, line, "  ", "GIVEN", net.variables[p].name, what);
    // One line per parent combination, the last parent fastest: the dense
    // table's own order.
    out << "  <TABLE>";
    const std::size_t states = v.states.size();
    for (std::size_t r = 0; r < v.table.rows; ++r) {
      out << (v.table.rows > 1 ? "\n    " : "");
      for (std::size_t s = 0; s < states; ++s) {
        if (s) out << ' ';
        WriteNumber(out, v.table.probabilities[r * states + s]);
      }
    }
    out << (v.table.rows > 1 ? "\n  " : "") << "</TABLE>\n</DEFINITION>\n";
  }
  out << "</NETWORK>\n</BIF>\n";
  if (dropped) {
    Dropped more = WhatIsDropped(net);
    dropped->insert(dropped->end(), more.begin(), more.end());
  }
}

}  // namespace

void WriteXmlBif(const Network& net, std::ostream& out, Dropped* dropped) {
  Writing(net, [&] { WriteChecked(net, out, dropped); });
}

}  // namespace bnpmml
