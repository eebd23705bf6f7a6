// Reader of the standard PMML models of Bayesian networks:
// BayesianNetworkModel with discrete nodes, and NaiveBayesModel read as its
// target with every input as a child.
//
// Read as a stream of events: only the attributes that matter are kept,
// with the place of each element, and the network is built once the
// document has ended, since a node may name parents that come after it.
#include <fast_float/fast_float.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include <xercesc/sax2/Attributes.hpp>

#include "bnpmml/formats.h"
#include "failures.h"
#include "table_shape.h"
#include "xml_sax.h"
#include "xml_text.h"

namespace bnpmml {
namespace {

namespace xc = XERCES_CPP_NAMESPACE;

// No document may make the tables hold more numbers than this in all.

// An attribute's text, or none when the element does not carry it.
using Text = std::optional<std::string>;

// One Value element of a DataField. Its text stays unparsed here, because whether it must be a
// number depends on the field's dataType, which Builder::Field checks later. The place is kept so
// that a bad value can be reported where it stands.
struct ValueText {
  std::string value;
  std::string property;  // "valid" when absent
  Text display;
  Place place;
};

// One DataField. An optype or dataType that is absent is held as empty text, which counts as
// neither continuous nor numeric, so such a field is read as a categorical text.
struct FieldText {
  std::string name;
  std::string optype;
  std::string dataType;
  Text display;
  Place place;
  std::vector<ValueText> values;
};

// One DiscretizeBin with the Interval inside it. An absent margin stands for an unbounded side:
// Discretised turns a missing left into minus infinity and a missing right into plus infinity.
struct BinText {
  std::string value;
  std::string closure;
  Text left;
  Text right;
  Place place;
};

// One DerivedField, kept whatever expression makes it. It is refused only if a node turns out to
// use it, so a document may hold other expressions that the chosen network does not need.
struct DerivedText {
  std::string name;
  Place place;
  std::string expression;  // the element that makes the field
  std::string field;       // Discretize: the field it cuts
  std::vector<BinText> bins;
  // An index into Collector::models, so a derived field of one model stays unseen when another is
  // built.
  int model = -1;  // the model it belongs to; -1 for the whole document
};

struct Probability {
  std::string value;
  std::string probability;
  Place place;
};

// One DiscreteConditionalProbability: the parents' values that pick the row, and the probabilities
// of the node's states under them.
struct RowXml {
  Text count;
  Place place;
  std::vector<std::pair<std::string, std::string>> parents;  // name, value
  // Runs parallel to parents: entry i is the place of the i-th ParentValue, and both are pushed
  // together.
  std::vector<Place> parentPlaces;
  std::vector<Probability> probabilities;
};

// One node of a Bayesian network. Its numbers come either from its own probabilities or from its
// rows; Builder::Parents refuses a node that has both.
struct NodeText {
  // A ContinuousNode is collected too, so that building the model can name it in the refusal
  // instead of passing over it in silence.
  bool continuous = false;
  std::string name;
  Text count;
  Place place;
  std::vector<Probability> probabilities;  // a node without parents
  std::vector<RowXml> rows;
};

struct CountText {
  std::string value;
  std::string count;
  Place place;
};

// One PairCounts: a single value of an input, with how often it occurred under each value of the
// target. It is therefore a column of the input's table, not a row.
struct PairText {
  std::string value;
  Place place;
  std::vector<CountText> counts;
};

struct InputText {
  std::string field;
  Place place;
  bool stats = false;  // TargetValueStats: a continuous input
  std::vector<PairText> pairs;
};

struct MiningFieldText {
  std::string name;
  std::string usage;
};

// What is kept of one child of the root that is taken as a model. A model of a kind not read here
// keeps just its element, name and place, which Choose needs for its messages.
struct ModelText {
  std::string element;
  Text name;
  Place place;
  std::string modelType;
  Text threshold;
  std::vector<MiningFieldText> fields;
  std::vector<NodeText> nodes;
  std::vector<InputText> inputs;
  // Tells a BayesOutput that was met from one that was not; a second one is refused, so
  // outputField and outputPlace are never overwritten.
  bool hasOutput = false;
  std::string outputField;
  Place outputPlace;
  std::vector<CountText> outputCounts;
};

constexpr std::string_view kBn = "BayesianNetworkModel";
constexpr std::string_view kNb = "NaiveBayesModel";

// The element's name without its namespace prefix.
std::string LocalName(const XMLCh* qname) {
  std::string name = TranscodeToString(qname);
  const std::size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Collects the document's fields and models.
class Collector final : public SafeHandler {
 public:
  explicit Collector(std::size_t documentBytes) : SafeHandler(documentBytes) {}

  // Sorts each opening element by its depth and by the path of open elements. Each record is
  // appended when its element opens, so the children that follow can rely on back() of the
  // matching vector being the element they sit in.
  void startElement(const XMLCh* const, const XMLCh* const,
                    const XMLCh* const qname,
                    const xc::Attributes& attributes) override {
    // The attributes belong to the parser and last only for this call. Attr and Need read them
    // through this pointer, so they may be called from here and from what it calls, but not later.
    attributes_ = &attributes;
    std::string tag = LocalName(qname);
    const Place here = Here();
    // Copied before the push below, which may move the strings of path_. The depth is likewise
    // taken before the push, so the root has depth 0 and path_[depth] is the element now opening.
    const std::string parent = path_.empty() ? "" : path_.back();
    const std::size_t depth = path_.size();
    path_.push_back(tag);
    if (depth == 0) {
      if (tag != "PMML")
        Refuse(here, "the root element is " + Quoted(tag) + ", not PMML");
      return;
    }
    if (depth == 1) {
      // A child of the root counts as a model unless it is one of these five. Models of other
      // kinds are recorded as well, so that the notes and refusals can list all that the document
      // holds.
      inModel_ = tag != "Header" && tag != "MiningBuildTask" &&
                 tag != "DataDictionary" && tag != "TransformationDictionary" &&
                 tag != "Extension";
      if (!inModel_) return;
      models.emplace_back();
      ModelText& m = models.back();
      m.element = tag;
      m.place = here;
      m.name = Attr("modelName");
      known_ = tag == kBn || tag == kNb;
      // Leaving known_ false makes everything below this model be skipped, including its derived
      // fields.
      if (!known_) return;
      m.modelType = Attr("modelType").value_or("");
      m.threshold = Attr("threshold");
      return;
    }
    if (Path({"DataDictionary", "DataField"})) {
      fields.push_back({Need("name", here),
                        Attr("optype").value_or(""),
                        Attr("dataType").value_or(""),
                        Attr("displayName"),
                        here,
                        {}});
    } else if (Path({"DataDictionary", "DataField", "Value"})) {
      fields.back().values.push_back({Need("value", here),
                                      Attr("property").value_or("valid"),
                                      Attr("displayValue"), here});
    } else if (tag == "DerivedField") {
      // Derived fields of a model that cannot be read are dropped, and derivedAt_ stays unset, so
      // their bins fall through the branches below without being recorded.
      if (inModel_ && !known_) return;
      // One inside a BayesInput is the input's own, named after it unless
      // it says otherwise.
      Text name = Attr("name");
      if (!name && inModel_ && Path({"", "BayesInputs", "BayesInput", tag}))
        name = models.back().inputs.back().field;
      // The name is known to be absent here; Need is called for its refusal alone, and its result
      // is not used.
      if (!name) Need("name", here);
      derived.push_back({std::move(*name),
                         here,
                         "",
                         "",
                         {},
                         inModel_ ? static_cast<int>(models.size()) - 1 : -1});
      // From here until this element closes, children are recognised by their distance from it,
      // since a derived field may stand at different depths: 2 in the TransformationDictionary,
      // deeper inside a model.
      derivedAt_ = depth;
    } else if (derivedAt_ != kNone && depth == derivedAt_ + 1) {
      DerivedText& d = derived.back();
      // The first child names the expression, and later children leave it as it is.
      if (d.expression.empty()) {
        d.expression = tag;
        if (tag == "Discretize") d.field = Need("field", here);
      }
    } else if (derivedAt_ != kNone && depth == derivedAt_ + 2 &&
               parent == "Discretize" && tag == "DiscretizeBin") {
      derived.back().bins.push_back({Need("binValue", here), "", {}, {}, here});
    } else if (derivedAt_ != kNone && depth == derivedAt_ + 3 &&
               path_[derivedAt_ + 1] == "Discretize" &&
               parent == "DiscretizeBin" && tag == "Interval") {
      BinText& bin = derived.back().bins.back();
      bin.closure = Attr("closure").value_or("");
      bin.left = Attr("leftMargin");
      bin.right = Attr("rightMargin");
    } else if (inModel_ && known_) {
      ModelElement(tag, here);
    }
  }

  // After the pop, path_.size() equals the depth of the element that has just closed. That is why
  // it is compared with derivedAt_, and why a size of 1 means that a child of the root has ended.
  void endElement(const XMLCh* const, const XMLCh* const,
                  const XMLCh* const) override {
    path_.pop_back();
    if (path_.size() == derivedAt_) derivedAt_ = kNone;
    // Only inModel_ is cleared; known_ keeps its old value, which is harmless because it is read
    // only while inModel_ is true.
    if (path_.size() == 1) inModel_ = false;
  }

  std::vector<FieldText> fields;
  std::vector<DerivedText> derived;
  std::vector<ModelText> models;

 private:
  // The largest size_t, which no depth reaches, so the comparison in endElement cannot take it for
  // a real depth.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Whether the open elements below the root are exactly `names` (an empty
  // name matches any element).
  bool Path(std::initializer_list<std::string_view> names) const {
    if (path_.size() != names.size() + 1) return false;
    std::size_t i = 1;
    for (std::string_view name : names) {
      if (!name.empty() && path_[i] != name) return false;
      ++i;
    }
    return true;
  }

  // An element of a model the reader knows; each is kept only where the
  // elements it belongs to were kept too.
  void ModelElement(const std::string& tag, Place here) {
    // startElement has set inModel_ and known_ before calling this, so models is not empty and its
    // last entry is a model of a known kind. Elements that match no path are ignored.
    ModelText& m = models.back();
    if (Path({"", "MiningSchema", "MiningField"})) {
      m.fields.push_back(
          {Need("name", here), Attr("usageType").value_or("active")});
    } else if (Path({"", "BayesianNetworkNodes", tag}) &&
               (tag == "DiscreteNode" || tag == "ContinuousNode")) {
      m.nodes.emplace_back();
      NodeText& n = m.nodes.back();
      n.continuous = tag == "ContinuousNode";
      n.name = Need("name", here);
      n.count = Attr("count");
      n.place = here;
    } else if (Path({"", "BayesianNetworkNodes", "DiscreteNode", tag})) {
      // The path says that a DiscreteNode is open, and its opening pushed the node, so
      // nodes.back() is that node. The same reasoning holds for rows.back() one level deeper.
      NodeText& n = m.nodes.back();
      if (tag == "ValueProbability") {
        n.probabilities.push_back(Probability_(here));
      } else if (tag == "DiscreteConditionalProbability") {
        n.rows.emplace_back();
        n.rows.back().count = Attr("count");
        n.rows.back().place = here;
      }
    } else if (Path({"", "BayesianNetworkNodes", "DiscreteNode",
                     "DiscreteConditionalProbability", tag})) {
      RowXml& row = m.nodes.back().rows.back();
      if (tag == "ParentValue") {
        row.parents.emplace_back(Need("parent", here), Need("value", here));
        row.parentPlaces.push_back(here);
      } else if (tag == "ValueProbability") {
        row.probabilities.push_back(Probability_(here));
      }
    } else if (Path({"", "BayesInputs", "BayesInput"})) {
      m.inputs.push_back({Need("fieldName", here), here, false, {}});
    } else if (Path({"", "BayesInputs", "BayesInput", tag})) {
      // The continuous statistics themselves are not kept; the flag is enough for BuildNb to
      // refuse the input.
      if (tag == "TargetValueStats") m.inputs.back().stats = true;
      if (tag == "PairCounts")
        m.inputs.back().pairs.push_back({Need("value", here), here, {}});
    } else if (Path({"", "BayesInputs", "BayesInput", "PairCounts",
                     "TargetValueCounts", "TargetValueCount"})) {
      // The path includes PairCounts, whose opening pushed the entry that pairs.back() gives here.
      m.inputs.back().pairs.back().counts.push_back(
          {Need("value", here), Need("count", here), here});
    } else if (Path({"", "BayesOutput", "TargetValueCounts",
                     "TargetValueCount"})) {
      m.outputCounts.push_back(
          {Need("value", here), Need("count", here), here});
    } else if (Path({std::string_view(kNb), "BayesOutput"})) {
      if (m.hasOutput) Refuse(here, "a second BayesOutput");
      m.hasOutput = true;
      m.outputField = Need("fieldName", here);
      m.outputPlace = here;
    }
  }

  Probability Probability_(Place here) {
    return {Need("value", here), Need("probability", here), here};
  }

  // Compares the name character by character with the qualified name, so a prefixed attribute does
  // not match. The scan cannot run past the end of q, whose terminating zero differs from every
  // character of the names asked for.
  Text Attr(std::string_view name) {
    const xc::Attributes& a = *attributes_;
    for (XMLSize_t i = 0; i < a.getLength(); ++i) {
      const XMLCh* q = a.getQName(i);
      std::size_t k = 0;
      while (k < name.size() && q[k] == static_cast<XMLCh>(name[k])) ++k;
      if (k == name.size() && q[k] == 0) return Kept(a.getValue(i));
    }
    return std::nullopt;
  }

  // The element being opened is already on path_, so path_.back() is the right name for the
  // message. The dereference after the check relies on Refuse not returning.
  std::string Need(std::string_view name, Place here) {
    Text text = Attr(name);
    if (!text)
      Refuse(here, "the " + path_.back() + " has no " + std::string(name) +
                       " attribute");
    return std::move(*text);
  }

  const xc::Attributes* attributes_ = nullptr;
  std::vector<std::string> path_;
  bool inModel_ = false;
  bool known_ = false;
  std::size_t derivedAt_ = kNone;  // depth of the derived field being read
};

// The number an XML Schema double spells, blanks around it allowed.
std::optional<double> SchemaDouble(std::string_view text) {
  text = TrimBlanks(text);
  if (text == "INF" || text == "+INF")
    return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  // fast_float does not take a leading plus, though the schema type allows one, so it is removed
  // first: "+2.5" is read as 2.5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // fast_float also reads words such as "inf" and "nan" in any case, which the schema does not
  // allow; asking for a digit, a minus or a point first turns away those that begin with a letter.
  // The cast is needed because isdigit is undefined for negative char values.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) ||
                        text[0] == '-' || text[0] == '.'))
    return std::nullopt;
  double value = 0;
  const auto result =
      fast_float::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the end of the text, or else a number followed by other characters
  // would pass as its leading part.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size())
    return std::nullopt;
  return value;
}

bool NumericType(const std::string& dataType) {
  return dataType == "double" || dataType == "float" || dataType == "integer";
}

// Builds the network of the chosen model.
class Builder {
 public:
  // Indexes the fields and derived fields by name. The maps hold pointers into the collector's
  // vectors, so the collector must outlive the builder and its vectors must not grow once this has
  // run.
  Builder(Collector& c, const std::string& source, std::size_t model,
          std::vector<LoadNote>& notes)
      : c_(c),
        source_(source),
        m_(c.models[model]),
        model_(model),
        notes_(notes) {
    for (const FieldText& f : c_.fields)
      if (!fields_.emplace(f.name, &f).second)
        Fail(f.place, "the field " + Quoted(f.name) + " is declared twice");
    // The model's own derived fields hide the document's.
    for (const DerivedText& d : c_.derived)
      if (d.model == -1 || d.model == static_cast<int>(model_))
        if (d.model != -1 || !derived_.count(d.name)) derived_[d.name] = &d;
  }

  // Works in three passes: all variables with their states, then all parents, then all tables. A
  // parent may be declared after its child, so names can be resolved only after the first pass,
  // and a table's size needs the node's parents and the states of each.
  Network BuildBn() {
    Network net;
    net.name = m_.name.value_or("");
    if (m_.modelType == "Markov-blanket") net.settings.structType = 1;
    for (const NodeText& node : m_.nodes) {
      if (node.continuous)
        Fail(node.place, "the node " + Quoted(node.name) +
                             " is a ContinuousNode: continuous distributions "
                             "cannot be represented; discretise the field "
                             "with a Discretize DerivedField");
      // The map is keyed by the node's own name, which for a discretised field differs from the
      // variable's name. The index is taken before the push, so it is the position the variable is
      // about to get.
      if (!nodes_.emplace(node.name, static_cast<int>(net.variables.size()))
               .second)
        Fail(node.place, "a second node " + Quoted(node.name));
      net.variables.push_back(Describe(node.name, node.place));
      // Must come after Describe and before Described, since the states are added to current_, the
      // index of the variable being described.
      AddStatesSeen(net.variables.back(), node);
      Described();
    }
    if (net.variables.empty())
      Fail(m_.place, "the BayesianNetworkModel has no node");
    Roles(net);
    for (std::size_t v = 0; v < m_.nodes.size(); ++v)
      Parents(net, static_cast<int>(v), m_.nodes[v]);
    for (std::size_t v = 0; v < m_.nodes.size(); ++v)
      Tables(net, static_cast<int>(v), m_.nodes[v]);
    return net;
  }

  // The output becomes the target, and each input a child whose only parent is the target. All
  // variables are described before any table is filled, because every input's table has one row
  // for each state of the target, which may stand anywhere in the order.
  Network BuildNb() {
    Network net;
    net.name = m_.name.value_or("");
    if (!m_.hasOutput) Fail(m_.place, "the NaiveBayesModel has no BayesOutput");
    const std::optional<double> threshold =
        m_.threshold ? SchemaDouble(*m_.threshold) : std::nullopt;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused along with values outside 0 to 1. A missing threshold is refused here too.
    if (!threshold || !(*threshold >= 0 && *threshold <= 1))
      Fail(m_.place, "the threshold " + Quoted(m_.threshold.value_or("")) +
                         " is no probability");
    // Variables in the data dictionary's order, whatever the inputs' order.
    std::vector<std::pair<std::size_t, const InputText*>> order;
    // The null pointer marks the target; every other entry points to its input.
    order.emplace_back(Position(m_.outputField, m_.outputPlace), nullptr);
    for (const InputText& in : m_.inputs) {
      if (in.stats)
        Fail(in.place, "the input " + Quoted(in.field) +
                           " is continuous (TargetValueStats): its "
                           "distributions cannot be represented; discretise "
                           "it with a Discretize DerivedField");
      order.emplace_back(Position(in.field, in.place), &in);
    }
    // Entries with the same position keep the order in which they were added, the target first and
    // then the inputs as the document lists them.
    std::stable_sort(
        order.begin(), order.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    int target = 0;
    for (const auto& [position, in] : order) {
      const std::string& name = in ? in->field : m_.outputField;
      const Place place = in ? in->place : m_.outputPlace;
      if (!nodes_.emplace(name, static_cast<int>(net.variables.size())).second)
        Fail(place, "a second input " + Quoted(name));
      if (!in) target = static_cast<int>(net.variables.size());
      net.variables.push_back(Describe(name, place));
      Variable& var = net.variables.back();
      if (in)
        for (const PairText& pair : in->pairs)
          AddState(var, pair.value, pair.place);
      else
        for (const CountText& count : m_.outputCounts)
          AddState(var, count.value, count.place);
      Described();
    }
    Roles(net);
    // Set after Roles, which may have given the output another role from its MiningField.
    net.variables[target].role = Role::kTarget;
    TargetTable(net, target);
    std::size_t replaced = 0;
    // One variable was pushed for each entry of order, so index v means the same in both. Skipping
    // the target also avoids its null pointer.
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (static_cast<int>(v) != target)
        replaced += InputTable(net, static_cast<int>(v), target, *threshold,
                               *order[v].second);
    if (replaced > 0)
      notes_.push_back(
          {m_.place.line, m_.place.column,
           "the threshold " + *m_.threshold + " took the place of " +
               std::to_string(replaced) +
               " zero counts; each such row is then divided by its sum, "
               "where the standard's scoring uses the factors as they stand, "
               "so posteriors differ from it by the threshold's order"});
    return net;
  }

 private:
  // Marked as not returning, which lets callers use iterators and optionals after a failed check
  // without an else branch.
  [[noreturn]] void Fail(Place where, const std::string& message) const {
    throw LoadError(LoadError::Kind::kNotANetwork, source_, where.line,
                    where.column, message);
  }

  // Where the field stands in the data dictionary (a discretised one where
  // the field it cuts stands).
  std::size_t Position(const std::string& name, Place place) const {
    std::string field = name;
    if (const auto d = derived_.find(name); d != derived_.end())
      field = d->second->field;
    // A linear search, as the position itself is the result and fields_ holds only pointers by
    // name.
    for (std::size_t i = 0; i < c_.fields.size(); ++i)
      if (c_.fields[i].name == field) return i;
    Fail(place, Quoted(name) + " names no field of the DataDictionary");
  }

  // The variable of the field or derived field `name`: its kind and
  // states, label and invalid values.
  Variable Describe(const std::string& name, Place place) {
    // Starts a new variable. The calls for one variable must go in this order: Describe, then any
    // AddState, then Described, because current_ and the last entry of declared_ refer to the
    // variable in hand.
    current_.clear();
    Variable v = Field(name, place);
    // A discretised node is named after the field it cuts, which another
    // node may be too.
    if (!names_.insert(v.name).second)
      Fail(place, "two nodes are the field " + Quoted(v.name));
    return v;
  }

  // Derived fields are looked up first, so one that shares its name with a DataField hides it.
  Variable Field(const std::string& name, Place place) {
    if (const auto d = derived_.find(name); d != derived_.end())
      return Discretised(*d->second);
    const auto f = fields_.find(name);
    if (f == fields_.end())
      Fail(place, Quoted(name) +
                      " names no field of the DataDictionary and no "
                      "DerivedField");
    const FieldText& field = *f->second;
    if (field.optype == "continuous")
      Fail(place, "the field " + Quoted(name) +
                      " is continuous; only discretised by a Discretize "
                      "DerivedField can it be a node");
    Variable v;
    v.name = name;
    v.label = field.display.value_or("");
    const bool numeric = NumericType(field.dataType);
    v.kind = numeric ? Kind::kCategoricalNumeric : Kind::kCategoricalText;
    // Labels are kept only if at least one valid value has a displayValue. Then every state gets
    // one, empty where it has none, so stateLabels stays parallel to states.
    bool labelled = false;
    for (const ValueText& value : field.values)
      labelled |= value.property == "valid" && value.display.has_value();
    if (numeric) v.stateValues.emplace();
    if (labelled) v.stateLabels.emplace();
    for (const ValueText& value : field.values) {
      std::optional<double> number;
      // For a numeric field the text is checked whatever the value's property, so a malformed
      // missing value is refused too, though it is not kept.
      if (numeric) {
        number = SchemaDouble(value.value);
        if (!number)
          Fail(value.place, "the value " + Quoted(value.value) + " of " +
                                Quoted(name) + " is no " + field.dataType);
      }
      if (value.property == "invalid") {
        v.invalidValues.push_back({!numeric, numeric ? "" : value.value,
                                   number.value_or(0),
                                   value.display.value_or("")});
      } else if (value.property == "valid") {
        // The index given to current_ is the position the state is about to take in v.states, so
        // this has to run before the push.
        if (!current_.emplace(value.value, v.states.size()).second)
          Fail(value.place, "the value " + Quoted(value.value) + " of " +
                                Quoted(name) + " is declared twice");
        v.states.push_back(value.value);
        if (numeric) v.stateValues->push_back(*number);
        if (labelled) v.stateLabels->push_back(value.display.value_or(""));
      }
    }
    // A field with only invalid or missing values counts as undeclared, and so still takes its
    // states from the node or the counts.
    declared_.push_back(!v.states.empty());
    return v;
  }

  // Turns the bins into one range with cut points: (0, 10], (10, 20] and (20, 30] give low 0, cut
  // points 10 and 20, and high 30. The right margins alone fill the cut points; CheckBins then
  // verifies that the left margins agree with them.
  Variable Discretised(const DerivedText& d) {
    if (d.expression != "Discretize")
      Fail(d.place,
           "the derived field " + Quoted(d.name) + " is made by " +
               (d.expression.empty() ? std::string("nothing") : d.expression) +
               "; only Discretize can be read");
    if (d.bins.empty())
      Fail(d.place, "the derived field " + Quoted(d.name) + " has no bin");
    Variable v;
    v.name = d.field;
    v.kind = Kind::kDiscretised;
    if (const auto f = fields_.find(d.field); f != fields_.end()) {
      v.label = f->second->display.value_or("");
      for (const ValueText& value : f->second->values)
        if (value.property == "invalid")
          v.invalidValues.push_back({false, "",
                                     Number(value.value, value.place, "value"),
                                     value.display.value_or("")});
    }
    // Returns the given default for an absent margin. Infinity is accepted as text, but NaN is
    // refused, since no comparison with it would hold in CheckBins.
    const auto margin = [this, &d](const Text& text, double absent,
                                   Place place) {
      if (!text) return absent;
      const std::optional<double> value = SchemaDouble(*text);
      if (!value || std::isnan(*value))
        Fail(place, "the bin margin " + Quoted(*text) + " of " +
                        Quoted(d.name) + " is no number");
      return *value;
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    bool otherClosure = false;
    for (std::size_t b = 0; b < d.bins.size(); ++b) {
      const BinText& bin = d.bins[b];
      otherClosure |= bin.closure != "openClosed";
      const double left = margin(bin.left, -kInf, bin.place);
      const double right = margin(bin.right, kInf, bin.place);
      if (b == 0) v.low = left;
      if (!current_.emplace(bin.value, v.states.size()).second)
        Fail(bin.place, "the bin " + Quoted(bin.value) + " of " +
                            Quoted(d.name) + " is declared twice");
      v.states.push_back(bin.value);
      if (b + 1 < d.bins.size())
        v.cutPoints.push_back(right);
      else
        v.high = right;
    }
    // Called after the loop because it needs the finished cut points and because it reads the
    // margins again without checking them, which holds only once each has been parsed.
    CheckBins(d, v);
    if (otherClosure)
      notes_.push_back(
          {d.place.line, d.place.column,
           "the bins of " + Quoted(d.name) +
               " are not all openClosed; read as open on the left and "
               "closed on the right, as the bins here are"});
    v.binValues = v.states;
    declared_.push_back(true);
    return v;
  }

  // Bins must follow each other: each starts where the one before ends.
  void CheckBins(const DerivedText& d, const Variable& v) {
    double end = v.low;
    for (std::size_t b = 0; b < d.bins.size(); ++b) {
      const BinText& bin = d.bins[b];
      const double left = bin.left ? *SchemaDouble(*bin.left)
                                   : -std::numeric_limits<double>::infinity();
      const double right = b + 1 < d.bins.size() ? v.cutPoints[b] : v.high;
      if (b > 0 && left != end)
        Fail(bin.place, "the bin " + Quoted(bin.value) + " of " +
                            Quoted(d.name) +
                            " does not start where the one before ends");
      // Refuses reversed margins as well as equal ones. With the check above, this makes the cut
      // points strictly increasing.
      if (!(left < right))
        Fail(bin.place, "the bin " + Quoted(bin.value) + " of " +
                            Quoted(d.name) + " is empty");
      end = right;
    }
  }

  // The state of variable `v` whose text is `text`, or -1.
  int State(int v, const std::string& text) const {
    // Reads stateIndex_, which gains an entry only when Described is called, so a variable can be
    // asked about only after its description is complete. The text must match exactly: "1" and
    // "1.0" are different states even in a numeric field.
    const auto& index = stateIndex_[static_cast<std::size_t>(v)];
    const auto found = index.find(text);
    return found == index.end() ? -1 : static_cast<int>(found->second);
  }

  // The states of the variable described last are looked up from now on.
  void Described() {
    // Pushed once for each variable in the order they join the network, which keeps stateIndex_
    // aligned with net.variables. The clear makes the moved-from map definitely empty.
    stateIndex_.push_back(std::move(current_));
    current_.clear();
  }

  // A field that declares no values takes the states its node names, in
  // the order they first appear; asked of the variable described last.
  void AddState(Variable& var, const std::string& value, Place place) {
    // For a declared field the test stops before the emplace, so an undeclared value does not slip
    // into the index. It is met again when the table is filled, where State gives -1 and the row
    // is refused.
    if (declared_.back() || !current_.emplace(value, var.states.size()).second)
      return;
    var.states.push_back(value);
    // Keeps stateValues parallel to states. Labels need no such step: a field without declared
    // states has no labels.
    if (var.stateValues)
      var.stateValues->push_back(Number(value, place, "value"));
  }

  void AddStatesSeen(Variable& var, const NodeText& node) {
    for (const Probability& p : node.probabilities)
      AddState(var, p.value, p.place);
    for (const RowXml& row : node.rows)
      for (const Probability& p : row.probabilities)
        AddState(var, p.value, p.place);
  }

  // A MiningField may name a variable directly or by its node's name. For a discretised node these
  // are the field it cuts and the derived field, and both reach the same variable. Fields that
  // match neither are skipped, and a later MiningField replaces the role set by an earlier one.
  void Roles(Network& net) const {
    for (const MiningFieldText& f : m_.fields) {
      int v = net.FindVariable(f.name);
      if (v < 0)
        if (const auto n = nodes_.find(f.name); n != nodes_.end())
          v = n->second;
      if (v < 0) continue;
      Role& role = net.variables[v].role;
      if (f.usage == "target" || f.usage == "predicted")
        role = Role::kTarget;
      else if (f.usage == "active")
        role = Role::kPredictor;
      else if (f.usage == "frequencyWeight" || f.usage == "analysisWeight")
        role = Role::kWeight;
      else
        role = Role::kNone;
    }
  }

  int Node(const std::string& name, Place place) const {
    const auto found = nodes_.find(name);
    if (found == nodes_.end())
      Fail(place, Quoted(name) + " is no node of the model");
    return found->second;
  }

  // The parents of a node, in the order its first row names them.
  void Parents(Network& net, int v, const NodeText& node) {
    Variable& var = net.variables[v];
    if (!node.rows.empty() && !node.probabilities.empty())
      Fail(node.place, "the node " + Quoted(node.name) +
                           " has both a ValueProbability of its own and "
                           "DiscreteConditionalProbability rows");
    if (node.rows.empty()) return;
    const RowXml& first = node.rows.front();
    if (first.parents.empty())
      Fail(first.place, "a DiscreteConditionalProbability of " +
                            Quoted(node.name) + " without ParentValue");
    // Holds node indices, so a repeated parent is found before it would add a second arc.
    std::unordered_set<int> named;
    for (std::size_t i = 0; i < first.parents.size(); ++i) {
      const int p = Node(first.parents[i].first, first.parentPlaces[i]);
      if (!named.insert(p).second)
        Fail(first.parentPlaces[i], "the row names the parent " +
                                        Quoted(first.parents[i].first) +
                                        " twice");
      if (p == v)
        Fail(first.parentPlaces[i],
             "the node " + Quoted(node.name) + " is its own parent");
      var.parents.push_back(p);
      net.arcs.push_back({p, v});
    }
  }

  // Gives the table of `v` its size from its states and those of its parents, so the parents must
  // be set before the call. cells_ adds up over all tables, so the limit binds their sum and not
  // each table alone.
  void Allocate(Network& net, int v, Place place) {
    const std::size_t left = kMostTableCells - cells_;
    if (!net.AllocateTable(v, left))
      Fail(place, "the table of " + Quoted(net.variables[v].name) +
                      " would hold more than " + std::to_string(left) +
                      " numbers, more than the document's tables may");
    cells_ += net.variables[v].table.probabilities.size();
  }

  double Number(const std::string& text, Place place, const char* what) const {
    const std::optional<double> value = SchemaDouble(text);
    if (!value)
      Fail(place,
           "the " + std::string(what) + " " + Quoted(text) + " is no number");
    return *value;
  }

  // One row's probabilities, by state; states the row does not name are 0.
  void Row(Network& net, int v, std::size_t row,
           const std::vector<Probability>& probabilities, const Text& count,
           Place place) {
    Variable& var = net.variables[v];
    Table& t = var.table;
    const std::size_t states = var.states.size();
    // The given flag also serves to find duplicates: two rows with the same parent values lead to
    // the same index, even if they list the parents in different orders.
    if (t.given[row])
      Fail(place,
           "a second row of " + Quoted(var.name) + " for " +
               (var.parents.empty()
                    ? std::string("its probabilities")
                    : "(" + bnpmml::RowText(net, v, net.RowStates(v, row)) +
                          ")"));
    t.given[row] = 1;
    for (std::size_t s = 0; s < states; ++s)
      t.probabilities[row * states + s] = 0;
    // Tells a state named twice from one not named, which the stored 0 cannot, as 0 is also a
    // probability a row may give.
    std::vector<bool> seen(states, false);
    for (const Probability& p : probabilities) {
      const int s = State(v, p.value);
      if (s < 0)
        Fail(p.place, Quoted(p.value) + " is no state of " + Quoted(var.name));
      if (seen[s])
        Fail(p.place, "a second probability of " + Quoted(p.value) + " for " +
                          Quoted(var.name));
      seen[s] = true;
      // Rows lie one after another, each with one cell per state: with 3 states, state 2 of row 4
      // is cell 4 * 3 + 2 = 14.
      t.probabilities[row * states + s] =
          Number(p.probability, p.place, "probability");
    }
    if (count) t.totalN[row] = Number(*count, place, "count");
  }

  // Expects Parents to have run for the node, so at most one of node.probabilities and node.rows
  // has entries.
  void Tables(Network& net, int v, const NodeText& node) {
    Variable& var = net.variables[v];
    Allocate(net, v, node.place);
    // A node without any probability is a variable without a table.
    if (node.probabilities.empty() && node.rows.empty()) {
      var.table = Table{};
      return;
    }
    // Without parents there are no rows either, since Parents demands a ParentValue in the first
    // row. The node's own probabilities then fill the single row 0.
    if (var.parents.empty()) {
      Row(net, v, 0, node.probabilities, node.count, node.place);
      return;
    }
    // One state per parent, in the order of var.parents, and reused from row to row. Each accepted
    // row names as many parents as the first one, all known and none repeated, so every entry is
    // written anew before RowIndex reads it.
    std::vector<int> key(var.parents.size());
    std::unordered_map<int, std::size_t> position;
    for (std::size_t k = 0; k < var.parents.size(); ++k)
      position[var.parents[k]] = k;
    for (const RowXml& row : node.rows) {
      if (row.parents.size() != var.parents.size())
        Fail(row.place, "the row names " + std::to_string(row.parents.size()) +
                            " parents, the first row of " + Quoted(node.name) +
                            " " + std::to_string(var.parents.size()));
      std::vector<bool> seen(var.parents.size(), false);
      for (std::size_t i = 0; i < row.parents.size(); ++i) {
        const auto& [name, value] = row.parents[i];
        const int p = Node(name, row.parentPlaces[i]);
        const auto at = position.find(p);
        // The 0 only stands in when the name is not found; the test below then fails on its first
        // half, before seen[k] is read.
        const std::size_t k = at == position.end() ? 0 : at->second;
        if (at == position.end() || seen[k])
          Fail(row.parentPlaces[i],
               "the row names " + Quoted(name) +
                   ", which is not one of the parents the first row of " +
                   Quoted(node.name) + " names, or names it twice");
        seen[k] = true;
        // Placed by the parent's position and not by the order in the row: if the first row names
        // A then B, a later row naming B then A still fills key[0] with A's state.
        key[k] = State(p, value);
        if (key[k] < 0)
          Fail(row.parentPlaces[i],
               Quoted(value) + " is no state of " + Quoted(name));
      }
      Row(net, v, net.RowIndex(v, key.data()), row.probabilities, row.count,
          row.place);
    }
  }

  double Count(const CountText& c) const {
    const double n = Number(c.count, c.place, "count");
    // The negated comparison refuses NaN as well as negative numbers. Fractional counts are
    // accepted.
    if (!(n >= 0) || std::isinf(n))
      Fail(c.place, "the count " + Quoted(c.count) + " is not a count");
    return n;
  }

  // Turns the target's counts into the one row of a table without parents. Counts of 30 and 10
  // give 0.75 and 0.25 with a totalN of 40; a declared state that has no count keeps probability
  // 0.
  void TargetTable(Network& net, int target) {
    Variable& var = net.variables[target];
    Allocate(net, target, m_.outputPlace);
    Table& t = var.table;
    double total = 0;
    std::vector<double> counts(var.states.size(), 0.0);
    std::vector<bool> seen(var.states.size(), false);
    for (const CountText& c : m_.outputCounts) {
      const int s = State(target, c.value);
      if (s < 0)
        Fail(c.place, Quoted(c.value) + " is no state of " + Quoted(var.name));
      if (seen[s]) Fail(c.place, "a second count of " + Quoted(c.value));
      seen[s] = true;
      counts[s] = Count(c);
      total += counts[s];
    }
    // Must come before the division below, which would otherwise be by zero.
    if (!(total > 0)) Fail(m_.outputPlace, "the BayesOutput counts no record");
    for (std::size_t s = 0; s < counts.size(); ++s)
      t.probabilities[s] = counts[s] / total;
    t.totalN[0] = total;
    t.given[0] = 1;
  }

  // The counts of one input by target value, as probabilities; a zero
  // count takes the threshold. Returns how many did.
  std::size_t InputTable(Network& net, int v, int target, double threshold,
                         const InputText& in) {
    Variable& var = net.variables[v];
    // With the target as the only parent, the row number is simply the target's state, so no
    // RowIndex is needed. The parent must be set before Allocate, which sizes the table by it.
    var.parents = {target};
    net.arcs.push_back({target, v});
    Allocate(net, v, in.place);
    const std::size_t states = var.states.size();
    const std::size_t rows = net.variables[target].states.size();
    Table& t = var.table;
    // Counts are gathered in full first, because the document lists them by input value while a
    // row's total runs over all input values for one target value. A pair that is not listed stays
    // 0 and is treated like a zero count.
    std::vector<double> counts(rows * states, 0.0);
    std::vector<bool> seen(rows * states, false);
    for (const PairText& pair : in.pairs) {
      const int s = State(v, pair.value);
      if (s < 0)
        Fail(pair.place,
             Quoted(pair.value) + " is no state of " + Quoted(var.name));
      for (const CountText& c : pair.counts) {
        const int r = State(target, c.value);
        if (r < 0)
          Fail(c.place, Quoted(c.value) + " is no state of the target " +
                            Quoted(net.variables[target].name));
        // The target's state picks the row and the input's state the column: with 3 input states,
        // target state 1 and input state 2 give cell 1 * 3 + 2 = 5.
        const std::size_t at =
            static_cast<std::size_t>(r) * states + static_cast<std::size_t>(s);
        if (seen[at])
          Fail(c.place, "a second count of " + Quoted(pair.value) + " for " +
                            Quoted(c.value));
        seen[at] = true;
        counts[at] = Count(c);
      }
    }
    std::size_t replaced = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      double total = 0;
      for (std::size_t s = 0; s < states; ++s) total += counts[r * states + s];
      double sum = 0;
      std::size_t zeros = 0;
      for (std::size_t s = 0; s < states; ++s) {
        const double c = counts[r * states + s];
        double& p = t.probabilities[r * states + s];
        // The threshold replaces the probability, not the count. Counts 8, 2 and 0 with threshold
        // 0.001 give 0.8, 0.2 and 0.001. With a threshold of 0 nothing is replaced or counted as
        // replaced.
        p = c > 0 || threshold == 0 ? c / total : threshold;
        zeros += c > 0 || threshold == 0 ? 0 : 1;
        sum += p;
      }
      // Only a row that received a threshold needs rescaling: 0.8, 0.2 and 0.001 add up to 1.001
      // and are divided by it. If all counts are zero and the threshold is positive, the row comes
      // out uniform.
      if (zeros > 0 && sum > 0)
        for (std::size_t s = 0; s < states; ++s)
          t.probabilities[r * states + s] /= sum;
      replaced += zeros;
      // The sum of the real counts, without anything for the replaced zeros.
      t.totalN[r] = total;
      t.given[r] = 1;
    }
    return replaced;
  }

  Collector& c_;
  const std::string& source_;
  const ModelText& m_;
  // The model's index, compared with DerivedText::model to find the derived fields that belong to
  // it.
  std::size_t model_;
  // Refers to the caller's list, so notes added while building stand beside those from the choice
  // of model.
  std::vector<LoadNote>& notes_;
  std::unordered_map<std::string, const FieldText*> fields_;
  std::unordered_map<std::string, const DerivedText*> derived_;
  std::unordered_map<std::string, int> nodes_;
  // One entry per variable: whether its states are fixed by the field or its bins, so that
  // AddState must leave them alone.
  std::vector<bool> declared_;
  // Names of the variables made so far, kept apart from nodes_ because two nodes with different
  // names may cut the same field.
  std::unordered_set<std::string> names_;
  // State text to state index for the variable being described; Described moves it into
  // stateIndex_.
  std::unordered_map<std::string, std::size_t> current_;
  std::vector<std::unordered_map<std::string, std::size_t>> stateIndex_;
  // Table cells allocated so far, over all variables.
  std::size_t cells_ = 0;
};

std::string Describe(const ModelText& m) {
  return m.element + (m.name ? " " + Quoted(*m.name) : "");
}

// The model to read: the one named `wanted`, or else the first of a kind
// read here.
std::size_t Choose(const Collector& c, const std::string& source, Format kind,
                   const std::string& wanted, std::vector<LoadNote>& notes) {
  const auto fits = [kind](const ModelText& m) {
    // Any format other than these two accepts both kinds, and the first match in document order is
    // then taken.
    if (kind == Format::kPmmlBn) return m.element == kBn;
    if (kind == Format::kPmmlNb) return m.element == kNb;
    return m.element == kBn || m.element == kNb;
  };
  std::string all;
  for (const ModelText& m : c.models)
    all += (all.empty() ? "" : ", ") + Describe(m);
  std::size_t chosen = c.models.size();
  // The number of models stands for "none chosen yet", so the loop ends at the first match. An
  // unnamed model never equals a wanted name, because an empty optional differs from every string.
  for (std::size_t i = 0; i < c.models.size() && chosen == c.models.size(); ++i)
    if (fits(c.models[i]) && (wanted.empty() || c.models[i].name == wanted))
      chosen = i;
  const std::string which = kind == Format::kPmmlBn ? std::string(kBn)
                            : kind == Format::kPmmlNb
                                ? std::string(kNb)
                                : std::string(kBn) + " or " + std::string(kNb);
  if (chosen == c.models.size())
    throw LoadError(
        LoadError::Kind::kNotANetwork, source, 0, 0,
        (wanted.empty() ? "no " + which
                        : "no " + which + " named " + Quoted(wanted)) +
            " in the document" +
            (all.empty() ? std::string(", which holds no model")
                         : "; it holds " + all));
  // Added whenever there was more than one model, even if the choice was made by name or the
  // others are of kinds not read here.
  if (c.models.size() > 1) {
    const ModelText& m = c.models[chosen];
    notes.push_back({m.place.line, m.place.column,
                     "read the " + Describe(m) + " of the document's " +
                         std::to_string(c.models.size()) + " models (" + all +
                         "); a model is chosen by its name"});
  }
  return chosen;
}

}  // namespace

Loaded ReadPmmlModel(const std::string& text, const std::string& source,
                     Format kind, const std::string& model) {
  try {
    Collector collector(text.size());
    // Must finish before the builder is made, which keeps pointers into what the collector has
    // gathered.
    ParseXml(text, source, collector);
    Loaded loaded;
    // The index stays valid for the builder, since nothing is added to the collector's models
    // after parsing.
    const std::size_t chosen =
        Choose(collector, source, kind, model, loaded.notes);
    Builder builder(collector, source, chosen, loaded.notes);
    // The chosen element decides how to build and which format is reported, not the `kind` asked
    // for, which may have allowed either.
    const bool bn = collector.models[chosen].element == kBn;
    loaded.format = bn ? Format::kPmmlBn : Format::kPmmlNb;
    loaded.network = bn ? builder.BuildBn() : builder.BuildNb();
    // Running out of memory at any step above, parsing included, is reported as a failure of this
    // source through OutOfMemory; other exceptions pass through unchanged.
    return loaded;
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source);
  }
}

}  // namespace bnpmml
