// The trial's broken documents, shared by the restore's and the tool's
// tests: the small asia network with one fault each, and what a restore
// notes about it.
#ifndef BNPMML_TESTS_BROKEN_DOCUMENTS_H_
#define BNPMML_TESTS_BROKEN_DOCUMENTS_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace bnpmml_test {

// `text` with each `from` replaced by `to`; fails when `from` is absent.
inline std::string Replaced(std::string text, const std::string& from,
                            const std::string& to) {
  // The search is for exact text, spaces and line breaks included, so `from` must match the
  // document's layout as well as its words. It must not be empty: an empty string is found at
  // every position and the loop below would never end.
  size_t at = text.find(from);
  // An absent `from` is recorded as a failure with its text, but the function goes on: the loop is
  // then skipped and `text` comes back unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again. With "a" replaced by "aa", "aba" becomes "aaba", the next search starts at 2 and finds
  // the "a" at 3, and the result is "aabaa".
  for (; at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Begins with a line break as well as ending with one. The note of WrongCategoryCount uses the
// same wording, then adds the row, the table and the two counts.
inline constexpr char kMismatch[] =
    "\nThe number of categories don't match between DataDictionary and CP "
    "tables\n";
// Ends in a full stop, which the matching note of EmptyNetwork lacks.
inline constexpr char kInvalidList[] = "The variable list is invalid.\n";

// The trial's broken documents: the small asia network with one fault each.
struct Broken {
  const char* name;
  // Pairs of (from, to), applied in order. Each replaces every occurrence, so a `from` that would
  // match in several places needs more text around it: NonNumberProbability runs on into the next
  // table's tag to reach just the row before it.
  std::vector<std::pair<std::string, std::string>> edits;
  // Positions count from 1 in the edited document. DuplicateField's edit swallows the two spaces
  // before the closing tag, so its new DataField is noted at 37:1. An element that is missing is
  // noted at the position of PMML, so the lines need not ascend.
  std::string notes;  // "LINE:COLUMN: text" lines
  // Empty where the fault shows up in the notes alone.
  std::string err;    // std::cerr and std::cout without a collector
  std::string out;
  // Null selects the asia file; being last and defaulted, it can be left off a case.
  const char* doc = nullptr;  // a whole document in place of the edited asia
};

// What `bnpmml check --strict` says about each, its file written as "F".
struct Checked {
  const char* name;
  int status;
  std::string out;
};

// Built on the first call and shared by all callers. One fault can yield several notes: without
// bins, 'dysp' is no variable, so its BayesNetField, its links and its table are noted too. In
// UnresolvedParent, rows 1 and 2 of 'lung' differ only in the category of the unknown parent; with
// that passed over they coincide, and row 2 replaces row 1. The positions rest on the line layout
// of the asia file, so a line added there shifts the expected notes below it.
inline const std::vector<Broken>& BrokenDocuments() {
  static const std::vector<Broken> cases = {
      {"UnknownLinkName",
       {{"<Link>tub; either; yes", "<Link>tubb; either; yes"}},
       "58:13: Link 'tubb; either; yes' names no variable 'tubb'\n",
       "",
       ""},
      {"LinkFlagNotYes",
       {{"<Link>asia; tub; yes", "<Link>asia; tub;yes"}},
       "54:13: Link 'asia; tub;yes' has the flag 'yes', neither ' yes' nor "
       "' no'; no arc\n",
       "",
       ""},
      {"LinkInCdata",
       {{"<Link>asia; tub; yes</Link>",
         "<Link><![CDATA[asia; tub; yes]]></Link>"}},
       "54:13: Link 'asia; tub; yes' is a CDATA section, which is not read; "
       "no entry\n",
       "",
       ""},
      {"LinkSplitByComment",
       {{"<Link>asia; tub; yes", "<Link>asia; t<!-- c -->ub; yes"}},
       "54:13: Link 'asia; t' names no variable 't'\n"
       "54:13: Link 'ub; yes' names no variable 'ub' nor 'yes'\n"
       "54:13: Link 'asia; tub; yes' is split by a comment; each text is read "
       "as an entry of its own\n",
       "",
       ""},
      {"LinkWithoutSeparator",
       {{"<Link>smoke; lung; yes", "<Link>smoke lung yes"}},
       "55:13: Link 'smoke lung yes' has no ';' between its names and its "
       "flag; passed over\n",
       "",
       ""},
      {"DuplicateField",
       {{"  </DataDictionary>",
         "<DataField name=\"dysp\" optype=\"categorical\" "
         "dataType=\"string\"/></DataDictionary>"}},
       "37:1: DataField 'dysp' is defined twice; the later one is passed "
       "over\n",
       "",
       ""},
      {"NonNumberProbability",
       {{"0.01; 0.99</row>\n            </ConditionalTable>\n            "
         "<ConditionalTable fieldName=\"tub\"",
         "abc; 0.99</row>\n            </ConditionalTable>\n            "
         "<ConditionalTable fieldName=\"tub\""}},
       "66:15: row 1 of ConditionalTable 'asia' has 'abc', which is no "
       "number; read as 0\n",
       "",
       ""},
      {"WrongCategoryCount",
       {{"0.5; 0.5", "0.5; 0.3; 0.2"}},
       "75:15: The number of categories don't match between DataDictionary "
       "and CP tables: row 1 of ConditionalTable 'smoke' has 3 numbers for 2 "
       "labels; its later rows and all later tables are not read\n",
       kMismatch,
       ""},
      {"ContinuousWithoutBins",
       {{"name=\"dysp\" optype=\"categorical\" dataType=\"string\"",
         "name=\"dysp\" optype=\"continuous\" dataType=\"double\""}},
       "33:5: continuous DataField 'dysp' has no Discretize in "
       "TransformationDictionary to bin it; passed over\n"
       "49:11: BayesNetField 'dysp' names no variable\n"
       "60:13: Link 'bronc; dysp; yes' names no variable 'dysp'\n"
       "61:13: Link 'either; dysp; yes' names no variable 'dysp'\n"
       "99:13: ConditionalTable 'dysp' names no variable; passed over\n",
       "",
       ""},
      {"TypoedKeywords",
       {{"role=\"target\"", "role=\"tagret\""},
        {"method=\"maxLikelihood\"", "method=\"maxLikelyhood\""}},
       "42:11: BayesNetField 'asia' role 'tagret' is none of predictor, "
       "target, weight; read as no role\n"
       "52:9: ParameterLearning method 'maxLikelyhood' is none of "
       "maxLikelihood, adjustedBayes, bayesMethod; read as maxLikelihood\n",
       "",
       ""},
      {"BayesNetFieldNamingNothing",
       {{"name=\"tub\" role=", "name=\"tbu\" role="}},
       "43:11: BayesNetField 'tbu' names no variable\n",
       "",
       ""},
      {"TableReplacesAnEarlierOne",
       {{"fieldName=\"smoke\"", "fieldName=\"asia\""}},
       "73:13: ConditionalTable 'asia' replaces the earlier table of the same "
       "variable at 64:13\n",
       "",
       ""},
      {"UnresolvedParent",
       {{"<names>smoke; yes; no</names>\n              <row "
         "totalN=\"100\">yes; 0.1",
         "<names>smoker; yes; no</names>\n              <row "
         "totalN=\"100\">yes; 0.1"}},
       "77:13: ConditionalTable 'lung' parent 'smoker' names no variable; the "
       "rows' entries for it are passed over\n"
       "80:15: row 2 of ConditionalTable 'lung' repeats the parent categories "
       "of an earlier row and replaces it\n",
       "",
       ""},
      {"EmptyNetwork",
       {},
       "3:3: DataDictionary holds no DataField; the network has no variables\n"
       "3:3: The variable list is invalid\n"
       "2:1: MiningBuildTask / Extension specified without required child "
       "element 'BayesNetSettings'\n"
       "2:1: ParameterLearning specified without required child element "
       "'LinkSource'\n"
       "2:1: ParameterLearning specified without required child element "
       "'ConditionalTables'\n",
       std::string(kNoSettings) + kNoLinks + kNoTables,
       kInvalidList,
       "<?xml version=\"1.0\"?>\n<PMML version=\"4.0\">\n  "
       "<DataDictionary numberOfFields=\"0\"/>\n</PMML>\n"},
      {"EmptyPmml",
       {},
       "1:1: PMML specified without required child element 'DataDictionary'\n"
       "1:1: MiningBuildTask / Extension specified without required child "
       "element 'BayesNetSettings'\n"
       "1:1: ParameterLearning specified without required child element "
       "'LinkSource'\n"
       "1:1: ParameterLearning specified without required child element "
       "'ConditionalTables'\n",
       std::string(kNoDictionary) + kNoSettings + kNoLinks + kNoTables,
       "",
       "<PMML>\n</PMML>\n"},
  };
  return cases;
}

// The document of `b`.
inline std::string BrokenText(const Broken& b) {
  std::string doc = b.doc ? b.doc : ReadFile(DataPath("notes/asia.pmml"));
  // Each edit works on the result of the one before. `doc` is a copy, so the shared case stays as
  // it was.
  for (const auto& [from, to] : b.edits) doc = Replaced(doc, from, to);
  return doc;
}

}  // namespace bnpmml_test

#endif  // BNPMML_TESTS_BROKEN_DOCUMENTS_H_
