/*
 * Writes a network as a readable text report: a count line, the settings, then a block per
 * variable that ends with its probability table. WriteInspectReport validates the network once
 * through MarksOf and gives each variable its own problems, so that WriteTable can print them
 * beside the rows they concern. Values are turned into strings first, with Numbers deciding the
 * digits, and then laid out by Line and Wrapped. WriteTable builds its whole grid before printing,
 * because the column widths and the choice between grid and blocks depend on every row shown.
 */
#include "inspect_report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "number_text.h"
#include "table_rows.h"

namespace bnpmml_cli {
namespace {

using bnpmml::Kind;
using bnpmml::Network;
using bnpmml::Role;
using bnpmml::Variable;

// Widths throughout the report are string sizes, so they count bytes.
constexpr std::size_t kLineWidth = 80;
// Indent and key of a "key  value" line, in a variable's block and in the
// settings block.
constexpr std::size_t kKeyWidth = 17;
// Each key width leaves two spaces after its longest key: "max conditioning set" takes 22 columns
// with its indent here, "invalid range" 15 in a variable's block.
constexpr std::size_t kSettingsKeyWidth = 24;

// The setting's words; the number only for one that has none.
std::string Named(const char* name, int number) {
  // The name functions return null for a code they do not list, and a std::string must not be
  // built from null. An unlisted 7 is printed as "code 7".
  if (!name) return "code " + std::to_string(number);
  return name;
}

// Numbers as the report writes them: every digit, or rounded to --digits
// decimal places without trailing zeros.
class Numbers {
 public:
  // Zero or a negative `digits` selects NumberText's form instead of rounding.
  explicit Numbers(int digits) : digits_(digits) {}
  std::string operator()(double value) const {
    if (digits_ <= 0 || !std::isfinite(value)) return NumberText(value);
    // The largest double has 309 digits before the point, so with a sign and the terminator there
    // is still room for 88 decimals.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits_, value);
    std::string text = buffer;
    // Zeros are stripped only behind a point, so that 100 could not shrink to 1. With two digits,
    // 2.5 goes from "2.50" to "2.5" and 3 from "3.00" to "3".
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    // A small negative number can round to zero: -0.001 with two digits becomes "-0.00", then
    // "-0", and is written as "0".
    return text == "-0" ? "0" : text;
  }

 private:
  int digits_;
};

// Null stands for a code outside the list, here and in the other name functions up to
// RoundingName; callers pass the result through Named, which prints the number instead.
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
  // KindName is handed to Line without Named, so it has to return text even for a value outside
  // the enumeration.
  return "unknown";
}

// `items` after `line`'s start, separated by `gap`, on as many lines as
// the line width needs; a line after the first is indented as far.
void Wrapped(std::ostream& out, std::string line,
             const std::vector<std::string>& items, const std::string& gap) {
  // The starting size is both the indent of later lines and the test for an empty line: as long as
  // the line is no longer than this, no item is on it and no gap is due.
  const std::size_t indent = line.size();
  for (const std::string& item : items) {
    // An item moves to the next line only if the current one already holds something, so an item
    // wider than the line is printed whole on its own. At indent 17, a line of 70 with a gap of 1
    // and an item of 12 would reach 83, so it breaks.
    if (line.size() > indent &&
        line.size() + gap.size() + item.size() > kLineWidth) {
      out << line << '\n';
      line.assign(indent, ' ');
    } else if (line.size() > indent) {
      line += gap;
    }
    line += item;
  }
  out << line << '\n';
}

void Wrapped(std::ostream& out, std::size_t indent,
             const std::vector<std::string>& items, const std::string& gap) {
  Wrapped(out, std::string(indent, ' '), items, gap);
}

// "  key           value", the items of a list joined by ", " and wrapped
// below the value column when the line would pass kLineWidth.
void Line(std::ostream& out, const std::string& key,
          std::vector<std::string> items, std::size_t keyWidth = kKeyWidth) {
  std::string lead = "  " + key;
  // A key that fills the column still gets two spaces before its value, and the continuation lines
  // then align with that wider lead.
  lead.resize(std::max(keyWidth, lead.size() + 2), ' ');
  // The comma becomes part of the item, so that it stays at the end of a line when the next item
  // wraps. The list is taken by value because it is changed here.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) items[i] += ",";
  Wrapped(out, std::move(lead), items, " ");
}

void Line(std::ostream& out, const std::string& key, const std::string& value,
          std::size_t keyWidth = kKeyWidth) {
  // A single value counts as one item, so it is not broken however long it is.
  Line(out, key, std::vector<std::string>{value}, keyWidth);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string YesNo(bool on) { return on ? "yes" : "no"; }

// The settings the source gave, one line each.
void WriteGivenSettings(std::ostream& out, const Network& net,
                        const Numbers& number) {
  const bnpmml::Settings& s = net.settings;
  auto setting = [&out](const std::string& key, const std::string& value) {
    Line(out, key, value, kSettingsKeyWidth);
  };
  setting("continue training", YesNo(s.continueTraining));
  setting("parameter learning",
          Named(ParamLearnName(s.paramLearnMethod), s.paramLearnMethod));
  setting("independence test",
          Named(IndTestName(s.indTestMethod), s.indTestMethod));
  setting("significance level", number(s.sigLevel));
  setting("max fields", std::to_string(s.maxNumFields));
  setting("max conditioning set", std::to_string(s.maxCondSetSize));
  setting("structure type", Named(StructName(s.structType), s.structType));
  setting("build mode", Named(BuildModeName(s.buildMode), s.buildMode));
  setting("listwise deletion", YesNo(net.listwiseDeletion));
}

void WriteSettings(std::ostream& out, const Network& net,
                   const Numbers& number) {
  auto setting = [&out](const std::string& key, const std::string& value) {
    Line(out, key, value, kSettingsKeyWidth);
  };
  out << "Settings\n";
  // The keys listed here repeat those of WriteGivenSettings in the same order; a setting added
  // there needs its key here too, or reports without settings would lack the line.
  if (!net.settingsGiven) {
    // The source carries none: the defaults held are no facts of it.
    for (const char* key :
         {"continue training", "parameter learning", "independence test",
          "significance level", "max fields", "max conditioning set",
          "structure type", "build mode", "listwise deletion"})
      setting(key, "not given");
  } else {
    WriteGivenSettings(out, net, number);
  }
  // The weight field is kept apart from the settings, so it is reported whether or not the source
  // gave any.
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
  // Labels are optional and their list may be shorter than the states; a state without a label is
  // written by its name alone.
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

std::vector<std::string> NumberItems(const std::vector<double>& numbers,
                                     const Numbers& number) {
  std::vector<std::string> items;
  items.reserve(numbers.size());
  for (double n : numbers) items.push_back(number(n));
  if (items.empty()) items.push_back("none");
  return items;
}

// An empty input gives an empty list here, not "none" as in NumberItems, since the caller leaves
// the line out in that case.
std::vector<std::string> InvalidItems(
    const std::vector<bnpmml::InvalidValue>& values, const Numbers& number) {
  std::vector<std::string> items;
  for (const bnpmml::InvalidValue& v : values) {
    std::string item = v.isText ? Quoted(v.text) : number(v.number);
    if (!v.label.empty()) item += " (" + v.label + ")";
    items.push_back(std::move(item));
  }
  return items;
}

// Pads `text` to `width`, on the right or the left.
std::string Pad(const std::string& text, std::size_t width, bool right) {
  // Text already as wide as the column is returned whole. `right` puts the fill in front, which
  // aligns numbers at their last digit.
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

// What is wrong with single rows of one variable's table, by key, and
// with the table as a whole, in ProblemWhat's words.
struct TableMarks {
  // The key is the list of parent states a problem names; WriteTable looks it up with the keys
  // that RowsByKey returns, so both must number the states alike.
  std::map<std::vector<int>, std::vector<std::string>> rows;
  std::vector<std::string> table;
};

std::map<int, TableMarks> MarksOf(const Network& net) {
  using Type = bnpmml::Problem::Type;
  std::map<int, TableMarks> marks;
  for (const bnpmml::Problem& p : bnpmml::Validate(net)) {
    // A negative variable index belongs to no variable's block, so such a problem is left out of
    // the marks.
    if (p.variable < 0) continue;
    const std::string what = bnpmml::ProblemWhat(net, p);
    // These four types concern one row and are filed under its key; the two below concern the
    // table as a whole. Other types get no mark in the table.
    if (p.type == Type::kStrayRow || p.type == Type::kValueCount ||
        p.type == Type::kProbability || p.type == Type::kSum)
      marks[p.variable].rows[p.parentStates].push_back(what);
    else if (p.type == Type::kNoTable || p.type == Type::kMissingRows)
      marks[p.variable].table.push_back(what);
  }
  return marks;
}

// The text of key position `d` of a row of `v`: the parent's state, or
// "#n" where no parent or no such state resolves it.
std::string KeyCell(const Network& net, const Variable& v,
                    const std::vector<int>& key, std::size_t d) {
  // A key shorter than the widest one in the table leaves its remaining cells blank.
  if (d >= key.size()) return "";
  // With two parents and the key {1, 0, 4}, the first two positions become state names and the
  // third "#4". A state index that is negative or past the parent's last state is shown the same
  // way.
  if (d < v.parents.size()) {
    const auto& states = net.variables[v.parents[d]].states;
    if (key[d] >= 0 && key[d] < static_cast<int>(states.size()))
      return states[key[d]];
  }
  return "#" + std::to_string(key[d]);
}

// The table as a grid: the parents' categories by name, one column per
// category of the variable, totalN last, and what is wrong with a row after
// it. A key position that no parent resolves is headed "?". When the grid
// would pass the line width, each row is a block of its own instead.
void WriteTable(std::ostream& out, const Network& net, int index,
                const ReportOptions& options, const Numbers& number,
                const TableMarks* marks) {
  const Variable& v = net.variables[index];
  const std::vector<KeyedRow> table = RowsByKey(net, index);
  const std::size_t rows = table.size();
  // Counts the source never carried get no column of zeros.
  const bool counts = v.table.countsGiven;
  Line(out, "table",
       Counted(rows, "row") + (counts ? "" : ", counts not given"));
  // The empty key places these lines below the value column of the "table" line.
  if (marks)
    for (const std::string& what : marks->table) Line(out, "", "! " + what);
  // The return comes after the marks, so a variable without rows still shows what is wrong with
  // its table.
  if (rows == 0) return;

  // The grid is as wide as its widest row and not just as wide as the network declares, so surplus
  // key positions stay visible. With counts, two states make three value columns, and a row of
  // five values widens that to five, the last two without a heading. Without counts, values past
  // the last state are not shown.
  std::size_t keyColumns = v.parents.size();
  std::size_t valueColumns = v.states.size() + (counts ? 1 : 0);
  for (const auto& [key, values] : table) {
    keyColumns = std::max(keyColumns, key.size());
    if (counts) valueColumns = std::max(valueColumns, values.size());
  }
  std::vector<std::string> keyHeads;
  for (std::size_t d = 0; d < keyColumns; ++d)
    keyHeads.push_back(d < v.parents.size() ? net.variables[v.parents[d]].name
                                            : "?");
  std::vector<std::string> valueHeads;
  for (std::size_t c = 0; c < valueColumns; ++c) {
    if (c < v.states.size())
      valueHeads.push_back(v.states[c]);
    else
      valueHeads.push_back(c == v.states.size() ? "totalN" : "");
  }

  const bool cut =
      !options.full && rows > static_cast<std::size_t>(kMaxRowsUncut);
  // The loops below read `table` up to `shown`, so kRowsShownWhenCut must not exceed the rows
  // present, which number at least kMaxRowsUncut + 1 when the table is cut.
  const std::size_t shown = cut ? kRowsShownWhenCut : rows;
  // Joins the problems of one row into a single note, "! first; second", or gives an empty text
  // for a row without any.
  auto rowMarks = [&](const std::vector<int>& key) {
    std::string text;
    if (!marks) return text;
    const auto found = marks->rows.find(key);
    if (found == marks->rows.end()) return text;
    for (const std::string& what : found->second)
      text += (text.empty() ? "! " : "; ") + what;
    return text;
  };

  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> header = keyHeads;
  header.insert(header.end(), valueHeads.begin(), valueHeads.end());
  grid.push_back(std::move(header));
  // The empty first note belongs to the header and keeps `notes` parallel to `grid`: the note of
  // table row r is notes[r + 1].
  std::vector<std::string> notes{""};
  for (std::size_t r = 0; r < shown; ++r) {
    const auto& [key, values] = table[r];
    std::vector<std::string> cells;
    for (std::size_t d = 0; d < keyColumns; ++d)
      cells.push_back(KeyCell(net, v, key, d));
    // A value the row lacks is left blank, so that it cannot be mistaken for a zero.
    for (std::size_t c = 0; c < valueColumns; ++c)
      cells.push_back(c < values.size() ? number(values[c]) : "");
    grid.push_back(std::move(cells));
    notes.push_back(rowMarks(key));
  }

  // Every grid line, the header included, has one cell per column, so `widths` can be indexed by
  // any cell's position.
  std::vector<std::size_t> widths(keyColumns + valueColumns, 0);
  for (const auto& cells : grid)
    for (std::size_t i = 0; i < cells.size(); ++i)
      widths[i] = std::max(widths[i], cells[i].size());
  std::vector<std::string> lines;
  std::size_t widest = 0;
  for (std::size_t g = 0; g < grid.size(); ++g) {
    const auto& cells = grid[g];
    std::string line = "   ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // The bar divides keys from values and is dropped for a variable without key columns. Keys
      // are then padded on the right and numbers on the left.
      if (keyColumns > 0 && i == keyColumns) line += " |";
      line += ' ';
      line += Pad(cells[i], widths[i], i >= keyColumns);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Measured before the note is added, so a long note may run past the line width without
    // turning the whole table into blocks.
    widest = std::max(widest, line.size());
    if (!notes[g].empty()) line += "  " + notes[g];
    lines.push_back(std::move(line));
  }

  if (widest <= kLineWidth) {
    for (const std::string& line : lines) out << line << '\n';
  } else {
    // One block per row: the parents' states, then the numbers by state,
    // both wrapped at the line width.
    for (std::size_t r = 0; r < shown; ++r) {
      const auto& [key, values] = table[r];
      std::vector<std::string> keyItems;
      // Runs over the row's own key instead of all key columns, so a short key lists just the
      // positions it has.
      for (std::size_t d = 0; d < key.size(); ++d)
        keyItems.push_back(keyHeads[d] + "=" + KeyCell(net, v, key, d));
      if (keyItems.empty()) keyItems.push_back("(no parents)");
      // Gives a heading such as "age=old, sex=f:". The "(no parents)" item above ensures that
      // back() has an element to work on.
      for (std::size_t d = 0; d + 1 < keyItems.size(); ++d) keyItems[d] += ",";
      keyItems.back() += ":";
      Wrapped(out, 4, keyItems, " ");
      std::vector<std::string> valueItems;
      // Stops at the value columns, so blocks leave out the same surplus values as the grid does
      // when counts are not given.
      for (std::size_t c = 0; c < values.size() && c < valueColumns; ++c)
        valueItems.push_back((c < valueHeads.size() ? valueHeads[c] : "") +
                             " " + number(values[c]));
      Wrapped(out, 6, valueItems, "  ");
      if (!notes[r + 1].empty()) Wrapped(out, 6, {notes[r + 1]}, " ");
    }
  }
  if (cut) {
    out << "    ... " << rows - shown << " more rows (--full shows them)\n";
  }
  // Explains the "?" heading, which appears when some key is longer than the list of parents. A
  // "#n" under a real parent's heading does not bring this line.
  if (keyColumns > v.parents.size())
    out << "    ? a key position that no parent of " << v.name << " resolves\n";
}

void WriteVariable(std::ostream& out, const Network& net, int index,
                   const ReportOptions& options, const Numbers& number,
                   const TableMarks* marks) {
  const Variable& v = net.variables[index];
  out << "\nVariable " << index << ": " << v.name << '\n';
  std::vector<std::string> parents;
  for (int p : v.parents) parents.push_back(net.variables[p].name);
  if (parents.empty()) parents.push_back("none");
  // The graph form ends after categories and parents; kind, bounds and table are not reached, and
  // `marks` is not used.
  if (options.graph) {
    Line(out, "categories", CategoryItems(v));
    Line(out, "parents", parents);
    return;
  }
  if (!v.label.empty() && v.label != v.name)
    Line(out, "label", Quoted(v.label));
  Line(out, "role", Named(RoleName(v.role), static_cast<int>(v.role)));
  Line(out, "kind", KindName(v.kind));
  Line(out, "categories", CategoryItems(v));
  if (v.kind == Kind::kDiscretised) {
    Line(out, "bounds", number(v.low) + " .. " + number(v.high));
    Line(out, "cut points", NumberItems(v.cutPoints, number));
  }
  // An absent list gives no line, while a list that is present but empty is reported as "none".
  if (v.binValues) {
    std::vector<std::string> bins = *v.binValues;
    if (bins.empty()) bins.push_back("none");
    Line(out, "bin values", bins);
  }
  if (!v.invalidValues.empty())
    Line(out, "invalid", InvalidItems(v.invalidValues, number));
  if (v.invalidRange)
    Line(out, "invalid range",
         number(v.invalidRange->first) + " .. " +
             number(v.invalidRange->second));
  Line(out, "parents", parents);
  WriteTable(out, net, index, options, number, marks);
}

}  // namespace

void WriteInspectReport(std::ostream& out, const std::string& file,
                        const Network& net, const ReportOptions& options) {
  // These counts describe the whole network even when the options select a few variables.
  out << file << ": " << net.variables.size() << " variables, "
      << net.arcs.size() << " arcs, " << RowCount(net) << " table rows\n";
  const Numbers number(options.digits);
  if (options.variables.empty() && !options.graph) {
    out << '\n';
    WriteSettings(out, net, number);
  }
  // The graph form prints no tables, so validating the network is skipped for it.
  const std::map<int, TableMarks> marks =
      options.graph ? std::map<int, TableMarks>() : MarksOf(net);
  auto write = [&](int index) {
    const auto found = marks.find(index);
    WriteVariable(out, net, index, options, number,
                  found == marks.end() ? nullptr : &found->second);
  };
  if (options.variables.empty()) {
    for (std::size_t i = 0; i < net.variables.size(); ++i)
      write(static_cast<int>(i));
  } else {
    // Selected variables are written in the order given, and one listed twice is written twice.
    // The indices are used without a range check, so the caller must pass valid ones.
    for (int index : options.variables) write(index);
  }
}

}  // namespace bnpmml_cli
