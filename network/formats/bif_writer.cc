// BIF 0.15 in the layout of the public files: bare names, the row form for
// every variable with parents and `table` only for roots (readers disagree on
// the order of `table` with parents), numbers in shortest round-trip text.
#include <charconv>
#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bnpmml/formats.h"
#include "failures.h"
#include "field_losses.h"

namespace bnpmml {

namespace {

// Blanks and the grammar's separators end a bare name, and `//` or `/*`
// would start a comment.
bool NeedsQuotes(std::string_view name) {
  if (name.empty()) return true;
  if (name.find_first_of(" \t\n\r\v\f,;{}()[]|\"") != std::string_view::npos)
    return true;
  return name.find("//") != std::string_view::npos ||
         name.find("/*") != std::string_view::npos;
}

class Writer {
 public:
  Writer(const Network& net, std::ostream& out) : net_(net), out_(out) {}

  void Run(Dropped* dropped) {
    out_ << "network ";
    // bnlearn's word for a network without a name; the reader maps it back.
    if (net_.name.empty())
      out_ << "unknown";
    else
      Name(net_.name);
    out_ << " {\n";
    Properties(net_.properties);
    out_ << "}\n";
    for (const Variable& var : net_.variables) Declaration(var);
    for (std::size_t v = 0; v < net_.variables.size(); ++v)
      Probabilities(static_cast<int>(v));
    if (dropped != nullptr) Report(*dropped);
  }

 private:
  void Name(const std::string& name) {
    if (!NeedsQuotes(name)) {
      out_ << name;
      return;
    }
    if (quotedSeen_.insert(name).second) quoted_.push_back(name);
    out_ << '"';
    for (char c : name) {
      if (c == '"' || c == '\\') out_ << '\\';
      out_ << c;
    }
    out_ << '"';
  }

  void Number(double value) {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out_.write(buf, result.ptr - buf);
  }

  void Properties(const std::vector<std::string>& properties) {
    for (const std::string& p : properties) {
      // The text runs to the next semicolon.
      if (p.find(';') != std::string::npos) {
        ++unwritableProperties_;
        continue;
      }
      out_ << "  property " << p << ";\n";
    }
  }

  void Declaration(const Variable& var) {
    out_ << "variable ";
    Name(var.name);
    out_ << " {\n  type discrete [ " << var.states.size() << " ] { ";
    for (std::size_t s = 0; s < var.states.size(); ++s) {
      if (s > 0) out_ << ", ";
      Name(var.states[s]);
    }
    out_ << (var.states.empty() ? "};\n" : " };\n");
    Properties(var.properties);
    out_ << "}\n";
  }

  void Values(const Table& table, std::size_t row, std::size_t states) {
    for (std::size_t s = 0; s < states; ++s) {
      if (s > 0) out_ << ", ";
      Number(table.probabilities[row * states + s]);
    }
    out_ << ";\n";
  }

  void Probabilities(int v) {
    const Variable& var = net_.variables[v];
    const Table& table = var.table;
    // A variable with neither parents nor table has nothing to say here.
    if (var.parents.empty() && !table.present) return;
    out_ << "probability ( ";
    Name(var.name);
    for (std::size_t k = 0; k < var.parents.size(); ++k) {
      out_ << (k == 0 ? " | " : ", ");
      Name(net_.variables[var.parents[k]].name);
    }
    out_ << " ) {\n";
    const std::size_t states = var.states.size();
    if (table.present) {
      // The parent states of row r, counted up with the last parent fastest.
      std::vector<std::size_t> key(var.parents.size(), 0);
      for (std::size_t r = 0; r < table.rows; ++r) {
        // A row the source never gave stays out, and reads back as such.
        if (table.given[r]) {
          if (var.parents.empty()) {
            out_ << "  table ";
          } else {
            out_ << "  (";
            for (std::size_t k = 0; k < key.size(); ++k) {
              if (k > 0) out_ << ", ";
              Name(net_.variables[var.parents[k]].states[key[k]]);
            }
            out_ << ") ";
          }
          Values(table, r, states);
        }
        for (std::size_t k = key.size(); k-- > 0;) {
          if (++key[k] < net_.variables[var.parents[k]].states.size()) break;
          key[k] = 0;
        }
      }
    }
    out_ << "}\n";
  }

  // What BIF has no place for, one line each.
  void Report(Dropped& dropped) const {
    const FieldLosses l = CountFieldLosses(net_);
    auto some = [&dropped](std::size_t n, const std::string& what) {
      if (n == 0) return;
      dropped.push_back(what + " of " + std::to_string(n) +
                        (n == 1 ? " variable" : " variables"));
    };
    some(l.labels, "labels");
    some(l.stateLabels, "state labels");
    some(l.roles, "roles");
    some(l.stateValues, "numeric state values");
    some(l.bins, "bins");
    some(l.invalid, "invalid values");
    some(l.totalN, "totalN");
    if (l.strayRows > 0)
      dropped.push_back(std::to_string(l.strayRows) +
                        (l.strayRows == 1 ? " row" : " rows") +
                        " without a place in its table");
    if (l.settings) dropped.push_back("the build settings");
    if (net_.listwiseDeletion) dropped.push_back("listwise deletion");
    if (net_.weight) dropped.push_back("the weight field");
    if (l.repeatedArcs > 0)
      dropped.push_back(std::to_string(l.repeatedArcs) + " repeated arcs");
    if (unwritableProperties_ > 0)
      dropped.push_back(
          std::to_string(unwritableProperties_) +
          (unwritableProperties_ == 1 ? " property" : " properties") +
          " holding ';'");
    if (!quoted_.empty()) {
      std::string line =
          "names written in quotes, which other tools may "
          "misread:";
      for (std::size_t i = 0; i < quoted_.size(); ++i)
        line += (i == 0 ? " '" : ", '") + quoted_[i] + "'";
      dropped.push_back(line);
    }
  }

  const Network& net_;
  std::ostream& out_;
  std::vector<std::string> quoted_;  // in the order first written
  std::set<std::string> quotedSeen_;
  std::size_t unwritableProperties_ = 0;
};

}  // namespace

void WriteBif(const Network& net, std::ostream& out, Dropped* dropped) {
  Writing(net, [&] { Writer(net, out).Run(dropped); });
}

}  // namespace bnpmml
