// Conversions between engine strings and UTF-8.
#include "xml_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>

// Pins the conversions and the name comparison to literal results, including null, empty,
// non-ASCII and long input. The fixture initialises Xerces once for the suite, and U makes a
// converted buffer comparable with a literal.
XERCES_CPP_NAMESPACE_USE

namespace {

class XmlTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { XMLPlatformUtils::Initialize(); }
  static void TearDownTestSuite() { XMLPlatformUtils::Terminate(); }
};

// Reads up to the first zero unit, so the vector must contain a terminator.
std::u16string U(const std::vector<XMLCh>& v) {
  return std::u16string(v.data());
}

TEST_F(XmlTextTest, TranscodeToString) {
  EXPECT_EQ(TranscodeToString(nullptr), "");
  EXPECT_EQ(TranscodeToString(u""), "");
  EXPECT_EQ(TranscodeToString(u"PMML"), "PMML");
  EXPECT_EQ(TranscodeToString(u"\u00e9"), "\xc3\xa9");
  // Longer than one 1000-byte pass: two-byte characters make 3000 bytes.
  std::u16string longText(1500, u'\u00e9');
  longText += u"end";
  std::string expected;
  for (int i = 0; i < 1500; ++i) expected += "\xc3\xa9";
  expected += "end";
  EXPECT_EQ(TranscodeToString(longText.c_str()), expected);
}

TEST_F(XmlTextTest, TranscodeToXMLCh) {
  std::vector<XMLCh> empty = TranscodeToXMLCh("");
  // Asserted rather than expected because the next line reads empty[0].
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(U(TranscodeToXMLCh("DataField")), u"DataField");
  EXPECT_EQ(U(TranscodeToXMLCh("\xc3\xa9")), u"\u00e9");
  std::string longText(2500, 'x');
  EXPECT_EQ(U(TranscodeToXMLCh(longText.c_str())), std::u16string(2500, u'x'));
}

TEST_F(XmlTextTest, NameEquals) {
  EXPECT_TRUE(NameEquals("PMML", u"PMML"));
  EXPECT_FALSE(NameEquals("PMML", u"pmml"));
  EXPECT_FALSE(NameEquals("PMML", u"PMML "));
  EXPECT_FALSE(NameEquals("PMML", u""));
  EXPECT_FALSE(NameEquals("PMML", nullptr));
  // Null counts as an empty string, so it matches an empty name but not "PMML".
  EXPECT_TRUE(NameEquals("", nullptr));
}

}  // namespace
