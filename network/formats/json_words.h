// The words the JSON form uses for codes of the network value, shared by its
// reader and writer so that the two cannot drift apart.
#ifndef BNPMML_NETWORK_FORMATS_JSON_WORDS_H_
#define BNPMML_NETWORK_FORMATS_JSON_WORDS_H_

#include <array>
#include <string_view>

#include "bnpmml/network.h"
#include "settings_words.h"

namespace bnpmml::json_words {

// Index = the setting's code: the document's own keywords.
using settings_words::kIndTestMethod;
using settings_words::kParamLearnMethod;
using settings_words::kStructType;
constexpr std::array<std::string_view, 2> kBuildMode = {"learn",
                                                        "fromStructure"};

struct RoleWord {
  Role role;
  std::string_view word;
};
constexpr std::array<RoleWord, 4> kRoles = {{{Role::kNone, "none"},
                                             {Role::kTarget, "target"},
                                             {Role::kWeight, "weight"},
                                             {Role::kPredictor, "predictor"}}};

struct KindWord {
  Kind kind;
  std::string_view word;
};
constexpr std::array<KindWord, 3> kKinds = {
    {{Kind::kCategoricalText, "text"},
     {Kind::kCategoricalNumeric, "numeric"},
     {Kind::kDiscretised, "discretised"}}};

// JSON has no numbers for these; they are written as strings.
constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kInfinity = "Infinity";
constexpr std::string_view kMinusInfinity = "-Infinity";

}  // namespace bnpmml::json_words

#endif  // BNPMML_NETWORK_FORMATS_JSON_WORDS_H_
