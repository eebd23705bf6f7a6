// What the tool says about documents that are broken or not what it reads:
// the reader's warnings with their places, check --strict, and the words for
// inputs that are no network at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "broken_documents.h"
#include "test_util.h"
#include "tool_run.h"

using bnpmml_test::Broken;
using bnpmml_test::BrokenDocuments;
using bnpmml_test::BrokenText;
using bnpmml_test::Checked;
using bnpmml_test::DataPath;
using bnpmml_test::kTool;
using bnpmml_test::ReadFile;
using bnpmml_test::RunTool;
using bnpmml_test::TempFile;
using bnpmml_test::ToolRun;

namespace {

// `text` with every `path` written as "F".
std::string WithF(std::string text, const std::string& path) {
  // The search resumes one past the match, which is just behind the one-character "F", so replaced
  // text is not scanned again. `path` must not be empty: an empty string matches at each position
  // and the loop would keep inserting without end.
  for (size_t at = text.find(path); at != std::string::npos;
       at = text.find(path, at + 1))
    text.replace(at, path.size(), "F");
  return text;
}

// The expected outcome for each broken document, found by name: the exit status of check --strict
// and its whole standard output, with the file's path as "F". The text is compared exactly, so a
// change to a warning's wording, to a place or to the order of the lines has to be made here too.
const std::vector<Checked>& CheckedDocuments() {
  // Being static, the table is built on the first call and outlives it, so callers may keep the
  // reference and pointers into it.
  static const std::vector<Checked> cases = {
      {"UnknownLinkName", 1,
       "F:58:13: warning: Link 'tubb; either; yes' names no variable 'tubb'\n"
       "F: 8 variables, 7 arcs, 16 parameters, 18 rows: 6 problems, 1 warning\n"
       "F: either (lung=yes, #1=0): key has 2 positions for 1 parent (see "
       "warning at 58:13)\n"
       "F: either (lung=yes, #1=1): key has 2 positions for 1 parent (see "
       "warning at 58:13)\n"
       "F: either (lung=no, #1=0): key has 2 positions for 1 parent (see "
       "warning at 58:13)\n"
       "F: either (lung=no, #1=1): key has 2 positions for 1 parent (see "
       "warning at 58:13)\n"
       "F: either (lung=yes): no row (see warning at 58:13)\n"
       "F: either (lung=no): no row (see warning at 58:13)\n"},
      {"LinkFlagNotYes", 1,
       "F:54:13: warning: Link 'asia; tub;yes' has the flag 'yes', neither ' "
       "yes' nor ' no'; no arc\n"
       "F: 8 variables, 7 arcs, 17 parameters, 18 rows: 3 problems, 1 warning\n"
       "F: tub (#0=0): key has 1 position for 0 parents (see warning at "
       "54:13)\n"
       "F: tub (#0=1): key has 1 position for 0 parents (see warning at "
       "54:13)\n"
       "F: tub: no row (see warning at 54:13)\n"},
      {"LinkInCdata", 1,
       "F:54:13: warning: Link 'asia; tub; yes' is a CDATA section, which is "
       "not read; no entry\n"
       "F: 8 variables, 7 arcs, 17 parameters, 18 rows: 3 problems, 1 warning\n"
       "F: tub (#0=0): key has 1 position for 0 parents (see warning at "
       "54:13)\n"
       "F: tub (#0=1): key has 1 position for 0 parents (see warning at "
       "54:13)\n"
       "F: tub: no row (see warning at 54:13)\n"},
      {"LinkSplitByComment", 1,
       "F:54:13: warning: Link 'asia; t' names no variable 't'\n"
       "F:54:13: warning: Link 'ub; yes' names no variable 'ub' nor 'yes'\n"
       "F:54:13: warning: Link 'asia; tub; yes' is split by a comment; each "
       "text is read as an entry of its own\n"
       "F: 8 variables, 7 arcs, 17 parameters, 18 rows: 3 problems, 3 "
       "warnings\n"
       "F: tub (#0=0): key has 1 position for 0 parents (see warning at "
       "54:13)\n"
       "F: tub (#0=1): key has 1 position for 0 parents (see warning at "
       "54:13)\n"
       "F: tub: no row (see warning at 54:13)\n"},
      {"LinkWithoutSeparator", 1,
       "F:55:13: warning: Link 'smoke lung yes' has no ';' between its names "
       "and its flag; passed over\n"
       "F: 8 variables, 7 arcs, 17 parameters, 18 rows: 3 problems, 1 warning\n"
       "F: lung (#0=0): key has 1 position for 0 parents (see warning at "
       "55:13)\n"
       "F: lung (#0=1): key has 1 position for 0 parents (see warning at "
       "55:13)\n"
       "F: lung: no row (see warning at 55:13)\n"},
      {"DuplicateField", 1,
       "F:37:1: warning: DataField 'dysp' is defined twice; the later one is "
       "passed over\n"
       "F: 8 variables, 8 arcs, 18 parameters, 18 rows: 1 warning "
       "(--strict)\n"},
      {"NonNumberProbability", 1,
       "F:66:15: warning: row 1 of ConditionalTable 'asia' has 'abc', which is "
       "no number; read as 0\n"
       "F: 8 variables, 8 arcs, 18 parameters, 18 rows: 1 problem, 1 warning\n"
       "F: asia: probabilities sum to 0.99 (see warning at 66:15)\n"},
      {"WrongCategoryCount", 1,
       "F:75:15: warning: The number of categories don't match between "
       "DataDictionary and CP tables: row 1 of ConditionalTable 'smoke' has 3 "
       "numbers for 2 labels; its later rows and all later tables are not "
       "read\n"
       "F: 8 variables, 8 arcs, 18 parameters, 3 rows: 6 problems, 1 warning\n"
       "F: smoke: has no table (see warning at 75:15)\n"
       "F: lung: has no table (see warning at 75:15)\n"
       "F: bronc: has no table (see warning at 75:15)\n"
       "F: either: has no table (see warning at 75:15)\n"
       "F: xray: has no table (see warning at 75:15)\n"
       "F: dysp: has no table (see warning at 75:15)\n"},
      {"ContinuousWithoutBins", 1,
       "F:33:5: warning: continuous DataField 'dysp' has no Discretize in "
       "TransformationDictionary to bin it; passed over\n"
       "F:49:11: warning: BayesNetField 'dysp' names no variable\n"
       "F:60:13: warning: Link 'bronc; dysp; yes' names no variable 'dysp'\n"
       "F:61:13: warning: Link 'either; dysp; yes' names no variable 'dysp'\n"
       "F:99:13: warning: ConditionalTable 'dysp' names no variable; passed "
       "over\n"
       "F: 7 variables, 6 arcs, 14 parameters, 14 rows: 5 warnings "
       "(--strict)\n"},
      {"TypoedKeywords", 1,
       "F:42:11: warning: BayesNetField 'asia' role 'tagret' is none of "
       "predictor, target, weight; read as no role\n"
       "F:52:9: warning: ParameterLearning method 'maxLikelyhood' is none of "
       "maxLikelihood, adjustedBayes, bayesMethod; read as maxLikelihood\n"
       "F: 8 variables, 8 arcs, 18 parameters, 18 rows: 2 warnings "
       "(--strict)\n"},
      {"BayesNetFieldNamingNothing", 1,
       "F:43:11: warning: BayesNetField 'tbu' names no variable\n"
       "F: 8 variables, 8 arcs, 18 parameters, 18 rows: 1 warning "
       "(--strict)\n"},
      {"TableReplacesAnEarlierOne", 1,
       "F:73:13: warning: ConditionalTable 'asia' replaces the earlier table "
       "of the same variable at 64:13\n"
       "F: 8 variables, 8 arcs, 18 parameters, 17 rows: 1 problem, 1 warning\n"
       "F: smoke: has no table (see warning at 73:13)\n"},
      {"UnresolvedParent", 1,
       "F:77:13: warning: ConditionalTable 'lung' parent 'smoker' names no "
       "variable; the rows' entries for it are passed over\n"
       "F:80:15: warning: row 2 of ConditionalTable 'lung' repeats the parent "
       "categories of an earlier row and replaces it\n"
       "F: 8 variables, 8 arcs, 18 parameters, 17 rows: 1 problem, 2 warnings\n"
       "F: lung (smoke=no): no row (see warning at 77:13)\n"},
      {"EmptyNetwork", 1,
       "F:3:3: warning: DataDictionary holds no DataField; the network has no "
       "variables\n"
       "F:3:3: warning: The variable list is invalid\n"
       "F:2:1: warning: MiningBuildTask / Extension specified without required "
       "child element 'BayesNetSettings'\n"
       "F:2:1: warning: ParameterLearning specified without required child "
       "element 'LinkSource'\n"
       "F:2:1: warning: ParameterLearning specified without required child "
       "element 'ConditionalTables'\n"
       "F: 0 variables, 0 arcs, 0 parameters, 0 rows: 1 problem, 5 warnings\n"
       "F: the network has no variables\n"},
      {"EmptyPmml", 1,
       "F:1:1: warning: PMML specified without required child element "
       "'DataDictionary'\n"
       "F:1:1: warning: MiningBuildTask / Extension specified without required "
       "child element 'BayesNetSettings'\n"
       "F:1:1: warning: ParameterLearning specified without required child "
       "element 'LinkSource'\n"
       "F:1:1: warning: ParameterLearning specified without required child "
       "element 'ConditionalTables'\n"
       "F: 0 variables, 0 arcs, 0 parameters, 0 rows: 1 problem, 4 warnings\n"
       "F: the network has no variables\n"},
  };
  // In these reports the warnings come first, then the summary line, then one line for each
  // problem. A problem that follows from a warning points back to its place: the link dropped at
  // 58:13 leaves 'either' with one parent, so its four two-position keys no longer fit and both
  // states of lung lack a row, six problems in all.
  return cases;
}

// Writes each broken document to a temporary file, runs check on it with and without --strict, and
// compares both runs with the row of the same name in CheckedDocuments. The loop runs over the
// documents, not the table, so a new document needs a row there, while a row without a document
// goes unnoticed.
TEST(CliDiag, CheckStrictOnBrokenDocuments) {
  // kTool is a C string that is empty when there is no tool to run, so its first character
  // decides. GTEST_SKIP returns from the test at once, before a process is started.
  if (!*kTool) GTEST_SKIP() << "the tool is not built";
  const std::vector<Checked>& checked = CheckedDocuments();
  for (const Broken& b : BrokenDocuments()) {
    SCOPED_TRACE(b.name);
    TempFile doc(BrokenText(b));
    const ToolRun strict = RunTool({"check", "--strict", doc.path});
    // The same file is read again, so only the flag can make the statuses differ. DuplicateField,
    // with a warning and no problem, must end with 1 above and 0 here; UnknownLinkName, with six
    // problems, ends with 1 both times.
    const ToolRun plain = RunTool({"check", doc.path});
    const Checked* want = nullptr;
    // Wrapping one name in std::string makes this a comparison of contents. The loop does not stop
    // at a match, so of two rows with the same name the later would count.
    for (const Checked& c : checked)
      if (std::string(c.name) == b.name) want = &c;
    // This must be an ASSERT, since `want` is dereferenced below. For a document without a row it
    // prints the report already written with "F", which is the text the new row needs. It also
    // ends the test, so the documents after it are not run.
    ASSERT_NE(want, nullptr) << WithF(strict.out, doc.path);
    EXPECT_EQ(strict.status, want->status);
    // The temporary file's path differs from run to run, so it is taken out before the comparison.
    EXPECT_EQ(WithF(strict.out, doc.path), want->out);
    // Warnings belong to check's report on standard output, so even a document full of them leaves
    // standard error empty.
    EXPECT_EQ(strict.err, "");
    // Without --strict only problems fail; the report is the same but for
    // the summary of a file with warnings alone.
    EXPECT_EQ(plain.status, want->out.find("(--strict)") == std::string::npos
                                ? want->status
                                : 0);
  }
}

// Inputs that are no network in any format the tool reads: every command
// refuses them with the same words, and no byte shows as a replacement
// character.
TEST(CliDiag, InputsThatAreNoNetwork) {
  if (!*kTool) GTEST_SKIP() << "the tool is not built";
  struct Case {
    std::string bytes;
    int status;
    std::string message;  // after "FILE"
  };
  // Inputs with a zero byte need the constructor that takes a length, since one from a plain
  // literal stops at the first zero. The zip literal is split because a hex escape takes in all
  // hex digits that follow, and "\x04abc" would be a single escape. Offsets count from 0: "<PMML>"
  // fills 0 to 5, so the 0x01 behind it is at 6. Status 2 stands for bytes that are refused as
  // empty, compressed or not text, status 1 for text in no known format.
  const std::vector<Case> cases = {
      {"", 2, ": empty file"},
      {"  \n\t\r\n", 2, ": empty file"},
      {"\xEF\xBB\xBF", 2, ": empty file"},
      {std::string("\x1F\x8B\x08\x00\x00\x00", 6), 2,
       ": compressed (gzip); unpack it first"},
      {"BZh91AY", 2, ": compressed (bzip2); unpack it first"},
      {std::string("PK\x03\x04"
                   "abc",
                   7),
       2, ": compressed (zip); unpack it first"},
      {std::string("\x00\x00\x00", 3), 2,
       ": not a text file (byte 0x00 at offset 0)"},
      {"<PMML>\x01</PMML>", 2, ": not a text file (byte 0x01 at offset 6)"},
      {"<?xml version=\"1.0\"?>\n<foo/>\n", 1,
       ": XML whose root is 'foo', neither PMML nor BIF"},
      {"<r\xE9sum\xE9/>", 1,
       ": XML whose root is 'r\\xe9sum\\xe9', neither PMML nor BIF"},
      {"\x89PNG\r\n", 1,
       ": not a network in a format read here (PMML, XMLBIF, BIF, JSON); it "
       "starts with '\\x89'"},
  };
  for (const Case& c : cases) {
    TempFile input(c.bytes);
    // The whole output has to equal this one line, so a second message or a stray warning fails
    // the test as well.
    const std::string line = input.path + c.message + "\n";
    for (const char* command : {"inspect", "dump", "check"}) {
      SCOPED_TRACE(std::string(command) + " " + c.message);
      const ToolRun run = RunTool({command, input.path});
      EXPECT_EQ(run.status, c.status);
      // check reports every file on standard output; the others keep it
      // for their report.
      const bool check = std::string(command) == "check";
      EXPECT_EQ(run.out, check ? line : "");
      EXPECT_EQ(run.err, check ? "" : line);
      // These three bytes are U+FFFD in UTF-8. Both streams are searched together, so it does not
      // matter which of them the command writes to.
      EXPECT_EQ((run.out + run.err).find("\xEF\xBF\xBD"), std::string::npos);
    }
  }
}

// Entities that would expand to far more than the document: both XML
// readers refuse them before they expand, with the same words and status,
// wherever the references stand, the default values of an attribute list
// included (which the engine expands without counting). Entities used as
// abbreviations pass in both.
TEST(CliDiag, BothXmlReadersRefuseEntityBombsAlike) {
  if (!*kTool) GTEST_SKIP() << "the tool is not built";
  // Eight levels of ten: 10^8 copies of the innermost value.
  std::string levels = "<!ENTITY l0 \"ha\">\n";
  // Each level holds ten references to the one before: l1 is 10 copies of "ha", l2 is 100, and l8
  // is 10^8, or 200 million characters from less than 500 bytes of declarations. One-digit names
  // keep each reference four characters long, which the replacement below relies on.
  for (int i = 1; i <= 8; ++i) {
    levels += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) levels += "&l" + std::to_string(i - 1) + ";";
    levels += "\">\n";
  }
  std::string selfish = levels;
  // "l1 " with its space occurs only in the declaration of l1, as references end in ';'. The first
  // "&l0;" after it is therefore the first reference inside l1, and swapping it makes l1 refer to
  // itself while its other nine references stay.
  selfish.replace(selfish.find("&l0;", selfish.find("l1 ")), 4, "&l1;");
  const std::string big = "<!ENTITY big \"" + std::string(1000, 'x') + "\">\n";
  std::string bigs;
  // Here the growth comes from repetition without nesting: 200 references of five characters each
  // stand for 200 * 1000 = 200000 characters.
  for (int i = 0; i < 200; ++i) bigs += "&big;";
  struct Case {
    const char* name;
    std::string subset;   // ROOT stands for the root element's name
    std::string element;  // in the network's content
    bool refused;
  };
  // The first five cases leave `element` empty, so the expansion can come from the attribute
  // defaults alone. A general reference inside an entity's value is not expanded where it is
  // declared, so "&l8;" within p or q takes effect only once "%p;" or "%q;" brings in the lists.
  // The last case guards the other side: ordinary abbreviations must not be refused.
  const std::vector<Case> cases = {
      {"nested entities in a default value",
       levels + "<!ATTLIST ROOT z CDATA \"&l8;\">\n", "", true},
      {"a long entity often in a default value",
       big + "<!ATTLIST ROOT a CDATA #IMPLIED b CDATA \"" + bigs + "\">\n", "",
       true},
      {"a default value in a parameter entity",
       levels + "<!ENTITY % p \"<!ATTLIST ROOT z CDATA '&l8;'>\">\n%p;\n", "",
       true},
      // Each entity's expansion is worked out once, also when it saturates.
      {"an entity that refers to itself below nested ones, in a default",
       selfish + "<!ATTLIST ROOT z CDATA \"&l8;\">\n", "", true},
      {"a default value in the second list of a parameter entity",
       levels +
           "<!ENTITY % p \"<!ATTLIST ROOT a CDATA 'x'><!ATTLIST ROOT z CDATA "
           "'&l8;'>\">\n%p;\n",
       "", true},
      {"nested entities in text", levels, "<Extension>&l8;</Extension>", true},
      {"nested entities in an attribute", levels, "<Extension name=\"&l8;\"/>",
       true},
      {"a long entity often in an attribute", big,
       "<Extension name=\"" + bigs + "\"/>", true},
      {"abbreviations, also in lists of a parameter entity used twice",
       "<!ENTITY yes \"yes\">\n<!ATTLIST ROOT z CDATA "
       "\"&yes; &#38; &amp;\">\n"
       "<!ENTITY % q \"<!ATTLIST ROOT y CDATA '&yes;'><!ATTLIST ROOT w CDATA "
       "'&yes;'>\">\n%q;\n%q;\n",
       "<Extension name=\"&yes;\"/>", false},
  };
  const std::string pmml = ReadFile(DataPath("networks/asia.pmml"));
  const std::string xmlbif = ReadFile(DataPath("xmlbif/asia_pgmpy.xml"));
  // Builds a test document from a real network: a new declaration and DOCTYPE with the case's
  // subset, then the body of `doc`, with the case's element put in as the first content of the
  // element that starts with `open`.
  const auto with = [](const std::string& doc, const std::string& root,
                       const std::string& open, const Case& c) {
    std::string subset = c.subset;
    // Each search starts again from the beginning, which ends only because neither "BIF" nor
    // "PMML" contains "ROOT". The names inside a parameter entity's value are replaced as well.
    for (size_t at; (at = subset.find("ROOT")) != std::string::npos;)
      subset.replace(at, 4, root);
    // An XML declaration may stand only at the very start, so the document's own one is cut off.
    // The 3 covers "?>" and the line break after it, so `doc` must begin with a declaration
    // followed by exactly one such character.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE " +
        root + " [\n" + subset + "]>\n" + doc.substr(doc.find("?>") + 3);
    // `open` lacks its '>' because the start tag may carry attributes; the next '>' is taken as
    // the tag's end, so no attribute value there may contain one.
    const size_t in = text.find('>', text.find(open)) + 1;
    return text.insert(in, c.element);
  };
  for (const Case& c : cases) {
    for (const bool bif : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bif ? " (XMLBIF)" : " (PMML)"));
      std::string element = c.element;
      // The filler element must be one that the format knows, or the case that should pass could
      // fail for another reason. The loop ends because "PROPERTY" does not contain "Extension".
      if (bif)
        for (size_t at; (at = element.find("Extension")) != std::string::npos;)
          element.replace(at, 9, "PROPERTY");
      Case used = c;
      used.element = element;
      TempFile doc(bif ? with(xmlbif, "BIF", "<NETWORK", used)
                       : with(pmml, "PMML", "<PMML", used));
      // The limit in the message depends on the document's size, so the size is taken from the
      // file as written, with subset and element included. A document of 1000 bytes would have a
      // limit of 16384 + 8 * 1000 = 24384 characters.
      const size_t bytes = ReadFile(doc.path).size();
      const ToolRun run = RunTool({"check", doc.path});
      if (!c.refused) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        continue;
      }
      EXPECT_EQ(run.status, 2);
      const std::string words =
          ": the document's entities expand to more than " +
          std::to_string(16384 + 8 * bytes) +
          " characters, the limit for a document of " + std::to_string(bytes) +
          " bytes\n";
      // Without this check a shorter output would make the unsigned subtraction below wrap around,
      // and substr would throw instead of showing what the tool said.
      ASSERT_GE(run.out.size(), words.size()) << run.out << run.err;
      // Only the end and the start of the line are compared. The place between them is left open,
      // since it varies with the case and the format.
      EXPECT_EQ(run.out.substr(run.out.size() - words.size()), words);
      EXPECT_EQ(run.out.rfind(doc.path + ":", 0), 0u) << run.out;
    }
  }
}

// The engine reads a document in blocks ahead of its scanner and would place
// a byte that is no UTF-8 at the start of its block; both XML readers name
// the byte at its own line and column (in UTF-16 units, as every place is).
TEST(CliDiag, BothXmlReadersPlaceABytesThatIsNoUtf8) {
  if (!*kTool) GTEST_SKIP() << "the tool is not built";
  struct Case {
    std::string before;  // the name's text before the byte
    std::string bytes;
    std::string place;
  } cases[] = {
      {"n", "\xE9", "4:8"},
      {"n", "\x80", "4:8"},
      {"n", "\xC0\xAF", "4:8"},          // overlong
      {"n", "\xED\xA0\x80", "4:8"},      // a surrogate
      {"n", "\xF4\x90\x80\x80", "4:8"},  // past U+10FFFF
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xE2\x82", "4:10"},
      {"n\r\n\r\nm", "\xFF", "6:2"},
  };
  for (const Case& c : cases) {
    char hex[8];
    // The cast matters where char is signed: 0xE9 would otherwise be widened to a negative int and
    // print as more than two digits. For a longer sequence the message names its first byte.
    std::snprintf(hex, sizeof hex, "0x%02X",
                  static_cast<unsigned char>(c.bytes[0]));
    const std::string words =
        std::string(": the byte ") + hex +
        " is not UTF-8, the encoding the document is read in\n";
    for (const char* root : {"BIF", "PMML"}) {
      SCOPED_TRACE(std::string(root) + " " + c.place);
      // Refused as it is parsed, so the elements need not be the format's.
      const std::string inner = "<NETWORK>\n<NAME>";
      const std::string close = "</NAME></NETWORK>";
      // The root carries both spellings of the version attribute, so one text serves for BIF and
      // PMML. The line breaks here and in `inner` fix the places expected above.
      TempFile doc("<?xml version=\"1.0\"?>\n<" + std::string(root) +
                   " version=\"4.0\" VERSION=\"0.3\">\n" + inner + c.before +
                   c.bytes + close + "</" + root + ">\n");
      const ToolRun run = RunTool({"check", doc.path});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, doc.path + ":" + c.place + words);
    }
  }
}

}  // namespace
