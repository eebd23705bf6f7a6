// How a text given as a variable's value (a command-line finding, a CSV
// cell) resolves to one of its states.
#ifndef BNPMML_INFERENCE_VALUES_H_
#define BNPMML_INFERENCE_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bnpmml/inference_export.h"
#include "bnpmml/network.h"

// Errors: nothing here throws except std::bad_alloc when memory runs out; a
// text that names no state is a status, not an exception.
namespace bnpmml {

enum class ValueStatus {
  kState,         // resolved to a state
  kEmpty,         // nothing given
  kNotANumber,    // NaN
  kInvalidValue,  // one of the variable's listed invalid values
  kInvalidRange,  // a number inside the invalid range
  kOutOfBounds,   // a number in no bin (outside [low, high])
  kNoSuchState,   // a text or number that names no state
};

// "a state", "empty", "not a number", "invalid value", "in the invalid
// range", "outside the bounds", "no such state".
BNPMML_INFERENCE_EXPORT const char* ValueStatusText(ValueStatus status);

struct ResolvedValue {
  ValueStatus status = ValueStatus::kEmpty;
  int state = -1;  // when status is kState
};

// A decimal literal with nothing around it: optional sign, digits with an
// optional fraction (`1.`, `.5`, not `.`), optional exponent. No blanks,
// inf, nan or hex. False, leaving *out alone, for anything else.
BNPMML_INFERENCE_EXPORT bool ParseDecimal(std::string_view text, double* out);

// Resolution for one variable, built once:
// - text categorical: a state text, exactly;
// - numeric categorical: a state text, or a number equal to a state value;
// - discretised (low L, cut points c1 < ... , high H): a number x in bin 0
//   for L <= x <= c1, bin i for c(i) < x <= c(i+1), the last bin up to H;
//   a state text that is not a number names its bin; with cut points not
//   ascending no number resolves.
// Before those: the empty text, NaN (any case), a listed invalid value and
// a number inside the invalid range (ends included) are not values.
class BNPMML_INFERENCE_EXPORT ValueResolver {
 public:
  explicit ValueResolver(const Variable& variable);
  ResolvedValue Resolve(std::string_view text) const;

 private:
  // The rules above, for a text the table of known texts lacks.
  ResolvedValue ByRules(std::string_view text) const;

  // Each state text with what the rules resolve it to, by a hash of the
  // text (open addressing; a slot with an empty text is free), so that the
  // texts a data column mostly holds resolve with one lookup.
  struct Known {
    std::string text;
    std::uint64_t hash = 0;
    ResolvedValue value;
  };
  std::vector<Known> known_;
  std::size_t knownMask_ = 0;

  Kind kind_;
  std::vector<std::pair<std::string, int>> states_;  // sorted by text
  std::vector<double> stateValues_;
  std::vector<double> edges_;  // low, cut points, high
  bool ascending_ = true;
  std::vector<std::string> invalidTexts_;
  std::vector<double> invalidNumbers_;
  bool hasInvalidRange_ = false;
  double invalidLow_ = 0;
  double invalidHigh_ = 0;
};

// For a text that names no state: the state it names once ASCII case and
// the blanks around it are ignored (the first such, in state order), or -1.
BNPMML_INFERENCE_EXPORT int NearState(const Variable& variable,
                                      std::string_view text);

// How `text` differs from the state `NearState` found, for a message:
// "'high' differs from HIGH only by case" (or "only by blanks", "only by
// case and blanks"); empty when there is no such state.
BNPMML_INFERENCE_EXPORT std::string NearStateText(const Variable& variable,
                                                  std::string_view text);

// The variable's states for a message, "LOW, NORMAL, HIGH"; past `limit`
// of them, "A, B, ... and 40 more".
BNPMML_INFERENCE_EXPORT std::string StateListText(const Variable& variable,
                                                  std::size_t limit = 12);

}  // namespace bnpmml

#endif  // BNPMML_INFERENCE_VALUES_H_
