/*
 * Turns columns of raw text into integer codes and describes each column's states as a network
 * variable. ColumnCoder interns texts one at a time into a RawColumn, and CodeColumns then makes
 * each column's variable and codes, either by cutting its numbers into bins or by making its texts
 * the states. The target is coded first because supervised cuts read its finished codes. The
 * chosen rows alone settle cuts and states, yet every record gets a code.
 */
#include "bnpmml/columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "bnpmml/discretise.h"
#include "bnpmml/values.h"

namespace bnpmml::learn {
namespace {

// Missing is empty text or "nan" in any letter case. Setting bit 0x20 lowers an ASCII letter, so
// 'N' (0x4E) becomes 'n' (0x6E).
bool IsMissingText(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() != 3) return false;
  auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  return lower(text[0]) == 'n' && lower(text[1]) == 'a' &&
         lower(text[2]) == 'n';
}

int PositiveCount(const std::string& text, const std::string& what) {
  int k = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, k);
  // Parsing must use up the whole text: "5x" stops early, while empty or overflowing text sets ec.
  if (ec != std::errc() || p != end || k < 1)
    throw std::invalid_argument(what +
                                ": the number of bins must be a whole "
                                "number of at least 1, not '" +
                                text + "'");
  return k;
}

// The variable of a column cut into bins, and its records' bins.
void Discretise(const RawColumn& column, const std::vector<std::size_t>& rows,
                const VariableOptions& options, const Coded& sofar,
                Variable& var, std::vector<std::int32_t>& codes) {
  std::vector<double> values;
  std::vector<int> classes;
  // The automatic method means MDL only when there is a target to cut against; otherwise it ends
  // in the equal-frequency branch below. MDL asked for without a target leaves the pointer null
  // and ends there too.
  const bool mdl =
      options.discretise.method == Discretisation::Method::kMdl ||
      (options.discretise.method == Discretisation::Method::kAuto &&
       options.target >= 0);
  const std::vector<std::int32_t>* target =
      mdl && options.target >= 0 ? &sofar.data.columns[options.target]
                                 : nullptr;
  for (std::size_t r : rows) {
    const std::int32_t c = column.codes[r];
    if (c < 0) continue;
    // A row without a class is skipped before its value is stored, which keeps values and classes
    // the same length and in step.
    if (target && (*target)[r] < 0) continue;
    values.push_back(column.numbers[c]);
    if (target) classes.push_back((*target)[r]);
  }
  std::vector<double> cuts;
  if (target) {
    cuts = MdlCuts(values, classes,
                   static_cast<int>(sofar.network.StateCount(options.target)));
  } else if (options.discretise.method == Discretisation::Method::kEqualWidth) {
    cuts = EqualWidthCuts(values, options.discretise.bins);
  } else {
    cuts = EqualFrequencyCuts(values, options.discretise.bins);
  }
  var.kind = Kind::kDiscretised;
  var.low = std::numeric_limits<double>::lowest();
  var.high = std::numeric_limits<double>::max();
  var.cutPoints = cuts;
  var.states.clear();
  // n cuts make n + 1 states, each labelled as closed at its upper cut: cuts 1.5 and 3 give
  // "(-inf,1.5]", "(1.5,3]" and "(3,inf)". Without cuts the single state is "(-inf,inf)".
  for (std::size_t b = 0; b <= cuts.size(); ++b) {
    const std::string low = b == 0 ? "-inf" : NumberText(cuts[b - 1]);
    const std::string high = b == cuts.size() ? "inf" : NumberText(cuts[b]);
    var.states.push_back("(" + low + "," + high +
                         (b == cuts.size() ? ")" : "]"));
  }
  var.binValues = var.states;
  codes.resize(column.codes.size());
  // Runs over all records, not just `rows`, so records left out of the cutting still get a bin.
  for (std::size_t r = 0; r < codes.size(); ++r) {
    const std::int32_t c = column.codes[r];
    codes[r] = c < 0 ? CodedData::kMissing : BinOf(cuts, column.numbers[c]);
  }
}

// The states of a categorical column: the texts seen in `rows`, in
// first-seen order or sorted (by number when every text is one).
void Categorise(const RawColumn& column, const std::vector<std::size_t>& rows,
                const VariableOptions& options, Variable& var,
                std::vector<std::int32_t>& codes) {
  std::vector<std::int32_t> order;  // texts, by first sight in rows
  std::vector<char> seen(column.texts.size(), 0);
  for (std::size_t r : rows) {
    const std::int32_t c = column.codes[r];
    if (c >= 0 && !seen[c]) {
      seen[c] = 1;
      order.push_back(c);
    }
  }
  // The stable sort keeps first-seen order between texts of equal number, such as "1" and "1.0".
  if (options.statesSorted)
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      if (column.numeric) return column.numbers[a] < column.numbers[b];
      return column.texts[a] < column.texts[b];
    });
  // Starts as missing for every text, so one that occurs only outside `rows` has no state and its
  // records are coded as missing.
  std::vector<std::int32_t> stateOf(column.texts.size(), CodedData::kMissing);
  for (std::size_t s = 0; s < order.size(); ++s) {
    stateOf[order[s]] = static_cast<std::int32_t>(s);
    var.states.push_back(column.texts[order[s]]);
  }
  // Numbers as states keep their numbers, unless two texts name one.
  if (column.numeric) {
    std::vector<double> values;
    for (int c : order) values.push_back(column.numbers[c]);
    // Duplicates are looked for in a sorted copy, because stateValues must stay in the order of
    // the states.
    std::vector<double> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
      var.kind = Kind::kCategoricalNumeric;
      var.stateValues = values;
    }
  }
  codes.resize(column.codes.size());
  for (std::size_t r = 0; r < codes.size(); ++r) {
    const std::int32_t c = column.codes[r];
    codes[r] = c < 0 ? CodedData::kMissing : stateOf[c];
  }
}

}  // namespace

// Gives the shortest text that reads back as the same double, so 0.1 stays "0.1".
std::string NumberText(double x) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(x);
}

bool ColumnCoder::IsMissing(std::string_view text) {
  return IsMissingText(text);
}

std::int32_t ColumnCoder::Intern(std::string_view text) {
  if (IsMissingText(text)) return CodedData::kMissing;
  // The next free index is offered as the code and kept only if the text is new: "a", "b", "a"
  // give 0, 1, 0. The code indexes both texts and numbers, so the two must grow together.
  const auto [at, added] = codes_.try_emplace(
      std::string(text), static_cast<std::int32_t>(column_.texts.size()));
  if (added) {
    column_.texts.emplace_back(text);
    double number = std::numeric_limits<double>::quiet_NaN();
    // One text that is no number makes the whole column non-numeric; its NaN only holds the place.
    if (!ParseDecimal(text, &number)) column_.numeric = false;
    column_.numbers.push_back(number);
  }
  return at->second;
}

Discretisation ParseDiscretisation(const std::string& text) {
  Discretisation d;
  const auto colon = text.find(':');
  const std::string method = text.substr(0, colon);
  const std::string rest =
      colon == std::string::npos ? "" : text.substr(colon + 1);
  // Any colon rules out mdl, so "mdl:3" is refused, as is "mdl:".
  if (method == "mdl" && colon == std::string::npos) {
    d.method = Discretisation::Method::kMdl;
  } else if (method == "equal-frequency" || method == "equal-width") {
    d.method = method == "equal-width"
                   ? Discretisation::Method::kEqualWidth
                   : Discretisation::Method::kEqualFrequency;
    if (colon == std::string::npos)
      throw std::invalid_argument(method + " needs the number of bins, as in " +
                                  method + ":5");
    // For "equal-width:" the rest is empty and PositiveCount throws.
    d.bins = PositiveCount(rest, method);
  } else {
    throw std::invalid_argument(
        "'" + text +
        "' is no discretisation: equal-frequency:K, equal-width:K or mdl");
  }
  return d;
}

Coded CodeColumns(const std::vector<RawColumn>& columns,
                  const VariableOptions& options,
                  const std::vector<std::size_t>* rows) {
  Coded coded;
  const std::size_t records = columns.empty() ? 0 : columns[0].codes.size();
  std::vector<std::size_t> all;
  // Null `rows` means every record; the pointer then refers to the local list, which lasts until
  // the return.
  if (!rows) {
    all.resize(records);
    std::iota(all.begin(), all.end(), 0);
    rows = &all;
  }
  // Sized up front so that results sit at their column's own index whatever the coding order, and
  // references into them stay valid.
  coded.network.variables.resize(columns.size());
  coded.data.columns.resize(columns.size());
  coded.data.stateCounts.resize(columns.size());
  // The target first, so that MDL can cut against it.
  std::vector<std::size_t> order(columns.size());
  std::iota(order.begin(), order.end(), 0);
  // Moves the target to the front and keeps the others in order: target 2 of four columns gives 2,
  // 0, 1, 3.
  if (options.target >= 0)
    std::rotate(order.begin(), order.begin() + options.target,
                order.begin() + options.target + 1);
  for (std::size_t i : order) {
    const RawColumn& column = columns[i];
    if (column.codes.size() != records)
      throw std::invalid_argument("column " + column.name + " has " +
                                  std::to_string(column.codes.size()) +
                                  " records, the first " +
                                  std::to_string(records));
    Variable& var = coded.network.variables[i];
    var.name = column.name;
    var.role = static_cast<int>(i) == options.target ? Role::kTarget
                                                     : Role::kPredictor;
    std::vector<std::int32_t>& codes = coded.data.columns[i];
    std::size_t distinct = 0;
    {
      std::vector<char> seen(column.texts.size(), 0);
      for (std::size_t r : *rows)
        if (column.codes[r] >= 0 && !seen[column.codes[r]]++) ++distinct;
    }
    // A column whose chosen rows are all missing is refused, even if other records have values.
    if (distinct == 0)
      throw std::invalid_argument("column " + column.name +
                                  " has no value to learn from");
    // The target is categorised even when numeric, since its codes serve as the classes for MDL.
    if (column.numeric && static_cast<int>(i) != options.target &&
        distinct > static_cast<std::size_t>(options.maxStates))
      Discretise(column, *rows, options, coded, var, codes);
    else
      Categorise(column, *rows, options, var, codes);
    coded.data.names.push_back(column.name);
    coded.data.stateCounts[i] = static_cast<int>(var.states.size());
  }
  // The loop added names with the target first; they are rebuilt here in column order to match the
  // other vectors.
  coded.data.names.clear();
  for (const auto& c : columns) coded.data.names.push_back(c.name);
  return coded;
}

}  // namespace bnpmml::learn
