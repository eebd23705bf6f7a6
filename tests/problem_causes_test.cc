// check's "see warning at" follows a note's kind and variable, whatever the
// note's words: these notes say nothing a reader could match.
#include "problem_causes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bnpmml/load.h"
#include "bnpmml/network.h"

namespace {

using Kind = bnpmml::LoadNote::Kind;
using Type = bnpmml::Problem::Type;

// One note tried against one problem of variable b. `cause` says whether CauseOf must pick that
// note, judged by `problem`, `kind` and `variables` alone.
struct Case {
  const char* name;
  Type problem;
  Kind kind;
  std::vector<std::string> variables;
  bool cause;
};

// In LinkForRowsAmiss b is the second name, so a match may stand anywhere in the list.
// StopForAMissingTable names a and still explains b's missing table. The name bb belongs to no
// variable of the network, which is what makes it a mistyped one.
const Case kCases[] = {
    {"TableOfTheVariable", Type::kSum, Kind::kTable, {"b"}, true},
    {"TableOfAnother", Type::kSum, Kind::kTable, {"a"}, false},
    {"ReplacedTableOfTheVariable",
     Type::kMissingRows,
     Kind::kTableElsewhere,
     {"b"},
     true},
    {"LinkForRowsAmiss", Type::kStrayRow, Kind::kLink, {"x", "b"}, true},
    {"LinkNotForSums", Type::kSum, Kind::kLink, {"b"}, false},
    {"FieldForNoStates", Type::kNoStates, Kind::kField, {"b"}, true},
    {"FieldNotForTables", Type::kNoTable, Kind::kField, {"b"}, false},
    {"StopForAMissingTable", Type::kNoTable, Kind::kTablesStopped, {"a"}, true},
    {"StopNotForASum", Type::kSum, Kind::kTablesStopped, {"b"}, false},
    {"MistypedTableForAMissingOne",
     Type::kNoTable,
     Kind::kTableElsewhere,
     {"bb"},
     true},
    {"MistypedTableNotForMissingRows",
     Type::kMissingRows,
     Kind::kTableElsewhere,
     {"bb"},
     false},
    {"OtherNeverACause", Type::kNoTable, Kind::kOther, {"b"}, false},
};

TEST(ProblemCauses, ByKindAndVariableNotWords) {
  bnpmml::Network net;
  net.variables.resize(2);
  net.variables[0].name = "a";
  net.variables[1].name = "b";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The first would fit every table problem of b, but has no place.
    const std::vector<bnpmml::LoadNote> notes = {
        {0, 0, "-", Kind::kTable, {"b"}}, {7, 5, "-", c.kind, c.variables}};
    bnpmml::Problem problem;
    problem.type = c.problem;
    // An index into net.variables, so 1 means b.
    problem.variable = 1;
    const bnpmml::LoadNote* cause = bnpmml_cli::CauseOf(net, problem, notes);
    // Addresses are compared: CauseOf must return a pointer into `notes` itself, not to a copy,
    // and that pointer is good only while the vector lives.
    EXPECT_EQ(cause == &notes[1], c.cause);
    if (!c.cause) {
      EXPECT_EQ(cause, nullptr);
    }
  }
}

}  // namespace
