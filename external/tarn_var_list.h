// The variable list: the variables of a network, indexed from 0.
#ifndef BNPMML_EXTERNAL_TARN_VAR_LIST_H_
#define BNPMML_EXTERNAL_TARN_VAR_LIST_H_

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i_tarn_encoder.h"
#include "i_tarn_variable.h"
#include "tarn_defs.h"

namespace TARNMTD_NAMESPACE {

// A value that is not valid for a variable, as it was given to the encoder.
struct TarnInvalidValue {
  bool isText = false;
  std::string text;   // when isText
  double number = 0;  // when !isText
  std::string label;
};

struct TarnContinuousInfo {
  double low = 0;
  double high = 0;
  std::vector<double> cutPoints;
};

// Everything a list knows about one variable, copied out for inspection.
struct TarnVariableInfo {
  std::string name;
  std::string label;
  int role = 0;
  int type = 0;
  int encoderType = 0;
  std::vector<std::string> categories;             // GetCategoryText, in order
  std::optional<std::vector<double>> values;       // encoder type 2 only
  std::optional<std::vector<std::string>> labels;  // labelled AddCatVar only
  std::optional<TarnContinuousInfo> continuous;    // AddContVar only
  std::optional<std::vector<std::string>> binValues;
  std::vector<TarnInvalidValue> invalidValues;
  std::optional<std::pair<double, double>> invalidRange;
};

struct TarnWeightInfo {
  std::string name;
  std::string label;
  int rounding = 0;
};

class TarnVarList {
 public:
  TarnVarList();
  virtual ~TarnVarList();
  TarnVarList(const TarnVarList&) = delete;
  TarnVarList& operator=(const TarnVarList&) = delete;

  void SetListwiseDeletion(bool on);

  // Each Add returns the new variable's index, or -1 when the list already
  // holds a variable of that name.
  int AddCatVar(const std::string& name, const std::string& label,
                const std::vector<std::string>& values,
                const std::vector<std::string>& labels,
                ITarnVariable::VariableRole role);
  int AddCatVar(const std::string& name, const std::string& label,
                const std::vector<std::string>& values,
                ITarnVariable::VariableRole role);
  int AddCatVar(const std::string& name, const std::string& label,
                const std::vector<double>& values,
                const std::vector<std::string>& labels,
                ITarnVariable::VariableRole role);
  int AddCatVar(const std::string& name, const std::string& label,
                const std::vector<double>& values,
                ITarnVariable::VariableRole role);
  // A continuous field discretised at `cutPoints` (inner cut points) between
  // `low` and `high`: cutPoints.size() + 1 categories.
  int AddContVar(const std::string& name, const std::string& label, double low,
                 double high, const std::vector<double>& cutPoints,
                 bool discretised, ITarnVariable::VariableRole role);
  // Records the weight field; adds no variable. Returns 0.
  int SetWeightVar(const std::string& name, const std::string& label,
                   ITarnVariable::WRoundingOption rounding);

  // Index of the variable called `name`, or -1.
  int FindVariable(const std::string& name) const;
  // False for an index out of range.
  bool SetVariableRole(int index, ITarnVariable::VariableRole role);
  // Owned by the list; valid while the list lives. Null only for an index out
  // of range.
  ITarnEncoder* GetEncoderAt(int index) const;
  ITarnVariable* GetVarAt(int index) const;

  // Inspection, for the network model library and hosts.
  int GetVariableCount() const;
  bool GetListwiseDeletion() const;
  const std::optional<TarnWeightInfo>& GetWeightVar() const;
  TarnVariableInfo DescribeVariable(int index) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace TARNMTD_NAMESPACE

#endif  // BNPMML_EXTERNAL_TARN_VAR_LIST_H_
