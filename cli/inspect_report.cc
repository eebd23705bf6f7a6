#include "inspect_report.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "number_text.h"

namespace bnpmml_cli {
namespace {

using TarnBayesNet::BNNetwork;
using TarnBayesNet::BNSettings;
using TarnBayesNet::BNVariable;
using TARNMTD_NAMESPACE::TarnInvalidValue;
using TARNMTD_NAMESPACE::TarnVariableInfo;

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
    case BNSettings::PL_MAX_LIKELIHOOD:
      return "maximum likelihood";
    case BNSettings::PL_ADJUSTED_BAYES:
      return "adjusted Bayes";
    case BNSettings::PL_BAYES:
      return "Bayes";
  }
  return nullptr;
}

const char* IndTestName(int m) {
  switch (m) {
    case BNSettings::IT_LIKELIHOOD_RATIO:
      return "likelihood ratio";
    case BNSettings::IT_PEARSON:
      return "Pearson chi-square";
  }
  return nullptr;
}

const char* StructName(int t) {
  switch (t) {
    case BNSettings::ST_TAN:
      return "tree-augmented naive Bayes";
    case BNSettings::ST_MARKOV_BLANKET:
      return "Markov blanket";
  }
  return nullptr;
}

const char* BuildModeName(int m) {
  switch (m) {
    case BNSettings::BM_LEARN:
      return "learn";
    case BNSettings::BM_FROM_STRUCTURE:
      return "from structure";
  }
  return nullptr;
}

const char* RoleName(int role) {
  using Var = TARNMTD_NAMESPACE::ITarnVariable;
  switch (role) {
    case Var::VR_NONE:
      return "none";
    case Var::VR_TARGET:
      return "target";
    case Var::VR_WEIGHT:
      return "weight";
    case Var::VR_PREDICTOR:
      return "predictor";
  }
  return nullptr;
}

const char* RoundingName(int rounding) {
  using Var = TARNMTD_NAMESPACE::ITarnVariable;
  switch (rounding) {
    case Var::WR_NONE:
      return "none";
    case Var::WR_FLOOR:
      return "floor";
    case Var::WR_ROUND:
      return "round";
  }
  return nullptr;
}

const char* KindName(int type) {
  using Var = TARNMTD_NAMESPACE::ITarnVariable;
  switch (type) {
    case Var::VT_DISCRETISED:
      return "discretised";
    case Var::VT_CATEGORICAL_TEXT:
      return "categorical text";
    case Var::VT_CATEGORICAL_NUMERIC:
      return "categorical numeric";
  }
  return nullptr;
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

void WriteSettings(std::ostream& out, const BNNetwork& net) {
  const BNSettings& s = net.GetSettings();
  auto setting = [&out](const std::string& key, const std::string& value) {
    Line(out, key, value, kSettingsKeyWidth);
  };
  out << "Settings\n";
  setting("continue training", YesNo(s.IsToContinueTraining()));
  setting("parameter learning", Named(ParamLearnName(s.GetParamLearnMethod()),
                                      s.GetParamLearnMethod()));
  setting("independence test",
          Named(IndTestName(s.GetIndTestMethod()), s.GetIndTestMethod()));
  setting("significance level", NumberText(s.GetSigLevel()));
  setting("max fields", std::to_string(s.GetMaxNumFields()));
  setting("max conditioning set", std::to_string(s.GetMaxCondSetSize()));
  setting("structure type",
          Named(StructName(s.GetStructType()), s.GetStructType()));
  setting("build mode",
          Named(BuildModeName(s.GetBuildMode()), s.GetBuildMode()));
  setting("listwise deletion", YesNo(net.GetListwiseDeletion()));
  if (const auto& w = net.GetWeight()) {
    std::string text = w->name;
    if (!w->label.empty() && w->label != w->name)
      text += " " + Quoted(w->label);
    text += ", rounding " + Named(RoundingName(w->rounding), w->rounding);
    setting("weight field", text);
  } else {
    setting("weight field", "none");
  }
}

std::vector<std::string> CategoryItems(const TarnVariableInfo& info) {
  std::vector<std::string> items;
  for (std::size_t c = 0; c < info.categories.size(); ++c) {
    std::string item = info.categories[c];
    // A label that only repeats its category would double every line.
    if (info.labels && c < info.labels->size() && !(*info.labels)[c].empty() &&
        (*info.labels)[c] != item)
      item += " " + Quoted((*info.labels)[c]);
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
    const std::vector<TarnInvalidValue>& values) {
  std::vector<std::string> items;
  for (const TarnInvalidValue& v : values) {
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
void WriteTable(std::ostream& out, const BNNetwork& net, const BNVariable& v,
                const ReportOptions& options) {
  const std::size_t rows = v.table.size();
  Line(out, "table", std::to_string(rows) + (rows == 1 ? " row" : " rows"));
  if (rows == 0) return;

  std::size_t keyColumns = v.parents.size();
  std::size_t valueColumns = v.info.categories.size() + 1;
  for (const auto& [key, values] : v.table) {
    keyColumns = std::max(keyColumns, key.size());
    valueColumns = std::max(valueColumns, values.size());
  }

  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> header;
  for (std::size_t d = 0; d < keyColumns; ++d) {
    const bool known = d < v.parents.size() && v.parents[d] >= 0 &&
                       v.parents[d] < net.GetVariableCount();
    header.push_back(known ? net.GetVariable(v.parents[d]).info.name : "?");
  }
  for (std::size_t c = 0; c < valueColumns; ++c) {
    if (c < v.info.categories.size())
      header.push_back(v.info.categories[c]);
    else
      header.push_back(c == v.info.categories.size() ? "totalN" : "");
  }
  grid.push_back(std::move(header));

  const bool cut =
      !options.full && rows > static_cast<std::size_t>(kMaxRowsUncut);
  const std::size_t shown = cut ? kRowsShownWhenCut : rows;
  for (auto it = v.table.begin(); grid.size() <= shown; ++it) {
    const auto& [key, values] = *it;
    std::vector<std::string> cells;
    for (std::size_t d = 0; d < keyColumns; ++d) {
      std::string cell;
      if (d < key.size()) {
        cell = "#" + std::to_string(key[d]);
        if (d < v.parents.size() && v.parents[d] >= 0 &&
            v.parents[d] < net.GetVariableCount()) {
          const auto& categories =
              net.GetVariable(v.parents[d]).info.categories;
          if (key[d] >= 0 && key[d] < static_cast<int>(categories.size()))
            cell = categories[key[d]];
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

void WriteVariable(std::ostream& out, const BNNetwork& net, int index,
                   const ReportOptions& options) {
  const BNVariable& v = net.GetVariable(index);
  const TarnVariableInfo& info = v.info;
  out << "\nVariable " << index << ": " << info.name << '\n';
  if (!info.label.empty() && info.label != info.name)
    Line(out, "label", Quoted(info.label));
  Line(out, "role", Named(RoleName(info.role), info.role));
  const char* kind = KindName(info.type);
  Line(out, "kind", kind ? kind : "type " + std::to_string(info.type));
  Line(out, "categories", CategoryItems(info));
  if (info.continuous) {
    Line(out, "bounds",
         NumberText(info.continuous->low) + " .. " +
             NumberText(info.continuous->high));
    Line(out, "cut points", NumberItems(info.continuous->cutPoints));
  }
  if (info.binValues) {
    std::vector<std::string> bins = *info.binValues;
    if (bins.empty()) bins.push_back("none");
    Line(out, "bin values", bins);
  }
  if (!info.invalidValues.empty())
    Line(out, "invalid", InvalidItems(info.invalidValues));
  if (info.invalidRange)
    Line(out, "invalid range",
         NumberText(info.invalidRange->first) + " .. " +
             NumberText(info.invalidRange->second));
  std::vector<std::string> parents;
  for (int p : v.parents)
    parents.push_back(p >= 0 && p < net.GetVariableCount()
                          ? net.GetVariable(p).info.name
                          : "#" + std::to_string(p));
  if (parents.empty()) parents.push_back("none");
  Line(out, "parents", parents);
  WriteTable(out, net, v, options);
}

}  // namespace

void WriteInspectReport(std::ostream& out, const std::string& file,
                        const BNNetwork& net, const ReportOptions& options) {
  std::size_t rows = 0;
  for (int i = 0; i < net.GetVariableCount(); ++i)
    rows += net.GetVariable(i).table.size();
  out << file << ": " << net.GetVariableCount() << " variables, "
      << net.GetArcs().size() << " arcs, " << rows << " table rows\n\n";
  WriteSettings(out, net);
  for (int i = 0; i < net.GetVariableCount(); ++i)
    WriteVariable(out, net, i, options);
}

}  // namespace bnpmml_cli
