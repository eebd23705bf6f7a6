// The places that notes carry, against a count of lines and columns made
// here from the document's bytes: line ends of every kind, and characters of
// one to four bytes, before and inside the elements noted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bnpmml_notes.h"
#include "test_util.h"

namespace {

// Line and column of the byte at `at`, counted as the engine counts them:
// "\r\n", "\r" and "\n" end a line; a column is one UTF-16 unit.
bnpmml::RestoreNote PlaceOf(const std::string& text, size_t at) {
  bnpmml::RestoreNote place;
  place.line = 1;
  place.column = 1;
  for (size_t i = 0; i < at; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < at && text[i + 1] == '\n') ++i;
      ++place.line;
      place.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      place.column += c >= 0xF0 ? 2 : 1;
    }
  }
  return place;
}

TEST(NotePlaces, LinesAndColumnsOfEveryShape) {
  // Links that name no variable, each noted at its '<'.
  const std::vector<std::string> gaps = {"\n",
                                         "\r\n",
                                         "\r",
                                         "\n\xC3\xA9",
                                         "\xE4\xB8\xAD",
                                         "\xF0\x9F\x98\x80 ",
                                         "\r\n\r\n   ",
                                         "",
                                         "<!-- \xC3\xA9\r -->\n  "};
  std::string links;
  for (size_t i = 0; i < gaps.size(); ++i)
    links += gaps[i] + "<Link>z" + std::to_string(i) + "; A; yes</Link>";
  const std::string doc = bnpmml_test::Pmml(
      "<DataField name=\"A\" optype=\"categorical\" dataType=\"string\">"
      "\r\n<Value value=\"\xC3\xA9\xF0\x9F\x98\x80\" property=\"valid\"/>"
      "</DataField>",
      "<BayesNetSettings><ParameterLearning><LinkSource>" + links +
          "</LinkSource></ParameterLearning></BayesNetSettings>");
  bnpmml::RestoreNotes notes;
  bnpmml_test::Restored r = bnpmml_test::RestoreText(doc);
  ASSERT_NE(r.net, nullptr);
  std::vector<bnpmml::RestoreNote> linkNotes;
  for (const bnpmml::RestoreNote& n : notes.Notes())
    if (n.text.find("Link 'z") == 0) linkNotes.push_back(n);
  ASSERT_EQ(linkNotes.size(), gaps.size());
  size_t at = 0;
  for (size_t i = 0; i < gaps.size(); ++i) {
    SCOPED_TRACE(i);
    at = doc.find("<Link>z" + std::to_string(i), at);
    const bnpmml::RestoreNote expected = PlaceOf(doc, at);
    EXPECT_EQ(linkNotes[i].line, expected.line);
    EXPECT_EQ(linkNotes[i].column, expected.column);
  }
}

}  // namespace
