// Carries BayesNetSettings into the settings record.
#include <iostream>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "bn_settings.h"
#include "bnpmml_parser.h"
#include "numbers.h"
#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE
using TarnBayesNet::BNSettings;

namespace {

struct Keyword {
  const char* text;
  int number;
};

const Keyword kIndTests[] = {{"likelihoodRatio", 0}, {"pearson", 1}};
const Keyword kStructTypes[] = {{"treeAugmentedNaiveBayes", 0},
                                {"markovBlanket", 1}};
const Keyword kParamMethods[] = {
    {"maxLikelihood", 0}, {"adjustedBayes", 1}, {"bayesMethod", 2}};

// The number of `text` in `table`; 0 for a word the table lacks, so that an
// unknown keyword falls back to the library's first choice.
template <size_t N>
int KeywordNumber(const Keyword (&table)[N], const XMLCh* text) {
  for (const Keyword& keyword : table)
    if (NameEquals(keyword.text, text)) return keyword.number;
  return 0;
}

// A count attribute: only an integer of 0 or more is a count.
bool ReadCount(const DOMElement* element, const char* name, int& count) {
  int value = 0;
  if (!ParseSchemaInt(GetAttributeValue(element, name), value) || value < 0)
    return false;
  count = value;
  return true;
}

// independenceTest and tolerance, which FeatureSelection and
// StructureLearning share.
void ReadTestAndTolerance(const DOMElement* element, BNSettings& settings) {
  if (const XMLCh* test = GetAttributeValue(element, "independenceTest"))
    settings.SetIndTestMethod(
        static_cast<BNSettings::IndTestMethod>(KeywordNumber(kIndTests, test)));
  double tolerance = 0;
  if (ParseSchemaDouble(GetAttributeValue(element, "tolerance"), tolerance))
    settings.SetSigLevel(tolerance);
}

void ReadFeatureSelection(const DOMElement* element, BNSettings& settings) {
  ReadTestAndTolerance(element, settings);
  int maxSelect = 0;
  if (ReadCount(element, "maxSelect", maxSelect))
    settings.SetMaxNumFields(maxSelect);
}

void ReadStructureLearning(const DOMElement* element, BNSettings& settings) {
  if (const XMLCh* type = GetAttributeValue(element, "networkType"))
    settings.SetStructType(
        static_cast<BNSettings::StructType>(KeywordNumber(kStructTypes, type)));
  int maxCondSetSize = 0;
  if (ReadCount(element, "maxCondSetSize", maxCondSetSize))
    settings.SetMaxCondSetSize(maxCondSetSize);
  ReadTestAndTolerance(element, settings);
}

void ReadParameterLearning(const DOMElement* element, BNSettings& settings) {
  // A model that goes on training keeps the method that updating needs.
  if (settings.IsToContinueTraining()) return;
  if (const XMLCh* method = GetAttributeValue(element, "method"))
    settings.SetParamLearnMethod(static_cast<BNSettings::ParamLearnMethod>(
        KeywordNumber(kParamMethods, method)));
}

}  // namespace

bool BNPMMLParser::ParseSetting(BNSettings& settings) {
  if (bayesNetSettings == nullptr) {
    std::cerr << "\nMiningBuildTask\n\tExtension specified without required "
                 "child element "
              << "'BayesNetSettings'" << std::endl;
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
    }
  }

  // Only direct children: the section slots for these elements may point
  // elsewhere (under an earlier BayesNetSettings) and are not used. By
  // sibling links: the engine's child list walks from the first child on
  // every item(), so many children would cost their square.
  for (DOMNode* child = bayesNetSettings->getFirstChild(); child;
       child = child->getNextSibling()) {
    if (const DOMElement* features = AsNamedElement("FeatureSelection", child))
      ReadFeatureSelection(features, settings);
    else if (const DOMElement* structure =
                 AsNamedElement("StructureLearning", child))
      ReadStructureLearning(structure, settings);
    else if (const DOMElement* parameters =
                 AsNamedElement("ParameterLearning", child))
      ReadParameterLearning(parameters, settings);
  }
  return true;
}
