// Fills the variable list from DataDictionary, TransformationDictionary and
// BayesNetFields.
#include <iostream>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "bn_settings.h"
#include "bnpmml_parser.h"
#include "i_tarn_encoder.h"
#include "i_tarn_variable.h"
#include "numbers.h"
#include "tarn_var_list.h"
#include "variable_lookup.h"
#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE
using TARNMTD_NAMESPACE::ITarnVariable;
using TARNMTD_NAMESPACE::TarnVarList;

namespace {

constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kHighest = std::numeric_limits<double>::max();

constexpr int kRoleNone = 0;
constexpr int kRoleTarget = 2;
constexpr int kRoleWeight = 3;
constexpr int kRolePredictor = 4;
constexpr int kRoundingRound = 2;

ITarnVariable::VariableRole Role(int number) {
  return static_cast<ITarnVariable::VariableRole>(number);
}

// Calls `visit` for each direct element child of `parent` named `name`, in
// document order; text, comments and other elements are passed over.
// Sibling links rather than the child list: the engine's item() walks from
// the first child on every call, which makes a walk over a dictionary of n
// fields cost n * n steps.
template <typename Visit>
void ForEachChild(const DOMElement* parent, const char* name, Visit visit) {
  for (DOMNode* node = parent->getFirstChild(); node;
       node = node->getNextSibling())
    if (DOMElement* child = AsNamedElement(name, node)) visit(child);
}

// The attribute as text; empty when absent or empty.
std::string AttributeText(const DOMElement* element, const char* name) {
  return TranscodeToString(GetAttributeValue(element, name));
}

int RoleNumber(const std::string& text) {
  if (text == "predictor") return kRolePredictor;
  if (text == "target") return kRoleTarget;
  if (text == "weight") return kRoleWeight;
  return kRoleNone;
}

// The label that pairs with position `i` of the values: labels and values are
// paired by position alone, and a value without a label gets the empty text.
const std::string& LabelAt(const std::vector<std::string>& labels, size_t i) {
  static const std::string kNone;
  return i < labels.size() ? labels[i] : kNone;
}

struct FieldRole {
  std::string name;
  int role;
};

// What one DataField says, before it is offered to the list.
struct Field {
  std::string name;
  std::string label;
  std::string optype;
  std::string dataType;
  std::vector<std::string> validValues;
  std::vector<std::string> validLabels;
  std::vector<std::string> invalidValues;
  std::vector<std::string> invalidLabels;
  double invalidLower = kLowest;
  double invalidUpper = kHighest;
};

Field CollectField(const DOMElement* dataField) {
  Field field;
  field.name = AttributeText(dataField, "name");
  field.label = AttributeText(dataField, "displayName");
  field.optype = AttributeText(dataField, "optype");
  field.dataType = AttributeText(dataField, "dataType");

  for (DOMNode* child = dataField->getFirstChild(); child;
       child = child->getNextSibling()) {
    if (const DOMElement* value = AsNamedElement("Value", child)) {
      const bool valid =
          NameEquals("valid", GetAttributeValue(value, "property"));
      if (const XMLCh* text = GetAttributeValue(value, "value"))
        (valid ? field.validValues : field.invalidValues)
            .push_back(TranscodeToString(text));
      if (const XMLCh* text = GetAttributeValue(value, "displayValue"))
        (valid ? field.validLabels : field.invalidLabels)
            .push_back(TranscodeToString(text));
    } else if (const DOMElement* extension =
                   AsNamedElement("Extension", child)) {
      double number = 0;
      if (!ParseSchemaDouble(GetAttributeValue(extension, "value"), number))
        continue;
      const XMLCh* name = GetAttributeValue(extension, "name");
      if (name == nullptr) continue;
      if (NameEquals("invalidRangeLower", name))
        field.invalidLower = number;
      else if (NameEquals("invalidRangeUpper", name))
        field.invalidUpper = number;
    }
  }
  return field;
}

void ApplyInvalidRange(TarnVarList& list, int index, const Field& field) {
  // != rather than a tolerance: a NaN bound counts as given.
  if (field.invalidLower != kLowest || field.invalidUpper != kHighest)
    list.GetEncoderAt(index)->SetInvalidRange(field.invalidLower,
                                              field.invalidUpper);
}

// The first Discretize below TransformationDictionary for each field that one
// bins, with the name of the DerivedField holding it, in one walk.
struct Discretization {
  const DOMElement* discretize;
  std::string derivedName;
};

std::unordered_map<std::string, Discretization> FirstDiscretizations(
    const DOMElement* transformations) {
  std::unordered_map<std::string, Discretization> first;
  if (transformations == nullptr) return first;
  ForEachChild(transformations, "DerivedField", [&](DOMElement* derived) {
    ForEachChild(derived, "Discretize", [&](DOMElement* discretize) {
      std::string field = AttributeText(discretize, "field");
      if (first.count(field) == 0)
        first.emplace(
            std::move(field),
            Discretization{discretize, AttributeText(derived, "name")});
    });
  });
  return first;
}

}  // namespace

bool BNPMMLParser::ParseVarList(TarnVarList& list) {
  derivedFieldMap.clear();
  if (dataDictionary == nullptr) {
    std::cerr << "\nPMML specified without required child element "
              << "'DataDictionary'" << std::endl;
    return false;
  }
  varList = &list;

  std::vector<FieldRole> fieldRoles;
  if (bayesNetFields != nullptr) {
    if (NameEquals("listwise",
                   GetAttributeValue(bayesNetFields, "missingMethod")))
      list.SetListwiseDeletion(true);
    ForEachChild(bayesNetFields, "BayesNetField", [&](DOMElement* entry) {
      const XMLCh* name = GetAttributeValue(entry, "name");
      if (name == nullptr) return;
      const XMLCh* role = GetAttributeValue(entry, "role");
      if (role == nullptr) return;
      fieldRoles.push_back(
          {TranscodeToString(name), RoleNumber(TranscodeToString(role))});
    });
  }

  // Numbers of the values not marked valid, with their labels by position.
  auto addInvalidNumbers = [&](int index, const Field& field) {
    for (size_t i = 0; i < field.invalidValues.size(); ++i)
      list.GetEncoderAt(index)->AddInvalidValue(
          Str2Double(field.invalidValues[i]), LabelAt(field.invalidLabels, i));
  };

  // Looked up once per continuous field: a search of the field list or of
  // the dictionary for each one cost fields times entries steps (8 s for a
  // document of 5 MB, 35 s for 1 MB).
  std::unordered_map<std::string, int> firstRoles;
  for (const FieldRole& entry : fieldRoles)
    firstRoles.emplace(entry.name, entry.role);
  const std::unordered_map<std::string, Discretization> discretizations =
      FirstDiscretizations(transformationDictionary);
  ForEachChild(dataDictionary, "DataField", [&](DOMElement* dataField) {
    const Field field = CollectField(dataField);

    if (field.optype == "categorical" && field.dataType == "string") {
      const int index =
          field.validValues.size() == field.validLabels.size()
              ? list.AddCatVar(field.name, field.label, field.validValues,
                               field.validLabels, Role(kRolePredictor))
              : list.AddCatVar(field.name, field.label, field.validValues,
                               Role(kRolePredictor));
      if (index < 0) return;
      for (size_t i = 0; i < field.invalidValues.size(); ++i)
        list.GetEncoderAt(index)->AddInvalidValue(
            field.invalidValues[i], LabelAt(field.invalidLabels, i));
      ApplyInvalidRange(list, index, field);
      return;
    }

    if (field.optype == "categorical" && field.dataType == "double") {
      std::vector<double> numbers;
      numbers.reserve(field.validValues.size());
      for (const std::string& value : field.validValues)
        numbers.push_back(Str2Double(value));
      const int index =
          numbers.size() == field.validLabels.size()
              ? list.AddCatVar(field.name, field.label, numbers,
                               field.validLabels, Role(kRolePredictor))
              : list.AddCatVar(field.name, field.label, numbers,
                               Role(kRolePredictor));
      if (index < 0) return;
      addInvalidNumbers(index, field);
      ApplyInvalidRange(list, index, field);
      return;
    }

    if (field.optype != "continuous") return;

    // Only the first entry for a name decides whether it is the weight.
    const auto role = firstRoles.find(field.name);
    if (role != firstRoles.end() && role->second == kRoleWeight) {
      list.SetWeightVar(
          field.name, field.label,
          static_cast<ITarnVariable::WRoundingOption>(kRoundingRound));
      return;
    }

    const auto found = discretizations.find(field.name);
    if (found == discretizations.end()) return;
    const DOMElement* discretize = found->second.discretize;
    // Recorded before the list may refuse the variable: the later readers
    // name the field by its derived name either way.
    derivedFieldMap[found->second.derivedName] = field.name;

    std::vector<std::string> binValues;
    std::vector<double> cutPoints;
    double lowBound = kLowest;
    bool firstInterval = true;
    ForEachChild(discretize, "DiscretizeBin", [&](DOMElement* bin) {
      if (const XMLCh* binValue = GetAttributeValue(bin, "binValue"))
        binValues.push_back(TranscodeToString(binValue));
      ForEachChild(bin, "Interval", [&](DOMElement* interval) {
        // A margin that is absent or does not convert leaves the default:
        // the conversion writes only on success.
        double right = kHighest;
        ParseSchemaDouble(GetAttributeValue(interval, "rightMargin"), right);
        cutPoints.push_back(right);
        if (firstInterval) {
          firstInterval = false;
          ParseSchemaDouble(GetAttributeValue(interval, "leftMargin"),
                            lowBound);
        }
      });
    });
    // Without any interval there is no upper bound to take: the field has no
    // usable discretisation and is passed over like one without a Discretize.
    if (cutPoints.empty()) return;
    const double highBound = cutPoints.back();
    cutPoints.pop_back();

    const int index =
        list.AddContVar(field.name, field.label, lowBound, highBound, cutPoints,
                        true, Role(kRolePredictor));
    if (index < 0) return;
    // Bin texts, invalid values and range only when each interval has its
    // bin value.
    if (binValues.size() != cutPoints.size() + 1) return;
    if (binValues.front() != "0")
      list.GetEncoderAt(index)->SetBinValues(binValues);
    addInvalidNumbers(index, field);
    ApplyInvalidRange(list, index, field);
  });

  for (const FieldRole& entry : fieldRoles) {
    if (entry.role == kRoleWeight) continue;
    const int index = FindDirectOrDerived(list, derivedFieldMap, entry.name,
                                          UnmappedName::kLookUpEmpty);
    if (index >= 0) list.SetVariableRole(index, Role(entry.role));
  }

  std::vector<int> emptyVars;
  std::vector<int> otherVars;
  const bool valid =
      TarnBayesNet::BNSettings::IsValidList(list, emptyVars, otherVars);
  if (!valid) std::cout << "The variable list is invalid." << std::endl;
  return valid;
}
