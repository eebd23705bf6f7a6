// Number conversions of the engine's XML Schema literals and of plain text.
//
// None of these writes a message or keeps state between calls.
#ifndef BNPMML_PARSER_NUMBERS_H_
#define BNPMML_PARSER_NUMBERS_H_

#include <string>
#include <xercesc/util/XMLDouble.hpp>
#include <xercesc/util/XercesDefs.hpp>

// Reads the two members that the engine's double keeps protected.
class TarnXMLDouble : public XERCES_CPP_NAMESPACE::XMLDouble {
 public:
  // Throws the engine's NumberFormatException for text that is no XML Schema
  // double (null and empty included).
  explicit TarnXMLDouble(const XMLCh* text);
  ~TarnXMLDouble() override;

  LiteralType Type() const { return fType; }
  double Value() const { return fValue; }
};

// True when `text` is an XML Schema integer (blanks around it allowed); only
// then is `value` written, with what the engine's intValue() gives. There is
// no range check: beyond int's range the value wraps (2147483648 reads as
// INT_MIN), which callers that want a count of 0 or more see as negative.
bool ParseSchemaInt(const XMLCh* text, int& value);

// True when `text` is a finite XML Schema double (written to `value`) or NaN
// (TARNMV::gMissingValue). INF, -INF, malformed, empty and null text give
// false and leave `value` alone. The engine takes a literal too large for a
// double as infinite (false) and one too small as 0 (true).
bool ParseSchemaDouble(const XMLCh* text, double& value);

// The number at the start of `text`, read exactly as extraction from a
// std::istringstream reads it: leading white space is skipped, reading stops
// at the first character that cannot continue the number, and text that does
// not begin with a number (empty text, "inf", "nan", "0x10" as 0) reads 0.
// The stream's answers are kept where they surprise, because table values
// must read the same however this is implemented: a number cut off in its
// exponent ("3.5e", "1e+") reads 0, not 3.5 or 1.
//
// Beyond double's range: a magnitude too large reads as the largest finite
// double of its sign (std::numeric_limits<double>::max(), never infinity, so
// no table entry becomes infinite); one too small reads as the nearest
// subnormal or 0.
//
// The stream reads with the classic locale whatever global locale the host
// has set: documents write "0.25" with a full stop and no digit grouping.
double StreamToDouble(const std::string& text);
// The same for the characters from `begin` to `end`, which need not end in a
// zero: for a reader that holds views into a larger text.
double StreamToDouble(const char* begin, const char* end);

// True when the characters from `begin` to `end` are one whole number as
// StreamToDouble reads it, white space around it allowed: false for text it
// reads as 0 without a number ("abc", "", "3.5e") and for a number followed
// by anything else ("0.5abc", "1 2"), whose rest it leaves unread.
bool IsWholeNumber(const char* begin, const char* end);

// StreamToDouble, telling in `whole` what IsWholeNumber would, for a reader
// that wants both: the common number is then scanned once.
double StreamToDouble(const char* begin, const char* end, bool& whole);

// The number at `position`, for a reader that cuts its text while reading:
// when it is one that StreamToDouble reads without the stream, true, with its
// value in `value` and `position` past it and the white space after it.
// False, with both left alone, for a text that only StreamToDouble itself can
// answer for.
bool ReadNumberField(const char*& position, const char* end, double& value);

#endif  // BNPMML_PARSER_NUMBERS_H_
