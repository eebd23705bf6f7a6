#include "numbers.h"

#include <charconv>
#include <cmath>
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

namespace {

// The straightforward form, which defines the answer. A stream costs a
// locale look-up and several allocations, so it is kept for the rare texts
// that the fast path below leaves to it.
double ExtractFromStream(const std::string& text) {
  double value = 0;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> value;
  return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The classic locale's white space, which the stream skips.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// The stream gathers an optional sign, digits with at most one point and, after
// a digit, an exponent mark with an optional sign and digits, then hands that
// field to strtod. When the field is a complete number, std::from_chars reads
// it to the same correctly rounded double. Everything else (no digit, an
// exponent without digits, a value beyond double's range either way) goes to
// the stream itself, so its answers for those stay exactly its own.
double StreamToDouble(const std::string& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const begin = p;
  bool digits = false;
  bool nonZero = false;
  bool point = false;
  for (; p != end; ++p) {
    if (IsDigit(*p)) {
      digits = true;
      nonZero = nonZero || *p != '0';
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return ExtractFromStream(text);
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* const exponent = p;
    while (p != end && IsDigit(*p)) ++p;
    if (p == exponent) return ExtractFromStream(text);
  }
  double value = 0;
  const std::from_chars_result read = std::from_chars(begin, p, value);
  if (read.ec != std::errc() || read.ptr != p || !std::isfinite(value) ||
      (value == 0 && nonZero))
    return ExtractFromStream(text);
  // Rounding to nearest is symmetric, so the sign can come last.
  return negative ? -value : value;
}

double BNPMMLParser::Str2Double(const std::string& text) const {
  return StreamToDouble(text);
}
