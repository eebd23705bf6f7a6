// Writes the network value as JSON, by names: parents, arcs, roles and kinds
// as names and words, so that a reader (or jq) needs no index arithmetic.
// Nothing is lost: numbers JSON cannot hold are strings, a row the source
// never gave is null, and a variable whose name is not unique is referred to
// by its index instead.
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bnpmml/formats.h"
#include "failures.h"
#include "json_words.h"
#include "table_shape.h"

namespace bnpmml {
namespace {

using Json = nlohmann::ordered_json;

// Finite values stay JSON numbers. The library would dump NaN or an infinity as null, which a
// reader could not tell from a missing value, so those become strings here.
Json Number(double value) {
  if (std::isfinite(value)) return Json(value);
  if (std::isnan(value)) return Json(json_words::kNaN);
  // NaN was handled above, so the sign alone tells the two infinities apart.
  return Json(value > 0 ? json_words::kInfinity : json_words::kMinusInfinity);
}

Json Numbers(const std::vector<double>& values) {
  Json list = Json::array();
  for (double v : values) list.push_back(Number(v));
  return list;
}

// A code as its word, or as the number when no word has it.
template <typename Words>
Json Code(int code, const Words& words) {
  // With the two words of kBuildMode, code 1 gives "fromStructure", while 2 or -1 falls through
  // and is written as the number itself.
  if (code >= 0 && static_cast<size_t>(code) < words.size())
    return Json(words[code]);
  return Json(code);
}

// Searches by value rather than by index, so the order of kRoles does not matter. A role without
// an entry is written as its integer.
Json RoleJson(Role role) {
  for (const auto& [r, word] : json_words::kRoles)
    if (r == role) return Json(word);
  return Json(static_cast<int>(role));
}

Json KindJson(Kind kind) {
  for (const auto& [k, word] : json_words::kKinds)
    if (k == kind) return Json(word);
  return Json(static_cast<int>(kind));
}

// The JSON type keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
Json SettingsJson(const Settings& s) {
  Json j = Json::object();
  j["continueTraining"] = s.continueTraining;
  j["paramLearnMethod"] =
      Code(s.paramLearnMethod, json_words::kParamLearnMethod);
  j["indTestMethod"] = Code(s.indTestMethod, json_words::kIndTestMethod);
  j["sigLevel"] = Number(s.sigLevel);
  j["maxNumFields"] = s.maxNumFields;
  j["maxCondSetSize"] = s.maxCondSetSize;
  j["structType"] = Code(s.structType, json_words::kStructType);
  j["buildMode"] = Code(s.buildMode, json_words::kBuildMode);
  return j;
}

// Holds the state of a single write. It keeps a reference to the network, which must outlive it.
class Writer {
 public:
  Writer(const Network& net, Dropped* dropped) : net_(net), dropped_(dropped) {
    // Uniqueness is known only once every name has been counted, hence two passes: names a, b, a
    // give false, true, false.
    std::unordered_map<std::string, int> count;
    for (const Variable& var : net.variables) ++count[var.name];
    unique_.reserve(net.variables.size());
    for (const Variable& var : net.variables)
      unique_.push_back(count[var.name] == 1);
  }

  // The outer object is laid out by hand and each value is dumped compactly, which gives one line
  // per variable and per arc. Optional members bring their own leading comma, which works because
  // "name" always comes first.
  void Write(std::ostream& out) {
    out << "{\n  \"name\": " << Text(Json(net_.name));
    if (!net_.properties.empty())
      out << ",\n  \"properties\": " << Text(Json(net_.properties));
    if (net_.settingsGiven)
      out << ",\n  \"settings\": " << Text(SettingsJson(net_.settings));
    out << ",\n  \"listwiseDeletion\": "
        << (net_.listwiseDeletion ? "true" : "false");
    if (const auto& w = net_.weight) {
      Json weight = Json::object();
      weight["name"] = w->name;
      weight["label"] = w->label;
      weight["rounding"] = w->rounding;
      out << ",\n  \"weight\": " << Text(weight);
    }
    out << ",\n  \"variables\": [";
    for (size_t v = 0; v < net_.variables.size(); ++v)
      out << (v ? ",\n    " : "\n    ") << Text(VariableJson(v));
    out << (net_.variables.empty() ? "]" : "\n  ]");
    out << ",\n  \"arcs\": [";
    for (size_t a = 0; a < net_.arcs.size(); ++a) {
      const Arc& arc = net_.arcs[a];
      // An arc from a uniquely named "a" to variable 2, whose name is shared, becomes ["a",2].
      const Json pair = Json::array({Reference(arc.from), Reference(arc.to)});
      out << (a ? ",\n    " : "\n    ") << Text(pair);
    }
    out << (net_.arcs.empty() ? "]" : "\n  ]") << "\n}\n";
    // Must come after all the output, since any call to Text may set replaced_. The note is added
    // once however many texts were changed; with a null dropped_ the replacement still happens,
    // unreported.
    if (dropped_ && replaced_)
      dropped_->push_back(
          "bytes of names or texts that are not UTF-8, written as U+FFFD");
  }

 private:
  // The variable's name, or its index when another variable has the name.
  Json Reference(int v) const {
    // The JSON type tells the reader which form was used: a string is a name, a number an index. v
    // must be a valid variable index, as it is not checked here.
    if (unique_[v]) return Json(net_.variables[v].name);
    return Json(v);
  }

  Json VariableJson(size_t v) const {
    const Variable& var = net_.variables[v];
    Json j = Json::object();
    j["name"] = var.name;
    j["label"] = var.label;
    j["role"] = RoleJson(var.role);
    j["kind"] = KindJson(var.kind);
    j["states"] = var.states;
    // A list that is present but empty is still written, so it stays distinct from one that was
    // not given.
    if (var.stateValues) j["stateValues"] = Numbers(*var.stateValues);
    if (var.stateLabels) j["stateLabels"] = *var.stateLabels;
    // Bounds of other kinds are written only when a source set them.
    if (var.kind == Kind::kDiscretised || var.low != 0 || var.high != 0 ||
        std::signbit(var.low) || std::signbit(var.high) ||
        !var.cutPoints.empty()) {
      // Negative zero compares equal to 0, so only the sign bit tests in the condition keep it
      // from being lost.
      j["low"] = Number(var.low);
      j["high"] = Number(var.high);
      j["cutPoints"] = Numbers(var.cutPoints);
    }
    if (var.binValues) j["binValues"] = *var.binValues;
    if (!var.invalidValues.empty()) {
      Json list = Json::array();
      for (const InvalidValue& value : var.invalidValues) {
        Json item = Json::object();
        // The key records the type, so the text "9" and the number 9 remain different.
        if (value.isText)
          item["text"] = value.text;
        else
          item["number"] = Number(value.number);
        item["label"] = value.label;
        list.push_back(std::move(item));
      }
      j["invalidValues"] = std::move(list);
    }
    if (var.invalidRange)
      j["invalidRange"] = Json::array(
          {Number(var.invalidRange->first), Number(var.invalidRange->second)});
    if (!var.properties.empty()) j["properties"] = var.properties;
    Json parents = Json::array();
    for (int p : var.parents) parents.push_back(Reference(p));
    j["parents"] = std::move(parents);
    j["table"] = TableJson(v);
    if (!var.strayRows.empty()) {
      Json list = Json::array();
      for (const StrayRow& row : var.strayRows) {
        Json item = Json::object();
        item["key"] = row.key;
        item["values"] = Numbers(row.values);
        list.push_back(std::move(item));
      }
      j["strayRows"] = std::move(list);
    }
    return j;
  }

  Json TableJson(size_t v) const {
    const Variable& var = net_.variables[v];
    const Table& table = var.table;
    if (!table.present) return Json(nullptr);
    const size_t states = var.states.size();
    Json rows = Json::array();
    bool anyTotal = false;
    for (size_t r = 0; r < table.rows; ++r) {
      // Checked before the test for a missing row, so a total that belongs to such a row still
      // causes totalN to be written.
      anyTotal |= table.totalN[r] != 0 || std::signbit(table.totalN[r]);
      if (!table.given[r]) {
        // The null holds the row's place, so later rows keep their index.
        rows.push_back(nullptr);
        continue;
      }
      Json row = Json::array();
      // Probabilities are stored flat, row after row: with 3 states, row 2 and state 1 are at 2 *
      // 3 + 1 = 7.
      for (size_t s = 0; s < states; ++s)
        row.push_back(Number(table.probabilities[r * states + s]));
      rows.push_back(std::move(row));
    }
    Json j = Json::object();
    j["rows"] = std::move(rows);
    if (anyTotal) j["totalN"] = Numbers(table.totalN);
    return j;
  }

  // Names come from the sources as UTF-8; one that is not is written with
  // replacement characters and reported, rather than refused.
  std::string Text(const Json& j) {
    try {
      // The strict dump throws on invalid UTF-8 before anything reaches the stream, so the retry
      // cannot leave partial output behind.
      return j.dump();
    } catch (const Json::type_error&) {
      replaced_ = true;
      // An indent of -1 keeps the value on one line, and false leaves non-ASCII characters
      // unescaped.
      return j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }

  const Network& net_;
  Dropped* dropped_;
  // Indexed like net_.variables.
  std::vector<bool> unique_;
  bool replaced_ = false;
};

}  // namespace

void WriteJson(const Network& net, std::ostream& out, Dropped* dropped) {
  // Each call makes its own Writer, so replaced_ starts out false.
  Writing(net, [&] { Writer(net, dropped).Write(out); });
}

}  // namespace bnpmml
