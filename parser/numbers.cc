#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <xercesc/util/NumberFormatException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLBigInteger.hpp>

#include "bnpmml/bnpmml_parser.h"
#include "tarn_missing_value.h"

XERCES_CPP_NAMESPACE_USE

TarnXMLDouble::TarnXMLDouble(const XMLCh* text)
    : XMLDouble(text, XMLPlatformUtils::fgMemoryManager) {}

TarnXMLDouble::~TarnXMLDouble() = default;

namespace {

// mantissa * 10^scale, rounded once, in `value`, when mantissa is below 2^53
// and |scale| is at most 22: both factors are then exact doubles, and one
// multiplication or division rounds correctly, to the double that strtod
// and std::from_chars give for the same decimal. False otherwise.
bool ExactProduct(uint64_t mantissa, long scale, double& value) {
  static constexpr double kPowersOfTen[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr long kLargestExactPower = 22;
  constexpr uint64_t kExactIntegers = uint64_t{1} << 53;
  if (mantissa > kExactIntegers || scale < -kLargestExactPower ||
      scale > kLargestExactPower)
    return false;
  const double m = static_cast<double>(mantissa);
  value = scale < 0 ? m / kPowersOfTen[-scale] : m * kPowersOfTen[scale];
  return true;
}

// Up to this many digits an integer cannot overflow 64 bits.
constexpr long kMostDigits = 19;

// Counts and totals are mostly written as plain decimals: digits, and for a
// double perhaps a point and more digits, with no sign, exponent or blank.
// For those the engine's classes (which copy, transcode and allocate for
// every literal) come to the correctly rounded value of the decimal, and
// they are read here directly; every other literal goes to the engine. The
// length is bounded so that no plain literal leaves int's range, or double's
// normal range.
constexpr size_t kPlainIntUnits = 9;
constexpr size_t kPlainDoubleUnits = 20;

// The length of `text` when it is a plain decimal of at most N units (with a
// point after the first digit when `point` allows one), copied as ASCII to
// `ascii`; 0 otherwise.
template <size_t N>
size_t PlainDecimal(const XMLCh* text, bool point, char (&ascii)[N]) {
  static_assert(N > 0);
  if (!text || text[0] < u'0' || text[0] > u'9') return 0;
  size_t length = 0;
  for (; text[length] != 0; ++length) {
    if (length == N) return 0;
    const XMLCh c = text[length];
    if (c == u'.' && point) {
      point = false;
    } else if (c < u'0' || c > u'9') {
      return 0;
    }
    ascii[length] = static_cast<char>(c);
  }
  return length;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends the digits from `p` on to `mantissa`; the first non-digit.
const char* AccumulateDigits(const char* p, const char* end,
                             uint64_t& mantissa) {
  uint64_t m = mantissa;
  for (; p != end; ++p) {
    const auto digit = static_cast<unsigned char>(*p - '0');
    if (digit > 9) break;
    m = m * 10 + digit;
  }
  mantissa = m;
  return p;
}

// The classic locale's white space, which the stream skips.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool ParseSchemaInt(const XMLCh* text, int& value) {
  char ascii[kPlainIntUnits];
  if (const size_t length = PlainDecimal(text, false, ascii)) {
    std::from_chars(ascii, ascii + length, value);
    return true;
  }
  try {
    XMLBigInteger number(text, XMLPlatformUtils::fgMemoryManager);
    value = number.intValue();
    return true;
  } catch (const NumberFormatException&) {
    return false;
  }
}

bool ParseSchemaDouble(const XMLCh* text, double& value) {
  char ascii[kPlainDoubleUnits];
  if (const size_t length = PlainDecimal(text, true, ascii)) {
    uint64_t mantissa = 0;
    long digits = 0;
    long scale = 0;
    bool point = false;
    for (size_t i = 0; i < length; ++i) {
      if (ascii[i] == '.') {
        point = true;
        continue;
      }
      mantissa = mantissa * 10 + static_cast<uint64_t>(ascii[i] - '0');
      ++digits;
      if (point) --scale;
    }
    double number = 0;
    if (digits <= kMostDigits && ExactProduct(mantissa, scale, number)) {
      value = number;
      return true;
    }
    const std::from_chars_result read =
        std::from_chars(ascii, ascii + length, number);
    if (read.ec == std::errc() && read.ptr == ascii + length) {
      value = number;
      return true;
    }
  }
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
double ExtractFromStream(std::string_view text) {
  double value = 0;
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  in >> value;
  return value;
}

}  // namespace

// The stream gathers an optional sign, digits with at most one point and, after
// a digit, an exponent mark with an optional sign and digits, then hands that
// field to strtod, which rounds correctly. When the digits form a small
// integer and the exponent is small, ExactProduct gives the same double; any
// other complete number goes to std::from_chars, which rounds correctly too.
// Everything else (no digit, an exponent without digits, a value beyond
// double's range either way) is left to the stream itself, so its answers for
// those stay exactly its own.
bool ReadNumberField(const char*& position, const char* const end,
                     double& value) {
  constexpr long kMostExponentDigits = 4;
  const char* p = position;
  while (p != end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const begin = p;
  // The digits as one integer, wrapping harmlessly when there are too many.
  uint64_t mantissa = 0;
  p = AccumulateDigits(p, end, mantissa);
  long digits = p - begin;
  long scale = 0;  // the field is mantissa * 10^scale
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    p = AccumulateDigits(p, end, mantissa);
    scale = -(p - fraction);
    digits += p - fraction;
  }
  if (digits == 0) return false;
  bool small = digits <= kMostDigits;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p != end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    const char* const exponentDigits = p;
    long exponent = 0;
    for (; p != end && IsDigit(*p); ++p)
      if (p - exponentDigits < kMostExponentDigits)
        exponent = exponent * 10 + (*p - '0');
    if (p == exponentDigits) return false;
    small = small && p - exponentDigits <= kMostExponentDigits;
    scale += negativeExponent ? -exponent : exponent;
  }
  double magnitude = 0;
  if (!small || !ExactProduct(mantissa, scale, magnitude)) {
    const std::from_chars_result read = std::from_chars(begin, p, magnitude);
    if (read.ec != std::errc() || read.ptr != p || !std::isfinite(magnitude))
      return false;
  }
  // Rounding to nearest is symmetric, so the sign can come last.
  value = negative ? -magnitude : magnitude;
  while (p != end && IsSpace(*p)) ++p;
  position = p;
  return true;
}

double StreamToDouble(const char* const first, const char* const end,
                      bool& whole) {
  const char* p = first;
  double value = 0;
  if (!ReadNumberField(p, end, value)) {
    whole = IsWholeNumber(first, end);
    return ExtractFromStream(
        std::string_view(first, static_cast<size_t>(end - first)));
  }
  // The field is the whole text when only white space follows it.
  whole = p == end;
  return value;
}

bool IsWholeNumber(const char* p, const char* const end) {
  while (p != end && IsSpace(*p)) ++p;
  if (p != end && (*p == '+' || *p == '-')) ++p;
  const char* const digitsBegin = p;
  while (p != end && IsDigit(*p)) ++p;
  long digits = p - digitsBegin;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    while (p != end && IsDigit(*p)) ++p;
    digits += p - fraction;
  }
  if (digits == 0) return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* const exponent = p;
    while (p != end && IsDigit(*p)) ++p;
    if (p == exponent) return false;
  }
  while (p != end && IsSpace(*p)) ++p;
  return p == end;
}

double StreamToDouble(const char* begin, const char* end) {
  bool whole = false;
  return StreamToDouble(begin, end, whole);
}

double StreamToDouble(const std::string& text) {
  return StreamToDouble(text.data(), text.data() + text.size());
}

double BNPMMLParser::Str2Double(const std::string& text) const {
  return StreamToDouble(text);
}
