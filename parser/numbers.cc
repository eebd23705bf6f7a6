#include "numbers.h"

#include <locale>
#include <sstream>
#include <xercesc/util/NumberFormatException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLBigInteger.hpp>

#include "bnpmml_parser.h"
#include "tarn_missing_value.h"

XERCES_CPP_NAMESPACE_USE

TarnXMLDouble::TarnXMLDouble(const XMLCh* text)
    : XMLDouble(text, XMLPlatformUtils::fgMemoryManager) {}

TarnXMLDouble::~TarnXMLDouble() = default;

bool ParseSchemaInt(const XMLCh* text, int& value) {
  try {
    XMLBigInteger number(text, XMLPlatformUtils::fgMemoryManager);
    value = number.intValue();
    return true;
  } catch (const NumberFormatException&) {
    return false;
  }
}

bool ParseSchemaDouble(const XMLCh* text, double& value) {
  try {
    TarnXMLDouble number(text);
    switch (number.Type()) {
      case XMLAbstractDoubleFloat::Normal:
        value = number.Value();
        return true;
      case XMLAbstractDoubleFloat::NaN:
        value = TARNMV::gMissingValue;
        return true;
      default:
        return false;
    }
  } catch (const NumberFormatException&) {
    return false;
  }
}

double StreamToDouble(const std::string& text) {
  double value = 0;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> value;
  return value;
}

double BNPMMLParser::Str2Double(const std::string& text) const {
  return StreamToDouble(text);
}
