// Fills the variable list from DataDictionary, TransformationDictionary and
// BayesNetFields.
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>

#include "bn_settings.h"
#include "bnpmml/bnpmml_parser.h"
#include "i_tarn_encoder.h"
#include "i_tarn_variable.h"
#include "numbers.h"
#include "restore_notes.h"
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
void ForEachChild(const DOMElement* parent, const XMLCh* name, Visit visit) {
  for (DOMNode* node = parent->getFirstChild(); node;
       node = node->getNextSibling())
    if (DOMElement* child = AsNamedElement(name, node)) visit(child);
}

// The attribute as text; empty when absent or empty.
std::string AttributeText(const DOMElement* element, const XMLCh* name) {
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
  const DOMElement* element;  // for notes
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

Field CollectField(const DOMElement* dataField, const XercesDOMParser* parser) {
  Field field;
  field.name = AttributeText(dataField, u"name");
  field.label = AttributeText(dataField, u"displayName");
  field.optype = AttributeText(dataField, u"optype");
  field.dataType = AttributeText(dataField, u"dataType");

  for (DOMNode* child = dataField->getFirstChild(); child;
       child = child->getNextSibling()) {
    if (const DOMElement* value = AsNamedElement(u"Value", child)) {
      const bool valid =
          XMLString::equals(u"valid", GetAttributeValue(value, u"property"));
      if (const XMLCh* text = GetAttributeValue(value, u"value"))
        (valid ? field.validValues : field.invalidValues)
            .push_back(TranscodeToString(text));
      if (const XMLCh* text = GetAttributeValue(value, u"displayValue"))
        (valid ? field.validLabels : field.invalidLabels)
            .push_back(TranscodeToString(text));
    } else if (const DOMElement* extension =
                   AsNamedElement(u"Extension", child)) {
      double number = 0;
      const XMLCh* value = GetAttributeValue(extension, u"value");
      const XMLCh* name = GetAttributeValue(extension, u"name");
      if (!ParseSchemaDouble(value, number)) {
        if (bnpmml::Noting() &&
            (XMLString::equals(u"invalidRangeLower", name) ||
             XMLString::equals(u"invalidRangeUpper", name)))
          bnpmml::Note(bnpmml::PlaceOf(parser, extension),
                       "Extension " + TranscodeToString(name) + " of " +
                           bnpmml::Quoted(field.name) + " has the value " +
                           bnpmml::Quoted(TranscodeToString(value)) +
                           ", which is no number; passed over");
        continue;
      }
      if (name == nullptr) continue;
      if (XMLString::equals(u"invalidRangeLower", name))
        field.invalidLower = number;
      else if (XMLString::equals(u"invalidRangeUpper", name))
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
  ForEachChild(transformations, u"DerivedField", [&](DOMElement* derived) {
    ForEachChild(derived, u"Discretize", [&](DOMElement* discretize) {
      std::string field = AttributeText(discretize, u"field");
      if (first.count(field) == 0)
        first.emplace(
            std::move(field),
            Discretization{discretize, AttributeText(derived, u"name")});
    });
  });
  return first;
}

// The variable list from the fields, in phases: the roles the
// BayesNetFields give, each DataField by its kind (text or number
// categories, the weight, a discretised field), then the roles applied and
// the list checked.
class FieldsReader {
 public:
  FieldsReader(TarnVarList& list, std::map<std::string, std::string>& derived,
               const XercesDOMParser* parser,
               std::function<double(const std::string&)> number)
      : list_(list),
        derived_(derived),
        parser_(parser),
        number_(std::move(number)),
        noting_(bnpmml::Noting()) {}

  void Roles(const DOMElement* bayesNetFields) {
    if (bayesNetFields == nullptr) return;
    const XMLCh* missing = GetAttributeValue(bayesNetFields, u"missingMethod");
    if (XMLString::equals(u"listwise", missing))
      list_.SetListwiseDeletion(true);
    else if (missing && noting_)
      Note(bayesNetFields,
           "BayesNetFields missingMethod " +
               bnpmml::Quoted(TranscodeToString(missing)) +
               " is not 'listwise', the one method read; listwise deletion "
               "stays off");
    ForEachChild(bayesNetFields, u"BayesNetField", [&](DOMElement* entry) {
      const XMLCh* name = GetAttributeValue(entry, u"name");
      if (name == nullptr) {
        if (noting_) Note(entry, "BayesNetField without a name; passed over");
        return;
      }
      const XMLCh* role = GetAttributeValue(entry, u"role");
      if (role == nullptr) {
        if (noting_)
          Note(entry, "BayesNetField " +
                          bnpmml::Quoted(TranscodeToString(name)) +
                          " without a role; passed over");
        return;
      }
      const std::string roleText = TranscodeToString(role);
      const int number = RoleNumber(roleText);
      if (number == kRoleNone && noting_)
        Note(entry, "BayesNetField " + bnpmml::Quoted(TranscodeToString(name)) +
                        " role " + bnpmml::Quoted(roleText) +
                        " is none of predictor, target, weight; read as no "
                        "role");
      fieldRoles_.push_back({TranscodeToString(name), number, entry});
    });
  }

  void Fields(const DOMElement* dataDictionary,
              const DOMElement* transformations) {
    // Looked up once per continuous field: a search of the field list or of
    // the dictionary for each one cost fields times entries steps (8 s for a
    // document of 5 MB, 35 s for 1 MB).
    for (const FieldRole& entry : fieldRoles_)
      firstRoles_.emplace(entry.name, entry.role);
    discretizations_ = FirstDiscretizations(transformations);
    bool anyField = false;
    ForEachChild(dataDictionary, u"DataField", [&](DOMElement* dataField) {
      anyField = true;
      ReadField(dataField);
    });
    if (!anyField && noting_)
      Note(dataDictionary,
           "DataDictionary holds no DataField; the network has "
           "no variables");
  }

  void ApplyRoles() {
    for (const FieldRole& entry : fieldRoles_) {
      const int index = FindDirectOrDerived(list_, derived_, entry.name,
                                            UnmappedName::kLookUpEmpty);
      if (entry.role == kRoleWeight) {
        if (noting_ && weights_.count(entry.name) == 0)
          Note(entry.element,
               "BayesNetField " + bnpmml::Quoted(entry.name) +
                   (index >= 0 ? std::string(" role 'weight' is not used: only "
                                             "a continuous field whose first "
                                             "BayesNetField says 'weight' "
                                             "becomes the weight")
                               : std::string(" names no variable")));
        continue;
      }
      if (index >= 0)
        list_.SetVariableRole(index, Role(entry.role));
      else if (noting_)
        Note(entry.element, "BayesNetField " + bnpmml::Quoted(entry.name) +
                                " names no variable");
    }
  }

 private:
  void Note(const DOMNode* node, std::string text,
            const std::string* field = nullptr) const {
    bnpmml::Note(
        bnpmml::PlaceOf(parser_, node), std::move(text),
        field ? bnpmml::NoteKind::kField : bnpmml::NoteKind::kOther,
        field ? std::vector<std::string>{*field} : std::vector<std::string>{});
  }

  void ReadField(const DOMElement* dataField) {
    const Field field = CollectField(dataField, parser_);
    if (field.optype == "categorical" && field.dataType == "string")
      return TextField(dataField, field);
    if (field.optype == "categorical" && field.dataType == "double")
      return NumberField(dataField, field);
    if (field.optype != "continuous") return NoteUnread(dataField, field);
    // Only the first entry for a name decides whether it is the weight.
    const auto role = firstRoles_.find(field.name);
    if (role != firstRoles_.end() && role->second == kRoleWeight) {
      list_.SetWeightVar(
          field.name, field.label,
          static_cast<ITarnVariable::WRoundingOption>(kRoundingRound));
      if (noting_) weights_.insert(field.name);
      return;
    }
    DiscretisedField(dataField, field);
  }

  void TextField(const DOMElement* dataField, const Field& field) {
    const int index =
        field.validValues.size() == field.validLabels.size()
            ? list_.AddCatVar(field.name, field.label, field.validValues,
                              field.validLabels, Role(kRolePredictor))
            : list_.AddCatVar(field.name, field.label, field.validValues,
                              Role(kRolePredictor));
    if (index < 0) return NoteRefused(dataField, field);
    NoteLabels(dataField, field);
    for (size_t i = 0; i < field.invalidValues.size(); ++i)
      list_.GetEncoderAt(index)->AddInvalidValue(
          field.invalidValues[i], LabelAt(field.invalidLabels, i));
    ApplyInvalidRange(list_, index, field);
  }

  void NumberField(const DOMElement* dataField, const Field& field) {
    std::vector<double> numbers;
    numbers.reserve(field.validValues.size());
    for (const std::string& value : field.validValues)
      numbers.push_back(number_(value));
    const int index =
        numbers.size() == field.validLabels.size()
            ? list_.AddCatVar(field.name, field.label, numbers,
                              field.validLabels, Role(kRolePredictor))
            : list_.AddCatVar(field.name, field.label, numbers,
                              Role(kRolePredictor));
    if (index < 0) return NoteRefused(dataField, field);
    NoteLabels(dataField, field);
    AddInvalidNumbers(index, field);
    ApplyInvalidRange(list_, index, field);
  }

  void NoteUnread(const DOMElement* dataField, const Field& field) {
    if (!noting_) return;
    if (field.optype == "categorical")
      Note(dataField,
           "DataField " + bnpmml::Quoted(field.name) + " is categorical with " +
               (field.dataType.empty()
                    ? std::string("no dataType")
                    : "dataType " + bnpmml::Quoted(field.dataType)) +
               ", neither 'string' nor 'double'; passed over",
           &field.name);
    else
      Note(dataField,
           "DataField " + bnpmml::Quoted(field.name) +
               (field.optype.empty()
                    ? std::string(" has no optype")
                    : " has optype " + bnpmml::Quoted(field.optype)) +
               ", neither 'categorical' nor 'continuous'; "
               "passed over",
           &field.name);
  }

  // A Discretize's bin values, and its intervals' right margins with the
  // first one's left margin.
  struct Bins {
    std::vector<std::string> values;
    std::vector<double> cutPoints;
    double low = kLowest;
  };

  static Bins ReadBins(const DOMElement* discretize) {
    Bins bins;
    bool firstInterval = true;
    ForEachChild(discretize, u"DiscretizeBin", [&](DOMElement* bin) {
      if (const XMLCh* binValue = GetAttributeValue(bin, u"binValue"))
        bins.values.push_back(TranscodeToString(binValue));
      ForEachChild(bin, u"Interval", [&](DOMElement* interval) {
        // A margin that is absent or does not convert leaves the default:
        // the conversion writes only on success.
        double right = kHighest;
        ParseSchemaDouble(GetAttributeValue(interval, u"rightMargin"), right);
        bins.cutPoints.push_back(right);
        if (firstInterval) {
          firstInterval = false;
          ParseSchemaDouble(GetAttributeValue(interval, u"leftMargin"),
                            bins.low);
        }
      });
    });
    return bins;
  }

  void DiscretisedField(const DOMElement* dataField, const Field& field) {
    const auto found = discretizations_.find(field.name);
    if (found == discretizations_.end()) {
      if (noting_)
        Note(dataField,
             "continuous DataField " + bnpmml::Quoted(field.name) +
                 " has no Discretize in TransformationDictionary "
                 "to bin it; passed over",
             &field.name);
      return;
    }
    const DOMElement* discretize = found->second.discretize;
    // Recorded before the list may refuse the variable: the later readers
    // name the field by its derived name either way.
    derived_[found->second.derivedName] = field.name;

    Bins bins = ReadBins(discretize);
    std::vector<std::string>& binValues = bins.values;
    std::vector<double>& cutPoints = bins.cutPoints;
    const double lowBound = bins.low;
    // Without any interval there is no upper bound to take: the field has no
    // usable discretisation and is passed over like one without a Discretize.
    if (cutPoints.empty()) {
      if (noting_)
        Note(discretize, "the Discretize of " + bnpmml::Quoted(field.name) +
                             " holds no Interval; DataField " +
                             bnpmml::Quoted(field.name) + " is passed over");
      return;
    }
    const double highBound = cutPoints.back();
    cutPoints.pop_back();

    const int index =
        list_.AddContVar(field.name, field.label, lowBound, highBound,
                         cutPoints, true, Role(kRolePredictor));
    if (index < 0) return NoteRefused(dataField, field);
    // Bin texts, invalid values and range only when each interval has its
    // bin value.
    if (binValues.size() != cutPoints.size() + 1) {
      if (noting_ &&
          (!binValues.empty() || !field.invalidValues.empty() ||
           field.invalidLower != kLowest || field.invalidUpper != kHighest))
        Note(discretize,
             "the Discretize of " + bnpmml::Quoted(field.name) + " has " +
                 std::to_string(binValues.size()) + " bin values for " +
                 std::to_string(cutPoints.size() + 1) +
                 " intervals; its bin values, values not valid and invalid "
                 "range are not used");
      return;
    }
    if (binValues.front() != "0")
      list_.GetEncoderAt(index)->SetBinValues(binValues);
    AddInvalidNumbers(index, field);
    ApplyInvalidRange(list_, index, field);
  }

  // Numbers of the values not marked valid, with their labels by position.
  void AddInvalidNumbers(int index, const Field& field) {
    for (size_t i = 0; i < field.invalidValues.size(); ++i)
      list_.GetEncoderAt(index)->AddInvalidValue(
          number_(field.invalidValues[i]), LabelAt(field.invalidLabels, i));
  }

  // A refused variable: mostly a name that an earlier DataField took.
  void NoteRefused(const DOMElement* dataField, const Field& field) {
    if (!noting_) return;
    Note(dataField,
         list_.FindVariable(field.name) >= 0
             ? "DataField " + bnpmml::Quoted(field.name) +
                   " is defined twice; the later one is passed "
                   "over"
             : "the variable list refused DataField " +
                   bnpmml::Quoted(field.name) + "; passed over",
         &field.name);
  }

  // Labels go with the values only when each value has one.
  void NoteLabels(const DOMElement* dataField, const Field& field) {
    if (noting_ && !field.validLabels.empty() &&
        field.validValues.size() != field.validLabels.size())
      Note(dataField,
           "DataField " + bnpmml::Quoted(field.name) + " has " +
               std::to_string(field.validValues.size()) + " valid values but " +
               std::to_string(field.validLabels.size()) +
               " display values; the display values are not used",
           &field.name);
  }

  TarnVarList& list_;
  std::map<std::string, std::string>& derived_;
  const XercesDOMParser* parser_;
  std::function<double(const std::string&)> number_;
  const bool noting_;
  std::vector<FieldRole> fieldRoles_;
  std::unordered_map<std::string, int> firstRoles_;
  std::unordered_map<std::string, Discretization> discretizations_;
  // Names that became the weight, so that their entries are not noted as
  // naming nothing.
  std::unordered_set<std::string> weights_;
};

}  // namespace

bool BNPMMLParser::ParseVarList(TarnVarList& list) {
  derivedFieldMap.clear();
  if (dataDictionary == nullptr) {
    bnpmml::Message(
        std::cerr,
        "\nPMML specified without required child element 'DataDictionary'",
        bnpmml::PlaceOfSection(domParser, nullptr));
    return false;
  }
  varList = &list;
  FieldsReader reader(
      list, derivedFieldMap, domParser,
      [this](const std::string& text) { return Str2Double(text); });
  reader.Roles(bayesNetFields);
  reader.Fields(dataDictionary, transformationDictionary);
  reader.ApplyRoles();

  std::vector<int> emptyVars;
  std::vector<int> otherVars;
  const bool valid =
      TarnBayesNet::BNSettings::IsValidList(list, emptyVars, otherVars);
  if (!valid)
    bnpmml::Message(std::cout, "The variable list is invalid.",
                    bnpmml::PlaceOf(domParser, dataDictionary));
  return valid;
}
