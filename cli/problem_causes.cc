#include "problem_causes.h"

#include <algorithm>
#include <string>

namespace bnpmml_cli {
namespace {

using Type = bnpmml::Problem::Type;
using Kind = bnpmml::LoadNote::Kind;

bool AboutTable(Type type) {
  return type == Type::kNoTable || type == Type::kMissingRows ||
         type == Type::kStrayRow || type == Type::kValueCount ||
         type == Type::kProbability || type == Type::kSum;
}

bool Names(const bnpmml::LoadNote& note, const std::string& name) {
  return std::find(note.variables.begin(), note.variables.end(), name) !=
         note.variables.end();
}

// The first note with a place that `wanted` accepts.
template <typename Wanted>
const bnpmml::LoadNote* First(const std::vector<bnpmml::LoadNote>& notes,
                              Wanted wanted) {
  for (const bnpmml::LoadNote& note : notes)
    if (note.line > 0 && wanted(note)) return &note;
  return nullptr;
}

}  // namespace

const bnpmml::LoadNote* CauseOf(const bnpmml::Network& net,
                                const bnpmml::Problem& problem,
                                const std::vector<bnpmml::LoadNote>& notes) {
  // Most documents pass nothing over; a large one can have thousands of
  // problems to look up.
  if (notes.empty() || problem.variable < 0 ||
      problem.variable >= static_cast<int>(net.variables.size()))
    return nullptr;
  const std::string& name = net.variables[problem.variable].name;
  const bool rowsAmiss = problem.type == Type::kStrayRow ||
                         problem.type == Type::kMissingRows ||
                         problem.type == Type::kValueCount;
  const bnpmml::LoadNote* about =
      First(notes, [&](const bnpmml::LoadNote& note) {
        if (!Names(note, name)) return false;
        switch (note.kind) {
          case Kind::kTable:
          case Kind::kTableElsewhere:
            return AboutTable(problem.type);
          case Kind::kLink:
            return rowsAmiss;
          case Kind::kField:
            return problem.type == Type::kNoStates;
          default:
            return false;
        }
      });
  if (about) return about;
  if (problem.type != Type::kNoTable && problem.type != Type::kMissingRows)
    return nullptr;
  // A stop that left the later tables unread; for a missing table also a
  // table that went elsewhere, most likely under a mistyped name.
  if (const bnpmml::LoadNote* stop =
          First(notes, [](const bnpmml::LoadNote& note) {
            return note.kind == Kind::kTablesStopped;
          }))
    return stop;
  if (problem.type != Type::kNoTable) return nullptr;
  return First(notes, [](const bnpmml::LoadNote& note) {
    return note.kind == Kind::kTableElsewhere;
  });
}

}  // namespace bnpmml_cli
