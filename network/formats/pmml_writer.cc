// Writes a network in the document vocabulary the restore reads, so that
// restoring the document gives the network back.
//
// Every choice below follows from how the restore reads a document: texts
// split at ";" with the blanks after it skipped, an empty attribute counted as
// absent, values and labels paired by position, numbers of rows read as a
// stream reads them and numbers of attributes as XML Schema doubles. What the
// vocabulary cannot hold is named in `dropped` rather than written wrongly.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bnpmml/formats.h"
#include "failures.h"
#include "settings_words.h"
#include "table_shape.h"
#include "xml_chars.h"
#include "xml_document.h"

namespace bnpmml {
namespace {

constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kMax = std::numeric_limits<double>::max();

// An entry of a `names` or `row` text survives the split when it holds no
// ";" and, unless it opens the text, does not begin with a blank (the blanks
// after a ";" are skipped).
bool SafeEntry(std::string_view text, bool opensText) {
  if (text.find(';') != std::string_view::npos) return false;
  return opensText || text.empty() || text.front() != ' ';
}

// A name of a link entry loses its outer blanks, unless it is blanks alone.
bool SafeLinkName(std::string_view name, bool first) {
  if (first && name.find(';') != std::string_view::npos) return false;
  if (name.find_first_not_of(' ') == std::string_view::npos) return true;
  return name.front() != ' ' && name.back() != ' ';
}

// The leading integer as atoi reads it, saturated at the limits of int: how
// the restore matches a label to a numeric state and a parent entry to a
// bin by its index. strtol reads the same and saturates rather than
// overflowing.
int LeadingInt(std::string_view text) {
  const long value = std::strtol(std::string(text).c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(
      value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// What the restore will know of one variable, worked out once before
// anything is written.
struct Plan {
  bool written = true;       // false: a duplicate name, which the list refuses
  bool binsCarried = false;  // discretised: bin names restore as given
  std::string derivedName;   // discretised: the DerivedField's name
  // The name tables and links use: the variable's own, or for a discretised
  // variable whose name does not survive a split, its derived name.
  std::string reference;
  // Restored numeric state values (what the stream reads of their texts).
  std::vector<double> values;
  // Per state: the text of a row's parent entry that the restore resolves
  // to that state, or no text when none does.
  std::vector<std::optional<std::string>> entries;
  // The labels of the variable's own states in `names`, in writing order,
  // and the state each stands for.
  std::vector<std::string> labels;
  std::vector<int> labelState;
};

// The bin names the restore sees (none when they are not carried) and the
// first bin of each name.
struct BinNames {
  const std::vector<std::string>* bins = nullptr;
  std::unordered_map<std::string_view, int> first;
};

BinNames BinNamesOf(const Variable& var, bool carried) {
  BinNames names;
  if (!carried) return names;
  names.bins = &*var.binValues;
  for (size_t b = 0; b < names.bins->size(); ++b)
    names.first.emplace((*names.bins)[b], static_cast<int>(b));
  return names;
}

// An entry that the restore's index test reads as `index` and that no bin
// name takes first: the bin's name when that is where it is found first,
// else the index's digits, with leading zeros until no bin has that name.
std::string BinEntry(int index, const BinNames& names) {
  const std::vector<std::string>* bins = names.bins;
  if (bins && index >= 0 && static_cast<size_t>(index) < bins->size()) {
    const std::string& name = (*bins)[index];
    auto first = names.first.find(name);
    if (first != names.first.end() && first->second == index &&
        SafeEntry(name, false))
      return name;
  }
  std::string digits = std::to_string(index < 0 ? -static_cast<long>(index)
                                                : static_cast<long>(index));
  for (std::string zeros;; zeros += '0') {
    std::string text = (index < 0 ? "-" : "") + zeros + digits;
    if (names.first.find(text) == names.first.end()) return text;
  }
}

class Writer {
 public:
  Writer(const Network& net, std::ostream& out, Dropped* dropped)
      : net_(net), doc_(out, losses_), dropped_(dropped) {}

  void Write() {
    PlanVariables();
    doc_.Raw(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<PMML version=\"4.0\" xmlns=\"http://www.dmg.org/PMML-4_0\">\n");
    if (!net_.name.empty()) losses_.Add("the network's name");
    if (!net_.properties.empty()) losses_.Add("the network's properties");
    DataDictionary();
    TransformationDictionary();
    doc_.Raw("  <MiningBuildTask>\n    <Extension>\n");
    Settings();
    doc_.Raw("    </Extension>\n  </MiningBuildTask>\n</PMML>\n");
    doc_.Flush();
    losses_.Report(dropped_);
  }

 private:
  const Variable& Var(size_t v) const { return net_.variables[v]; }

  void PlanVariables() {
    const size_t n = net_.variables.size();
    plans_.resize(n);
    // The restore takes the parents from the arcs: distinct, in arc order.
    std::vector<std::vector<int>> fromArcs(n);
    for (const Arc& arc : net_.arcs) {
      if (!Known(arc.from) || !Known(arc.to)) continue;
      std::vector<int>& parents = fromArcs[arc.to];
      if (std::find(parents.begin(), parents.end(), arc.from) == parents.end())
        parents.push_back(arc.from);
    }
    for (size_t v = 0; v < n; ++v)
      if (Var(v).parents != fromArcs[v])
        losses_.Add("parents other than the arcs give, in their order",
                    Var(v).name);
    std::unordered_set<std::string_view> names;
    for (size_t v = 0; v < n; ++v) {
      if (!names.insert(Var(v).name).second) {
        plans_[v].written = false;
        losses_.Add("variables whose name an earlier variable has",
                    Var(v).name);
      }
    }
    for (size_t v = 0; v < n; ++v) {
      const Variable& var = Var(v);
      Plan& plan = plans_[v];
      plan.reference = var.name;
      if (!var.properties.empty())
        losses_.Add("properties of variables", var.name);
      if (var.kind == Kind::kDiscretised) {
        // Unique and never a variable's name, so that a lookup by it can
        // only go through the derived-field map.
        std::string base = SafeEntry(var.name, false) &&
                                   SafeLinkName(var.name, true) &&
                                   !var.name.empty()
                               ? var.name + "_bins"
                               : "bins" + std::to_string(v);
        plan.derivedName = base;
        for (int k = 2; names.count(plan.derivedName) ||
                        derivedNames_.count(plan.derivedName);
             ++k)
          plan.derivedName = base + "_" + std::to_string(k);
        derivedNames_.insert(plan.derivedName);
        if (!SafeEntry(var.name, false) || !SafeLinkName(var.name, true))
          plan.reference = plan.derivedName;
        const size_t bins = var.cutPoints.size() + 1;
        const auto& given = var.binValues;
        plan.binsCarried =
            given && given->size() == bins && given->front() != "0" &&
            std::none_of(given->begin(), given->end(),
                         [](const std::string& b) { return b.empty(); });
        if (given && !plan.binsCarried)
          losses_.Add(
              "bin names (a count other than the bins', an empty one, or a "
              "first one of \"0\")",
              var.name);
        // The restore names the states after the bins, or by their index.
        bool statesCarried = var.states.size() == bins;
        for (size_t s = 0; statesCarried && s < bins; ++s)
          statesCarried = var.states[s] ==
                          (plan.binsCarried ? (*given)[s] : std::to_string(s));
        if (!statesCarried)
          losses_.Add(
              "state texts of discretised variables other than their bin "
              "names (or, without them, their indices), or a count other "
              "than the bins'",
              var.name);
      }
      if (var.kind == Kind::kCategoricalNumeric) PlanValues(var, plan);
      PlanEntries(var, plan);
      PlanLabels(var, plan);
    }
  }

  void PlanValues(const Variable& var, Plan& plan) {
    const size_t count = var.states.size();
    bool lost = !var.stateValues || var.stateValues->size() != count;
    for (size_t s = 0; s < count; ++s) {
      double value = 0;
      if (var.stateValues && s < var.stateValues->size())
        value = (*var.stateValues)[s];
      if (!std::isfinite(value)) {
        lost = true;
        value = 0;  // what the stream reads of "nan" or "inf"
      }
      plan.values.push_back(value);
      if (var.states[s] != NumberText(value))
        losses_.Add("numeric state texts other than their values' shortest",
                    var.name);
    }
    if (lost)
      losses_.Add("numeric state values that are not finite or missing",
                  var.name);
  }

  // The restore resolves a parent entry by its bin name, then (discretised
  // variables) by its index's digits, then by the first state of that text.
  void PlanEntries(const Variable& var, Plan& plan) {
    const size_t count = var.states.size();
    plan.entries.resize(count);
    if (var.kind == Kind::kDiscretised) {
      const BinNames names = BinNamesOf(var, plan.binsCarried);
      for (size_t s = 0; s < count; ++s)
        plan.entries[s] = BinEntry(static_cast<int>(s), names);
      return;
    }
    std::unordered_map<std::string, size_t> first;
    for (size_t s = 0; s < count; ++s) {
      std::string text = var.kind == Kind::kCategoricalNumeric
                             ? NumberText(plan.values[s])
                             : var.states[s];
      if (first.emplace(text, s).second && SafeEntry(text, false))
        plan.entries[s] = std::move(text);
    }
  }

  // The restore gives state c the number of the first label that names it:
  // by text, or for numeric states by a label whose leading integer equals
  // the value. Labels of whole-number states come first, so that a label
  // such as "1.5" cannot take the numbers of the state 1.
  void PlanLabels(const Variable& var, Plan& plan) {
    if (var.kind == Kind::kDiscretised) {
      for (size_t s = 0; s < var.states.size(); ++s) {
        plan.labels.push_back(plan.entries[s] ? *plan.entries[s]
                                              : std::to_string(s));
        plan.labelState.push_back(static_cast<int>(s));
      }
      return;
    }
    const bool numeric = var.kind == Kind::kCategoricalNumeric;
    const size_t count = var.states.size();
    auto text = [&](size_t s) {
      return numeric ? NumberText(plan.values[s]) : var.states[s];
    };
    auto whole = [&](size_t s) {
      const double value = plan.values[s];
      return value >= INT_MIN && value <= INT_MAX &&
             value == std::floor(value) &&
             static_cast<double>(LeadingInt(text(s))) == value;
    };
    std::vector<int> order;
    for (int pass = 0; pass < (numeric ? 2 : 1); ++pass)
      for (size_t s = 0; s < count; ++s)
        if (!numeric || whole(s) == (pass == 0))
          order.push_back(static_cast<int>(s));
    std::unordered_set<std::string> used;
    for (size_t s = 0; s < count; ++s) used.insert(text(s));
    for (int s : order) {
      std::string label = text(s);
      const bool opens = plan.labels.empty() && var.parents.empty();
      if (!SafeEntry(label, opens)) {
        // A label the split would cut keeps the count of labels, so that
        // the restore does not stop; its state's numbers are lost.
        std::string safe;
        for (char c : label) safe += c == ';' ? ',' : c;
        safe.erase(0, safe.find_first_not_of(' '));
        // Numeric labels are number texts, which the split never cuts.
        while (used.count(safe)) safe += '_';
        used.insert(safe);
        label = safe;
      }
      plan.labels.push_back(std::move(label));
      plan.labelState.push_back(s);
    }
    // Check against the restore's own matching (the first label that names
    // the state, by text or by leading integer); what it would get wrong is
    // reported rather than written in silence. Both look-ups are indexed, so
    // a column of many thousand states is checked in linear time.
    std::unordered_map<std::string_view, int> firstByText;
    std::unordered_map<int, int> firstByInt;
    for (size_t i = 0; i < plan.labels.size(); ++i) {
      firstByText.emplace(plan.labels[i], static_cast<int>(i));
      if (numeric)
        firstByInt.emplace(LeadingInt(plan.labels[i]), static_cast<int>(i));
    }
    for (size_t c = 0; c < count; ++c) {
      int place = -1;
      const std::string named = text(c);
      if (auto at = firstByText.find(named); at != firstByText.end())
        place = at->second;
      if (numeric && whole(c)) {
        auto at = firstByInt.find(static_cast<int>(plan.values[c]));
        if (at != firstByInt.end() && (place < 0 || at->second < place))
          place = at->second;
      }
      if (place < 0 || plan.labelState[place] != static_cast<int>(c)) {
        losses_.Add(
            "probabilities of states that a label of another state names "
            "(a repeated state, a \";\" in one, or a leading blank)",
            var.name);
        break;
      }
    }
  }

  void DataDictionary() {
    doc_.Raw("  <DataDictionary");
    size_t fields = 0;
    for (const Plan& plan : plans_) fields += plan.written;
    // Decided here, where the document first needs it; the field list
    // follows.
    weightWritten_ = WeightWritten();
    doc_.NumberAttr("numberOfFields",
                    static_cast<double>(fields + weightWritten_));
    doc_.Raw(">\n");
    for (size_t v = 0; v < plans_.size(); ++v)
      if (plans_[v].written) DataField(v);
    if (weightWritten_) {
      doc_.Raw("    <DataField");
      doc_.Attr("name", net_.weight->name);
      doc_.Attr("displayName", net_.weight->label);
      doc_.Raw(" optype=\"continuous\" dataType=\"double\"/>\n");
    }
    doc_.Raw("  </DataDictionary>\n");
  }

  // The restore declares the weight by a continuous DataField whose first
  // field-list entry is the weight role; a discretised variable of the same
  // name would be taken for the weight too.
  bool WeightWritten() {
    const auto& w = net_.weight;
    if (!w) return false;
    bool written = !w->name.empty();
    for (const Variable& var : net_.variables)
      if (var.kind == Kind::kDiscretised && var.name == w->name)
        written = false;
    if (!written)
      losses_.Add(
          "the weight field (an empty name, or a discretised variable's)");
    else if (w->rounding != 2)
      losses_.Add("the weight's rounding (restores as 2)");
    return written;
  }

  void DataField(size_t v) {
    const Variable& var = Var(v);
    const Plan& plan = plans_[v];
    doc_.Raw("    <DataField");
    doc_.Attr("name", var.name);
    doc_.Attr("displayName", var.label);
    const bool numeric = var.kind != Kind::kCategoricalText;
    if (var.kind == Kind::kDiscretised)
      doc_.Raw(" optype=\"continuous\" dataType=\"double\">\n");
    else if (numeric)
      doc_.Raw(" optype=\"categorical\" dataType=\"double\">\n");
    else
      doc_.Raw(" optype=\"categorical\" dataType=\"string\">\n");

    if (var.kind != Kind::kDiscretised) {
      // Values and labels pair by position, and an empty label counts as
      // none: labels are carried only when every state has a non-empty one.
      const auto& labels = var.stateLabels;
      const bool withLabels =
          labels && labels->size() == var.states.size() &&
          std::none_of(labels->begin(), labels->end(),
                       [](const std::string& l) { return l.empty(); });
      if (labels && !withLabels)
        losses_.Add(
            "state labels (a count other than the states', or an "
            "empty one)",
            var.name);
      for (size_t s = 0; s < var.states.size(); ++s) {
        doc_.Raw("      <Value");
        if (numeric) {
          doc_.Raw(" value=\"");
          doc_.Number(plan.values[s]);
          doc_.Raw("\"");
        } else {
          if (var.states[s].empty()) losses_.Add("empty state texts", var.name);
          doc_.Attr("value", var.states[s]);
        }
        doc_.Raw(" property=\"valid\"");
        if (withLabels) doc_.Attr("displayValue", (*labels)[s]);
        doc_.Raw("/>\n");
      }
    }
    InvalidValues(var);
    if (var.invalidRange) {
      const auto [lower, upper] = *var.invalidRange;
      if (lower == kLowest && upper == kMax)
        losses_.Add("an invalid range of the whole line", var.name);
      if (std::isinf(lower) || std::isinf(upper))
        losses_.Add("infinite bounds of invalid ranges", var.name);
      if (!std::isinf(lower) && !(lower == kLowest)) {
        doc_.Raw("      <Extension name=\"invalidRangeLower\"");
        doc_.NumberAttr("value", lower);
        doc_.Raw("/>\n");
      }
      if (!std::isinf(upper) && !(upper == kMax)) {
        doc_.Raw("      <Extension name=\"invalidRangeUpper\"");
        doc_.NumberAttr("value", upper);
        doc_.Raw("/>\n");
      }
    }
    doc_.Raw("    </DataField>\n");
  }

  // Labels of invalid values pair with them by position, and an empty label
  // counts as none, so only trailing empty labels can be carried.
  void InvalidValues(const Variable& var) {
    const auto& invalid = var.invalidValues;
    if (invalid.empty()) return;
    size_t labelled = invalid.size();
    while (labelled > 0 && invalid[labelled - 1].label.empty()) --labelled;
    for (size_t i = 0; i < invalid.size(); ++i) {
      const InvalidValue& value = invalid[i];
      doc_.Raw("      <Value");
      if (var.kind == Kind::kCategoricalText) {
        if (!value.isText || value.text.empty())
          losses_.Add(
              "invalid values that are numbers or empty texts of "
              "text fields",
              var.name);
        doc_.Attr("value",
                  value.isText ? value.text : NumberText(value.number));
      } else {
        double number = value.number;
        if (value.isText || !std::isfinite(number)) {
          losses_.Add(
              "invalid values that are texts or not finite numbers "
              "of numeric fields",
              var.name);
          number = 0;
        }
        doc_.Raw(" value=\"");
        doc_.Number(number);
        doc_.Raw("\"");
      }
      doc_.Raw(" property=\"invalid\"");
      if (i < labelled) {
        if (value.label.empty())
          losses_.Add("empty labels of invalid values before labelled ones",
                      var.name);
        doc_.Attr("displayValue", value.label);
      }
      doc_.Raw("/>\n");
    }
  }

  void TransformationDictionary() {
    bool any = false;
    for (size_t v = 0; v < plans_.size(); ++v)
      any |= plans_[v].written && Var(v).kind == Kind::kDiscretised;
    if (!any) return;
    doc_.Raw("  <TransformationDictionary>\n");
    for (size_t v = 0; v < plans_.size(); ++v) {
      const Variable& var = Var(v);
      const Plan& plan = plans_[v];
      if (!plan.written || var.kind != Kind::kDiscretised) continue;
      doc_.Raw("    <DerivedField");
      doc_.Attr("name", plan.derivedName);
      doc_.Raw(
          " optype=\"categorical\" dataType=\"string\">\n      <Discretize");
      doc_.Attr("field", var.name);
      doc_.Raw(">\n");
      // The first interval's left margin is the low bound; the right
      // margins are the cut points and then the high bound. Later left
      // margins are not read; they are written for a reader of the document.
      const size_t bins = var.cutPoints.size() + 1;
      for (size_t b = 0; b < bins; ++b) {
        const double left = b == 0 ? var.low : var.cutPoints[b - 1];
        const double right = b + 1 < bins ? var.cutPoints[b] : var.high;
        doc_.Raw("        <DiscretizeBin");
        if (plan.binsCarried)
          doc_.Attr("binValue", (*var.binValues)[b]);
        else
          doc_.Attr("binValue", std::to_string(b));
        doc_.Raw("><Interval closure=\"openClosed\"");
        Margin("leftMargin", left, kLowest, var.name);
        Margin("rightMargin", right, kMax, var.name);
        doc_.Raw("/></DiscretizeBin>\n");
      }
      doc_.Raw("      </Discretize>\n    </DerivedField>\n");
    }
    doc_.Raw("  </TransformationDictionary>\n");
  }

  // An absent margin reads as the largest finite double of its side, and
  // an infinite one cannot be written.
  void Margin(std::string_view name, double value, double absent,
              const std::string& variable) {
    if (std::isinf(value)) {
      losses_.Add(
          "infinite bounds and cut points (restore as the largest "
          "finite double)",
          variable);
      return;
    }
    if (value == absent && !std::isnan(value)) return;
    doc_.NumberAttr(name, value);
  }

  void Settings() {
    const bnpmml::Settings& s = net_.settings;
    doc_.Raw("      <BayesNetSettings");
    doc_.Attr("enableUpdating", s.continueTraining ? "yes" : "no");
    doc_.Raw(">\n");
    if (s.continueTraining && s.paramLearnMethod != 2)
      losses_.Add(
          "the parameter learning method (continued training "
          "restores it as 2)");
    FieldList();
    auto keyword = [&](std::string_view what, int value, const auto& words) {
      if (value < 0 || static_cast<size_t>(value) >= words.size()) {
        losses_.Add(std::string(what) + " " + std::to_string(value) +
                    " (restores as 0)");
        value = 0;
      }
      return words[static_cast<size_t>(value)];
    };
    namespace words = settings_words;
    // Settings the source never carried are not stated: without these
    // elements and the method the restore takes its defaults.
    if (net_.settingsGiven) {
      doc_.Raw("        <FeatureSelection");
      doc_.Attr("independenceTest",
                keyword("the independence test", s.indTestMethod,
                        words::kIndTestMethod));
      if (std::isinf(s.sigLevel))
        losses_.Add("an infinite significance level");
      else
        doc_.NumberAttr("tolerance", s.sigLevel);
      Count("maxSelect", s.maxNumFields, "the largest number of fields");
      doc_.Raw("/>\n        <StructureLearning");
      doc_.Attr("networkType",
                keyword("the network type", s.structType, words::kStructType));
      Count("maxCondSetSize", s.maxCondSetSize,
            "the largest conditioning set size");
      doc_.Raw("/>\n        <ParameterLearning");
      doc_.Attr("method",
                keyword("the parameter learning method", s.paramLearnMethod,
                        words::kParamLearnMethod));
    } else {
      doc_.Raw("        <ParameterLearning");
    }
    doc_.Raw(">\n");
    // A document with LinkSource restores with build mode 1, one without
    // with 0, so the mode decides whether the section is written. The mode
    // is not stored, only derived: a network with arcs is one whose
    // structure is given, so learn mode with arcs (a network born in a
    // format without the setting) is no loss worth a word.
    const bool links = s.buildMode == 1 || !net_.arcs.empty();
    if (s.buildMode != 0 && s.buildMode != 1)
      losses_.Add("build mode " + std::to_string(s.buildMode) +
                  " (restores as " + (links ? "1)" : "0)"));
    if (links) Links();
    Tables();
    doc_.Raw("        </ParameterLearning>\n      </BayesNetSettings>\n");
  }

  void Count(std::string_view name, int value, const std::string& what) {
    if (value < 0) {
      losses_.Add(what + " below 0");
      return;
    }
    doc_.Raw(" ");
    doc_.Raw(name);
    doc_.Raw("=\"");
    doc_.Raw(std::to_string(value));
    doc_.Raw("\"");
  }

  void FieldList() {
    doc_.Raw("        <BayesNetFields");
    if (net_.listwiseDeletion) doc_.Raw(" missingMethod=\"listwise\"");
    doc_.Raw(">\n");
    // The weight's entry comes first: the restore takes the first entry of a
    // name to decide whether a continuous field is the weight.
    if (weightWritten_) {
      doc_.Raw("          <BayesNetField");
      doc_.Attr("name", net_.weight->name);
      doc_.Raw(" role=\"weight\"/>\n");
    }
    for (size_t v = 0; v < plans_.size(); ++v) {
      const Variable& var = Var(v);
      if (!plans_[v].written) continue;
      const char* role = nullptr;
      switch (var.role) {
        case Role::kPredictor:
          role = "predictor";
          break;
        case Role::kTarget:
          role = "target";
          break;
        case Role::kNone:
          role = "none";
          break;
        default:
          losses_.Add("roles other than none, target and predictor", var.name);
          continue;
      }
      // An entry without a name is passed over; a discretised variable is
      // also found by its derived name.
      const std::string& name =
          var.name.empty() && var.kind == Kind::kDiscretised
              ? plans_[v].derivedName
              : var.name;
      if (name.empty()) {
        if (var.role != Role::kPredictor)
          losses_.Add("the role of a variable without a name");
        continue;
      }
      doc_.Raw("          <BayesNetField");
      doc_.Attr("name", name);
      doc_.Raw(" role=\"");
      doc_.Raw(role);
      doc_.Raw("\"/>\n");
    }
    doc_.Raw("        </BayesNetFields>\n");
  }

  bool Known(int v) const {
    return v >= 0 && static_cast<size_t>(v) < plans_.size();
  }

  void Links() {
    doc_.Raw("          <LinkSource>\n");
    for (const Arc& arc : net_.arcs) {
      if (!Known(arc.from) || !Known(arc.to)) {
        losses_.Add("arcs from or to no variable");
        continue;
      }
      const Plan& from = plans_[arc.from];
      const Plan& to = plans_[arc.to];
      if (!from.written || !to.written) {
        losses_.Add("arcs of variables whose name an earlier variable has");
        continue;
      }
      if (!SafeLinkName(from.reference, true) ||
          !SafeLinkName(to.reference, false)) {
        losses_.Add(
            "arcs of variables whose names hold \";\" or begin or "
            "end with a blank",
            Var(arc.to).name);
        continue;
      }
      doc_.Raw("            <Link>");
      doc_.Escaped(from.reference, false);
      doc_.Raw("; ");
      doc_.Escaped(to.reference, false);
      doc_.Raw("; yes</Link>\n");
    }
    doc_.Raw("          </LinkSource>\n");
  }

  void Tables() {
    doc_.Raw("          <ConditionalTables>\n");
    for (size_t v = 0; v < plans_.size(); ++v)
      if (plans_[v].written) WriteTable(v);
    doc_.Raw("          </ConditionalTables>\n");
  }

  // A table in named phases: whether it is written at all, its head, the
  // rows of the dense table, the rows kept aside, what was lost.
  void WriteTable(size_t v) {
    if (!TableWanted(v)) return;
    TableHead(v);
    TableRows rows{v, std::vector<int>(Var(v).parents.size())};
    GivenRows(rows);
    StrayRows(rows);
    TableEnd(rows);
  }

  // The rows being written of one table: the key of the row at hand, and
  // what could not be carried.
  struct TableRows {
    size_t v;
    std::vector<int> key;
    bool unwritableRow = false;
    bool notFinite = false;
  };

  // False for a table with nothing to write, or one over a parent whose
  // entries the document cannot name (noted as a loss).
  bool TableWanted(size_t v) {
    const Variable& var = Var(v);
    const bnpmml::Table& table = var.table;
    bool anyGiven = false;
    if (table.present)
      for (std::uint8_t given : table.given) anyGiven |= given != 0;
    if (!anyGiven && var.strayRows.empty()) return false;
    for (int parent : var.parents) {
      if (!Known(parent) || !SafeEntry(plans_[parent].reference, false) ||
          !plans_[parent].written) {
        losses_.Add(
            "tables over parents whose names hold \";\" or begin "
            "with a blank",
            var.name);
        return false;
      }
    }
    return true;
  }

  void TableHead(size_t v) {
    const Variable& var = Var(v);
    const Plan& plan = plans_[v];
    doc_.Raw("            <ConditionalTable");
    doc_.Attr("fieldName", var.name);
    doc_.Raw(" parentsNumber=\"");
    doc_.Raw(std::to_string(var.parents.size()));
    doc_.Raw("\">\n              <names>");
    for (int parent : var.parents) {
      doc_.Escaped(plans_[parent].reference, false);
      doc_.Raw("; ");
    }
    for (size_t i = 0; i < plan.labels.size(); ++i) {
      if (i) doc_.Raw("; ");
      doc_.Escaped(plan.labels[i], false);
    }
    doc_.Raw("</names>\n");
  }

  // One row at `rows.key`: the parents' entries, then `count` numbers.
  void WriteRow(TableRows& rows, const double* numbers, size_t count,
                double totalN) {
    const Variable& var = Var(rows.v);
    doc_.Raw("              <row");
    if (!(totalN == 0 && !std::signbit(totalN))) {
      if (std::isinf(totalN))
        losses_.Add("infinite totalN (restores as 0)", var.name);
      else
        doc_.NumberAttr("totalN", totalN);
    }
    doc_.Raw(">");
    for (size_t d = 0; d < var.parents.size(); ++d) {
      doc_.Escaped(*Entry(var.parents[d], rows.key[d]), false);
      doc_.Raw("; ");
    }
    for (size_t i = 0; i < count; ++i) {
      if (i) doc_.Raw("; ");
      const double x = numbers[i];
      if (std::isfinite(x)) {
        doc_.Number(x);
      } else {
        rows.notFinite = true;
        doc_.Raw(std::isnan(x) ? "NaN" : "0");
      }
    }
    doc_.Raw("</row>\n");
  }

  // Whether every parent's state in `rows.key` has an entry to name it.
  bool EntriesExist(const TableRows& rows) {
    const Variable& var = Var(rows.v);
    for (size_t d = 0; d < var.parents.size(); ++d)
      if (!Entry(var.parents[d], rows.key[d])) return false;
    return true;
  }

  // The rows the dense table was given, in its own order (last parent
  // fastest), the numbers in the order of the labels.
  void GivenRows(TableRows& rows) {
    const Variable& var = Var(rows.v);
    const Plan& plan = plans_[rows.v];
    const bnpmml::Table& table = var.table;
    if (!table.present ||
        std::none_of(table.given.begin(), table.given.end(),
                     [](std::uint8_t given) { return given != 0; }))
      return;
    const size_t P = var.parents.size();
    const size_t states = var.states.size();
    const bool categorical = var.kind != Kind::kDiscretised;
    std::vector<double> numbers(plan.labels.size());
    std::vector<size_t> counts(P);
    for (size_t d = 0; d < P; ++d) counts[d] = net_.StateCount(var.parents[d]);
    std::fill(rows.key.begin(), rows.key.end(), 0);
    for (size_t r = 0; r < table.rows; ++r) {
      if (r > 0) {
        for (size_t d = P; d-- > 0;) {
          if (static_cast<size_t>(++rows.key[d]) < counts[d]) break;
          rows.key[d] = 0;
        }
      }
      if (!table.given[r]) continue;
      if (!EntriesExist(rows)) {
        rows.unwritableRow = true;
        continue;
      }
      const double* row = table.probabilities.data() + r * states;
      if (categorical) {
        for (size_t i = 0; i < plan.labels.size(); ++i)
          numbers[i] = row[plan.labelState[i]];
        WriteRow(rows, numbers.data(), numbers.size(), table.totalN[r]);
      } else {
        WriteRow(rows, row, states, table.totalN[r]);
      }
    }
  }

  // The rows kept aside that the document can hold.
  void StrayRows(TableRows& rows) {
    const Variable& var = Var(rows.v);
    const Plan& plan = plans_[rows.v];
    const size_t states = var.states.size();
    for (const StrayRow& stray : var.strayRows) {
      // Only a discretised variable keeps a row's numbers as given, and
      // only a key of one position per parent can be written.
      bool fits =
          stray.key.size() == var.parents.size() && !stray.values.empty() &&
          (var.kind == Kind::kDiscretised || stray.values.size() == states + 1);
      if (fits) {
        std::copy(stray.key.begin(), stray.key.end(), rows.key.begin());
        fits = EntriesExist(rows);
      }
      if (!fits) {
        losses_.Add(
            "rows whose key or number of values the document "
            "cannot hold",
            var.name);
        continue;
      }
      if (var.kind == Kind::kDiscretised) {
        WriteRow(rows, stray.values.data(), stray.values.size() - 1,
                 stray.values.back());
      } else {
        std::vector<double> numbers(plan.labels.size());
        for (size_t i = 0; i < plan.labels.size(); ++i)
          numbers[i] = stray.values[plan.labelState[i]];
        WriteRow(rows, numbers.data(), numbers.size(), stray.values.back());
      }
    }
  }

  void TableEnd(const TableRows& rows) {
    const Variable& var = Var(rows.v);
    if (rows.unwritableRow)
      losses_.Add(
          "rows over parent states that no entry names (a repeated "
          "state, a \";\" in one, or a leading blank)",
          var.name);
    if (rows.notFinite)
      losses_.Add("probabilities that are not finite (restore as 0)", var.name);
    doc_.Raw("            </ConditionalTable>\n");
  }

  // The entry of a row that the restore resolves to state `s` of variable
  // `v`, or null. Out-of-range states are reachable by index digits only.
  const std::string* Entry(int v, int s) {
    const Plan& plan = plans_[v];
    if (s >= 0 && static_cast<size_t>(s) < plan.entries.size())
      return plan.entries[s] ? &*plan.entries[s] : nullptr;
    if (Var(v).kind != Kind::kDiscretised) return nullptr;
    auto [it, fresh] = outOfRange_.try_emplace({v, s});
    if (fresh) it->second = BinEntry(s, BinNamesOf(Var(v), plan.binsCarried));
    return &it->second;
  }

  const Network& net_;
  Losses losses_;
  Document doc_;
  Dropped* dropped_;
  std::vector<Plan> plans_;
  std::unordered_set<std::string> derivedNames_;
  std::map<std::pair<int, int>, std::string> outOfRange_;
  bool weightWritten_ = false;  // set by DataDictionary
};

}  // namespace

void WritePmml(const Network& net, std::ostream& out, Dropped* dropped) {
  Writing(net, [&] { Writer(net, out, dropped).Write(); });
}

}  // namespace bnpmml
