// Writers of the PMML standard's models: BayesianNetworkModel for any
// network, NaiveBayesModel for a network whose only arcs go from its target
// to every other variable. Both share the data dictionary, the discretising
// fields and the mining schema; what the standard has no place for is
// named in `dropped`.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bnpmml/formats.h"
#include "failures.h"
#include "field_losses.h"
#include "table_shape.h"
#include "xml_document.h"

namespace bnpmml {
namespace {

// The number as an XML Schema double reads it back: shortest round-trip
// text, and the schema's words for what is not finite.
void AppendSchemaDouble(std::string& out, double value) {
  if (std::isnan(value))
    out += "NaN";
  else if (std::isinf(value))
    out += value > 0 ? "INF" : "-INF";
  else
    AppendNumber(out, value);
}

std::string SchemaDoubleText(double value) {
  std::string text;
  AppendSchemaDouble(text, value);
  return text;
}

// Whether `text` is the number an XML Schema double reader gets `value`
// from: a numeric state is written by its text, which must say its number.
bool SaysNumber(const std::string& text, double value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes no leading plus sign, so one is stepped over here. "+5" then reads as 5,
  // while a lone "+" leaves nothing to parse and is refused below.
  if (*begin == '+') ++begin;
  double read = 0;
  const auto result = std::from_chars(begin, end, read);
  // The number must fill the text. "1.5a" stops early, a leading blank is not skipped, and a
  // magnitude outside the range of double sets an error code; each gives false.
  if (result.ec != std::errc() || result.ptr != end) return false;
  // With the plus stepped over, "+-5" would parse as -5, so a minus right after the plus is
  // refused.
  if (begin != text.data() && text.size() > 1 && text[1] == '-') return false;
  // NaN never equals itself, so a NaN state needs its own test.
  return read == value || (std::isnan(read) && std::isnan(value));
}

// Writes one model document from a network. The constructor settles names and numeric fields and
// refuses networks that cannot be written; then the caller runs Head, one body (Nodes or
// NaiveBayes) and Tail, in that order, because Head leaves the model element open and Tail closes
// it. Losses gather in losses_ along the way and are reported by Tail.
class ModelWriter {
 public:
  ModelWriter(const Network& net, std::ostream& out)
      : net_(net), doc_(out, losses_, false) {
    std::unordered_set<std::string> names;
    for (const Variable& var : net.variables) {
      if (!names.insert(var.name).second)
        throw WriteError("two variables are named '" + var.name +
                         "'; the standard's fields need one name each");
    }
    // A discretised variable's node is the derived field that cuts it.
    nodeNames_.resize(net.variables.size());
    // This loop needs the full set of variable names from the loop above. A derived name made
    // while names were still being collected could clash with a variable that comes later.
    for (std::size_t v = 0; v < net.variables.size(); ++v) {
      const Variable& var = net.variables[v];
      if (var.kind != Kind::kDiscretised) {
        nodeNames_[v] = var.name;
        continue;
      }
      std::string name = var.name + "_bin";
      // Numbers start at 2: if "age" is discretised and another variable is already called
      // "age_bin", the derived field becomes "age_bin_2".
      for (int k = 2; names.count(name); ++k)
        name = var.name + "_bin_" + std::to_string(k);
      names.insert(name);
      nodeNames_[v] = name;
    }
    // Later methods index probabilities, totalN and given by row and state without bounds checks,
    // so a table of the wrong shape has to stop here, before any element is written.
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (!TableHasItsShape(net, static_cast<int>(v)))
        throw WriteError("the table of '" + net.variables[v].name +
                         "' does not have the shape of its parents");
    numeric_.resize(net.variables.size());
    // Worked out once and kept, since NumericStates also records a loss. DataField then uses the
    // same answer for the field's type and for its invalid values.
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      numeric_[v] = NumericStates(net.variables[v]);
  }

  void Head(std::string_view model, bool nb) {
    doc_.Raw(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<PMML version=\"4.4\" xmlns=\"http://www.dmg.org/PMML-4_4\">\n"
        "  <Header/>\n");
    // The schema fixes this order: the data dictionary, then the derived fields that refer to it,
    // then the model that uses both.
    DataDictionary();
    TransformationDictionary();
    doc_.Raw("  <");
    doc_.Raw(model);
    if (!net_.name.empty()) doc_.Attr("modelName", net_.name);
    if (nb) {
      // A zero count stays a zero probability, as in the network.
      doc_.Raw(" threshold=\"0\" functionName=\"classification\">\n");
    } else {
      // One target is enough to make the model a classification; a network without any is declared
      // as mixed.
      bool target = false;
      for (const Variable& var : net_.variables)
        target |= var.role == Role::kTarget;
      doc_.Raw(target ? " functionName=\"classification\""
                      : " functionName=\"mixed\"");
      doc_.Raw(" modelType=\"");
      doc_.Raw(ModelType());
      doc_.Raw("\">\n");
    }
    // The mining schema has to come before the nodes or inputs inside the model element, so it is
    // written here and not by the body methods.
    MiningSchema();
    CommonLosses(nb);
  }

  void Tail(std::string_view model, Dropped* dropped) {
    doc_.Raw("  </");
    doc_.Raw(model);
    doc_.Raw(">\n</PMML>\n");
    // Flushing and reporting come last, so that losses noted at any point of the writing are in
    // the report.
    doc_.Flush();
    losses_.Report(dropped);
  }

  void Nodes() {
    doc_.Raw("    <BayesianNetworkNodes>\n");
    for (std::size_t v = 0; v < net_.variables.size(); ++v)
      Node(static_cast<int>(v));
    doc_.Raw("    </BayesianNetworkNodes>\n");
  }

  // The naive Bayes model's inputs and output, from the target `t`.
  void NaiveBayes(int t, double records) {
    const Variable& target = net_.variables[t];
    const Table& prior = target.table;
    // The prior's own count wins over the caller's `records`, which serves only when the table
    // carries none. WritePmmlNb has already refused the case where both are zero.
    const double n = prior.totalN.empty() || prior.totalN[0] == 0
                         ? records
                         : prior.totalN[0];
    doc_.Raw("    <BayesInputs>\n");
    for (std::size_t v = 0; v < net_.variables.size(); ++v) {
      if (static_cast<int>(v) == t) continue;
      const Variable& var = net_.variables[v];
      doc_.Raw("      <BayesInput");
      // For a discretised variable this names the derived field, whose bin values are the states
      // listed below it, and not the continuous data field.
      doc_.Attr("fieldName", nodeNames_[v]);
      doc_.Raw(">\n");
      const Table& table = var.table;
      const std::size_t states = var.states.size();
      // The table holds one row per target state, but the document groups by the input's state
      // first. The loops therefore walk the table column by column.
      for (std::size_t s = 0; s < states; ++s) {
        doc_.Raw("        <PairCounts");
        doc_.Attr("value", StateText(static_cast<int>(v), s));
        doc_.Raw(">\n          <TargetValueCounts>\n");
        for (std::size_t r = 0; r < target.states.size(); ++r) {
          // A row without its own count gets its share of the total: with n = 200 and a prior of
          // 0.25, the row stands for 50 records, and a probability of 0.1 in it becomes a count of
          // 5.
          const double rowCount = table.totalN[r] != 0
                                      ? table.totalN[r]
                                      : n * prior.probabilities[r];
          doc_.Raw("            <TargetValueCount");
          doc_.Attr("value", StateText(t, r));
          // The target is the only parent, so its state is the row number. With 3 input states,
          // target state 1 and input state 2 are at index 1 * 3 + 2 = 5.
          CountAttr(table.probabilities[r * states + s] * rowCount);
          doc_.Raw("/>\n");
        }
        doc_.Raw("          </TargetValueCounts>\n        </PairCounts>\n");
      }
      doc_.Raw("      </BayesInput>\n");
    }
    doc_.Raw("    </BayesInputs>\n    <BayesOutput");
    doc_.Attr("fieldName", nodeNames_[t]);
    doc_.Raw(">\n      <TargetValueCounts>\n");
    for (std::size_t r = 0; r < target.states.size(); ++r) {
      doc_.Raw("        <TargetValueCount");
      doc_.Attr("value", StateText(t, r));
      // The output counts are the target's marginal counts, taken from the same n as the row
      // counts above so that the two agree.
      CountAttr(prior.probabilities[r] * n);
      doc_.Raw("/>\n");
    }
    doc_.Raw("      </TargetValueCounts>\n    </BayesOutput>\n");
  }

 private:
  // A count as the probability times the records it stands for: what
  // counting gave, so whole numbers are written whole.
  void CountAttr(double count) {
    const double whole = std::round(count);
    // Multiplying back leaves rounding noise: 0.29 * 100 gives 28.999999999999996, which is
    // written as 29, while 2.5 stays as it is. The tolerance is 1e-9 up to a count of 1 and grows
    // in proportion above that. NaN and infinity fail the comparison and pass through unchanged.
    if (std::fabs(count - whole) <= 1e-9 * std::max(1.0, std::fabs(count)))
      count = whole;
    doc_.Raw(" count=\"");
    std::string text;
    AppendSchemaDouble(text, count);
    doc_.Raw(text);
    doc_.Raw("\"");
  }

  // Whether the numeric states of `var` can be written as numbers: every
  // state's text says its number.
  bool NumericStates(const Variable& var) {
    // Other kinds are not numeric to begin with, so they return without a loss being noted.
    if (var.kind != Kind::kCategoricalNumeric) return false;
    // The sizes are compared first because the loop below reads a value for each state. The loop
    // stops at the first state that fails: a field has one data type, so a single bad text turns
    // the whole field into strings.
    bool says = var.stateValues && var.stateValues->size() == var.states.size();
    for (std::size_t s = 0; says && s < var.states.size(); ++s)
      says = SaysNumber(var.states[s], (*var.stateValues)[s]);
    if (!says)
      losses_.Add(
          "numbers of states whose text is not the number (written as "
          "texts)",
          var.name);
    return says;
  }

  // Data field values, bin values, node probabilities and parent values all use these same state
  // texts. A reader matches them by text, so changing the form in one place would break the links
  // between them.
  const std::string& StateText(int v, std::size_t s) const {
    return net_.variables[v].states[s];
  }

  const char* ModelType() const {
    // A structure type of 1 decides the name outright; otherwise it is derived from the arcs
    // below.
    if (net_.settings.structType == 1) return "Markov-blanket";
    // Tree-augmented: the target is a parent of every other variable, and
    // each has at most one other.
    int target = -1;
    for (std::size_t v = 0; v < net_.variables.size(); ++v)
      if (net_.variables[v].role == Role::kTarget) {
        // A second target leaves no single root for the tree, so the shape is not looked at
        // further.
        if (target >= 0) return "General";
        target = static_cast<int>(v);
      }
    if (target < 0 || !net_.variables[target].parents.empty()) return "General";
    for (std::size_t v = 0; v < net_.variables.size(); ++v) {
      if (static_cast<int>(v) == target) continue;
      const std::vector<int>& parents = net_.variables[v].parents;
      bool fromTarget = false;
      for (int p : parents) fromTarget |= p == target;
      // Two parents are allowed when one is the target: {target, 3} passes, {3} alone fails, and
      // {target} alone passes too, so a naive Bayes shape is also called TAN.
      if (!fromTarget || parents.size() > 2) return "General";
    }
    return "TAN";
  }

  void DataDictionary() {
    doc_.Raw("  <DataDictionary");
    // Only the variables count here; derived fields belong to the transformation dictionary.
    doc_.NumberAttr("numberOfFields",
                    static_cast<double>(net_.variables.size()));
    doc_.Raw(">\n");
    for (std::size_t v = 0; v < net_.variables.size(); ++v)
      DataField(static_cast<int>(v));
    doc_.Raw("  </DataDictionary>\n");
  }

  void DataField(int v) {
    const Variable& var = net_.variables[v];
    doc_.Raw("    <DataField");
    doc_.Attr("name", var.name);
    if (!var.label.empty()) doc_.Attr("displayName", var.label);
    if (var.kind == Kind::kDiscretised)
      doc_.Raw(" optype=\"continuous\" dataType=\"double\"");
    else if (numeric_[v])
      doc_.Raw(" optype=\"categorical\" dataType=\"double\"");
    else
      doc_.Raw(" optype=\"categorical\" dataType=\"string\"");
    // A discretised field lists no valid values, since its states are bins of the derived field.
    // Without invalid values it has no children, and the element closes at once.
    if (var.kind == Kind::kDiscretised && var.invalidValues.empty()) {
      doc_.Raw("/>\n");
      return;
    }
    doc_.Raw(">\n");
    if (var.kind != Kind::kDiscretised) {
      const auto& labels = var.stateLabels;
      // Labels pair with states by position, so a list of another length is dropped whole and
      // noted rather than matched in part.
      const bool withLabels = labels && labels->size() == var.states.size();
      if (labels && !withLabels)
        losses_.Add("state labels of a count other than the states'", var.name);
      for (std::size_t s = 0; s < var.states.size(); ++s) {
        doc_.Raw("      <Value");
        doc_.Attr("value", var.states[s]);
        if (withLabels) doc_.Attr("displayValue", (*labels)[s]);
        doc_.Raw("/>\n");
      }
    }
    // A discretised variable's raw field is a double even though its states are texts, so its
    // invalid values are treated as numbers.
    const bool numeric = var.kind == Kind::kDiscretised || numeric_[v];
    for (const InvalidValue& invalid : var.invalidValues) {
      doc_.Raw("      <Value");
      if (numeric && invalid.isText) {
        losses_.Add("invalid values that are texts of numeric fields",
                    var.name);
        doc_.Raw(" value=\"0\"");
      } else if (numeric) {
        doc_.Attr("value", SchemaDoubleText(invalid.number));
      } else {
        if (!invalid.isText)
          losses_.Add("invalid values that are numbers of text fields",
                      var.name);
        doc_.Attr("value", invalid.isText ? invalid.text
                                          : SchemaDoubleText(invalid.number));
      }
      doc_.Raw(" property=\"invalid\"");
      if (!invalid.label.empty()) doc_.Attr("displayValue", invalid.label);
      doc_.Raw("/>\n");
    }
    doc_.Raw("    </DataField>\n");
  }

  void TransformationDictionary() {
    bool any = false;
    for (const Variable& var : net_.variables)
      any |= var.kind == Kind::kDiscretised;
    // Without a discretised variable the whole element is left out rather than written empty.
    if (!any) return;
    doc_.Raw("  <TransformationDictionary>\n");
    for (std::size_t v = 0; v < net_.variables.size(); ++v)
      if (net_.variables[v].kind == Kind::kDiscretised)
        Derived(static_cast<int>(v));
    doc_.Raw("  </TransformationDictionary>\n");
  }

  // The derived field that cuts a discretised variable into its bins:
  // (low, c1], (c1, c2], ..., (ck, high]; an infinite margin is left out.
  void Derived(int v) {
    // k cut points make k + 1 bins. With low 0, cuts 10 and 20 and high 30, the intervals are (0,
    // 10], (10, 20] and (20, 30], and the states name them in that order.
    const Variable& var = net_.variables[v];
    const std::string pad(4, ' ');
    doc_.Raw(pad);
    doc_.Raw("<DerivedField");
    doc_.Attr("name", nodeNames_[v]);
    doc_.Raw(" optype=\"categorical\" dataType=\"string\">\n");
    doc_.Raw(pad);
    doc_.Raw("  <Discretize");
    doc_.Attr("field", var.name);
    doc_.Raw(">\n");
    const std::size_t bins = var.cutPoints.size() + 1;
    if (bins != var.states.size())
      throw WriteError("the discretised variable '" + var.name + "' has " +
                       std::to_string(var.states.size()) + " states for " +
                       std::to_string(bins) + " bins");
    // The bin values written are the state texts, because the node's probabilities refer to them.
    // Separate bin names that differ have nowhere to go.
    if (var.binValues && *var.binValues != var.states)
      losses_.Add("bin names other than the state texts", var.name);
    for (std::size_t b = 0; b < bins; ++b) {
      const double left = b == 0 ? var.low : var.cutPoints[b - 1];
      const double right = b + 1 < bins ? var.cutPoints[b] : var.high;
      doc_.Raw(pad);
      doc_.Raw("    <DiscretizeBin");
      doc_.Attr("binValue", var.states[b]);
      doc_.Raw("><Interval closure=\"openClosed\"");
      Margin("leftMargin", left, -1, var.name);
      Margin("rightMargin", right, 1, var.name);
      doc_.Raw("/></DiscretizeBin>\n");
    }
    doc_.Raw(pad);
    doc_.Raw("  </Discretize>\n");
    doc_.Raw(pad);
    doc_.Raw("</DerivedField>\n");
  }

  void Margin(std::string_view name, double value, int side,
              const std::string& variable) {
    // An infinity on the margin's own side (minus on the left, plus on the right) means unbounded,
    // which a missing margin already says, so nothing is lost. An infinity on the wrong side falls
    // through to the next test and is noted.
    if (std::isinf(value) && (value > 0) == (side > 0)) return;
    if (std::isnan(value) || std::isinf(value)) {
      losses_.Add("bounds and cut points that are not numbers", variable);
      return;
    }
    doc_.NumberAttr(name, value);
  }

  void MiningSchema() {
    doc_.Raw("    <MiningSchema>\n");
    // Mining fields refer to the data dictionary, so the variable's own name is used here, not the
    // derived name from nodeNames_.
    for (const Variable& var : net_.variables) {
      doc_.Raw("      <MiningField");
      doc_.Attr("name", var.name);
      switch (var.role) {
        case Role::kTarget:
          doc_.Raw(" usageType=\"target\"");
          break;
        case Role::kWeight:
          doc_.Raw(" usageType=\"frequencyWeight\"");
          break;
        case Role::kNone:
          doc_.Raw(" usageType=\"supplementary\"");
          break;
        // Without the attribute the standard takes a field as active, which is what a predictor
        // is.
        case Role::kPredictor:
          break;
      }
      doc_.Raw("/>\n");
    }
    doc_.Raw("    </MiningSchema>\n");
  }

  void CommonLosses(bool nb) {
    if (!net_.properties.empty()) losses_.Add("the network's properties");
    // `nb` is passed on because the Bayesian network model states the structure type through its
    // modelType, while the naive Bayes model has no such attribute.
    if (SettingsChanged(net_.settings, nb))
      losses_.Add(nb ? "the build settings"
                     : "the build settings other than the structure type");
    if (net_.listwiseDeletion) losses_.Add("listwise deletion");
    if (net_.weight) losses_.Add("the weight field");
    std::size_t links = 0;
    for (const Variable& var : net_.variables) {
      links += var.parents.size();
      if (!var.properties.empty())
        losses_.Add("properties of variables", var.name);
      if (!var.strayRows.empty())
        losses_.Add("rows that fit no place in their table", var.name);
      if (var.invalidRange) losses_.Add("invalid ranges", var.name);
      // Only the Bayesian network model can get here with an absent table; NaiveBayesTarget
      // refuses one before writing starts.
      if (!var.table.present)
        losses_.Add(
            "absent tables (written as nodes without probabilities, which "
            "the schema refuses)",
            var.name);
    }
    // An arc given twice adds one parent: A to B listed twice is 2 arcs against 1 link, and the
    // surplus is what gets noted.
    if (net_.arcs.size() > links)
      losses_.Add("repeated arcs (parents are written once each)");
  }

  // Writes one row of the table. `row` is 0 for a node without parents, and `pad` is the indent,
  // which is deeper inside a conditional row.
  void Probabilities(int v, std::size_t row, const std::string& pad) {
    const Variable& var = net_.variables[v];
    const std::size_t states = var.states.size();
    for (std::size_t s = 0; s < states; ++s) {
      doc_.Raw(pad);
      doc_.Raw("<ValueProbability");
      doc_.Attr("value", var.states[s]);
      doc_.Raw(" probability=\"");
      std::string text;
      AppendSchemaDouble(text, var.table.probabilities[row * states + s]);
      doc_.Raw(text);
      doc_.Raw("\"/>\n");
    }
  }

  void CountOf(double n) {
    // Zero stands for a count that is not known, so the attribute is left out. CountAttr differs:
    // there a zero is a real count and is written.
    if (n == 0) return;
    doc_.Raw(" count=\"");
    std::string text;
    AppendSchemaDouble(text, n);
    doc_.Raw(text);
    doc_.Raw("\"");
  }

  void Node(int v) {
    const Variable& var = net_.variables[v];
    const Table& t = var.table;
    doc_.Raw("      <DiscreteNode");
    doc_.Attr("name", nodeNames_[v]);
    // A node without parents has a single row, so its count goes on the node element itself and
    // must be written before the tag closes. `present` is tested before given[0] is read.
    if (var.parents.empty() && t.present && t.given[0]) CountOf(t.totalN[0]);
    doc_.Raw(">\n");
    if (!t.present) {
      doc_.Raw("      </DiscreteNode>\n");
      return;
    }
    if (var.parents.empty()) {
      if (t.given[0]) Probabilities(v, 0, "        ");
      doc_.Raw("      </DiscreteNode>\n");
      return;
    }
    for (std::size_t row = 0; row < t.rows; ++row) {
      // A row that was not given is left out instead of being written with made-up probabilities.
      if (!t.given[row]) continue;
      doc_.Raw("        <DiscreteConditionalProbability");
      CountOf(t.totalN[row]);
      doc_.Raw(">\n");
      // The key holds one state index per parent, in the order of var.parents, so key[i] belongs
      // to parents[i] below.
      const std::vector<int> key = net_.RowStates(v, row);
      for (std::size_t i = 0; i < key.size(); ++i) {
        doc_.Raw("          <ParentValue");
        doc_.Attr("parent", nodeNames_[var.parents[i]]);
        doc_.Attr("value",
                  StateText(var.parents[i], static_cast<std::size_t>(key[i])));
        doc_.Raw("/>\n");
      }
      Probabilities(v, row, "          ");
      doc_.Raw("        </DiscreteConditionalProbability>\n");
    }
    doc_.Raw("      </DiscreteNode>\n");
  }

  // Held by reference, so the network must outlive the writer.
  const Network& net_;
  // Must stay declared before doc_: members are initialised in declaration order, and doc_ is
  // handed this object in the constructor.
  Losses losses_;
  Document doc_;
  std::vector<std::string> nodeNames_;
  std::vector<bool> numeric_;
};

// The target of a naive-Bayes-shaped network: the one variable every other
// has as its only parent. Throws when there is none.
int NaiveBayesTarget(const Network& net) {
  int target = -1;
  // The arcs point out the target: the first arc's source is taken, and an arc from anywhere else
  // ends the search with an error. Roles are consulted only when there are no arcs.
  for (const Arc& arc : net.arcs) {
    if (target >= 0 && arc.from != target)
      throw WriteError("not a naive Bayes network: arcs leave both '" +
                       net.variables[target].name + "' and '" +
                       net.variables[arc.from].name + "'");
    target = arc.from;
  }
  if (target < 0) {
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (net.variables[v].role == Role::kTarget) target = static_cast<int>(v);
    // Without arcs only a network of a single variable with the target role passes; its model has
    // an output and no inputs.
    if (target < 0 || net.variables.size() != 1)
      throw WriteError(
          "not a naive Bayes network: no arc goes from a target to the "
          "other variables");
  }
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    // The arcs alone do not prove the shape, as a variable may have no arc at all. The parent
    // lists are checked too, since NaiveBayes takes the target's state as the row number of each
    // table.
    const std::vector<int>& parents = net.variables[v].parents;
    const bool isTarget = static_cast<int>(v) == target;
    if (isTarget ? !parents.empty()
                 : parents.size() != 1 || parents[0] != target)
      throw WriteError("not a naive Bayes network: '" + net.variables[v].name +
                       "' has " +
                       (isTarget ? "parents"
                                 : "parents other than '" +
                                       net.variables[target].name + "' alone"));
    if (!net.variables[v].table.present)
      throw WriteError("'" + net.variables[v].name +
                       "' has no table to count from");
    // Counts are needed for each target state, so one missing row refuses the network. WritePmmlBn
    // can simply leave such a row out.
    for (std::uint8_t given : net.variables[v].table.given)
      if (!given)
        throw WriteError("the table of '" + net.variables[v].name +
                         "' lacks rows, which counts cannot give");
  }
  return target;
}

}  // namespace

void WritePmmlBn(const Network& net, std::ostream& out, Dropped* dropped) {
  Writing(net, [&] {
    ModelWriter w(net, out);
    w.Head("BayesianNetworkModel", false);
    w.Nodes();
    w.Tail("BayesianNetworkModel", dropped);
  });
}

void WritePmmlNb(const Network& net, std::ostream& out, Dropped* dropped,
                 double records) {
  // The checks down to the writer's construction come first, so that a network or record count
  // refused here has had none of its model written.
  CheckWritable(net);
  const int target = NaiveBayesTarget(net);
  // Written as a negated comparison so that NaN, for which `records >= 0` is false, is refused
  // along with negative numbers.
  if (!(records >= 0) || std::isinf(records))
    throw WriteError("the number of records must be a count");
  const Table& prior = net.variables[target].table;
  // Zero records is accepted when the target's table has its own count; with neither, the written
  // counts would all be zero.
  if (records == 0 && prior.totalN[0] == 0)
    throw WriteError("the network has no counts (totalN of '" +
                     net.variables[target].name +
                     "'); give the number of records the tables stand for");
  ModelWriter w(net, out);
  w.Head("NaiveBayesModel", true);
  w.NaiveBayes(target, records);
  w.Tail("NaiveBayesModel", dropped);
}

}  // namespace bnpmml
