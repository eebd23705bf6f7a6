/*
 * Turns the text of an observed value into a state index of a network variable, or into the reason
 * why it has none. A resolver copies a variable's rules once, then runs its own rule chain over
 * each non-empty state text and keeps the results in a small hash table. A lookup tries that table
 * first and falls back to the same chain, so both paths give the same answer. The free functions
 * at the end work on the variable itself and build the hints for a text that matched no state.
 */
#include "bnpmml/values.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace bnpmml {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits from `i`.
std::size_t Digits(std::string_view s, std::size_t i) {
  // An `i` at or past the end gives 0, which ParseDecimal relies on for a text such as "5.", where
  // it asks for the digits after the last character.
  std::size_t n = 0;
  while (i + n < s.size() && IsDigit(s[i + n])) ++n;
  return n;
}

// Loads of 8 or 4 bytes from any address.
std::uint64_t Load8(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

std::uint64_t Load4(const char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, 4);
  return word;
}

// A hash of every byte: eight at a time, the last eight (or four, or three
// single bytes) loaded whole, overlapping, so that no load waits on the
// stores of a byte-wise copy.
[[gnu::always_inline]] inline std::uint64_t TextHash(std::string_view s) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  const std::size_t n = s.size();
  const char* p = s.data();
  // The length seeds the hash because short texts can load the same word: "a", "aa" and "aaa" all
  // mix three copies of 'a'.
  std::uint64_t h = n * kMix;
  const auto mix = [&](std::uint64_t word) {
    h = (h ^ word) * kMix;
    h ^= h >> 29;
  };
  if (n >= 8) {
    // The bound is strict so that the final load always has bytes left to cover: 16 bytes take one
    // round here and the load at 8, while 11 bytes load 0-7 and then 3-10.
    for (std::size_t i = 0; i + 8 < n; i += 8) mix(Load8(p + i));
    mix(Load8(p + n - 8));
  } else if (n >= 4) {
    mix(Load4(p) | Load4(p + n - 4) << 32);
  } else if (n > 0) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
    };
    // First, middle and last byte cover every length here: for 1 all three are byte 0, for 2 they
    // are bytes 0, 1, 1, for 3 bytes 0, 1, 2.
    mix(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
  }
  // The table slot comes from the low bits alone, so the high half is folded into them.
  return h ^ (h >> 32);
}

// Whether `n` bytes at a and b are the same, by the loads TextHash makes
// (a state text is short: no call out for it).
bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (Load8(a + i) != Load8(b + i)) return false;
    return Load8(a + n - 8) == Load8(b + n - 8);
  }
  if (n >= 4)
    return Load4(a) == Load4(b) && Load4(a + n - 4) == Load4(b + n - 4);
  // With n == 0 the index n - 1 wraps around; the test of n inside the loop keeps it from being
  // used.
  for (const std::size_t i : {std::size_t{0}, n / 2, n - 1})
    if (n && a[i] != b[i]) return false;
  return true;
}

bool IsNaNText(std::string_view s) {
  // Setting bit 0x20 lowers an ASCII letter, and only the two cases of a letter give its
  // lower-case code, so no other character slips through.
  return s.size() == 3 && (s[0] | 0x20) == 'n' && (s[1] | 0x20) == 'a' &&
         (s[2] | 0x20) == 'n';
}

}  // namespace

const char* ValueStatusText(ValueStatus status) {
  switch (status) {
    case ValueStatus::kState:
      return "a state";
    case ValueStatus::kEmpty:
      return "empty";
    case ValueStatus::kNotANumber:
      return "not a number";
    case ValueStatus::kInvalidValue:
      return "invalid value";
    case ValueStatus::kInvalidRange:
      return "in the invalid range";
    case ValueStatus::kOutOfBounds:
      return "outside the bounds";
    case ValueStatus::kNoSuchState:
      return "no such state";
  }
  return "unknown";
}

// Takes the whole text or nothing: "+1.5", ".5", "5." and "1e-3" pass, while ".", "1e", " 1" and
// "0x10" do not. On failure `*out` is left as it was.
bool ParseDecimal(std::string_view text, double* out) {
  // fast_float alone would take "inf", "nan" and refuse a leading '+': the
  // syntax is checked here first, so that it only converts.
  if (text.empty()) return false;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') ++i;
  const std::size_t start = text[0] == '+' ? 1 : 0;
  const std::size_t whole = Digits(text, i);
  i += whole;
  std::size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    fraction = Digits(text, i + 1);
    i += 1 + fraction;
  }
  if (whole == 0 && fraction == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exponent = Digits(text, j);
    if (exponent == 0) return false;
    i = j + exponent;
  }
  if (i != text.size()) return false;
  double value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const fast_float::from_chars_result r =
      fast_float::from_chars(first, last, value);
  // Out of range still gives the nearest double (0 or infinity), which is
  // the number the text means as far as bins and states go.
  if (r.ptr != last) return false;
  *out = value;
  return true;
}

ValueResolver::ValueResolver(const Variable& variable) : kind_(variable.kind) {
  states_.reserve(variable.states.size());
  for (std::size_t s = 0; s < variable.states.size(); ++s)
    states_.emplace_back(variable.states[s], static_cast<int>(s));
  // The first of two equal texts wins, as FindState would have it.
  std::stable_sort(
      states_.begin(), states_.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  if (variable.stateValues) stateValues_ = *variable.stateValues;
  if (kind_ == Kind::kDiscretised) {
    // The edges are low, the inner cut points, then high, so n cut points make n + 2 edges and n +
    // 1 bins. ByRules counts on both ends being there.
    edges_.push_back(variable.low);
    edges_.insert(edges_.end(), variable.cutPoints.begin(),
                  variable.cutPoints.end());
    edges_.push_back(variable.high);
    for (std::size_t i = 1; i < variable.cutPoints.size(); ++i)
      if (!(variable.cutPoints[i - 1] < variable.cutPoints[i]))
        ascending_ = false;
    // A single NaN cut point has no neighbour to be compared with above, so it needs a test of its
    // own.
    for (double c : variable.cutPoints)
      if (std::isnan(c)) ascending_ = false;
  }
  for (const InvalidValue& v : variable.invalidValues) {
    if (v.isText)
      invalidTexts_.push_back(v.text);
    else
      invalidNumbers_.push_back(v.number);
  }
  if (variable.invalidRange) {
    hasInvalidRange_ = true;
    invalidLow_ = variable.invalidRange->first;
    invalidHigh_ = variable.invalidRange->second;
  }
  // What the rules make of each state text, taken once; the empty text
  // never reaches the table.
  std::size_t slots = 4;
  while (slots < 2 * variable.states.size()) slots *= 2;
  // The slot count is a power of two, so that the mask can replace a modulo, and at least twice
  // the number of states: 5 states get 16 slots. The table is thus never more than half full, and
  // a probe always ends at an empty slot.
  known_.resize(slots);
  knownMask_ = slots - 1;
  for (const std::string& text : variable.states) {
    if (text.empty()) continue;
    const std::uint64_t hash = TextHash(text);
    std::size_t at = hash & knownMask_;
    while (!known_[at].text.empty() && known_[at].text != text)
      at = (at + 1) & knownMask_;
    if (!known_[at].text.empty()) continue;  // a text twice
    known_[at].text = text;
    known_[at].hash = hash;
    // ByRules reads the sorted states, edges and invalid values, so this loop must stay after
    // everything that fills them.
    known_[at].value = ByRules(text);
  }
}

ResolvedValue ValueResolver::Resolve(std::string_view text) const {
  if (text.empty()) return ResolvedValue{};  // most missing values
  const std::uint64_t hash = TextHash(text);
  for (std::size_t at = hash & knownMask_;; at = (at + 1) & knownMask_) {
    const Known& k = known_[at];
    if (k.text.empty()) break;
    // The stored hash and the length weed out nearly all other texts before any bytes are
    // compared; SameBytes also needs the lengths to be equal.
    if (k.hash == hash && k.text.size() == text.size() &&
        SameBytes(k.text.data(), text.data(), text.size()))
      return k.value;
  }
  return ByRules(text);
}

// The order of the tests is the precedence: NaN, invalid texts, invalid numbers and the invalid
// range all come before the states, so a state text that is also listed as invalid resolves to
// invalid.
ResolvedValue ValueResolver::ByRules(std::string_view text) const {
  ResolvedValue r;
  if (text.empty()) return r;
  if (IsNaNText(text)) {
    r.status = ValueStatus::kNotANumber;
    return r;
  }
  for (const std::string& t : invalidTexts_) {
    if (t == text) {
      r.status = ValueStatus::kInvalidValue;
      return r;
    }
  }
  double x = 0;
  const bool number = ParseDecimal(text, &x);
  if (number) {
    for (double v : invalidNumbers_) {
      // Numbers are compared by value, so an invalid 9 also catches "9.0" and "+9e0".
      if (v == x) {
        r.status = ValueStatus::kInvalidValue;
        return r;
      }
    }
    if (hasInvalidRange_ && invalidLow_ <= x && x <= invalidHigh_) {
      r.status = ValueStatus::kInvalidRange;
      return r;
    }
  }
  auto byText = [&]() -> int {
    auto it = std::lower_bound(
        states_.begin(), states_.end(), text,
        [](const auto& a, std::string_view t) { return a.first < t; });
    // Equal texts kept their order in the stable sort, so the lower bound lands on the one with
    // the smallest state index.
    return it != states_.end() && it->first == text ? it->second : -1;
  };
  r.status = ValueStatus::kNoSuchState;
  if (kind_ == Kind::kDiscretised && number) {
    // A binary search over unordered cut points would give an arbitrary bin, so no state is
    // reported at all.
    if (!ascending_) return r;
    const double low = edges_.front();
    const double high = edges_.back();
    // Written as a negation so that a NaN bound also counts as out of bounds.
    if (!(low <= x && x <= high)) {
      r.status = ValueStatus::kOutOfBounds;
      return r;
    }
    // The first inner cut point at or above x closes its bin.
    const auto cutsBegin = edges_.begin() + 1;
    const auto cutsEnd = edges_.end() - 1;
    // With low 0, cut points 10 and 20 and high 30, x = 10 gives bin 0, 10.5 gives bin 1 and 25,
    // past both cut points, gives bin 2. The low bound itself falls in bin 0.
    const std::size_t bin = static_cast<std::size_t>(
        std::lower_bound(cutsBegin, cutsEnd, x) - cutsBegin);
    if (bin < states_.size()) {
      r.status = ValueStatus::kState;
      r.state = static_cast<int>(bin);
    }
    return r;
  }
  // A discretised variable gets here only with a text that is no number; a numeric one was binned
  // above, even if it equals a state's text.
  const int s = byText();
  if (s >= 0) {
    r.status = ValueStatus::kState;
    r.state = s;
    return r;
  }
  if (kind_ == Kind::kCategoricalNumeric && number) {
    for (std::size_t i = 0; i < stateValues_.size() && i < states_.size();
         ++i) {
      // Lets "1.0" find a state written "1". The index follows stateValues_, since states_ is
      // sorted by text and lends only its size here.
      if (stateValues_[i] == x) {
        r.status = ValueStatus::kState;
        r.state = static_cast<int>(i);
        return r;
      }
    }
  }
  return r;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      // Only ASCII letters are folded; other bytes must match exactly.
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Gives the first state, in the variable's order, that equals the text once outer blanks and case
// are ignored, or -1. A state identical to the text is passed over, as it is no near miss.
int NearState(const Variable& variable, std::string_view text) {
  const std::string_view core = Trimmed(text);
  for (std::size_t s = 0; s < variable.states.size(); ++s) {
    const std::string& state = variable.states[s];
    if (state != text && EqualIgnoringCase(Trimmed(state), core))
      return static_cast<int>(s);
  }
  return -1;
}

std::string NearStateText(const Variable& variable, std::string_view text) {
  const int s = NearState(variable, text);
  if (s < 0) return "";
  const std::string& state = variable.states[s];
  const bool blanks = Trimmed(text).size() != text.size() ||
                      Trimmed(state).size() != state.size();
  // NearState never returns an identical text, so if the trimmed texts agree the difference must
  // be blanks, which is why the last branch below needs no test. "YES " against yes gives "case
  // and blanks".
  const bool cased = Trimmed(text) != Trimmed(state);
  return "'" + std::string(text) + "' differs from " + state + " only by " +
         (cased && blanks ? "case and blanks"
          : cased         ? "case"
                          : "blanks");
}

std::string StateListText(const Variable& variable, std::size_t limit) {
  const std::vector<std::string>& states = variable.states;
  const std::size_t shown = std::min(states.size(), limit);
  std::string out;
  for (std::size_t s = 0; s < shown; ++s) {
    if (s) out += ", ";
    out += states[s];
  }
  // Four states a to d with a limit of 2 give "a, b, ... and 2 more".
  if (shown < states.size())
    out += ", ... and " + std::to_string(states.size() - shown) + " more";
  return out;
}

}  // namespace bnpmml
