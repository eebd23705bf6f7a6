// Carries BayesNetSettings into the settings record.
#include <array>
#include <iostream>
#include <string>
#include <string_view>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "bn_settings.h"
#include "bnpmml/bnpmml_parser.h"
#include "numbers.h"
#include "restore_notes.h"
#include "settings_words.h"
#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE
using TarnBayesNet::BNSettings;

namespace {

namespace words = bnpmml::settings_words;

// The element's name and one of its attributes with its value, for a note:
// "StructureLearning networkType 'markovblanket'".
std::string Said(const DOMElement* element, const char* attribute,
                 const XMLCh* value) {
  return TranscodeToString(element->getTagName()) + " " + attribute + " " +
         bnpmml::Quoted(TranscodeToString(value));
}

// The code of `text` among `table`'s words (its index); 0 for a word the
// table lacks, so that an unknown keyword falls back to the library's first
// choice.
template <size_t N>
int KeywordNumber(const std::array<std::string_view, N>& table,
                  const XMLCh* text, const XercesDOMParser* parser,
                  const DOMElement* element, const char* attribute) {
  for (size_t i = 0; i < N; ++i)
    if (NameEquals(table[i].data(), text)) return static_cast<int>(i);
  if (bnpmml::Noting()) {
    std::string said;
    for (std::string_view word : table)
      (said += said.empty() ? "" : ", ") += word;
    bnpmml::Note(bnpmml::PlaceOf(parser, element),
                 Said(element, attribute, text) + " is none of " + said +
                     "; read as " + std::string(table[0]));
  }
  return 0;
}

// A count attribute: only an integer of 0 or more is a count.
bool ReadCount(const DOMElement* element, const char* name, int& count,
               const XercesDOMParser* parser) {
  const XMLCh* text = GetAttributeValue(element, name);
  int value = 0;
  if (!ParseSchemaInt(text, value) || value < 0) {
    if (text && bnpmml::Noting())
      bnpmml::Note(bnpmml::PlaceOf(parser, element),
                   Said(element, name, text) +
                       " is not a whole number of 0 or more; passed over");
    return false;
  }
  count = value;
  return true;
}

// independenceTest and tolerance, which FeatureSelection and
// StructureLearning share.
void ReadTestAndTolerance(const DOMElement* element, BNSettings& settings,
                          const XercesDOMParser* parser) {
  if (const XMLCh* test = GetAttributeValue(element, "independenceTest"))
    settings.SetIndTestMethod(
        static_cast<BNSettings::IndTestMethod>(KeywordNumber(
            words::kIndTestMethod, test, parser, element, "independenceTest")));
  const XMLCh* text = GetAttributeValue(element, "tolerance");
  double tolerance = 0;
  if (ParseSchemaDouble(text, tolerance))
    settings.SetSigLevel(tolerance);
  else if (text && bnpmml::Noting())
    bnpmml::Note(bnpmml::PlaceOf(parser, element),
                 Said(element, "tolerance", text) +
                     " is not a finite number; passed over");
}

void ReadFeatureSelection(const DOMElement* element, BNSettings& settings,
                          const XercesDOMParser* parser) {
  ReadTestAndTolerance(element, settings, parser);
  int maxSelect = 0;
  if (ReadCount(element, "maxSelect", maxSelect, parser))
    settings.SetMaxNumFields(maxSelect);
}

void ReadStructureLearning(const DOMElement* element, BNSettings& settings,
                           const XercesDOMParser* parser) {
  if (const XMLCh* type = GetAttributeValue(element, "networkType"))
    settings.SetStructType(static_cast<BNSettings::StructType>(KeywordNumber(
        words::kStructType, type, parser, element, "networkType")));
  int maxCondSetSize = 0;
  if (ReadCount(element, "maxCondSetSize", maxCondSetSize, parser))
    settings.SetMaxCondSetSize(maxCondSetSize);
  ReadTestAndTolerance(element, settings, parser);
}

void ReadParameterLearning(const DOMElement* element, BNSettings& settings,
                           const XercesDOMParser* parser) {
  const XMLCh* method = GetAttributeValue(element, "method");
  // A model that goes on training keeps the method that updating needs.
  if (settings.IsToContinueTraining()) {
    if (method && !NameEquals("bayesMethod", method) && bnpmml::Noting())
      bnpmml::Note(bnpmml::PlaceOf(parser, element),
                   Said(element, "method", method) +
                       " is not used: enableUpdating 'yes' learns by "
                       "bayesMethod");
    return;
  }
  if (method)
    settings.SetParamLearnMethod(
        static_cast<BNSettings::ParamLearnMethod>(KeywordNumber(
            words::kParamLearnMethod, method, parser, element, "method")));
}

}  // namespace

bool BNPMMLParser::ParseSetting(BNSettings& settings) {
  if (bayesNetSettings == nullptr) {
    bnpmml::Message(std::cerr,
                    "\nMiningBuildTask\n\tExtension specified without "
                    "required child element 'BayesNetSettings'",
                    bnpmml::PlaceOfSection(domParser, nullptr));
    return false;
  }

  // Settled before the children, so that a ParameterLearning anywhere among
  // them sees it.
  if (const XMLCh* updating =
          GetAttributeValue(bayesNetSettings, "enableUpdating")) {
    if (NameEquals("yes", updating)) {
      settings.SetParamLearnMethod(BNSettings::PL_BAYES);
      settings.SetContinueTrainingFlag(true);
    } else {
      settings.SetContinueTrainingFlag(false);
      if (!NameEquals("no", updating) && bnpmml::Noting())
        bnpmml::Note(bnpmml::PlaceOf(domParser, bayesNetSettings),
                     Said(bayesNetSettings, "enableUpdating", updating) +
                         " is neither 'yes' nor 'no'; read as 'no'");
    }
  }

  // Only direct children: the section slots for these elements may point
  // elsewhere (under an earlier BayesNetSettings) and are not used. By
  // sibling links: the engine's child list walks from the first child on
  // every item(), so many children would cost their square.
  for (DOMNode* child = bayesNetSettings->getFirstChild(); child;
       child = child->getNextSibling()) {
    if (const DOMElement* features = AsNamedElement("FeatureSelection", child))
      ReadFeatureSelection(features, settings, domParser);
    else if (const DOMElement* structure =
                 AsNamedElement("StructureLearning", child))
      ReadStructureLearning(structure, settings, domParser);
    else if (const DOMElement* parameters =
                 AsNamedElement("ParameterLearning", child))
      ReadParameterLearning(parameters, settings, domParser);
  }
  return true;
}
