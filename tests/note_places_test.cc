// The places that notes carry, against a count of lines and columns made
// here from the document's bytes: line ends of every kind, and characters of
// one to four bytes, before and inside the elements noted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bnpmml/bnpmml_notes.h"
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
  // Links that name no variable, each noted at its '<': what comes before
  // it, and its start tag.
  struct Case {
    std::string before;
    std::string tag;
  };
  const std::vector<Case> cases = {
      {"\n", "<Link>"},
      {"\r\n", "<Link>"},
      {"\r", "<Link>"},
      {"\n\xC3\xA9", "<Link>"},
      {"\xE4\xB8\xAD", "<Link>"},
      {"\xF0\x9F\x98\x80 ", "<Link>"},
      {"\xF0\x9F\x98\x80", "<Link>"},
      {"\r\n\r\n   ", "<Link>"},
      {"", "<Link>"},
      {"<!-- \xC3\xA9\r -->\n  ", "<Link>"},
      // Line ends and wide characters inside the tag itself.
      {"", "<Link\n>"},
      {" ", "<Link\r\n a=\"1\">"},
      {"\r", "<Link\r>"},
      {"", "<Link a=\"\xC3\xA9\">"},
      {"\xC3\xA9", "<Link a=\"\xF0\x9F\x98\x80\"\n>"},
      {"\n", "<Link a=\"x\"\t>"}};
  std::string links;
  for (size_t i = 0; i < cases.size(); ++i)
    links += cases[i].before + cases[i].tag + "z" + std::to_string(i) +
             "; A; yes</Link>";
  const std::string mixed = bnpmml_test::Pmml(
      "<DataField name=\"A\" optype=\"categorical\" dataType=\"string\">"
      "\r\n<Value value=\"\xC3\xA9\xF0\x9F\x98\x80\" property=\"valid\"/>"
      "</DataField>",
      "<BayesNetSettings><ParameterLearning><LinkSource>" + links +
          "</LinkSource></ParameterLearning></BayesNetSettings>");
  // The same document with lines that end in "\r" alone.
  const auto onlyCr = [](std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
  };
  for (const bool cr : {false, true}) {
    SCOPED_TRACE(cr ? "only CR" : "mixed");
    const std::string doc = cr ? onlyCr(mixed) : mixed;
    bnpmml::RestoreNotes notes;
    bnpmml_test::Restored r = bnpmml_test::RestoreText(doc);
    ASSERT_NE(r.net, nullptr);
    std::vector<bnpmml::RestoreNote> linkNotes;
    for (const bnpmml::RestoreNote& n : notes.Notes())
      if (n.text.find("Link 'z") == 0) linkNotes.push_back(n);
    ASSERT_EQ(linkNotes.size(), cases.size());
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      const std::string tag = cr ? onlyCr(cases[i].tag) : cases[i].tag;
      at = doc.find(tag + "z" + std::to_string(i) + ";", at);
      ASSERT_NE(at, std::string::npos);
      const bnpmml::RestoreNote expected = PlaceOf(doc, at);
      EXPECT_EQ(linkNotes[i].line, expected.line);
      EXPECT_EQ(linkNotes[i].column, expected.column);
    }
  }
}

}  // namespace
