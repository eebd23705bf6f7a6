// In-memory stand-in for the variable list library.
#include "tarn_var_list.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarn_missing_value.h"

namespace TARNMV {
// A quiet NaN compares unequal to everything, itself included, so a value is tested for missing
// with std::isnan; a comparison with == is false even for a missing value.
const double gMissingValue = std::numeric_limits<double>::quiet_NaN();
}  // namespace TARNMV

namespace TARNMTD_NAMESPACE {
namespace {

// Shortest text that reads back as the same double.
std::string ShortestText(double value) {
  // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308, so
  // the buffer cannot run out and the error code needs no check.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminating zero, so the end must come from result.ptr. 0.1 gives "0.1" and
  // 3.0 gives "3".
  return std::string(buf, result.ptr);
}

// The categories of one variable, held in one of three forms: texts, numbers, or a bare count of
// bins. The Add functions of the list choose the form by calling one of SetTexts, SetNumbers or
// SetBins once, and each of these also sets count_, against which the getters check an index. The
// setters do not clear one another's data, so a second call with another form would leave both
// behind.
class Encoder final : public ITarnEncoder {
 public:
  explicit Encoder(int type) : type_(type) {}

  int GetEncoderType() const override { return type_; }
  int GetCategoryCount() const override { return count_; }
  // The first source that has an entry wins: bin value, text, number, then the index itself. A
  // list of bin values may be shorter than the count: with four bins and the bin values "low" and
  // "high", index 1 gives "high" and index 2 gives "2".
  std::string GetCategoryText(int index) const override {
    if (index < 0 || index >= count_) return std::string();
    if (binValues_ && static_cast<size_t>(index) < binValues_->size())
      return (*binValues_)[index];
    if (!texts_.empty()) return texts_[index];
    if (!numbers_.empty()) return ShortestText(numbers_[index]);
    return std::to_string(index);
  }
  // An index out of range gives 0, which can also be a real category value, so the caller has to
  // check the range itself. Without numbers the value is the index.
  double GetCategoryValue(int index) const override {
    if (index < 0 || index >= count_) return 0;
    if (!numbers_.empty()) return numbers_[index];
    return index;
  }
  // Replaces earlier bin values but leaves count_ alone, so entries beyond the count are kept and
  // described, yet never returned as a category text.
  void SetBinValues(const std::vector<std::string>& binValues) override {
    binValues_ = binValues;
  }
  void AddInvalidValue(double value, const std::string& label) override {
    TarnInvalidValue v;
    v.number = value;
    v.label = label;
    invalid_.push_back(std::move(v));
  }
  void AddInvalidValue(const std::string& value,
                       const std::string& label) override {
    TarnInvalidValue v;
    v.isText = true;
    v.text = value;
    v.label = label;
    invalid_.push_back(std::move(v));
  }
  void SetInvalidRange(double lower, double upper) override {
    invalidRange_ = std::make_pair(lower, upper);
  }
  const std::vector<std::string>* GetBinValues() const override {
    return binValues_ ? &*binValues_ : nullptr;
  }

  void SetTexts(std::vector<std::string> texts) {
    // The size must be read before the move, which leaves the argument's contents unspecified.
    count_ = static_cast<int>(texts.size());
    texts_ = std::move(texts);
  }
  void SetNumbers(std::vector<double> numbers) {
    count_ = static_cast<int>(numbers.size());
    numbers_ = std::move(numbers);
  }
  void SetBins(int count) { count_ = count; }

  // Fills the encoder's share of the description; Variable::Describe sets the rest. Everything is
  // copied, so the description outlives the encoder. The categories go through GetCategoryText and
  // therefore already show the bin values in place of the texts or numbers they cover.
  void Describe(TarnVariableInfo& info) const {
    info.encoderType = type_;
    info.categories.reserve(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i)
      info.categories.push_back(GetCategoryText(i));
    if (type_ == 2) info.values = numbers_;
    info.binValues = binValues_;
    info.invalidValues = invalid_;
    info.invalidRange = invalidRange_;
  }

 private:
  int type_;
  int count_ = 0;
  std::vector<std::string> texts_;
  std::vector<double> numbers_;
  std::optional<std::vector<std::string>> binValues_;
  std::vector<TarnInvalidValue> invalid_;
  std::optional<std::pair<double, double>> invalidRange_;
};

class Variable final : public ITarnVariable {
 public:
  Variable(int type, int encoderType) : type_(type), encoder_(encoderType) {}

  int GetVariableType() const override { return type_; }
  // The interface hands out a changeable encoder from a const method. The cast is well defined
  // because Impl::Add creates each Variable as a non-const object. The pointer is borrowed and
  // lives as long as the variable.
  ITarnEncoder* GetEncoder() const override {
    return const_cast<Encoder*>(&encoder_);
  }

  Encoder& encoder() { return encoder_; }

  std::string name;
  std::string label;
  int role = 0;
  // Stays empty when the variable was added without labels, which differs from being added with an
  // empty list of them.
  std::optional<std::vector<std::string>> labels;
  std::optional<TarnContinuousInfo> continuous;

  TarnVariableInfo Describe() const {
    TarnVariableInfo info;
    info.name = name;
    info.label = label;
    info.role = role;
    info.type = type_;
    info.labels = labels;
    info.continuous = continuous;
    encoder_.Describe(info);
    return info;
  }

 private:
  int type_;
  Encoder encoder_;
};

}  // namespace

// A variable's index is its position in vars, and byName maps its name to that index. Nothing is
// removed or reordered, so an index stays valid for the life of the list. Holding the variables
// through unique_ptr keeps their addresses fixed while vars grows, so pointers from GetVarAt and
// GetEncoderAt survive later additions.
struct TarnVarList::Impl {
  std::vector<std::unique_ptr<Variable>> vars;
  std::unordered_map<std::string, int> byName;
  bool listwise = false;
  std::optional<TarnWeightInfo> weight;

  // The new variable, or null when the name is taken.
  Variable* Add(const std::string& name, const std::string& label, int type,
                int encoderType, ITarnVariable::VariableRole role) {
    int index = static_cast<int>(vars.size());
    // emplace leaves an existing entry untouched, and it runs before vars grows, so a duplicate
    // name changes neither container.
    if (!byName.emplace(name, index).second) return nullptr;
    vars.push_back(std::make_unique<Variable>(type, encoderType));
    Variable* v = vars.back().get();
    v->name = name;
    v->label = label;
    v->role = role;
    return v;
  }
  int LastIndex() const { return static_cast<int>(vars.size()) - 1; }
  Variable* At(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= vars.size()) return nullptr;
    return vars[index].get();
  }
};

TarnVarList::TarnVarList() : impl_(std::make_unique<Impl>()) {}
TarnVarList::~TarnVarList() = default;

void TarnVarList::SetListwiseDeletion(bool on) { impl_->listwise = on; }

int TarnVarList::AddCatVar(const std::string& name, const std::string& label,
                           const std::vector<std::string>& values,
                           const std::vector<std::string>& labels,
                           ITarnVariable::VariableRole role) {
  int index = AddCatVar(name, label, values, role);
  // Only a variable that was just added gets the labels; with a duplicate name the index is -1 and
  // the earlier variable keeps its own.
  if (index >= 0) impl_->vars[index]->labels = labels;
  return index;
}

int TarnVarList::AddCatVar(const std::string& name, const std::string& label,
                           const std::vector<std::string>& values,
                           ITarnVariable::VariableRole role) {
  Variable* v =
      impl_->Add(name, label, ITarnVariable::VT_CATEGORICAL_TEXT, 0, role);
  if (!v) return -1;
  v->encoder().SetTexts(values);
  return impl_->LastIndex();
}

int TarnVarList::AddCatVar(const std::string& name, const std::string& label,
                           const std::vector<double>& values,
                           const std::vector<std::string>& labels,
                           ITarnVariable::VariableRole role) {
  int index = AddCatVar(name, label, values, role);
  if (index >= 0) impl_->vars[index]->labels = labels;
  return index;
}

int TarnVarList::AddCatVar(const std::string& name, const std::string& label,
                           const std::vector<double>& values,
                           ITarnVariable::VariableRole role) {
  Variable* v =
      impl_->Add(name, label, ITarnVariable::VT_CATEGORICAL_NUMERIC, 2, role);
  if (!v) return -1;
  v->encoder().SetNumbers(values);
  return impl_->LastIndex();
}

int TarnVarList::AddContVar(const std::string& name, const std::string& label,
                            double low, double high,
                            const std::vector<double>& cutPoints,
                            bool /*discretised*/,
                            ITarnVariable::VariableRole role) {
  Variable* v = impl_->Add(name, label, ITarnVariable::VT_DISCRETISED, 1, role);
  if (!v) return -1;
  v->continuous = TarnContinuousInfo{low, high, cutPoints};
  // The cut points separate the bins, so there is one bin more than there are cuts: 10 and 20 give
  // three bins, whose texts are "0", "1" and "2" until bin values are set. No cut points give a
  // single bin.
  v->encoder().SetBins(static_cast<int>(cutPoints.size()) + 1);
  return impl_->LastIndex();
}

int TarnVarList::SetWeightVar(const std::string& name, const std::string& label,
                              ITarnVariable::WRoundingOption rounding) {
  // The weight is kept apart from vars: it gets no index, is not counted and cannot be found by
  // FindVariable under this name. A second call replaces the first.
  impl_->weight = TarnWeightInfo{name, label, rounding};
  return 0;
}

int TarnVarList::FindVariable(const std::string& name) const {
  // The match is exact, including case and spaces. An empty name is looked up like any other and
  // is found only if a variable was added under it.
  auto it = impl_->byName.find(name);
  return it == impl_->byName.end() ? -1 : it->second;
}

bool TarnVarList::SetVariableRole(int index, ITarnVariable::VariableRole role) {
  Variable* v = impl_->At(index);
  if (!v) return false;
  v->role = role;
  return true;
}

ITarnEncoder* TarnVarList::GetEncoderAt(int index) const {
  Variable* v = impl_->At(index);
  return v ? &v->encoder() : nullptr;
}

ITarnVariable* TarnVarList::GetVarAt(int index) const {
  return impl_->At(index);
}

int TarnVarList::GetVariableCount() const {
  return static_cast<int>(impl_->vars.size());
}

bool TarnVarList::GetListwiseDeletion() const { return impl_->listwise; }

const std::optional<TarnWeightInfo>& TarnVarList::GetWeightVar() const {
  return impl_->weight;
}

TarnVariableInfo TarnVarList::DescribeVariable(int index) const {
  Variable* v = impl_->At(index);
  // An index out of range gives a default description instead of an error. Otherwise the result is
  // a snapshot that later changes to the list do not reach.
  return v ? v->Describe() : TarnVariableInfo();
}

}  // namespace TARNMTD_NAMESPACE
