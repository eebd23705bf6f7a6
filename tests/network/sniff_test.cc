// The input's format told by its content, and the words for what is not a
// network in a format read here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../network/network_compare.h"
#include "bnpmml/load.h"
#include "i_bn_algorithm.h"

namespace {

using bnpmml::Format;
using bnpmml::LoadError;

// Feeds short inputs and files longer than 64 KiB to the detection of the format, and checks
// either the format or the exact words of the LoadError. A Case serves both: with a null message
// its format counts, otherwise the message does and the format stays kDetect. SniffCase runs the
// short inputs through the free Sniff, while the Source tests go through a file and then require
// Bytes to give all of it. The remaining tests cover names and extensions of formats, and the
// places and notes that loading reports.
struct Case {
  const char* name;
  std::string bytes;
  Format format;        // when no error
  const char* message;  // the whole line, or null
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds nothing of its own; it ties the parameter type to the tests below.
class SniffCase : public testing::TestWithParam<Case> {};

TEST_P(SniffCase, TellsFormatOrWhatItLooksLike) {
  const Case& c = GetParam();
  if (!c.message) {
    EXPECT_EQ(bnpmml::Sniff(c.bytes, "in"), c.format);
    return;
  }
  try {
    bnpmml::Sniff(c.bytes, "in");
    // Reached only when nothing was thrown; without it such a case would pass unseen.
    ADD_FAILURE() << "no error";
  } catch (const LoadError& e) {
    EXPECT_STREQ(e.what(), c.message);
    // The source is kept apart from the text, so it is the bare name without the colon that what()
    // puts after it.
    EXPECT_EQ(e.source(), "in");
  }
}

using namespace std::string_literals;

// Inputs with a zero byte carry the s suffix, since a string built from a plain literal would end
// at the first zero. The offsets in the messages count from 0: "<PMML>" takes 0 to 5, so the byte
// after it is at 6. The entity in the DOCTYPE case holds a '>', which must not be taken for the
// end of the declaration.
const Case kCases[] = {
    {"Pmml", "<?xml version=\"1.0\"?>\n<!-- x -->\n<PMML version=\"4.0\">",
     Format::kPmml, nullptr},
    {"PmmlWithDoctypeSubset", "<!DOCTYPE PMML [<!ENTITY a \">\">]><PMML/>",
     Format::kPmml, nullptr},
    {"PmmlWithPrefix", "<p:PMML xmlns:p=\"u\">", Format::kPmml, nullptr},
    {"XmlBif", "\xef\xbb\xbf<?xml version=\"1.0\"?><BIF VERSION=\"0.3\">",
     Format::kXmlBif, nullptr},
    {"Utf16XmlBif", "\xff\xfe<\0B\0I\0F\0>\0"s, Format::kXmlBif, nullptr},
    {"Bif", "// comment\nnetwork unknown {\n}\n", Format::kBif, nullptr},
    {"Json", "  {\"variables\": []}", Format::kJson, nullptr},
    {"UnfinishedXmlGoesToTheParser", "<?xml version=\"1.0\"?>", Format::kPmml,
     nullptr},
    {"Empty", "", Format::kDetect, "in: empty file"},
    {"Blanks", " \n\t\r\n", Format::kDetect, "in: empty file"},
    {"Gzip", "\x1f\x8b\x08\0\0\0"s, Format::kDetect,
     "in: compressed (gzip); unpack it first"},
    {"Zip", "PK\x03\x04rest", Format::kDetect,
     "in: compressed (zip); unpack it first"},
    {"Binary", "<PMML>\x01\x02"s, Format::kDetect,
     "in: not a text file (byte 0x01 at offset 6)"},
    {"NulByte", "network x {\0}"s, Format::kDetect,
     "in: not a text file (byte 0x00 at offset 11)"},
    {"OtherXmlRoot", "<?xml version=\"1.0\"?>\n<html><body/></html>",
     Format::kDetect, "in: XML whose root is 'html', neither PMML nor BIF"},
    {"Other", "# a note\n", Format::kDetect,
     "in: not a network in a format read here (PMML, XMLBIF, BIF, JSON); it "
     "starts with '#'"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, SniffCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // GoogleTest wants unique test names of letters and digits, so the case
                           // names hold no blanks or dashes.
                           return std::string(info.param.name);
                         });

// A file larger than what the format is told from: its start is read
// first, and the rest only when the start cannot tell, or a reader other
// than the restore needs the bytes. Every case tells what the whole bytes
// tell.
TEST(Source, TellsWhatTheWholeFileTells) {
  const std::size_t kStart = 1 << 16;
  // With 65636 blanks, whatever follows them lies beyond the first 65536 bytes.
  const std::string blanks(kStart + 100, ' ');
  // Two cases cut a token at the border: with kStart - 3 blanks the start ends in "<BI", and with
  // kStart - 1 it ends in the first byte of a two-byte character, which the message must still
  // show whole. In the last case the stray byte lies at offset 6 + 65636, too far on to change the
  // answer.
  const Case cases[] = {
      {"PmmlPastTheStart", "<PMML version=\"4.0\">" + blanks + "</PMML>",
       Format::kPmml, nullptr},
      {"BlankStart", blanks + "<PMML version=\"4.0\"/>", Format::kPmml,
       nullptr},
      {"CommentLongerThanTheStart",
       "<?xml version=\"1.0\"?><!--" + blanks + "--><BIF VERSION=\"0.3\"/>",
       Format::kXmlBif, nullptr},
      {"RootNameAcrossTheStart",
       std::string(kStart - 3, ' ') + "<BIF VERSION=\"0.3\">" + blanks +
           "</BIF>",
       Format::kXmlBif, nullptr},
      {"CharacterAcrossTheStart",
       std::string(kStart - 1, ' ') + "\xc3\xa9t\xc3\xa9" + blanks,
       Format::kDetect,
       "big: not a network in a format read here (PMML, XMLBIF, BIF, JSON); "
       "it starts with '\xc3\xa9'"},
      {"OtherRootPastTheStart", blanks + "<html/>", Format::kDetect,
       "big: XML whose root is 'html', neither PMML nor BIF"},
      {"BlanksOnly", blanks, Format::kDetect, "big: empty file"},
      {"StrayBytePastTheWindow", "<PMML>" + blanks + "\x01</PMML>",
       Format::kPmml, nullptr},
  };
  const std::filesystem::path dir = testing::TempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "big").string();
    // The unnamed stream closes the file at the end of the statement, before Source opens it.
    std::ofstream(path, std::ios::binary) << c.bytes;
    bnpmml::Source source(path);
    if (!c.message) {
      EXPECT_EQ(source.Sniff(), c.format);
      EXPECT_EQ(bnpmml::Sniff(c.bytes, "big"), c.format);
    } else {
      try {
        source.Sniff();
        ADD_FAILURE() << "no error";
      } catch (const LoadError& e) {
        // The error names the file by its full path, which differs between machines, so the
        // expected line is put together from the bare message.
        EXPECT_EQ("big: " + e.message(), c.message);
        EXPECT_EQ(e.source(), path);
      }
    }
    // Runs after both outcomes: Bytes must give the whole file even when Sniff has read only its
    // start, or has thrown.
    EXPECT_EQ(source.Bytes(), c.bytes);
    std::filesystem::remove(path);
  }
}

// A document restored straight from its file is the one restored from its
// bytes; the bytes stay readable after.
TEST(Source, RestoresFromTheFileAsFromItsBytes) {
  const std::string path =
      std::string(BNPMML_TEST_DATA) + "/networks/water.pmml";
  bnpmml::Source source(path);
  // Sniff has already read from the file here, so the restore below shows that this does not cost
  // it the beginning of the document.
  ASSERT_EQ(source.Sniff(), Format::kPmml);
  std::vector<bnpmml::LoadNote> notes;
  const bnpmml::Network fromFile =
      bnpmml::Network::FromRestored(*source.Restore(notes));
  const std::string bytes = bnpmml::ReadSource(path);
  const bnpmml::Loaded fromBytes = bnpmml::LoadBytes(bytes, path);
  // Guards the test itself: in a shorter file the start would be the whole, and the two ways would
  // not differ.
  ASSERT_GT(bytes.size(), std::size_t{1} << 16);
  // Only the number of notes is compared, not their words.
  EXPECT_EQ(notes.size(), fromBytes.notes.size());
  EXPECT_EQ(bnpmml_test::Differences(fromFile, fromBytes.network),
            std::vector<std::string>{});
  EXPECT_EQ(source.Bytes(), bytes);
}

// Each name must lead back to its format. kDetect is not in the list because it is the answer for
// a name or extension that is not known.
TEST(FormatNames, NamesAndExtensions) {
  for (Format f : {Format::kPmml, Format::kBif, Format::kXmlBif, Format::kJson,
                   Format::kDot, Format::kSvg, Format::kPng})
    EXPECT_EQ(bnpmml::FormatFromName(bnpmml::FormatName(f)), f);
  EXPECT_EQ(bnpmml::FormatFromName("XMLBIF"), Format::kXmlBif);
  EXPECT_EQ(bnpmml::FormatFromName("csv"), Format::kDetect);
  // The extension xml stands for XMLBIF, not PMML. Below, case does not matter, the last extension
  // counts, and a path without a dot has none even when it spells a format.
  EXPECT_EQ(bnpmml::FormatFromPath("out/a.xml"), Format::kXmlBif);
  EXPECT_EQ(bnpmml::FormatFromPath("a.XMLBIF"), Format::kXmlBif);
  EXPECT_EQ(bnpmml::FormatFromPath("a.b.PNG"), Format::kPng);
  EXPECT_EQ(bnpmml::FormatFromPath("a.pmml"), Format::kPmml);
  EXPECT_EQ(bnpmml::FormatFromPath("pmml"), Format::kDetect);
  EXPECT_EQ(bnpmml::FormatFromPath("a.txt"), Format::kDetect);
}

// A stream of bytes in memory loads as the file does; a document that is
// not well-formed names its place; a restore's messages come back as notes,
// not on the host's standard streams.
TEST(Load, FromStreamsWithPlacesAndNotes) {
  // The document has no BayesNetSettings element, which is what the note looked for below is
  // about.
  const std::string doc =
      "<PMML version=\"4.0\"><DataDictionary><DataField name=\"a\" "
      "optype=\"categorical\" dataType=\"string\"><Value value=\"y\"/>"
      "</DataField></DataDictionary></PMML>";
  std::istringstream in(doc);
  // Both captures must start before the load, and fetching them ends them, so whatever the test
  // prints later is shown as usual.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bnpmml::Loaded loaded = bnpmml::Load(in, "mem");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(loaded.format, Format::kPmml);
  ASSERT_EQ(loaded.network.variables.size(), 1u);
  EXPECT_EQ(loaded.network.variables[0].name, "a");
  // One note that quotes the element's name is enough; the rest of the wording and further notes
  // are left open.
  bool said = false;
  for (const bnpmml::LoadNote& note : loaded.notes)
    said = said || note.text.find("'BayesNetSettings'") != std::string::npos;
  EXPECT_TRUE(said) << loaded.notes.size() << " notes";

  try {
    bnpmml::LoadBytes("<PMML>\n  <a></b>\n</PMML>", "bad.pmml");
    ADD_FAILURE() << "no error";
  } catch (const LoadError& e) {
    EXPECT_EQ(e.kind(), LoadError::Kind::kUnreadable);
    EXPECT_EQ(e.line(), 2);
    // The exact column is the XML parser's choice, so it need only be set; the line is certain, as
    // the wrong end tag stands on the second.
    EXPECT_GT(e.column(), 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(e.what()).rfind("bad.pmml:2:", 0), 0u) << e.what();
  }
  // A BIF text goes to the BIF reader, which names the place it stops.
  try {
    bnpmml::LoadBytes("network x {\n}\nvariable a {\n  oops\n}\n", "n.bif");
    ADD_FAILURE() << "no error";
  } catch (const LoadError& e) {
    EXPECT_EQ(e.kind(), LoadError::Kind::kUnreadable);
    EXPECT_EQ(e.line(), 4);
    EXPECT_EQ(e.column(), 3);
  }
  try {
    bnpmml::Load("/nonexistent/x.pmml");
    ADD_FAILURE() << "no error";
  } catch (const LoadError& e) {
    // The message leaves out the path and ends in the system's own text for a missing file.
    EXPECT_EQ(e.message(), "cannot open: No such file or directory");
  }
}

}  // namespace
