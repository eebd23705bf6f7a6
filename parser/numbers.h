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

// True when `text` is an XML Schema integer; only then is `value` written
// (with what the engine's intValue() gives, no range check).
bool ParseSchemaInt(const XMLCh* text, int& value);

// True when `text` is a finite XML Schema double (written to `value`) or NaN
// (TARNMV::gMissingValue). INF, -INF, malformed, empty and null text give
// false and leave `value` alone.
bool ParseSchemaDouble(const XMLCh* text, double& value);

// The number at the start of `text`, read exactly as extraction from a
// std::istringstream reads it; 0 when text does not begin with a number.
double StreamToDouble(const std::string& text);

#endif  // BNPMML_PARSER_NUMBERS_H_
