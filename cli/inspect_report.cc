#include "inspect_report.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "number_text.h"
#include "table_rows.h"

namespace bnpmml_cli {
namespace {

using bnpmml::Kind;
using bnpmml::Network;
using bnpmml::Role;
using bnpmml::Variable;

constexpr std::size_t kLineWidth = 80;
// Indent and key of a "key  value" line, in a variable's block and in the
// settings block.
constexpr std::size_t kKeyWidth = 17;
constexpr std::size_t kSettingsKeyWidth = 24;

// "words (number)", or the number alone when it has no name.
std::string Named(const char* name, int number) {
  if (!name) return std::to_string(number);
  return std::string(name) + " (" + std::to_string(number) + ")";
}

const char* ParamLearnName(int m) {
  switch (m) {
    case 0:
      return "maximum likelihood";
    case 1:
      return "adjusted Bayes";
    case 2:
      return "Bayes";
  }
  return nullptr;
}

const char* IndTestName(int m) {
  switch (m) {
    case 0:
      return "likelihood ratio";
    case 1:
      return "Pearson chi-square";
  }
  return nullptr;
}

const char* StructName(int t) {
  switch (t) {
    case 0:
      return "tree-augmented naive Bayes";
    case 1:
      return "Markov blanket";
  }
  return nullptr;
}

const char* BuildModeName(int m) {
  switch (m) {
    case 0:
      return "learn";
    case 1:
      return "from structure";
  }
  return nullptr;
}

const char* RoleName(Role role) {
  switch (role) {
    case Role::kNone:
      return "none";
    case Role::kTarget:
      return "target";
    case Role::kWeight:
      return "weight";
    case Role::kPredictor:
      return "predictor";
  }
  return nullptr;
}

const char* RoundingName(int rounding) {
  switch (rounding) {
    case 0:
      return "none";
    case 1:
      return "floor";
    case 2:
      return "round";
  }
  return nullptr;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kDiscretised:
      return "discretised";
    case Kind::kCategoricalText:
      return "categorical text";
    case Kind::kCategoricalNumeric:
      return "categorical numeric";
  }
  return "unknown";
}

// "  key           value", the items of a list joined by ", " and wrapped
// below the value column when the line would pass kLineWidth.
void Line(std::ostream& out, const std::string& key,
          const std::vector<std::string>& items,
          std::size_t keyWidth = kKeyWidth) {
  std::string line = "  " + key;
  line.resize(std::max(keyWidth, line.size() + 2), ' ');
  const std::size_t start = line.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string item = items[i] + (i + 1 < items.size() ? "," : "");
    if (line.size() > start && line.size() + 1 + item.size() > kLineWidth) {
      out << line << '\n';
      line.assign(start, ' ');
    } else if (line.size() > start) {
      line += ' ';
    }
    line += item;
  }
  out << line << '\n';
}

void Line(std::ostream& out, const std::string& key, const std::string& value,
          std::size_t keyWidth = kKeyWidth) {
  Line(out, key, std::vector<std::string>{value}, keyWidth);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string YesNo(bool on) { return on ? "yes" : "no"; }

void WriteSettings(std::ostream& out, const Network& net) {
  const bnpmml::Settings& s = net.settings;
  auto setting = [&out](const std::string& key, const std::string& value) {
    Line(out, key, value, kSettingsKeyWidth);
  };
  out << "Settings\n";
  setting("continue training", YesNo(s.continueTraining));
  setting("parameter learning",
          Named(ParamLearnName(s.paramLearnMethod), s.paramLearnMethod));
  setting("independence test",
          Named(IndTestName(s.indTestMethod), s.indTestMethod));
  setting("significance level", NumberText(s.sigLevel));
  setting("max fields", std::to_string(s.maxNumFields));
  setting("max conditioning set", std::to_string(s.maxCondSetSize));
  setting("structure type", Named(StructName(s.structType), s.structType));
  setting("build mode", Named(BuildModeName(s.buildMode), s.buildMode));
  setting("listwise deletion", YesNo(net.listwiseDeletion));
  if (const auto& w = net.weight) {
    std::string text = w->name;
    if (!w->label.empty() && w->label != w->name)
      text += " " + Quoted(w->label);
    text += ", rounding " + Named(RoundingName(w->rounding), w->rounding);
    setting("weight field", text);
  } else {
    setting("weight field", "none");
  }
}

std::vector<std::string> CategoryItems(const Variable& v) {
  std::vector<std::string> items;
  const auto& labels = v.stateLabels;
  for (std::size_t c = 0; c < v.states.size(); ++c) {
    std::string item = v.states[c];
    // A label that only repeats its category would double every line.
    if (labels && c < labels->size() && !(*labels)[c].empty() &&
        (*labels)[c] != item)
      item += " " + Quoted((*labels)[c]);
    items.push_back(std::move(item));
  }
  if (items.empty()) items.push_back("none");
  return items;
}

std::vector<std::string> NumberItems(const std::vector<double>& numbers) {
  std::vector<std::string> items;
  items.reserve(numbers.size());
  for (double n : numbers) items.push_back(NumberText(n));
  if (items.empty()) items.push_back("none");
  return items;
}

std::vector<std::string> InvalidItems(
    const std::vector<bnpmml::InvalidValue>& values) {
  std::vector<std::string> items;
  for (const bnpmml::InvalidValue& v : values) {
    std::string item = v.isText ? Quoted(v.text) : NumberText(v.number);
    if (!v.label.empty()) item += " (" + v.label + ")";
    items.push_back(std::move(item));
  }
  return items;
}

// Pads `text` to `width`, on the right or the left.
std::string Pad(const std::string& text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

// The table as a grid: the parents' categories by name, one column per
// category of the variable, totalN last.
void WriteTable(std::ostream& out, const Network& net, int index,
                const ReportOptions& options) {
  const Variable& v = net.variables[index];
  const std::vector<KeyedRow> table = RowsByKey(net, index);
  const std::size_t rows = table.size();
  Line(out, "table", std::to_string(rows) + (rows == 1 ? " row" : " rows"));
  if (rows == 0) return;

  std::size_t keyColumns = v.parents.size();
  std::size_t valueColumns = v.states.size() + 1;
  for (const auto& [key, values] : table) {
    keyColumns = std::max(keyColumns, key.size());
    valueColumns = std::max(valueColumns, values.size());
  }

  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> header;
  for (std::size_t d = 0; d < keyColumns; ++d)
    header.push_back(d < v.parents.size() ? net.variables[v.parents[d]].name
                                          : "?");
  for (std::size_t c = 0; c < valueColumns; ++c) {
    if (c < v.states.size())
      header.push_back(v.states[c]);
    else
      header.push_back(c == v.states.size() ? "totalN" : "");
  }
  grid.push_back(std::move(header));

  const bool cut =
      !options.full && rows > static_cast<std::size_t>(kMaxRowsUncut);
  const std::size_t shown = cut ? kRowsShownWhenCut : rows;
  for (auto it = table.begin(); grid.size() <= shown; ++it) {
    const auto& [key, values] = *it;
    std::vector<std::string> cells;
    for (std::size_t d = 0; d < keyColumns; ++d) {
      std::string cell;
      if (d < key.size()) {
        cell = "#" + std::to_string(key[d]);
        if (d < v.parents.size()) {
          const auto& states = net.variables[v.parents[d]].states;
          if (key[d] >= 0 && key[d] < static_cast<int>(states.size()))
            cell = states[key[d]];
        }
      }
      cells.push_back(std::move(cell));
    }
    for (std::size_t c = 0; c < valueColumns; ++c)
      cells.push_back(c < values.size() ? NumberText(values[c]) : "");
    grid.push_back(std::move(cells));
  }

  std::vector<std::size_t> widths(keyColumns + valueColumns, 0);
  for (const auto& cells : grid)
    for (std::size_t i = 0; i < cells.size(); ++i)
      widths[i] = std::max(widths[i], cells[i].size());
  for (const auto& cells : grid) {
    std::string line = "   ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (keyColumns > 0 && i == keyColumns) line += " |";
      line += ' ';
      line += Pad(cells[i], widths[i], i >= keyColumns);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
  if (cut) {
    out << "    ... " << rows - shown << " more rows (--full shows them)\n";
  }
}

void WriteVariable(std::ostream& out, const Network& net, int index,
                   const ReportOptions& options) {
  const Variable& v = net.variables[index];
  out << "\nVariable " << index << ": " << v.name << '\n';
  if (!v.label.empty() && v.label != v.name)
    Line(out, "label", Quoted(v.label));
  Line(out, "role", Named(RoleName(v.role), static_cast<int>(v.role)));
  Line(out, "kind", KindName(v.kind));
  Line(out, "categories", CategoryItems(v));
  if (v.kind == Kind::kDiscretised) {
    Line(out, "bounds", NumberText(v.low) + " .. " + NumberText(v.high));
    Line(out, "cut points", NumberItems(v.cutPoints));
  }
  if (v.binValues) {
    std::vector<std::string> bins = *v.binValues;
    if (bins.empty()) bins.push_back("none");
    Line(out, "bin values", bins);
  }
  if (!v.invalidValues.empty())
    Line(out, "invalid", InvalidItems(v.invalidValues));
  if (v.invalidRange)
    Line(out, "invalid range",
         NumberText(v.invalidRange->first) + " .. " +
             NumberText(v.invalidRange->second));
  std::vector<std::string> parents;
  for (int p : v.parents) parents.push_back(net.variables[p].name);
  if (parents.empty()) parents.push_back("none");
  Line(out, "parents", parents);
  WriteTable(out, net, index, options);
}

}  // namespace

void WriteInspectReport(std::ostream& out, const std::string& file,
                        const Network& net, const ReportOptions& options) {
  out << file << ": " << net.variables.size() << " variables, "
      << net.arcs.size() << " arcs, " << RowCount(net) << " table rows\n\n";
  WriteSettings(out, net);
  for (std::size_t i = 0; i < net.variables.size(); ++i)
    WriteVariable(out, net, static_cast<int>(i), options);
}

}  // namespace bnpmml_cli
