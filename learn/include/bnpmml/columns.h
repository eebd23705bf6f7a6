// Variables made from columns of text cells: states from the distinct
// texts, numeric columns with many values cut into bins, and every record
// coded as state indices.
#ifndef BNPMML_LEARN_COLUMNS_H_
#define BNPMML_LEARN_COLUMNS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bnpmml/contingency.h"
#include "bnpmml/learn_export.h"
#include "bnpmml/network.h"

namespace bnpmml::learn {

// One column, its cells coded by their distinct texts in first-seen order.
// An empty cell or NaN (any case) is missing.
struct RawColumn {
  std::string name;
  std::vector<std::string> texts;
  std::vector<double> numbers;      // per text; NaN when not a number
  std::vector<std::int32_t> codes;  // per record; CodedData::kMissing
  bool numeric = true;              // every text is a number
};

class BNPMML_LEARN_EXPORT ColumnCoder {
 public:
  explicit ColumnCoder(std::string name) { column_.name = std::move(name); }
  // Appends a record's cell.
  void Add(std::string_view text) { Push(Intern(text)); }
  // The code of `text`, added to the texts when new; kMissing for a
  // missing cell. With Push, a reader that finds the distinct texts of a
  // run of records by itself appends their codes without a lookup each.
  std::int32_t Intern(std::string_view text);
  void Push(std::int32_t code) { column_.codes.push_back(code); }
  // True for the texts that are missing cells: empty, or NaN in any case.
  static bool IsMissing(std::string_view text);
  RawColumn Finish() { return std::move(column_); }

 private:
  RawColumn column_;
  std::unordered_map<std::string, std::int32_t> codes_;
};

struct Discretisation {
  enum class Method { kAuto, kEqualFrequency, kEqualWidth, kMdl };
  // kAuto: kMdl against the target when there is one, else equal frequency
  // with 5 bins.
  Method method = Method::kAuto;
  int bins = 5;
};

// "equal-frequency:K", "equal-width:K" or "mdl". Throws
// std::invalid_argument saying what is wrong.
BNPMML_LEARN_EXPORT Discretisation ParseDiscretisation(const std::string& text);

struct VariableOptions {
  bool statesSorted = false;  // else first-seen order
  int maxStates = 20;  // a numeric column with more distinct values is cut
  Discretisation discretise;
  int target = -1;  // index into the columns; never cut, MDL's class
};

struct Coded {
  Network network;  // the variables, no arcs, no tables
  CodedData data;   // every record of the columns
};

// Variables for `columns`, their states and cut points learned from the
// records `rows` (every record when null), and every record coded by them:
// a text that none of `rows` had is missing. Throws std::invalid_argument
// for columns of different lengths, a column with no value in `rows`, or
// bins below 1.
BNPMML_LEARN_EXPORT Coded CodeColumns(
    const std::vector<RawColumn>& columns, const VariableOptions& options,
    const std::vector<std::size_t>* rows = nullptr);

// The text of a number, as short as gives it back exactly.
BNPMML_LEARN_EXPORT std::string NumberText(double x);

}  // namespace bnpmml::learn

#endif  // BNPMML_LEARN_COLUMNS_H_
