// The words of the build settings' keywords, by the code the settings
// record holds for each (index = code): read by the restore, written by the
// PMML and JSON writers and read back by the JSON reader.
#ifndef BNPMML_PARSER_SETTINGS_WORDS_H_
#define BNPMML_PARSER_SETTINGS_WORDS_H_

#include <array>
#include <string_view>

namespace bnpmml::settings_words {

constexpr std::array<std::string_view, 2> kIndTestMethod = {"likelihoodRatio",
                                                            "pearson"};
constexpr std::array<std::string_view, 2> kStructType = {
    "treeAugmentedNaiveBayes", "markovBlanket"};
constexpr std::array<std::string_view, 3> kParamLearnMethod = {
    "maxLikelihood", "adjustedBayes", "bayesMethod"};

}  // namespace bnpmml::settings_words

#endif  // BNPMML_PARSER_SETTINGS_WORDS_H_
