// Validate: is a network one a consumer can rely on? And the words for
// what it finds.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "bnpmml/network.h"
#include "formats/table_shape.h"

namespace bnpmml {
namespace {

// Missing rows named one by one per variable; the rest are counted.
constexpr std::size_t kMissingExamples = 5;

bool IsProbability(double p) { return p >= 0 && p <= 1; }  // false for NaN

bool IsVariable(const Network& net, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < net.variables.size();
}

// True when `key` names one state of each parent of `v`.
bool Placeable(const Network& net, int v, const std::vector<int>& key) {
  const std::vector<int>& parents = net.variables[v].parents;
  if (key.size() != parents.size()) return false;
  for (std::size_t d = 0; d < key.size(); ++d)
    if (key[d] < 0 ||
        static_cast<std::size_t>(key[d]) >= net.StateCount(parents[d]))
      return false;
  return true;
}

void CheckStates(const Network& net, int v, std::vector<Problem>& problems) {
  for (std::size_t s : RepeatedStates(net.variables[v].states)) {
    Problem p;
    p.type = Problem::Type::kSameState;
    p.variable = v;
    p.count = s;
    problems.push_back(std::move(p));
  }
}

void CheckTable(const Network& net, int v, std::vector<Problem>& problems) {
  const Variable& var = net.variables[v];
  const Table& table = var.table;
  const std::size_t states = var.states.size();

  // Rows the source gave at a place of the table, but malformed: reported
  // as such, not again as missing.
  std::vector<std::size_t> malformed;
  for (const StrayRow& stray : var.strayRows) {
    Problem p;
    p.variable = v;
    p.parentStates = stray.key;
    p.count = stray.values.size();
    if (Placeable(net, v, stray.key)) {
      p.type = Problem::Type::kValueCount;
      malformed.push_back(net.RowIndex(v, stray.key.data()));
    } else {
      p.type = Problem::Type::kStrayRow;
    }
    problems.push_back(std::move(p));
  }
  std::sort(malformed.begin(), malformed.end());

  Problem missing;
  missing.type = Problem::Type::kMissingRows;
  missing.variable = v;
  for (std::size_t row = 0; row < table.rows; ++row) {
    if (!table.given[row]) {
      if (std::binary_search(malformed.begin(), malformed.end(), row)) continue;
      if (missing.examples.size() < kMissingExamples)
        missing.examples.push_back(net.RowStates(v, row));
      ++missing.count;
      continue;
    }
    const double* p = table.probabilities.data() + row * states;
    double sum = 0;
    std::size_t outside = states;
    for (std::size_t s = 0; s < states; ++s) {
      if (!IsProbability(p[s]) && outside == states) outside = s;
      sum += p[s];
    }
    if (outside != states) {
      Problem bad;
      bad.type = Problem::Type::kProbability;
      bad.variable = v;
      bad.parentStates = net.RowStates(v, row);
      bad.value = p[outside];
      problems.push_back(std::move(bad));
    } else if (std::fabs(sum - 1) > kSumTolerance) {
      Problem bad;
      bad.type = Problem::Type::kSum;
      bad.variable = v;
      bad.parentStates = net.RowStates(v, row);
      bad.value = sum;
      problems.push_back(std::move(bad));
    }
  }
  if (missing.count) problems.push_back(std::move(missing));
}

// Whether `list[d]` is also one of the entries before it.
bool RepeatsEarlier(const std::vector<int>& list, std::size_t d) {
  const auto end = list.begin() + static_cast<std::ptrdiff_t>(d);
  return std::find(list.begin(), end, list[d]) != end;
}

// Strongly connected components (Tarjan), without recursion so that a long
// chain cannot exhaust the stack. Returns a component id per node.
std::vector<int> Components(const std::vector<std::vector<int>>& next) {
  const int n = static_cast<int>(next.size());
  std::vector<int> order(n, -1), low(n, 0), component(n, -1);
  std::vector<bool> onStack(n, false);
  std::vector<int> stack;
  std::vector<std::pair<int, std::size_t>> work;  // node, next edge
  int counter = 0;
  int components = 0;
  for (int root = 0; root < n; ++root) {
    if (order[root] != -1) continue;
    work.push_back({root, 0});
    while (!work.empty()) {
      auto& [node, edge] = work.back();
      if (edge == 0 && order[node] == -1) {
        order[node] = low[node] = counter++;
        stack.push_back(node);
        onStack[node] = true;
      }
      if (edge < next[node].size()) {
        const int to = next[node][edge++];
        if (order[to] == -1) {
          work.push_back({to, 0});
        } else if (onStack[to]) {
          low[node] = std::min(low[node], order[to]);
        }
        continue;
      }
      if (low[node] == order[node]) {
        int member;
        do {
          member = stack.back();
          stack.pop_back();
          onStack[member] = false;
          component[member] = components;
        } while (member != node);
        ++components;
      }
      const int done = node;
      work.pop_back();
      if (!work.empty())
        low[work.back().first] = std::min(low[work.back().first], low[done]);
    }
  }
  return component;
}

// One cycle for each strongly connected component of more than one
// variable, from its lowest index along a shortest way back: a component
// holds a cycle through every one of its members, and one is enough to
// tell the user where to cut.
std::vector<std::vector<int>> Cycles(
    const std::vector<std::vector<int>>& next) {
  const std::vector<int> component = Components(next);
  const int n = static_cast<int>(next.size());
  std::vector<int> size(n, 0), lowest(n, -1);
  for (int node = 0; node < n; ++node) {
    ++size[component[node]];
    if (lowest[component[node]] == -1) lowest[component[node]] = node;
  }
  std::vector<int> starts;
  for (int c = 0; c < n; ++c)
    if (size[c] > 1) starts.push_back(lowest[c]);
  std::sort(starts.begin(), starts.end());

  std::vector<std::vector<int>> cycles;
  std::vector<int> from(n, -1);
  for (int s : starts) {
    std::vector<int> queue{s};
    int last = -1;
    for (std::size_t head = 0; head < queue.size() && last == -1; ++head) {
      const int node = queue[head];
      for (int to : next[node]) {
        if (component[to] != component[s]) continue;
        if (to == s) {
          last = node;
          break;
        }
        if (from[to] == -1) {
          from[to] = node;
          queue.push_back(to);
        }
      }
    }
    std::vector<int> cycle;
    for (int node = last; node != s; node = from[node]) cycle.push_back(node);
    cycle.push_back(s);
    std::reverse(cycle.begin(), cycle.end());
    for (int node : queue) from[node] = -1;
    cycles.push_back(std::move(cycle));
  }
  return cycles;
}

// The parents are what inference reads and the arcs what the formats
// write, so each must say the same: every parent has its arc and every arc
// names a parent. `next` holds each variable's distinct arcs out.
void CheckParentsAgree(const Network& net,
                       const std::vector<std::vector<int>>& next,
                       std::vector<Problem>& problems) {
  for (std::size_t i = 0; i < net.variables.size(); ++i) {
    const int v = static_cast<int>(i);
    const std::vector<int>& parents = net.variables[i].parents;
    for (std::size_t d = 0; d < parents.size(); ++d) {
      const int parent = parents[d];
      // Unknown and repeated parents are reported as such.
      if (!IsVariable(net, parent) || RepeatsEarlier(parents, d)) continue;
      const std::vector<int>& out = next[parent];
      if (std::find(out.begin(), out.end(), v) != out.end()) continue;
      // A self-arc is reported as such and is not kept in `next`.
      if (parent == v &&
          std::any_of(net.arcs.begin(), net.arcs.end(), [v](const Arc& arc) {
            return arc.from == v && arc.to == v;
          }))
        continue;
      Problem p;
      p.type = Problem::Type::kParentArc;
      p.variable = v;
      p.other = parent;
      problems.push_back(std::move(p));
    }
  }
  for (std::size_t from = 0; from < next.size(); ++from)
    for (int to : next[from]) {
      const std::vector<int>& parents = net.variables[to].parents;
      if (std::find(parents.begin(), parents.end(), static_cast<int>(from)) !=
          parents.end())
        continue;
      Problem p;
      p.type = Problem::Type::kArcParent;
      p.variable = to;
      p.other = static_cast<int>(from);
      problems.push_back(std::move(p));
    }
}

void CheckArcs(const Network& net, std::vector<Problem>& problems) {
  const std::size_t n = net.variables.size();
  std::vector<std::vector<int>> next(n);
  for (const Arc& arc : net.arcs) {
    Problem p;
    if (!IsVariable(net, arc.from) || !IsVariable(net, arc.to)) {
      p.type = Problem::Type::kArcIndex;
      p.arc = arc;
      problems.push_back(std::move(p));
      continue;
    }
    p.variable = arc.to;
    if (arc.from == arc.to) {
      p.type = Problem::Type::kSelfArc;
      problems.push_back(std::move(p));
      continue;
    }
    // Adjacency lists stay short next to the tables; a scan of one is
    // cheaper than a set of every arc.
    std::vector<int>& out = next[arc.from];
    if (std::find(out.begin(), out.end(), arc.to) != out.end()) {
      p.type = Problem::Type::kDuplicateArc;
      p.other = arc.from;
      problems.push_back(std::move(p));
      continue;
    }
    out.push_back(arc.to);
  }
  CheckParentsAgree(net, next, problems);
  // Inference follows the parents, so a cycle among them is found even where
  // no arc closes it.
  for (std::size_t v = 0; v < n; ++v)
    for (int parent : net.variables[v].parents) {
      if (!IsVariable(net, parent) || parent == static_cast<int>(v)) continue;
      std::vector<int>& out = next[parent];
      if (std::find(out.begin(), out.end(), static_cast<int>(v)) == out.end())
        out.push_back(static_cast<int>(v));
    }
  for (std::vector<int>& cycle : Cycles(next)) {
    Problem p;
    p.type = Problem::Type::kCycle;
    p.variable = cycle.front();
    p.cycle = std::move(cycle);
    problems.push_back(std::move(p));
  }
}

// The arc that closes a cycle most often gives a variable a parent its
// table never had: every row then has one key position too few, and the
// table's places all stay empty. The cycle says it all, so those follow-on
// problems of its members are dropped.
void FoldCycleFollowOns(const Network& net, std::vector<Problem>& problems) {
  std::vector<bool> folded(net.variables.size(), false);
  for (const Problem& p : problems) {
    if (p.type != Problem::Type::kCycle) continue;
    for (std::size_t i = 0; i < p.cycle.size(); ++i) {
      const int v = p.cycle[i];
      const int before = p.cycle[(i + p.cycle.size() - 1) % p.cycle.size()];
      const std::vector<int>& parents = net.variables[v].parents;
      if (std::find(parents.begin(), parents.end(), before) == parents.end())
        continue;
      // Only when the table's rows are short by just that parent.
      for (const Problem& q : problems)
        if (q.variable == v && q.type == Problem::Type::kStrayRow &&
            q.parentStates.size() + 1 == parents.size())
          folded[v] = true;
    }
  }
  problems.erase(
      std::remove_if(problems.begin(), problems.end(),
                     [&](const Problem& q) {
                       return q.variable >= 0 &&
                              static_cast<std::size_t>(q.variable) <
                                  folded.size() &&
                              folded[q.variable] &&
                              ((q.type == Problem::Type::kStrayRow &&
                                q.parentStates.size() + 1 ==
                                    net.variables[q.variable].parents.size()) ||
                               q.type == Problem::Type::kMissingRows);
                     }),
      problems.end());
}

// A parent listed twice gives each row two places for one state, and
// inference would multiply its table in twice.
void CheckSameParents(const Variable& var, int v,
                      std::vector<Problem>& problems) {
  for (std::size_t d = 1; d < var.parents.size(); ++d) {
    if (!RepeatsEarlier(var.parents, d)) continue;
    Problem p;
    p.type = Problem::Type::kSameParent;
    p.variable = v;
    p.other = var.parents[d];
    problems.push_back(std::move(p));
  }
}

bool OwnParent(const Variable& var, int v) {
  return std::find(var.parents.begin(), var.parents.end(), v) !=
         var.parents.end();
}

// The first 17 significant digits of a finite value, correctly rounded,
// and the power of ten of the first.
struct Digits {
  bool negative = false;
  char digits[17] = {};
  int exponent = 0;
};

Digits SeventeenDigits(double value) {
  Digits d;
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, value,
                                  std::chars_format::scientific, 16)
                        .ptr;
  const char* c = buf;
  d.negative = *c == '-';
  if (d.negative) ++c;
  d.digits[0] = *c;
  std::copy(c + 2, c + 18, d.digits + 1);    // past the point
  std::from_chars(c + 20, end, d.exponent);  // past "e+" or "e-"
  if (c[19] == '-') d.exponent = -d.exponent;
  return d;
}

// Digits rounded to a precision, trailing zeros dropped, and the power of
// ten of the first.
struct Rounding {
  char digits[17] = {};
  int used = 0;
  int exponent = 0;
  bool operator==(const Rounding& o) const {
    return used == o.used && exponent == o.exponent &&
           std::equal(digits, digits + used, o.digits);
  }
};

// `d` rounded to `precision` digits where that rounding is unambiguous;
// false at an exact tie of the 17 digits, whose rounding depends on the
// digits past them.
bool Round(const Digits& d, int precision, Rounding& r) {
  std::copy(d.digits, d.digits + precision, r.digits);
  r.exponent = d.exponent;
  if (precision < 17 && d.digits[precision] >= '5') {
    if (d.digits[precision] == '5' &&
        std::all_of(d.digits + precision + 1, d.digits + 17,
                    [](char c) { return c == '0'; }))
      return false;
    int i = precision - 1;
    while (i >= 0 && r.digits[i] == '9') r.digits[i--] = '0';
    if (i >= 0) {
      ++r.digits[i];
    } else {
      r.digits[0] = '1';  // 9.99 became 10.0
      ++r.exponent;
    }
  }
  // Trailing zeros go, as %g drops them.
  r.used = precision;
  while (r.used > 1 && r.digits[r.used - 1] == '0') --r.used;
  if (r.digits[0] == '0') r.exponent = 0;  // the value is zero
  return true;
}

// What "%.*g" writes for the rounding `r` of `d` to `precision` digits.
char* GeneralText(const Digits& d, const Rounding& r, int precision,
                  char* out) {
  const int used = r.used;
  const int exponent = r.exponent;
  char* o = out;
  if (d.negative) *o++ = '-';
  if (exponent < -4 || exponent >= precision) {
    *o++ = r.digits[0];
    if (used > 1) {
      *o++ = '.';
      o = std::copy(r.digits + 1, r.digits + used, o);
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    const int power = std::abs(exponent);
    if (power < 10) *o++ = '0';
    return std::to_chars(o, o + 4, power).ptr;
  }
  if (exponent < 0) {
    *o++ = '0';
    *o++ = '.';
    o = std::fill_n(o, -exponent - 1, '0');
    return std::copy(r.digits, r.digits + used, o);
  }
  const int whole = exponent + 1;
  if (used <= whole) {
    o = std::copy(r.digits, r.digits + used, o);
    return std::fill_n(o, whole - used, '0');
  }
  o = std::copy(r.digits, r.digits + whole, o);
  *o++ = '.';
  return std::copy(r.digits + whole, r.digits + used, o);
}

// The shortest text of `value` from 3 significant digits up that still
// tells the story: when `holds` is true for the value, it is for the
// text too (a sum of 0.9999 must not read "1"). The text is what "%.*g"
// writes; a check of a large network words thousands of these, so every
// precision is cut from one correctly rounded 17-digit text, and a
// rounding to the same number as the one before is not read back again.
template <typename Holds>
void AppendRounded(std::string& text, double value, Holds holds) {
  if (std::isnan(value)) {
    text += "NaN";
    return;
  }
  if (std::isinf(value)) {
    text += value > 0 ? "Infinity" : "-Infinity";
    return;
  }
  const Digits digits = SeventeenDigits(value);
  const bool wanted = holds(value);
  char buf[32];
  Rounding last;  // the number read back last; used 0 for none
  for (int precision = 3; precision <= 17; ++precision) {
    Rounding r;
    char* end;
    if (Round(digits, precision, r)) {
      if (r == last) continue;
      end = GeneralText(digits, r, precision, buf);
    } else {
      end = std::to_chars(buf, buf + sizeof buf, value,
                          std::chars_format::general, precision)
                .ptr;
      r = Rounding{};
    }
    double back = 0;
    std::from_chars(buf, end, back);
    if (holds(back) == wanted) {
      text.append(buf, end);
      return;
    }
    last = r;
  }
  // None kept the side: all 17 digits, which need no rounding.
  Rounding r;
  Round(digits, 17, r);
  text.append(buf, GeneralText(digits, r, 17, buf));
}

std::string Plural(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void AppendIndexed(std::string& text, std::size_t position, int state) {
  text += '#';
  text += std::to_string(position);
  text += '=';
  text += std::to_string(state);
}

void AppendRowText(std::string& text, const Network& net, int v,
                   const std::vector<int>& parentStates) {
  const std::vector<int>& parents = net.variables[v].parents;
  for (std::size_t d = 0; d < parentStates.size(); ++d) {
    if (d) text += ", ";
    if (d >= parents.size() || !IsVariable(net, parents[d])) {
      AppendIndexed(text, d, parentStates[d]);
      continue;
    }
    const Variable& parent = net.variables[parents[d]];
    text += parent.name;
    text += '=';
    const int s = parentStates[d];
    if (s >= 0 && static_cast<std::size_t>(s) < parent.states.size()) {
      text += parent.states[s];
    } else {
      text += '#';
      text += std::to_string(s);
    }
  }
}

bool CarriesNumbers(const Problem& problem) {
  return problem.type == Problem::Type::kProbability ||
         problem.type == Problem::Type::kSum;
}

// The words of the problems that carry numbers; in a large network most of
// what a check says, so written straight into the line.
void AppendNumbers(std::string& text, const Network& net,
                   const Problem& problem) {
  if (problem.type == Problem::Type::kSum) {
    text += "probabilities sum to ";
    AppendRounded(text, problem.value, [](double sum) {
      return std::fabs(sum - 1) > kSumTolerance;
    });
    return;
  }
  const Variable& var = net.variables[problem.variable];
  const std::size_t states = var.states.size();
  const std::size_t row =
      net.RowIndex(problem.variable, problem.parentStates.data());
  const double* p = var.table.probabilities.data() + row * states;
  text += "probabilities outside [0, 1]: ";
  bool first = true;
  for (std::size_t s = 0; s < states; ++s) {
    if (IsProbability(p[s])) continue;
    if (!first) text += ", ";
    first = false;
    text += var.states[s];
    text += '=';
    AppendRounded(text, p[s], IsProbability);
  }
}

}  // namespace

std::vector<Problem> Validate(const Network& net) {
  std::vector<Problem> problems;
  if (net.variables.empty()) {
    problems.push_back(Problem{});  // kNoVariables
    return problems;
  }
  for (std::size_t i = 0; i < net.variables.size(); ++i) {
    const int v = static_cast<int>(i);
    const Variable& var = net.variables[i];
    Problem p;
    p.variable = v;
    if (var.states.empty()) {
      p.type = Problem::Type::kNoStates;
      problems.push_back(std::move(p));
      continue;
    }
    CheckStates(net, v, problems);
    if (!var.table.present) {
      p.type = Problem::Type::kNoTable;
      // Rows kept aside with no table to hold them: it was too large.
      p.count = var.strayRows.size();
      problems.push_back(std::move(p));
      continue;
    }
    bool parentsKnown = true;
    for (int parent : var.parents) {
      if (IsVariable(net, parent)) continue;
      Problem bad;
      bad.type = Problem::Type::kParentIndex;
      bad.variable = v;
      bad.other = parent;
      problems.push_back(std::move(bad));
      parentsKnown = false;
    }
    // Rows over a parent that is no variable cannot be told apart; a parent
    // without states is that parent's problem.
    if (!parentsKnown) continue;
    CheckSameParents(var, v, problems);
    if (std::any_of(var.parents.begin(), var.parents.end(),
                    [&net](int parent) { return net.StateCount(parent) == 0; }))
      continue;
    // A self-arc makes the variable its own parent, which no row of its
    // table expects; the self-arc says it all.
    if (OwnParent(var, v)) continue;
    if (!TableHasItsShape(net, v)) {
      p.type = Problem::Type::kTableShape;
      p.count = var.table.probabilities.size();
      problems.push_back(std::move(p));
      continue;
    }
    CheckTable(net, v, problems);
  }
  CheckArcs(net, problems);
  FoldCycleFollowOns(net, problems);
  return problems;
}

std::string RowText(const Network& net, int v,
                    const std::vector<int>& parentStates) {
  std::string text;
  AppendRowText(text, net, v, parentStates);
  return text;
}

std::string ProblemWhat(const Network& net, const Problem& problem) {
  using Type = Problem::Type;
  const auto name = [&net](int v) -> const std::string& {
    return net.variables[v].name;
  };
  switch (problem.type) {
    case Type::kNoVariables:
      return "the network has no variables";
    case Type::kNoStates:
      return "has no categories";
    case Type::kSameState:
      return "category '" +
             net.variables[problem.variable].states[problem.count] +
             "' given twice";
    case Type::kNoTable:
      if (problem.count == 0) return "has no table";
      return "has a table too large to hold for the " +
             Plural(problem.count, "row") + " given";
    case Type::kMissingRows:
      return Plural(problem.count, "parent-category combination") +
             (problem.count == 1 ? " has" : " have") + " no row";
    case Type::kStrayRow: {
      const Variable& var = net.variables[problem.variable];
      const std::vector<int>& key = problem.parentStates;
      if (key.size() != var.parents.size())
        return "key has " + Plural(key.size(), "position") + " for " +
               Plural(var.parents.size(), "parent");
      for (std::size_t d = 0; d < key.size(); ++d) {
        const int parent = var.parents[d];
        if (key[d] < 0 ||
            static_cast<std::size_t>(key[d]) >= net.StateCount(parent))
          return "key names no category of " + name(parent) + " (index " +
                 std::to_string(key[d]) + ")";
      }
      return "row cannot be placed";
    }
    case Type::kValueCount:
      return "row holds " + Plural(problem.count, "number") + ", not " +
             std::to_string(net.StateCount(problem.variable) + 1) +
             " (one per category and totalN)";
    case Type::kProbability:
    case Type::kSum: {
      std::string text;
      AppendNumbers(text, net, problem);
      return text;
    }
    case Type::kSelfArc:
      return "arc to itself";
    case Type::kDuplicateArc:
      return "duplicate arc from " + name(problem.other);
    case Type::kParentIndex:
      return "parent index " + std::to_string(problem.other) +
             " names no variable";
    case Type::kSameParent:
      return "parent " + name(problem.other) + " listed twice";
    case Type::kParentArc:
      return "parent " + name(problem.other) + " has no arc";
    case Type::kArcParent:
      return "arc from " + name(problem.other) + ", which is not a parent";
    case Type::kArcIndex:
      return "arc " + std::to_string(problem.arc.from) + " -> " +
             std::to_string(problem.arc.to) + " names no variable";
    case Type::kTableShape: {
      const Variable& var = net.variables[problem.variable];
      return "table holds " + Plural(problem.count, "number") + " for " +
             Plural(var.table.rows, "row") + " of " +
             Plural(var.states.size(), "state");
    }
    case Type::kCycle: {
      std::string text = "cycle ";
      for (int node : problem.cycle) text += name(node) + " -> ";
      return text + name(problem.cycle.front());
    }
  }
  return "unknown problem";
}

std::string ProblemText(const Network& net, const Problem& problem) {
  if (problem.variable < 0) return ProblemWhat(net, problem);
  std::string text;
  text.reserve(96);  // most lines fit
  text += net.variables[problem.variable].name;
  if (problem.type == Problem::Type::kMissingRows) {
    text += ": ";
    text += ProblemWhat(net, problem);
    for (std::size_t i = 0; i < problem.examples.size(); ++i) {
      text += i ? "; " : ", e.g. ";
      AppendRowText(text, net, problem.variable, problem.examples[i]);
    }
    return text;
  }
  if (!problem.parentStates.empty()) {
    text += " (";
    AppendRowText(text, net, problem.variable, problem.parentStates);
    text += ')';
  }
  text += ": ";
  if (CarriesNumbers(problem))
    AppendNumbers(text, net, problem);
  else
    text += ProblemWhat(net, problem);
  return text;
}

}  // namespace bnpmml
