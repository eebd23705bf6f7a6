// Reads the JSON form of the network value (see docs/json-format.md). Every
// member is checked before the network is built: a wrong type, an unknown or
// repeated member, a name that refers to no variable or a table of the wrong
// shape is refused with its place, a JSON pointer, rather than guessed at.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bnpmml/formats.h"
#include "failures.h"
#include "json_words.h"
#include "table_shape.h"
#include "text_place.h"

namespace bnpmml {
namespace {

using Json = nlohmann::json;

// The most numbers all tables together may hold (256 MiB), as for BIF.

// A member or element that does not fit, with its JSON pointer.
struct Unfit {
  std::string pointer;
  std::string message;
};

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

std::string_view WordOf(std::string_view word) { return word; }
template <typename Entry>
std::string_view WordOf(const Entry& entry) {
  return entry.word;
}

// "'a', 'b' or 'c'": the words of a table of json_words, for a message.
template <typename Words>
std::string Choices(const Words& words) {
  std::string choices;
  for (size_t i = 0; i < words.size(); ++i)
    choices += (i ? (i + 1 == words.size() ? " or " : ", ") : "") +
               Quoted(WordOf(words[i]));
  return choices;
}

// A pointer's reference token (RFC 6901).
std::string Token(std::string_view key) {
  std::string token;
  for (char c : key) {
    if (c == '~')
      token += "~0";
    else if (c == '/')
      token += "~1";
    else
      token += c;
  }
  return token;
}

// Builds the tree of `text` as the library's own parser would, refusing an
// object that repeats a member: the library would keep the last one and lose
// the other in silence. Its callback parser cannot be used for this: it
// scans the enclosing array at the end of every object, which makes an array
// of n objects cost n squared.
class GuardedBuilder {
 public:
  explicit GuardedBuilder(Json& root) : root_{root} {}

  bool null() { return Put(nullptr); }
  bool boolean(bool value) { return Put(value); }
  bool number_integer(Json::number_integer_t value) { return Put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return Put(value);
  }
  bool string(Json::string_t& value) { return Put(std::move(value)); }
  bool binary(Json::binary_t& value) { return Put(std::move(value)); }
  bool start_object(std::size_t) {
    frames_.push_back({Place(Json::object()), 0, {}});
    return true;
  }
  bool key(Json::string_t& key) {
    Frame& top = frames_.back();
    top.key = std::move(key);
    if (top.node->contains(top.key))
      throw Unfit{Pointer(), "member " + Quoted(top.key) + " given twice"};
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    frames_.push_back({Place(Json::array()), 0, {}});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  struct Frame {
    Json* node;
    size_t next;      // arrays: elements started so far
    std::string key;  // objects: the member being read
  };

  // Puts `value` where the document is, returning where it went.
  template <typename Value>
  Json* Place(Value&& value) {
    if (frames_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Frame& top = frames_.back();
    if (top.node->is_array()) {
      ++top.next;
      top.node->emplace_back(std::forward<Value>(value));
      return &top.node->back();
    }
    Json& slot = (*top.node)[top.key];
    slot = Json(std::forward<Value>(value));
    return &slot;
  }
  template <typename Value>
  bool Put(Value&& value) {
    Place(std::forward<Value>(value));
    return true;
  }

  std::string Pointer() const {
    std::string pointer;
    for (const Frame& frame : frames_)
      pointer += "/" + (frame.node->is_array() ? std::to_string(frame.next - 1)
                                               : Token(frame.key));
    return pointer;
  }

  Json& root_;
  std::vector<Frame> frames_;
};

// One place in the document: its value, and the way to it from the root.
// The pointer is spelt out only for a message, so that stepping to every
// number of a table costs no string.
struct At {
  const Json& value;
  const At* parent = nullptr;  // null at the root
  const char* key = nullptr;   // the member's name, or null for an element
  size_t index = 0;

  At operator[](const char* member) const {
    return {value.at(member), this, member};
  }
  At operator[](size_t element) const {
    return {value.at(element), this, nullptr, element};
  }
  std::string Pointer() const {
    if (!parent) return "";
    return parent->Pointer() + "/" + (key ? Token(key) : std::to_string(index));
  }
  [[noreturn]] void Fail(const std::string& message) const {
    throw Unfit{Pointer(), message};
  }
  void Expect(bool ok, const char* what) const {
    if (!ok) Fail(std::string("expected ") + what + ", found " + TypeWord());
  }
  std::string TypeWord() const {
    if (value.is_null()) return "null";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a string";
    if (value.is_boolean()) return "a boolean";
    return std::string("an ") + value.type_name();  // object or array
  }
  bool Has(const char* key) const { return value.contains(key); }

  // Refuses members other than `known`: a misspelt one would be lost.
  void Members(std::initializer_list<std::string_view> known) const {
    Expect(value.is_object(), "an object");
    for (const auto& item : value.items()) {
      bool found = false;
      for (std::string_view k : known) found |= item.key() == k;
      if (!found) Fail("unknown member " + Quoted(item.key()));
    }
  }

  std::string String() const {
    Expect(value.is_string(), "a string");
    return value.get<std::string>();
  }
  bool Bool() const {
    Expect(value.is_boolean(), "true or false");
    return value.get<bool>();
  }
  int Int() const {
    Expect(value.is_number_integer(), "an integer");
    if (value.is_number_unsigned()
            ? value.get<std::uint64_t>() >
                  static_cast<std::uint64_t>(std::numeric_limits<int>::max())
            : value.get<std::int64_t>() < std::numeric_limits<int>::min() ||
                  value.get<std::int64_t>() > std::numeric_limits<int>::max())
      Fail("integer out of range");
    return value.get<int>();
  }
  // A number, or one of the strings that stand for those JSON cannot hold.
  double Number() const {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      if (text == json_words::kNaN)
        return std::numeric_limits<double>::quiet_NaN();
      if (text == json_words::kInfinity)
        return std::numeric_limits<double>::infinity();
      if (text == json_words::kMinusInfinity)
        return -std::numeric_limits<double>::infinity();
    }
    Fail("expected a number (or \"NaN\", \"Infinity\", \"-Infinity\")");
  }

  template <typename T, typename Read>
  std::vector<T> List(Read read) const {
    Expect(value.is_array(), "an array");
    std::vector<T> list;
    list.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) list.push_back(read((*this)[i]));
    return list;
  }
  std::vector<std::string> Strings() const {
    return List<std::string>([](const At& a) { return a.String(); });
  }
  std::vector<double> Numbers() const {
    return List<double>([](const At& a) { return a.Number(); });
  }
  std::vector<int> Ints() const {
    return List<int>([](const At& a) { return a.Int(); });
  }

  // A code given by its word or by its number.
  template <typename Words>
  int Code(const Words& words) const {
    if (value.is_number_integer()) return Int();
    Expect(value.is_string(), "a word");
    const auto& text = value.get_ref<const std::string&>();
    for (size_t i = 0; i < words.size(); ++i)
      if (text == words[i]) return static_cast<int>(i);
    Fail("unknown word " + Quoted(text) + "; expected " + Choices(words));
  }
};

Settings ReadSettings(const At& at) {
  at.Members({"continueTraining", "paramLearnMethod", "indTestMethod",
              "sigLevel", "maxNumFields", "maxCondSetSize", "structType",
              "buildMode"});
  Settings s;
  if (at.Has("continueTraining"))
    s.continueTraining = at["continueTraining"].Bool();
  if (at.Has("paramLearnMethod"))
    s.paramLearnMethod =
        at["paramLearnMethod"].Code(json_words::kParamLearnMethod);
  if (at.Has("indTestMethod"))
    s.indTestMethod = at["indTestMethod"].Code(json_words::kIndTestMethod);
  if (at.Has("sigLevel")) s.sigLevel = at["sigLevel"].Number();
  if (at.Has("maxNumFields")) s.maxNumFields = at["maxNumFields"].Int();
  if (at.Has("maxCondSetSize")) s.maxCondSetSize = at["maxCondSetSize"].Int();
  if (at.Has("structType"))
    s.structType = at["structType"].Code(json_words::kStructType);
  if (at.Has("buildMode"))
    s.buildMode = at["buildMode"].Code(json_words::kBuildMode);
  return s;
}

Role ReadRole(const At& at) {
  if (at.value.is_number_integer()) return static_cast<Role>(at.Int());
  at.Expect(at.value.is_string(), "a role");
  for (const auto& [role, word] : json_words::kRoles)
    if (at.value.get_ref<const std::string&>() == word) return role;
  at.Fail("unknown role " + Quoted(at.value.get<std::string>()) +
          "; expected " + Choices(json_words::kRoles));
}

Kind ReadKind(const At& at) {
  at.Expect(at.value.is_string(), "a kind");
  for (const auto& [kind, word] : json_words::kKinds)
    if (at.value.get_ref<const std::string&>() == word) return kind;
  at.Fail("unknown kind " + Quoted(at.value.get<std::string>()) +
          "; expected " + Choices(json_words::kKinds));
}

class Reader {
 public:
  explicit Reader(const Json& root) : root_{root} {}

  Network Read() {
    root_.Members({"$schema", "name", "properties", "settings",
                   "listwiseDeletion", "weight", "variables", "arcs"});
    if (root_.Has("name")) net_.name = root_["name"].String();
    if (root_.Has("properties"))
      net_.properties = root_["properties"].Strings();
    if (root_.Has("settings"))
      net_.settings = ReadSettings(root_["settings"]);
    else
      net_.settingsGiven = false;
    if (root_.Has("listwiseDeletion"))
      net_.listwiseDeletion = root_["listwiseDeletion"].Bool();
    if (root_.Has("weight") && !root_["weight"].value.is_null())
      net_.weight = ReadWeight(root_["weight"]);
    if (!root_.Has("variables")) root_.Fail("member 'variables' is missing");
    const At variables = root_["variables"];
    variables.Expect(variables.value.is_array(), "an array");
    // Names and states first: a parent may come after its child.
    net_.variables.resize(variables.value.size());
    for (size_t v = 0; v < net_.variables.size(); ++v) {
      const At at = variables[v];
      at.Members({"name", "label", "role", "kind", "states", "stateValues",
                  "stateLabels", "low", "high", "cutPoints", "binValues",
                  "invalidValues", "invalidRange", "properties", "parents",
                  "table", "strayRows"});
      if (!at.Has("name")) at.Fail("member 'name' is missing");
      net_.variables[v].name = at["name"].String();
      byName_[net_.variables[v].name].push_back(static_cast<int>(v));
      if (!at.Has("states")) at.Fail("member 'states' is missing");
      net_.variables[v].states = at["states"].Strings();
      const std::vector<std::size_t> repeated =
          RepeatedStates(net_.variables[v].states);
      if (!repeated.empty())
        at["states"][repeated.front()].Fail(
            "state " + Quoted(net_.variables[v].states[repeated.front()]) +
            " given twice");
    }
    // The arcs decide the parents: distinct, in the order their arcs came.
    const size_t count = net_.variables.size();
    if (root_.Has("arcs")) {
      const At arcs = root_["arcs"];
      arcs.Expect(arcs.value.is_array(), "an array");
      fromArcs_.emplace(count);
      for (size_t a = 0; a < arcs.value.size(); ++a) {
        const At arc = arcs[a];
        arc.Expect(arc.value.is_array() && arc.value.size() == 2,
                   "an array of two variables");
        const Arc read{Reference(arc[size_t{0}]), Reference(arc[1])};
        net_.arcs.push_back(read);
        std::vector<int>& parents = (*fromArcs_)[read.to];
        if (std::find(parents.begin(), parents.end(), read.from) ==
            parents.end())
          parents.push_back(read.from);
      }
    }
    for (size_t v = 0; v < count; ++v)
      ReadVariable(variables[v], static_cast<int>(v));
    if (!fromArcs_) {
      // Without arcs, the parent lists say it all.
      for (size_t v = 0; v < count; ++v)
        for (int p : net_.variables[v].parents)
          net_.arcs.push_back({p, static_cast<int>(v)});
    }
    return std::move(net_);
  }

 private:
  static Weight ReadWeight(const At& at) {
    at.Members({"name", "label", "rounding"});
    if (!at.Has("name")) at.Fail("member 'name' is missing");
    Weight w;
    w.name = at["name"].String();
    if (at.Has("label")) w.label = at["label"].String();
    if (at.Has("rounding")) w.rounding = at["rounding"].Int();
    return w;
  }

  // A variable by its name, or by its index (how a writer refers to one
  // whose name another variable has too).
  int Reference(const At& at) const {
    const int count = static_cast<int>(net_.variables.size());
    if (at.value.is_number_integer()) {
      const int v = at.Int();
      if (v < 0 || v >= count)
        at.Fail("variable index " + std::to_string(v) + " out of range (" +
                std::to_string(count) + " variables)");
      return v;
    }
    at.Expect(at.value.is_string(), "a variable's name");
    const auto& name = at.value.get_ref<const std::string&>();
    auto it = byName_.find(name);
    if (it == byName_.end()) at.Fail("no variable is called " + Quoted(name));
    if (it->second.size() > 1)
      at.Fail(Quoted(name) + " names variables " +
              std::to_string(it->second[0]) + " and " +
              std::to_string(it->second[1]) + "; refer to one by its index");
    return it->second.front();
  }

  std::string Names(const std::vector<int>& variables) const {
    std::string list = "[";
    for (size_t i = 0; i < variables.size(); ++i)
      list += (i ? ", " : "") + Quoted(net_.variables[variables[i]].name);
    return list + "]";
  }

  void ReadVariable(const At& at, int v) {
    Variable& var = net_.variables[v];
    if (at.Has("label")) var.label = at["label"].String();
    if (at.Has("role")) var.role = ReadRole(at["role"]);
    if (at.Has("kind")) var.kind = ReadKind(at["kind"]);
    if (at.Has("stateValues") && !at["stateValues"].value.is_null())
      var.stateValues = at["stateValues"].Numbers();
    if (at.Has("stateLabels") && !at["stateLabels"].value.is_null())
      var.stateLabels = at["stateLabels"].Strings();
    if (at.Has("low")) var.low = at["low"].Number();
    if (at.Has("high")) var.high = at["high"].Number();
    if (at.Has("cutPoints")) var.cutPoints = at["cutPoints"].Numbers();
    if (at.Has("binValues") && !at["binValues"].value.is_null())
      var.binValues = at["binValues"].Strings();
    if (at.Has("invalidValues"))
      var.invalidValues =
          at["invalidValues"].List<InvalidValue>(ReadInvalidValue);
    if (at.Has("invalidRange") && !at["invalidRange"].value.is_null()) {
      const At range = at["invalidRange"];
      range.Expect(range.value.is_array() && range.value.size() == 2,
                   "an array of two numbers");
      var.invalidRange = {range[size_t{0}].Number(), range[1].Number()};
    }
    if (at.Has("properties")) var.properties = at["properties"].Strings();
    if (at.Has("parents")) {
      const At parents = at["parents"];
      parents.Expect(parents.value.is_array(), "an array");
      for (size_t d = 0; d < parents.value.size(); ++d) {
        const int p = Reference(parents[d]);
        for (int earlier : var.parents)
          if (earlier == p)
            parents[d].Fail("parent " + Quoted(net_.variables[p].name) +
                            " listed twice");
        var.parents.push_back(p);
      }
      if (fromArcs_ && var.parents != (*fromArcs_)[v])
        parents.Fail("the arcs give " + Quoted(var.name) + " the parents " +
                     Names((*fromArcs_)[v]) + " in this order");
    } else if (fromArcs_) {
      var.parents = (*fromArcs_)[v];
    }
    if (at.Has("table")) ReadTable(at["table"], var);
    if (at.Has("strayRows"))
      var.strayRows = at["strayRows"].List<StrayRow>([](const At& row) {
        row.Members({"key", "values"});
        if (!row.Has("key") || !row.Has("values"))
          row.Fail("expected members 'key' and 'values'");
        return StrayRow{row["key"].Ints(), row["values"].Numbers()};
      });
  }

  static InvalidValue ReadInvalidValue(const At& at) {
    at.Members({"text", "number", "label"});
    InvalidValue value;
    if (at.Has("text") == at.Has("number"))
      at.Fail("expected one of the members 'text' and 'number'");
    value.isText = at.Has("text");
    if (value.isText)
      value.text = at["text"].String();
    else
      value.number = at["number"].Number();
    if (at.Has("label")) value.label = at["label"].String();
    return value;
  }

  void ReadTable(const At& at, Variable& var) {
    if (at.value.is_null()) return;
    at.Members({"rows", "totalN"});
    if (!at.Has("rows")) at.Fail("member 'rows' is missing");
    const At rows = at["rows"];
    rows.Expect(rows.value.is_array(), "an array");
    // The row count the parents make, saturated rather than wrapped.
    size_t expected = 1;
    for (int p : var.parents)
      if (__builtin_mul_overflow(expected, net_.variables[p].states.size(),
                                 &expected))
        expected = std::numeric_limits<size_t>::max();
    if (expected != rows.value.size())
      rows.Fail(std::to_string(rows.value.size()) +
                " rows; the states of the parents make " +
                (expected == std::numeric_limits<size_t>::max()
                     ? std::string("more than can be held")
                     : std::to_string(expected)));
    // Rows of null cost nothing in the text but a row of numbers in
    // memory, so the tables' numbers are bounded before any is allocated.
    const size_t states = var.states.size();
    size_t cells;
    if (__builtin_mul_overflow(expected, states, &cells) ||
        cells > kMostTableCells - cells_)
      rows.Fail("the tables would hold more than " +
                std::to_string(kMostTableCells) + " numbers");
    cells_ += cells;
    Table& table = var.table;
    table.present = true;
    table.rows = expected;
    table.probabilities.assign(expected * states,
                               std::numeric_limits<double>::quiet_NaN());
    table.given.assign(expected, 0);
    table.totalN.assign(expected, 0.0);
    table.countsGiven = at.Has("totalN");
    for (size_t r = 0; r < expected; ++r) {
      const At row = rows[r];
      if (row.value.is_null()) continue;
      row.Expect(row.value.is_array(), "an array of numbers or null");
      if (row.value.size() != states)
        row.Fail(std::to_string(row.value.size()) + " numbers; " +
                 Quoted(var.name) + " has " + std::to_string(states) +
                 " states");
      for (size_t s = 0; s < states; ++s)
        table.probabilities[r * states + s] = row[s].Number();
      table.given[r] = 1;
    }
    if (at.Has("totalN")) {
      const At totals = at["totalN"];
      totals.Expect(totals.value.is_array(), "an array");
      if (totals.value.size() != expected)
        totals.Fail(std::to_string(totals.value.size()) +
                    " numbers; the table has " + std::to_string(expected) +
                    " rows");
      for (size_t r = 0; r < expected; ++r)
        table.totalN[r] = totals[r].Number();
    }
  }

  At root_;
  Network net_;
  std::unordered_map<std::string, std::vector<int>> byName_;
  size_t cells_ = 0;  // numbers in the tables read so far
  // The parents the arcs give each variable, when the arcs are given.
  std::optional<std::vector<std::vector<int>>> fromArcs_;
};

// Finds where the value at a JSON pointer starts, for the line and column
// of an error that the checks found after the parse (nlohmann keeps no
// places). Values are stepped over by their brackets and strings; a key is
// decoded by the library itself. A member named twice is found at its last
// place, the one the parse kept (or refused). Gives the place reached when
// the text ends or stops making sense, which only a refused repeat allows.
class Locator {
 public:
  explicit Locator(const std::string& text) : t_(text) {}

  size_t Find(const std::string& pointer) {
    Blanks();
    size_t start = 1;
    while (start <= pointer.size() && pointer.size() > 0) {
      size_t end = pointer.find('/', start);
      if (end == std::string::npos) end = pointer.size();
      std::string token;
      for (size_t i = start; i < end; ++i) {
        if (pointer[i] == '~' && i + 1 < end) {
          token += pointer[++i] == '1' ? '/' : '~';
        } else {
          token += pointer[i];
        }
      }
      if (!Step(token)) break;
      start = end + 1;
    }
    return p_;
  }

 private:
  bool At(char c) const { return p_ < t_.size() && t_[p_] == c; }
  void Blanks() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' ||
                              t_[p_] == '\n' || t_[p_] == '\r'))
      ++p_;
  }
  // Past a string token; its text, decoded, when `decode`.
  std::string String(bool decode) {
    const size_t begin = p_++;
    while (p_ < t_.size() && t_[p_] != '"') p_ += t_[p_] == '\\' ? 2 : 1;
    p_ = std::min(p_ + 1, t_.size());
    if (!decode) return {};
    const Json key =
        Json::parse(t_.begin() + static_cast<long>(begin),
                    t_.begin() + static_cast<long>(p_), nullptr, false);
    return key.is_string() ? key.get<std::string>() : std::string();
  }
  void Value() {
    Blanks();
    if (At('"')) {
      String(false);
      return;
    }
    int depth = 0;
    for (; p_ < t_.size(); ++p_) {
      const char c = t_[p_];
      if (c == '"') {
        String(false);
        --p_;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return;
        if (--depth == 0) {
          ++p_;
          return;
        }
      } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' ||
                                c == '\n' || c == '\r')) {
        return;
      }
    }
  }
  // Into the member or element `token` of the value at p_.
  bool Step(const std::string& token) {
    if (At('{')) {
      size_t found = std::string::npos;
      for (++p_;;) {
        Blanks();
        if (!At('"')) break;
        const bool match = String(true) == token;
        Blanks();
        if (!At(':')) break;
        ++p_;
        Blanks();
        if (match) found = p_;
        Value();
        Blanks();
        if (!At(',')) break;
        ++p_;
      }
      if (found == std::string::npos) return false;
      p_ = found;
      return true;
    }
    if (At('[')) {
      const size_t index = std::strtoul(token.c_str(), nullptr, 10);
      ++p_;
      for (size_t i = 0;; ++i) {
        Blanks();
        if (i == index) return p_ < t_.size();
        Value();
        Blanks();
        if (!At(',')) return false;
        ++p_;
      }
    }
    return false;
  }

  const std::string& t_;
  size_t p_ = 0;
};

// The library's message without its prefix and its own place.
std::string ParseMessage(const Json::parse_error& e) {
  std::string_view what = e.what();
  const size_t at = what.find("parse error");
  if (at != std::string_view::npos) {
    const size_t colon = what.find(": ", at);
    if (colon != std::string_view::npos)
      return std::string(what.substr(colon + 2));
  }
  return std::string(what);
}

}  // namespace

Network ReadJson(const std::string& text, const std::string& source) {
  try {
    Json root;
    try {
      GuardedBuilder builder(root);
      Json::sax_parse(text, &builder);
    } catch (const Json::parse_error& e) {
      // `byte` counts the characters read, the offending one included.
      const auto [line, column] = LineColumn(text, e.byte > 0 ? e.byte - 1 : 0);
      throw LoadError(LoadError::Kind::kUnreadable, source, line, column,
                      ParseMessage(e));
    } catch (const Json::out_of_range& e) {
      // A number beyond double's range; the library names the literal but
      // not its place, so the literal's first appearance is given.
      std::string_view what = e.what();
      const size_t open = what.find('\'');
      const size_t close = what.rfind('\'');
      std::string literal;
      if (open != std::string_view::npos && close > open)
        literal = std::string(what.substr(open + 1, close - open - 1));
      const size_t at =
          literal.empty() ? std::string::npos : text.find(literal);
      const auto [line, column] =
          at == std::string::npos ? std::make_pair(0, 0) : LineColumn(text, at);
      throw LoadError(LoadError::Kind::kUnreadable, source, line, column,
                      "number out of range: " + literal);
    }
    return Reader(root).Read();
  } catch (const Unfit& unfit) {
    const auto [line, column] =
        LineColumn(text, Locator(text).Find(unfit.pointer));
    throw LoadError(LoadError::Kind::kNotANetwork, source, line, column,
                    "at " + (unfit.pointer.empty() ? "/" : unfit.pointer) +
                        ": " + unfit.message);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source);
  }
}

}  // namespace bnpmml
