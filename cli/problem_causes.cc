#include "problem_causes.h"

#include <string>
#include <string_view>

namespace bnpmml_cli {
namespace {

using Type = bnpmml::Problem::Type;

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string_view Trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// "row 3 of ConditionalTable 'x' ..." -> "ConditionalTable 'x' ...".
std::string_view WithoutRow(std::string_view text) {
  if (!StartsWith(text, "row ")) return text;
  const size_t of = text.find(" of ");
  return of == std::string_view::npos ? text : text.substr(of + 4);
}

// Whether a link note may be about `name` as the child: "Link 'a; b; yes'"
// names "b"; an entry without separator, "Link 'a b yes'", any of its words.
bool LinkNames(std::string_view text, std::string_view name) {
  if (!StartsWith(text, "Link '")) return false;
  text.remove_prefix(6);
  std::string_view entry = text.substr(0, text.find('\''));
  const size_t first = entry.find(';');
  if (first == std::string_view::npos) {
    while (!entry.empty()) {
      const size_t blank = entry.find(' ');
      if (Trimmed(entry.substr(0, blank)) == name) return true;
      if (blank == std::string_view::npos) break;
      entry.remove_prefix(blank + 1);
    }
    return false;
  }
  std::string_view rest = entry.substr(first + 1);
  // With two separators the child sits between them.
  const size_t second = rest.find(';');
  if (second != std::string_view::npos) rest = rest.substr(0, second);
  return Trimmed(rest) == name;
}

bool AboutTable(Type type) {
  return type == Type::kNoTable || type == Type::kMissingRows ||
         type == Type::kStrayRow || type == Type::kValueCount ||
         type == Type::kProbability || type == Type::kSum;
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
  const std::string table = "ConditionalTable '" + name + "'";
  const std::string field = "DataField '" + name + "'";
  const bool rowsAmiss = problem.type == Type::kStrayRow ||
                         problem.type == Type::kMissingRows ||
                         problem.type == Type::kValueCount;
  for (const bnpmml::LoadNote& note : notes) {
    if (note.line <= 0) continue;
    const std::string_view text = note.text;
    if (AboutTable(problem.type) && StartsWith(WithoutRow(text), table))
      return &note;
    if (rowsAmiss && LinkNames(text, name)) return &note;
    if (problem.type == Type::kNoStates &&
        text.find(field) != std::string_view::npos)
      return &note;
  }
  if (problem.type != Type::kNoTable && problem.type != Type::kMissingRows)
    return nullptr;
  // A stop that left the later tables unread; for a missing table also a
  // table that went elsewhere, most likely under a mistyped name.
  for (const bnpmml::LoadNote& note : notes)
    if (note.line > 0 &&
        note.text.find("all later tables are not read") != std::string::npos)
      return &note;
  if (problem.type == Type::kNoTable)
    for (const bnpmml::LoadNote& note : notes) {
      const std::string_view text = note.text;
      if (note.line > 0 && StartsWith(text, "ConditionalTable '") &&
          (text.find("' names no variable") != std::string_view::npos ||
           text.find("' replaces the earlier table") != std::string_view::npos))
        return &note;
    }
  return nullptr;
}

}  // namespace bnpmml_cli
