// Field-by-field comparison of two network values for round-trip tests:
// numbers bit for bit (so -0 differs from 0), any NaN equal to any NaN.
#ifndef BNPMML_TESTS_NETWORK_NETWORK_COMPARE_H_
#define BNPMML_TESTS_NETWORK_NETWORK_COMPARE_H_

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "bnpmml/network.h"

namespace bnpmml_test {

// Collects the differences between two networks as lines of text, so that a test can expect an
// empty list and see what differs when it fails. Differences walks the settings, the weight, the
// variables and the arcs, and hands each pair of fields to a Comparer, whose checks end in Note,
// which keeps the first twenty lines. Numbers go through SameNumber, where NaN matches NaN
// whatever its payload; Bits and SameBits stand apart for callers that want payloads compared too.
// Lists of unequal length are reported and not indexed past the shorter one.
inline bool SameNumber(double a, double b) {
  // NaN is settled before the memcmp, which would tell two NaNs of different payload or sign
  // apart. A NaN on one side alone gives false.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Same length and SameNumber throughout: for text forms, whose NaN has no
// payload.
inline bool SameNumbers(const std::vector<double>& a,
                        const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameNumber(a[i], b[i])) return false;
  return true;
}

// The bits of a number, so that a failed comparison shows them.
inline std::uint64_t Bits(double value) {
  std::uint64_t bits;
  // memcpy reads the representation without the undefined behaviour of reading a double through an
  // integer pointer.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Same length and every number bit for bit, NaN payloads included.
inline bool SameBits(const std::vector<double>& a,
                     const std::vector<double>& b) {
  // The empty case is decided first because data() of an empty vector may be null, and memcmp must
  // not be given a null pointer even for zero bytes.
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Each check takes a label and the two values, is silent when they agree, and lets the comparison
// go on when they do not, so one run shows several differences.
class Comparer {
 public:
  // In the order the checks ran; empty means that all of them agreed.
  std::vector<std::string> differences;

  void Num(const std::string& where, double a, double b) {
    if (!SameNumber(a, b)) Note(where, Text(a), Text(b));
  }
  void Nums(const std::string& where, const std::vector<double>& a,
            const std::vector<double>& b) {
    // Unequal sizes give one line and no element checks, which lets the loop below index `b` by
    // the size of `a`.
    if (a.size() != b.size())
      return Note(where + " size", std::to_string(a.size()),
                  std::to_string(b.size()));
    for (size_t i = 0; i < a.size(); ++i)
      Num(where + "[" + std::to_string(i) + "]", a[i], b[i]);
  }
  // T needs an == and a form that Show can print: an enum, a list of strings or ints, or something
  // with a stream operator. Both arguments must have the same type, or T cannot be deduced.
  template <typename T>
  void Eq(const std::string& where, const T& a, const T& b) {
    if (!(a == b)) Note(where, Show(a), Show(b));
  }
  // `each` runs only when both sides are set, and gets the label with the two contents. Two unset
  // values agree; one set and one unset give a single line.
  template <typename T, typename F>
  void Opt(const std::string& where, const std::optional<T>& a,
           const std::optional<T>& b, F each) {
    if (a.has_value() != b.has_value())
      return Note(where, a ? "set" : "unset", b ? "set" : "unset");
    if (a) each(where, *a, *b);
  }
  // An optional list, compared as Nums or Eq compare the list.
  template <typename T>
  void Opt(const std::string& where, const std::optional<T>& a,
           const std::optional<T>& b) {
    // Hands over to the overload above, so that the check for presence is made in one place.
    Opt(where, a, b, [this](const std::string& w, const T& p, const T& q) {
      // Eq would compare doubles with ==, where NaN differs from itself and -0 equals 0, and Show
      // has no form for a list of doubles.
      if constexpr (std::is_same_v<T, std::vector<double>>)
        Nums(w, p, q);
      else
        Eq(w, p, q);
    });
  }

 private:
  static std::string Text(double x) {
    std::ostringstream s;
    // 17 significant digits tell any two different doubles apart: 0.1 + 0.2 prints as
    // 0.30000000000000004 and 0.3 as 0.29999999999999999, where the default six digits would show
    // 0.3 for both.
    s.precision(17);
    s << x;
    return s.str();
  }
  template <typename T>
  static std::string Show(const T& x) {
    std::ostringstream s;
    // An enum is shown by its integer value, since a scoped enum has no stream operator of its
    // own.
    if constexpr (std::is_enum_v<T>)
      s << static_cast<int>(x);
    else if constexpr (std::is_same_v<T, std::vector<std::string>> ||
                       std::is_same_v<T, std::vector<int>>) {
      s << "[";
      // The comma follows each element, so {"x", "y"} shows as [x,y,] and an empty list as [].
      for (const auto& e : x) s << e << ",";
      s << "]";
    } else
      s << x;
    return s.str();
  }
  void Note(const std::string& where, const std::string& a,
            const std::string& b) {
    // Keeps two wholly different networks from flooding the output. Later differences are dropped
    // without a mark, so twenty lines may stand for more.
    if (differences.size() < 20)
      differences.push_back(where + ": " + a + " vs " + b);
  }
};

// Empty when `a` and `b` hold the same network.
inline std::vector<std::string> Differences(const bnpmml::Network& a,
                                            const bnpmml::Network& b) {
  Comparer c;
  c.Eq("name", a.name, b.name);
  c.Eq("properties", a.properties, b.properties);
  const bnpmml::Settings& s = a.settings;
  const bnpmml::Settings& t = b.settings;
  c.Eq("continueTraining", s.continueTraining, t.continueTraining);
  c.Eq("paramLearnMethod", s.paramLearnMethod, t.paramLearnMethod);
  c.Eq("indTestMethod", s.indTestMethod, t.indTestMethod);
  c.Num("sigLevel", s.sigLevel, t.sigLevel);
  c.Eq("maxNumFields", s.maxNumFields, t.maxNumFields);
  c.Eq("maxCondSetSize", s.maxCondSetSize, t.maxCondSetSize);
  c.Eq("structType", s.structType, t.structType);
  c.Eq("buildMode", s.buildMode, t.buildMode);
  c.Eq("listwiseDeletion", a.listwiseDeletion, b.listwiseDeletion);
  c.Opt("weight", a.weight, b.weight,
        [&](const std::string& w, const bnpmml::Weight& x,
            const bnpmml::Weight& y) {
          c.Eq(w + ".name", x.name, y.name);
          c.Eq(w + ".label", x.label, y.label);
          c.Eq(w + ".rounding", x.rounding, y.rounding);
        });
  // A differing count is noted and the loop still compares the variables both sides have. They are
  // paired by position, so the same variables in another order count as different.
  c.Eq("variable count", a.variables.size(), b.variables.size());
  for (size_t v = 0; v < a.variables.size() && v < b.variables.size(); ++v) {
    const bnpmml::Variable& x = a.variables[v];
    const bnpmml::Variable& y = b.variables[v];
    // The label holds the index and the name on the first side, so a line reads like "variables[3]
    // level low: -1 vs 0".
    const std::string at = "variables[" + std::to_string(v) + "] " + x.name;
    c.Eq(at + " name", x.name, y.name);
    c.Eq(at + " label", x.label, y.label);
    c.Eq(at + " role", x.role, y.role);
    c.Eq(at + " kind", x.kind, y.kind);
    c.Eq(at + " states", x.states, y.states);
    c.Opt(at + " stateValues", x.stateValues, y.stateValues);
    c.Opt(at + " stateLabels", x.stateLabels, y.stateLabels);
    c.Num(at + " low", x.low, y.low);
    c.Num(at + " high", x.high, y.high);
    c.Nums(at + " cutPoints", x.cutPoints, y.cutPoints);
    c.Opt(at + " binValues", x.binValues, y.binValues);
    c.Eq(at + " invalidValues count", x.invalidValues.size(),
         y.invalidValues.size());
    for (size_t i = 0; i < x.invalidValues.size() && i < y.invalidValues.size();
         ++i) {
      const auto& p = x.invalidValues[i];
      const auto& q = y.invalidValues[i];
      const std::string w = at + " invalidValues[" + std::to_string(i) + "]";
      // Text and number are both compared whatever isText says, so the two sides must agree in
      // both.
      c.Eq(w + " isText", p.isText, q.isText);
      c.Eq(w + " text", p.text, q.text);
      c.Num(w + " number", p.number, q.number);
      c.Eq(w + " label", p.label, q.label);
    }
    c.Opt(at + " invalidRange", x.invalidRange, y.invalidRange,
          [&](const std::string& w, const auto& p, const auto& q) {
            c.Num(w + " lower", p.first, q.first);
            c.Num(w + " upper", p.second, q.second);
          });
    c.Eq(at + " parents", x.parents, y.parents);
    c.Eq(at + " table present", x.table.present, y.table.present);
    c.Eq(at + " table rows", x.table.rows, y.table.rows);
    c.Nums(at + " probabilities", x.table.probabilities, y.table.probabilities);
    c.Nums(at + " totalN", x.table.totalN, y.table.totalN);
    // Copied into lists of int because that is a type Show can print element by element.
    c.Eq(at + " given",
         std::vector<int>(x.table.given.begin(), x.table.given.end()),
         std::vector<int>(y.table.given.begin(), y.table.given.end()));
    c.Eq(at + " stray rows", x.strayRows.size(), y.strayRows.size());
    for (size_t i = 0; i < x.strayRows.size() && i < y.strayRows.size(); ++i) {
      const std::string w = at + " strayRows[" + std::to_string(i) + "]";
      c.Eq(w + " key", x.strayRows[i].key, y.strayRows[i].key);
      c.Nums(w + " values", x.strayRows[i].values, y.strayRows[i].values);
    }
    c.Eq(at + " properties", x.properties, y.properties);
  }
  c.Eq("arc count", a.arcs.size(), b.arcs.size());
  // Arcs too are paired by position: the same set of arcs in another order gives differences.
  for (size_t i = 0; i < a.arcs.size() && i < b.arcs.size(); ++i) {
    c.Eq("arcs[" + std::to_string(i) + "].from", a.arcs[i].from,
         b.arcs[i].from);
    c.Eq("arcs[" + std::to_string(i) + "].to", a.arcs[i].to, b.arcs[i].to);
  }
  return c.differences;
}

}  // namespace bnpmml_test

#endif  // BNPMML_TESTS_NETWORK_NETWORK_COMPARE_H_
