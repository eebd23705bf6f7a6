// XML Schema numbers through the engine, and plain decimal text.
#include "numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <xercesc/util/PlatformUtils.hpp>

// Runs number texts through ParseSchemaInt, ParseSchemaDouble and StreamToDouble and compares the
// results exactly. The two schema parsers return a bool and write their output only on success,
// while StreamToDouble returns just a value, with 0 for text it can't read. The fixture keeps the
// Xerces engine up for the whole suite. The last test swaps the global locale and must put it back
// before it checks anything.
XERCES_CPP_NAMESPACE_USE

namespace {

class NumbersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { XMLPlatformUtils::Initialize(); }
  static void TearDownTestSuite() { XMLPlatformUtils::Terminate(); }
};

// Null is shown without quotes, so a trace tells it from the empty string, shown as "". The cast
// keeps one byte of each code unit, which is enough for ASCII cases.
std::string Show(const XMLCh* text) {
  if (text == nullptr) return "(null)";
  std::string shown = "\"";
  for (const XMLCh* c = text; *c != 0; ++c) shown += static_cast<char>(*c);
  return shown + "\"";
}

TEST_F(NumbersTest, ParseSchemaInt) {
  struct Case {
    const XMLCh* text;
    bool ok;
    int value;  // expected when ok
  };
  const Case cases[] = {
      {u"42", true, 42},
      {u"-7", true, -7},
      {u"0", true, 0},
      {u"+5", true, 5},
      {u" 42 ", true, 42},  // the schema collapses white space
      {u"2147483647", true, 2147483647},
      {u"4.2", false, 0},
      {u"1e3", false, 0},
      {u"4 2", false, 0},
      {u"x", false, 0},
      {u"", false, 0},
      {nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.text));
    // No case expects -99, so finding it afterwards proves that a failed parse left the output
    // alone. Starting from 0 would hide a stray write of 0.
    int value = -99;
    EXPECT_EQ(ParseSchemaInt(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -99);
  }
}

TEST_F(NumbersTest, ParseSchemaDouble) {
  struct Case {
    const XMLCh* text;
    bool ok;
    double value;  // expected when ok
  };
  // Overflow and underflow differ: 1.8E308 is above the largest double and is refused, while
  // 1e-400 is accepted as 0.
  const Case cases[] = {
      {u"0.25", true, 0.25},
      {u"1E3", true, 1000},
      {u"-0.5", true, -0.5},
      {u".5", true, 0.5},
      {u"1.7976931348623157E308", true, std::numeric_limits<double>::max()},
      {u"1e-400", true, 0},
      {u"INF", false, 0},
      {u"-INF", false, 0},
      {u"1.8E308", false, 0},  // taken as infinite
      {u"inf", false, 0},
      {u"nan", false, 0},
      {u"1e", false, 0},
      {u"abc", false, 0},
      {u"", false, 0},
      {nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.text));
    double value = -99;
    EXPECT_EQ(ParseSchemaDouble(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -99);
  }
}

TEST_F(NumbersTest, SchemaNaNIsTheMissingValue) {
  // NaN compares unequal even to itself, so it can't stand in the table above and needs isnan.
  double value = -99;
  EXPECT_TRUE(ParseSchemaDouble(u"NaN", value));
  EXPECT_TRUE(std::isnan(value));
}

TEST_F(NumbersTest, StreamToDouble) {
  // Overflow is clamped to the largest finite value of the same sign, so 1e400 gives kMax, not
  // infinity.
  const double kMax = std::numeric_limits<double>::max();
  struct Case {
    std::string text;
    double value;
  };
  // Texts cut off in their exponent ("3.5e", "1e+") read nothing at all.
  const Case cases[] = {
      {"0.25", 0.25},  {"  0.25", 0.25},  {"\t\n7", 7},   {"1e-3", 0.001},
      {"3.5abc", 3.5}, {"12e2x", 1200},   {"1.2.3", 1.2}, {"1,5", 1},
      {"+.5", 0.5},    {"3.5e", 0},       {"1e+", 0},     {"abc", 0},
      {"", 0},         {"-", 0},          {"inf", 0},     {"nan", 0},
      {"1e400", kMax}, {"-1e400", -kMax}, {"1e-400", 0},  {"1e-310", 1e-310},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(StreamToDouble(c.text), c.value);
  }
}

// A locale that writes 1.234,5.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3 makes groups of three digits.
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(NumbersTest, StreamToDoubleIgnoresTheGlobalLocale) {
  // The locale owns and deletes the facet.
  std::locale old = std::locale::global(
      std::locale(std::locale::classic(), new CommaDecimal));
  // The host's locale does change a plain stream...
  std::istringstream plain("0.25");
  double seen = 0;
  plain >> seen;
  const double fromDocument = StreamToDouble("0.25");
  const double grouped = StreamToDouble("1.234,5");
  // Restored before the checks, so that neither their output nor a later test runs under the comma
  // locale.
  std::locale::global(old);
  EXPECT_NE(seen, 0.25);
  // ...but not the reading of a document.
  EXPECT_EQ(fromDocument, 0.25);
  // Reading stops at the comma. Under CommaDecimal the same text would be 1234.5.
  EXPECT_EQ(grouped, 1.234);
}

}  // namespace
