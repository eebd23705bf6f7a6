/*
 * Examines a Bayesian network's tables and arcs and gathers every inconsistency as a problem,
 * along with size totals. CheckNetwork runs one Checker over the network: variables go first, in
 * index order, each with its parent list, then its rows, then the combinations without a row. The
 * arcs follow, for bad ends, repeats and cycles. All steps append to one shared result, so
 * problems come out in that order, and a finding ends at most the check of its own row, variable
 * or arc. Table checks rely on each variable's parent list, the cycle search on the arc list.
 */
#include "soundness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "number_text.h"

namespace bnpmml_cli {
namespace {

using TarnBayesNet::BNArc;
using TarnBayesNet::BNNetwork;
using TarnBayesNet::BNVariable;

// Stands for "this many or more": once a product or total reaches it, the exact count is no longer
// known.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// "1 parent", "2 parents".
std::string Count(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Dividing first detects the overflow before it happens: for a = b = 2^32, kSaturated / a is 2^32
// - 1, which is less than b, so the result saturates. The test for a != 0 guards that division.
std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}

// Keeps only a reference to the network, which must outlive it, and serves a single Run, since Run
// moves the result out.
class Checker {
 public:
  explicit Checker(const BNNetwork& net) : net_(net) {}

  Soundness Run() {
    result_.variables = net_.GetVariableCount();
    result_.arcs = net_.GetArcs().size();
    for (int i = 0; i < net_.GetVariableCount(); ++i) CheckVariable(i);
    CheckArcs();
    return std::move(result_);
  }

 private:
  bool IsVariable(int index) const {
    return index >= 0 && index < net_.GetVariableCount();
  }
  const std::string& Name(int index) const {
    return net_.GetVariable(index).info.name;
  }
  int CategoryCount(int index) const {
    return static_cast<int>(net_.GetVariable(index).info.categories.size());
  }

  // `variable` must be a valid index, because its name is looked up; `where` is the key text of
  // the row concerned, or empty when the problem is not about one row.
  void Report(int variable, std::string where, std::string what) {
    result_.problems.push_back(
        Problem{Name(variable), std::move(where), std::move(what)});
  }

  // "A=x, B=y" for a key of `v`; a position without a parent, or an index
  // that names no category, shows as its number.
  std::string KeyText(const BNVariable& v, const std::vector<int>& key) const {
    std::string text;
    for (std::size_t d = 0; d < key.size(); ++d) {
      if (d) text += ", ";
      // A key may be longer than the parent list; -1 fails IsVariable, so the surplus position
      // prints as a number, such as "#2=0" for a third position holding 0.
      const int parent = d < v.parents.size() ? v.parents[d] : -1;
      if (!IsVariable(parent)) {
        text += "#" + std::to_string(d) + "=" + std::to_string(key[d]);
        continue;
      }
      text += Name(parent) + "=";
      const auto& categories = net_.GetVariable(parent).info.categories;
      if (key[d] >= 0 && key[d] < static_cast<int>(categories.size()))
        text += categories[key[d]];
      else
        text += "#" + std::to_string(key[d]);
    }
    return text;
  }

  // Rows and parameters are added to the totals before the early returns, so a variable without a
  // table still counts its parameters. Without categories there is nothing to hold a row against,
  // so the row checks are skipped.
  void CheckVariable(int index) {
    const BNVariable& v = net_.GetVariable(index);
    const int categories = CategoryCount(index);
    result_.rows += v.table.size();

    bool parentsUsable = true;
    std::uint64_t combinations = 1;
    for (int parent : v.parents) {
      if (!IsVariable(parent)) {
        Report(index, "",
               "parent index " + std::to_string(parent) + " names no variable");
        parentsUsable = false;
        continue;
      }
      // A parent without categories is reported as that parent's problem.
      if (CategoryCount(parent) == 0) parentsUsable = false;
      combinations = SaturatingMultiply(
          combinations, static_cast<std::uint64_t>(CategoryCount(parent)));
    }
    // One probability per combination follows from the others, hence categories - 1: three
    // categories under parents of 2 and 4 categories give 2 * 8 = 16. With an unusable parent the
    // product is meaningless and the variable adds 0.
    const std::uint64_t parameters =
        categories > 0 && parentsUsable
            ? SaturatingMultiply(static_cast<std::uint64_t>(categories - 1),
                                 combinations)
            : 0;
    // Compares against the room left, because adding first could wrap around to a small total.
    result_.parameters = kSaturated - result_.parameters < parameters
                             ? kSaturated
                             : result_.parameters + parameters;

    if (categories == 0) {
      Report(index, "", "has no categories");
      return;
    }
    if (v.table.empty()) {
      Report(index, "", "has no table");
      return;
    }

    // Holds only keys that passed CheckKey; CheckCoverage subtracts its size from the number of
    // combinations, so a key out of range must not get in.
    std::set<std::vector<int>> covered;
    for (const auto& [key, values] : v.table) {
      if (CheckKey(index, v, key)) covered.insert(key);
      CheckRow(index, v, key, values);
    }
    if (parentsUsable) CheckCoverage(index, v, covered, combinations);
  }

  // True when `key` names one category of each parent.
  bool CheckKey(int index, const BNVariable& v, const std::vector<int>& key) {
    if (key.size() != v.parents.size()) {
      Report(index, KeyText(v, key),
             "key has " + Count(key.size(), "position") + " for " +
                 Count(v.parents.size(), "parent"));
      return false;
    }
    bool inRange = true;
    for (std::size_t d = 0; d < key.size(); ++d) {
      const int parent = v.parents[d];
      // Not reported here: CheckVariable has already reported this parent index once, and
      // repeating it for each row would add nothing.
      if (!IsVariable(parent)) {
        inRange = false;
      } else if (key[d] < 0 || key[d] >= CategoryCount(parent)) {
        Report(index, KeyText(v, key),
               "key names no category of " + Name(parent) + " (index " +
                   std::to_string(key[d]) + ")");
        inRange = false;
      }
    }
    return inRange;
  }

  // A row is checked even when its key is bad. Its last number, totalN, only counts towards the
  // length and is neither range-checked nor summed. The sum is judged only when each probability
  // is in range, so one bad value does not yield two problems.
  void CheckRow(int index, const BNVariable& v, const std::vector<int>& key,
                const std::vector<double>& values) {
    const auto& categories = v.info.categories;
    if (values.size() != categories.size() + 1) {
      Report(index, KeyText(v, key),
             "row holds " + Count(values.size(), "number") + ", not " +
                 std::to_string(categories.size() + 1) +
                 " (one per category and totalN)");
      return;
    }
    std::string outside;
    double sum = 0;
    for (std::size_t c = 0; c < categories.size(); ++c) {
      const double p = values[c];
      // Written so that NaN fails it too.
      if (!(p >= 0 && p <= 1)) {
        if (!outside.empty()) outside += ", ";
        outside += categories[c] + "=" + NumberText(p);
      }
      sum += p;
    }
    if (!outside.empty()) {
      Report(index, KeyText(v, key),
             "probabilities outside [0, 1]: " + outside);
    } else if (std::fabs(sum - 1) > kSumTolerance) {
      Report(index, KeyText(v, key), "probabilities sum to " + NumberText(sum));
    }
  }

  // Walks the parent-category combinations in key order, naming the first
  // few that have no row and counting the rest.
  void CheckCoverage(int index, const BNVariable& v,
                     const std::set<std::vector<int>>& covered,
                     std::uint64_t combinations) {
    // A saturated count gives no exact number of missing rows, so coverage is not judged then. The
    // second test also keeps the unsigned subtraction below from wrapping.
    if (combinations == kSaturated || covered.size() >= combinations) return;
    const std::uint64_t missing = combinations - covered.size();
    std::vector<int> key(v.parents.size(), 0);
    std::uint64_t listed = 0;
    // Each step either meets a covered key or lists a missing one, so the walk takes at most
    // covered.size() + kMissingRowsListed steps, however many combinations there are. It cannot
    // run past the last combination, since `missing` uncovered keys do exist.
    while (listed < missing &&
           listed < static_cast<std::uint64_t>(kMissingRowsListed)) {
      if (!covered.count(key)) {
        Report(index, KeyText(v, key), "no row");
        ++listed;
      }
      // Next combination, last position fastest, as the table orders keys.
      std::size_t d = key.size();
      // Counts like an odometer: with parents of 2 and 3 categories, {0,2} overflows its last
      // position, which returns to 0 and carries, giving {1,0}.
      while (d > 0) {
        --d;
        if (++key[d] < CategoryCount(v.parents[d])) break;
        key[d] = 0;
      }
    }
    if (missing > listed) {
      Report(index, "",
             std::to_string(missing - listed) +
                 " more parent-category combinations have no row");
    }
  }

  void CheckArcs() {
    const std::vector<BNArc>& arcs = net_.GetArcs();
    const int n = net_.GetVariableCount();
    std::set<std::pair<int, int>> seen;
    std::vector<std::vector<int>> next(n);
    for (const BNArc& arc : arcs) {
      if (!IsVariable(arc.from) || !IsVariable(arc.to)) {
        // Added directly rather than through Report, which would look up the name of an index that
        // may not exist.
        result_.problems.push_back(Problem{"(arcs)", "",
                                           "arc " + std::to_string(arc.from) +
                                               " -> " + std::to_string(arc.to) +
                                               " names no variable"});
        continue;
      }
      if (arc.from == arc.to) {
        Report(arc.to, "", "arc to itself");
        continue;
      }
      if (!seen.insert({arc.from, arc.to}).second) {
        Report(arc.to, "", "duplicate arc from " + Name(arc.from));
        continue;
      }
      // Only valid, distinct arcs between two different variables get here, so a component of one
      // variable has no cycle and Cycles can ignore it.
      next[arc.from].push_back(arc.to);
    }
    for (const std::vector<int>& cycle : Cycles(next)) {
      std::string text = "cycle ";
      for (int node : cycle) text += Name(node) + " -> ";
      text += Name(cycle.front());
      Report(cycle.front(), "", text);
    }
  }

  // One cycle for each strongly connected component of more than one
  // variable, starting at its lowest index: a component holds a cycle
  // through every one of its members.
  static std::vector<std::vector<int>> Cycles(
      const std::vector<std::vector<int>>& next) {
    const std::vector<int> component = Components(next);
    std::map<int, int> start;  // component -> lowest member
    std::map<int, int> size;
    for (int node = 0; node < static_cast<int>(next.size()); ++node) {
      // emplace keeps the first entry, and nodes come in rising order, so the lowest member stays.
      start.emplace(component[node], node);
      ++size[component[node]];
    }
    std::vector<int> starts;
    for (const auto& [c, node] : start)
      if (size[c] > 1) starts.push_back(node);
    // Component ids follow the order in which components are completed, not variable indices, so
    // the starts are sorted to report cycles by lowest variable.
    std::sort(starts.begin(), starts.end());

    std::vector<std::vector<int>> cycles;
    for (int s : starts) {
      // Shortest way from s back to s inside its component.
      std::vector<int> from(next.size(), -1);
      std::vector<int> queue{s};
      bool closed = false;
      int last = -1;
      for (std::size_t head = 0; head < queue.size() && !closed; ++head) {
        const int node = queue[head];
        for (int to : next[node]) {
          // A path that leaves the component can never return to s, so such arcs are not followed.
          if (component[to] != component[s]) continue;
          if (to == s) {
            last = node;
            closed = true;
            break;
          }
          if (from[to] == -1) {
            from[to] = node;
            queue.push_back(to);
          }
        }
      }
      std::vector<int> cycle;
      // Follows the predecessors back from the node that closed the cycle. For 0 -> 1 -> 2 -> 0,
      // `last` is 2, the list becomes 2, 1, 0 and is then reversed to 0, 1, 2. `last` is always
      // set, because s shares its component with another node and so can be reached again.
      for (int node = last; node != s; node = from[node]) cycle.push_back(node);
      cycle.push_back(s);
      std::reverse(cycle.begin(), cycle.end());
      cycles.push_back(std::move(cycle));
    }
    return cycles;
  }

  // Strongly connected components (Tarjan), without recursion so that a
  // long chain cannot exhaust the stack. Returns a component id per node.
  static std::vector<int> Components(
      const std::vector<std::vector<int>>& next) {
    const int n = static_cast<int>(next.size());
    // `order` is the visit number, -1 until visited; `low` is the smallest visit number known to
    // be reachable within the open component; `stack` holds visited nodes not yet given a
    // component.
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
          // The edge position is advanced before the push below, which may reallocate `work` and
          // leave `node` and `edge` dangling; the loop then continues and binds them afresh.
          const int to = next[node][edge++];
          if (order[to] == -1) {
            work.push_back({to, 0});
          } else if (onStack[to]) {
            low[node] = std::min(low[node], order[to]);
          }
          continue;
        }
        // Nothing reachable from this node leads to an earlier open one, so it and all nodes above
        // it on the stack form one component.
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
        // Copied because pop_back destroys the entry `node` refers to, while its low value must
        // still be passed to the node it was reached from.
        const int done = node;
        work.pop_back();
        if (!work.empty())
          low[work.back().first] = std::min(low[work.back().first], low[done]);
      }
    }
    return component;
  }

  const BNNetwork& net_;
  Soundness result_;
};

}  // namespace

Soundness CheckNetwork(const BNNetwork& net) { return Checker(net).Run(); }

}  // namespace bnpmml_cli
