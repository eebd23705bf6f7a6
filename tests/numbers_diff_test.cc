// Numbers must read the same however the conversions are implemented:
// StreamToDouble against plain stream extraction, and the schema number
// conversions against the engine's own classes, bit for bit, over many
// generated texts.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <xercesc/util/NumberFormatException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLBigInteger.hpp>

#include "numbers.h"
#include "tarn_missing_value.h"

XERCES_CPP_NAMESPACE_USE

namespace {

double ByStream(const std::string& text) {
  double value = 0;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> value;
  return value;
}

uint64_t Bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string Show(const std::string& text) {
  std::string shown = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    }
  }
  return shown + "\"";
}

// Counts mismatches and reports the first few, so that one fault does not
// flood the log with a hundred thousand lines.
class Differ {
 public:
  void Check(const std::string& text) {
    ++checked_;
    const double expected = ByStream(text);
    const double actual = StreamToDouble(text);
    // The form that also tells whether the text is one whole number.
    bool whole = false;
    const double both =
        StreamToDouble(text.data(), text.data() + text.size(), whole);
    if (whole != IsWholeNumber(text.data(), text.data() + text.size()) ||
        Bits(both) != Bits(actual)) {
      if (++mismatches_ <= 20)
        ADD_FAILURE() << Show(text) << ": whole " << whole;
      return;
    }
    if (Bits(expected) == Bits(actual)) return;
    if (++mismatches_ <= 20)
      ADD_FAILURE() << Show(text) << ": stream " << expected << " ("
                    << std::hexfloat << expected << "), StreamToDouble "
                    << actual << std::defaultfloat;
  }
  ~Differ() { EXPECT_EQ(mismatches_, 0u) << "of " << checked_ << " texts"; }

 private:
  size_t checked_ = 0;
  size_t mismatches_ = 0;
};

// Where the stream's answers surprise: cut-off exponents, lone points and
// signs, words, hexadecimal, the edges of double's range, halfway cases, long
// and zero-padded digit strings, every kind of leading white space.
TEST(NumbersDiffTest, HandPickedTexts) {
  const std::vector<std::string> texts = {
      "",
      " ",
      "\t\n\v\f\r",
      "0",
      "-0",
      "+0",
      "0.25",
      " 0.25",
      "\n\t0.25",
      "0.25 ",
      "0.25;",
      "0.25; 0.5",
      "3.5abc",
      "abc",
      ".5",
      "-.5",
      "+.5",
      "5.",
      "5.e3",
      ".",
      "-.",
      "+",
      "-",
      "+-1",
      "--1",
      ".e1",
      "e1",
      "E1",
      "1e",
      "1E",
      "1e+",
      "1e-",
      "3.5e",
      "3.5e+",
      "1e5",
      "1E5",
      "1e+5",
      "1e-5",
      "1e5e3",
      "1e5.3",
      "1.5.3",
      "1..5",
      "1e+-5",
      "0x10",
      "0X1p3",
      "inf",
      "-inf",
      "nan",
      "NaN",
      "infinity",
      "1,5",
      "1 5",
      std::string("\xc2\xa0") + "1",
      std::string("1\0"
                  "5",
                  3),
      std::string("\0"
                  "1",
                  2),
      "1.7976931348623157e308",
      "-1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "1e308",
      "1e309",
      "-1e309",
      "1e99999",
      "-1e99999",
      "2.2250738585072014e-308",
      "2.2250738585072011e-308",
      "4.9406564584124654e-324",
      "4.9e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "2.5e-324",
      "2.4e-324",
      "1e-320",
      "1e-400",
      "-1e-400",
      "1e-99999",
      "0e99999999999",
      "0e-99999999999",
      "1e0000000000000000000005",
      "9007199254740993",
      "9007199254740992.5",
      "9007199254740993.0000001",
      "0.1000000000000000055511151231257827021181583404541015625",
      "0.1000000000000000055511151231257827021181583404541015624",
      "0.1000000000000000055511151231257827021181583404541015626",
      "00000000000000000000000001.5",
      "0000",
      "-0000.0000e0",
      "123456789012345678901234567890",
      "0.000000000000000000000000000001",
      std::string(400, '9'),
      "1" + std::string(400, '0'),
      "0." + std::string(400, '0') + "1",
      "1." + std::string(800, '3'),
      std::string(320, '1') + "e-300",
  };
  Differ differ;
  for (const std::string& text : texts) differ.Check(text);
}

// Short texts over an alphabet of the characters that matter to the stream.
TEST(NumbersDiffTest, RandomShortTexts) {
  const std::string alphabet = std::string("0123456789+-.eE xX\ta;#\n") + '\0';
  std::mt19937_64 random(20240611);
  Differ differ;
  for (int i = 0; i < 200000; ++i) {
    std::string text(random() % 12, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    differ.Check(text);
  }
}

// Doubles of every magnitude, written in the ways that writers write them,
// with what may stand around a number in a table row.
TEST(NumbersDiffTest, FormattedDoubles) {
  const char* const formats[] = {"%.17g", "%.6g", "%.3f",  "%.20e",
                                 "%.0f",  "%g",   "%.40g", "%E"};
  const char* const before[] = {"", " ", "  ", "\t", "\n ", "+", "-"};
  const char* const after[] = {"",   " ", ";", "; 0.5", "e",  "e+",
                               "E-", "x", ".", ".5",    "e7", "e-7"};
  std::mt19937_64 random(7);
  Differ differ;
  char buffer[512];
  for (int i = 0; i < 60000; ++i) {
    // Random bit patterns cover the whole range, subnormals included; a
    // uniform value in [0, 1) stands for the typical probability.
    double value;
    if (i % 2 == 0) {
      uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      if (value != value || value - value != 0) continue;  // NaN, infinite
    } else {
      value = std::uniform_real_distribution<double>(0, 1)(random);
    }
    std::snprintf(buffer, sizeof buffer, formats[random() % 8], value);
    std::string text = before[random() % 7];
    text += buffer;
    text += after[random() % 12];
    differ.Check(text);
  }
}

// Digits around the halfway points between neighbouring doubles, where a
// converter that is not correctly rounded goes wrong.
TEST(NumbersDiffTest, NearHalfwayPoints) {
  std::mt19937_64 random(11);
  Differ differ;
  char buffer[64];
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = random() % 0x7fe0000000000000ULL;
    double low, high;
    std::memcpy(&low, &bits, sizeof low);
    ++bits;
    std::memcpy(&high, &bits, sizeof high);
    // The midpoint's shortest digits, then nudged in the last place.
    std::snprintf(buffer, sizeof buffer, "%.25e", low / 2 + high / 2);
    std::string text = buffer;
    differ.Check(text);
    size_t e = text.find('e');
    for (char last : {'0', '4', '5', '6', '9'}) {
      text[e - 1] = last;
      differ.Check(text);
    }
  }
}

// Integers of up to 19 digits times powers of ten around the bounds of exact
// double arithmetic (2^53, 10^22), written with an exponent or a point.
TEST(NumbersDiffTest, IntegersTimesPowersOfTen) {
  std::mt19937_64 random(13);
  Differ differ;
  const uint64_t twoTo53 = uint64_t{1} << 53;
  for (int i = 0; i < 40000; ++i) {
    uint64_t mantissa;
    switch (i % 4) {
      case 0:
        mantissa = twoTo53 - 8 + random() % 16;
        break;
      case 1:
        mantissa = random() % 1000000;
        break;
      case 2:
        mantissa = random() >> (random() % 64);
        break;
      default:
        mantissa = random() % 10000000000000000000ULL;
        break;
    }
    const int scale = static_cast<int>(random() % 61) - 30;
    std::string digits = std::to_string(mantissa);
    differ.Check(digits + "e" + std::to_string(scale));
    if (scale < 0 && static_cast<size_t>(-scale) < digits.size())
      differ.Check(digits.insert(digits.size() + scale, "."));
    else if (scale < 0)
      differ.Check("0." + std::string(-scale - digits.size(), '0') + digits);
    else
      differ.Check(digits + std::string(scale, '0') + ".0");
  }
}

// What the engine's classes make of a literal: whether it is accepted, and
// the value then.
struct SchemaAnswer {
  bool ok = false;
  uint64_t bits = 0;
  bool operator==(const SchemaAnswer& o) const {
    return ok == o.ok && bits == o.bits;
  }
};

SchemaAnswer EngineInt(const XMLCh* text) {
  try {
    XMLBigInteger number(text, XMLPlatformUtils::fgMemoryManager);
    return {true, static_cast<uint64_t>(number.intValue())};
  } catch (const NumberFormatException&) {
    return {};
  }
}

SchemaAnswer EngineDouble(const XMLCh* text) {
  try {
    TarnXMLDouble number(text);
    if (number.Type() == XMLAbstractDoubleFloat::Normal)
      return {true, Bits(number.Value())};
    if (number.Type() == XMLAbstractDoubleFloat::NaN)
      return {true, Bits(TARNMV::gMissingValue)};
    return {};
  } catch (const NumberFormatException&) {
    return {};
  }
}

class SchemaNumbersDiffTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { XMLPlatformUtils::Initialize(); }
  static void TearDownTestSuite() { XMLPlatformUtils::Terminate(); }

  // Both conversions, with an output that must stay untouched on refusal.
  void Check(const std::string& ascii) {
    std::u16string text(ascii.begin(), ascii.end());
    int intValue = -99;
    SchemaAnswer intAnswer;
    intAnswer.ok = ParseSchemaInt(text.c_str(), intValue);
    intAnswer.bits = static_cast<uint64_t>(intAnswer.ok ? intValue : 0);
    if (!intAnswer.ok) {
      EXPECT_EQ(intValue, -99) << Show(ascii);
    }
    double doubleValue = -99;
    SchemaAnswer doubleAnswer;
    doubleAnswer.ok = ParseSchemaDouble(text.c_str(), doubleValue);
    doubleAnswer.bits = doubleAnswer.ok ? Bits(doubleValue) : 0;
    if (!doubleAnswer.ok) {
      EXPECT_EQ(doubleValue, -99) << Show(ascii);
    }
    ++checked_;
    if (!(intAnswer == EngineInt(text.c_str())) && ++mismatches_ <= 20)
      ADD_FAILURE() << "ParseSchemaInt " << Show(ascii);
    if (!(doubleAnswer == EngineDouble(text.c_str())) && ++mismatches_ <= 20)
      ADD_FAILURE() << "ParseSchemaDouble " << Show(ascii);
  }
  void TearDown() override {
    EXPECT_EQ(mismatches_, 0u) << "of " << checked_ << " texts";
  }

 private:
  size_t checked_ = 0;
  size_t mismatches_ = 0;
};

TEST_F(SchemaNumbersDiffTest, HandPickedTexts) {
  const std::vector<std::string> texts = {
      "",
      " ",
      "0",
      "00",
      "007",
      "42",
      "-7",
      "+5",
      " 42 ",
      "4.2",
      "4.",
      ".4",
      ".",
      "0.0",
      "00.00",
      "-0",
      "-0.0",
      "+0",
      "100",
      "999999999",
      "1000000000",
      "2147483647",
      "2147483648",
      "4294967296",
      "99999999999999999999",
      "999999999999999999999",
      "0.25",
      "1E3",
      "1e3",
      "1e-400",
      "1e400",
      "1.7976931348623157E308",
      "INF",
      "-INF",
      "NaN",
      "inf",
      "nan",
      "1e",
      "abc",
      "1 0",
      "1,5",
      "12345678901234567890",
      "1234567890.123456789",
      "0.00000000000000000001",
      "0.000000000000000000001",
      "9007199254740993",
      "9007199254740993.0",
      "\t1",
      "1\n",
      "\r\n1",
      "0x10",
  };
  for (const std::string& text : texts) Check(text);
}

TEST_F(SchemaNumbersDiffTest, RandomTexts) {
  const std::string alphabet = "0123456789012345678901234567890.. -+eE\tx";
  std::mt19937_64 random(3);
  for (int i = 0; i < 60000; ++i) {
    std::string text(1 + random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    Check(text);
  }
}

// Plain decimals of every length around the bounds of the fast reading.
TEST_F(SchemaNumbersDiffTest, PlainDecimals) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 40000; ++i) {
    const size_t digits = 1 + random() % 24;
    std::string text;
    for (size_t d = 0; d < digits; ++d)
      text += static_cast<char>('0' + random() % 10);
    if (random() % 2) text.insert(1 + random() % text.size(), ".");
    Check(text);
  }
}

}  // namespace
