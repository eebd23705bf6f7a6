/*
 * Answers queries on a discrete Bayesian network by exhaustive means, and builds the random
 * networks, samples and findings to query. One layout rule holds throughout: the last variable of
 * a table row or factor moves fastest, and Row, Index and ForEach must agree on it. ForEach writes
 * each assignment into a vector x indexed by variable, which the callbacks read by reference. The
 * enumerating functions walk the whole joint, so their cost is the product of all state counts,
 * while Eliminate sums variables out of small factors. Both normalise copies of the tables, so a
 * network passed in need not have rows that sum to 1.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <string>

namespace bnpmml_test {

namespace {

// The table of `v` with every row divided by its sum.
std::vector<double> Normalised(const bnpmml::Variable& var) {
  // Works on a copy, so the caller's table keeps its raw numbers. Each row needs a positive sum,
  // since 0/0 would fill it with NaN.
  std::vector<double> t = var.table.probabilities;
  const std::size_t k = var.states.size();
  for (std::size_t r = 0; r < var.table.rows; ++r) {
    double sum = 0;
    for (std::size_t s = 0; s < k; ++s) sum += t[r * k + s];
    for (std::size_t s = 0; s < k; ++s) t[r * k + s] /= sum;
  }
  return t;
}

// Row of `v` for the states in `x` (indexed by variable), first parent
// slowest.
std::size_t Row(const bnpmml::Network& net, int v, const std::vector<int>& x) {
  // Mixed-radix number: parents with 2 and 3 states, in states 1 and 2, give (0 * 2 + 1) * 3 + 2 =
  // 5, the last of six rows. Without parents the row is 0.
  std::size_t row = 0;
  for (int p : net.variables[v].parents)
    row = row * net.variables[p].states.size() + static_cast<std::size_t>(x[p]);
  return row;
}

// A table over `vars` (ascending), last variable fastest.
struct Factor {
  std::vector<int> vars;
  std::vector<double> values;
};

// An empty `vars` gives 1, not 0: a factor over nothing still holds one number, and Eliminate
// relies on that once a sum leaves no variable.
std::size_t Cells(const std::vector<int>& vars, const std::vector<int>& cards) {
  std::size_t c = 1;
  for (int v : vars) c *= static_cast<std::size_t>(cards[v]);
  return c;
}

// Calls f(assignment) for each assignment of `vars` in table order, with
// `x` indexed by variable.
template <class F>
void ForEach(const std::vector<int>& vars, const std::vector<int>& cards,
             std::vector<int>& x, F&& f) {
  // Only the entries of `vars` are reset. The rest of `x` stays as the caller set it, which is how
  // Eliminate holds evidence fixed during a walk.
  for (int v : vars) x[v] = 0;
  for (;;) {
    // Runs before the step forward, so an empty `vars` still gets exactly one call.
    f();
    // Counts like an odometer: the last variable steps, and one that reaches its state count
    // returns to 0 and carries to the left. With 2 and 3 states, (0,2) becomes (1,0); after (1,2)
    // every digit wraps and k ends at -1.
    int k = static_cast<int>(vars.size()) - 1;
    while (k >= 0 && ++x[vars[k]] == cards[vars[k]]) x[vars[k--]] = 0;
    if (k < 0) return;
  }
}

// The number of states of every variable of `net`.
std::vector<int> Cards(const bnpmml::Network& net) {
  std::vector<int> cards;
  for (const bnpmml::Variable& var : net.variables)
    cards.push_back(static_cast<int>(var.states.size()));
  return cards;
}

// Calls f() for each assignment of every variable, with `x` indexed by
// variable.
template <class F>
void ForEachJoint(const std::vector<int>& cards, std::vector<int>& x, F&& f) {
  std::vector<int> all(cards.size());
  std::iota(all.begin(), all.end(), 0);
  ForEach(all, cards, x, std::forward<F>(f));
}

// `x` may assign more variables than `f` has; the others are ignored. One walk over a wide
// assignment can therefore address several smaller factors.
std::size_t Index(const Factor& f, const std::vector<int>& cards,
                  const std::vector<int>& x) {
  std::size_t i = 0;
  for (int v : f.vars) i = i * static_cast<std::size_t>(cards[v]) + x[v];
  return i;
}

}  // namespace

Answer Enumerate(const bnpmml::Network& net, const std::vector<int>& evidence) {
  const int n = static_cast<int>(net.variables.size());
  std::vector<std::vector<double>> tables;
  for (const bnpmml::Variable& var : net.variables)
    tables.push_back(Normalised(var));
  const std::vector<int> cards = Cards(net);
  Answer a;
  std::vector<std::vector<double>> joint(n);
  for (int v = 0; v < n; ++v) joint[v].assign(cards[v], 0.0);
  std::vector<int> x(n, 0);
  double pe = 0;
  ForEachJoint(cards, x, [&]() {
    // The return leaves only the callback: an assignment that contradicts the evidence adds
    // nothing and the walk goes on.
    for (int v = 0; v < n; ++v)
      if (evidence[v] >= 0 && x[v] != evidence[v]) return;
    double p = 1;
    for (int v = 0; v < n; ++v)
      p *= tables[v][Row(net, v, x) * cards[v] + x[v]];
    pe += p;
    // The same p goes once into each variable's marginal, so each joint[v] sums to pe and dividing
    // by pe normalises them all.
    for (int v = 0; v < n; ++v) joint[v][x[v]] += p;
  });
  a.probabilityOfEvidence = pe;
  a.logProbabilityOfEvidence = std::log(pe);
  // With impossible evidence the posteriors stay empty and the log is -infinity, rather than 0/0
  // filling them with NaN.
  if (pe > 0) {
    for (auto& m : joint)
      for (double& p : m) p /= pe;
    a.posteriors = std::move(joint);
  }
  return a;
}

Answer EnumerateWeighted(const bnpmml::Network& net,
                         const std::vector<std::vector<double>>& weights) {
  const int n = static_cast<int>(net.variables.size());
  std::vector<std::vector<double>> logs;
  for (const bnpmml::Variable& var : net.variables) {
    std::vector<double> t = Normalised(var);
    // A zero becomes -infinity, which no finite term added later can lift, so an impossible
    // assignment stays impossible.
    for (double& p : t) p = std::log(p);
    logs.push_back(std::move(t));
  }
  const std::vector<int> cards = Cards(net);
  // Each assignment's log, then one log-sum-exp per sum.
  std::vector<double> cell;
  std::vector<std::vector<int>> states;
  std::vector<int> x(n, 0);
  ForEachJoint(cards, x, [&]() {
    double l = 0;
    for (int v = 0; v < n; ++v) {
      l += logs[v][Row(net, v, x) * cards[v] + x[v]];
      if (!weights[v].empty()) l += std::log(weights[v][x[v]]);
    }
    // cell and states grow in step, entry i of one belonging to entry i of the other. The
    // assignment is copied because ForEach goes on overwriting x.
    cell.push_back(l);
    states.push_back(x);
  });
  const double top = *std::max_element(cell.begin(), cell.end());
  Answer a;
  // Has to leave here: below, -infinity minus -infinity would be NaN.
  if (top == -std::numeric_limits<double>::infinity()) {
    a.logProbabilityOfEvidence = top;
    return a;
  }
  double sum = 0;
  std::vector<std::vector<double>> joint(n);
  for (int v = 0; v < n; ++v) joint[v].assign(cards[v], 0.0);
  for (std::size_t i = 0; i < cell.size(); ++i) {
    // Scaling by the largest term avoids underflow. Logs of -1000 and -1001 would both give exp 0,
    // but relative to the top they give 1 and 0.368; the sum 1.368 brings the log back as -1000 +
    // 0.313.
    const double p = std::exp(cell[i] - top);
    sum += p;
    for (int v = 0; v < n; ++v) joint[v][states[i][v]] += p;
  }
  a.logProbabilityOfEvidence = top + std::log(sum);
  a.probabilityOfEvidence = std::exp(a.logProbabilityOfEvidence);
  for (auto& m : joint)
    for (double& p : m) p /= sum;
  a.posteriors = std::move(joint);
  return a;
}

double LogJoint(const bnpmml::Network& net,
                const std::vector<std::vector<double>>& weights,
                const std::vector<int>& states) {
  double l = 0;
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    // Normalised again on each call, so a walk over all assignments pays for it every time;
    // bearable only for small networks.
    const std::vector<double> t = Normalised(net.variables[v]);
    const std::size_t k = net.variables[v].states.size();
    l += std::log(t[Row(net, static_cast<int>(v), states) * k + states[v]]);
    if (!weights[v].empty()) l += std::log(weights[v][states[v]]);
  }
  return l;
}

double LargestLogJoint(const bnpmml::Network& net,
                       const std::vector<std::vector<double>>& weights) {
  const int n = static_cast<int>(net.variables.size());
  const std::vector<int> cards = Cards(net);
  double best = -std::numeric_limits<double>::infinity();
  std::vector<int> x(n, 0);
  ForEachJoint(cards, x,
               [&]() { best = std::max(best, LogJoint(net, weights, x)); });
  return best;
}

std::vector<double> EnumerateJoint(
    const bnpmml::Network& net, const std::vector<std::vector<double>>& weights,
    const std::vector<int>& vars) {
  const int n = static_cast<int>(net.variables.size());
  const std::vector<int> cards = Cards(net);
  // The table follows the order of `vars` as the caller gave it, which need not be ascending. The
  // index computed in the walk below must use that same order.
  std::size_t cells = 1;
  for (int v : vars) cells *= static_cast<std::size_t>(cards[v]);
  std::vector<double> table(cells, 0.0);
  // Relative to the largest assignment, so that evidence far below the
  // smallest double keeps its posterior.
  const double top = LargestLogJoint(net, weights);
  if (std::isinf(top)) return {};
  double sum = 0;
  std::vector<int> x(n, 0);
  ForEachJoint(cards, x, [&]() {
    // The best assignment alone contributes exp(0) = 1, so the sum cannot underflow however small
    // the evidence is.
    const double p = std::exp(LogJoint(net, weights, x) - top);
    std::size_t i = 0;
    for (int v : vars) i = i * static_cast<std::size_t>(cards[v]) + x[v];
    table[i] += p;
    sum += p;
  });
  if (sum == 0) return {};
  for (double& p : table) p /= sum;
  return table;
}

Answer Eliminate(const bnpmml::Network& net, const std::vector<int>& evidence,
                 const std::vector<int>& targets) {
  const int n = static_cast<int>(net.variables.size());
  const std::vector<int> cards = Cards(net);
  // Only the ancestors of what the query names matter.
  std::vector<char> relevant(n, 0);
  // A variable with no evidence or target among its descendants, and not one itself, sums out to 1
  // because its rows are normalised. Leaving it out changes no answer and keeps the factors few.
  std::vector<int> stack;
  for (int v = 0; v < n; ++v)
    if (evidence[v] >= 0) stack.push_back(v);
  for (int t : targets) stack.push_back(t);
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    // A variable reached through two children is pushed twice; the second visit ends here.
    if (relevant[v]) continue;
    relevant[v] = 1;
    for (int p : net.variables[v].parents) stack.push_back(p);
  }
  // One factor per relevant table, restricted to the evidence.
  std::vector<Factor> base;
  std::vector<int> x(n, 0);
  for (int v = 0; v < n; ++v) {
    if (!relevant[v]) continue;
    const std::vector<double> t = Normalised(net.variables[v]);
    // The set puts the family in ascending order, which the binary searches over f.vars below
    // need.
    std::set<int> family(net.variables[v].parents.begin(),
                         net.variables[v].parents.end());
    family.insert(v);
    Factor f;
    for (int u : family)
      if (evidence[u] < 0) f.vars.push_back(u);
    // Observed members are fixed in x, and the walk over f.vars never touches them. If the whole
    // family is observed, f.vars is empty and the factor is a single number.
    for (int u : family)
      if (evidence[u] >= 0) x[u] = evidence[u];
    ForEach(f.vars, cards, x,
            [&]() { f.values.push_back(t[Row(net, v, x) * cards[v] + x[v]]); });
    base.push_back(std::move(f));
  }

  Answer a;
  // Sums out every variable but `keep` and returns the unnormalised remainder. It starts from a
  // copy of base, so each target gets a fresh run; -1 keeps nothing and leaves P(evidence).
  auto run = [&](int keep) -> Factor {
    std::vector<Factor> fs = base;
    std::set<int> left;
    for (const Factor& f : fs) left.insert(f.vars.begin(), f.vars.end());
    left.erase(keep);
    while (!left.empty()) {
      // The variable whose product is smallest goes first.
      int best = -1;
      // The size is a double so that a large product of state counts cannot overflow. For factors
      // over {0,1} and {1,2} with two states each, removing 0 or 2 costs 4 cells and removing 1
      // costs 8; the strict comparison lets 0, the lower number, win the tie.
      double bestCells = std::numeric_limits<double>::infinity();
      for (int v : left) {
        std::set<int> u;
        for (const Factor& f : fs)
          if (std::binary_search(f.vars.begin(), f.vars.end(), v))
            u.insert(f.vars.begin(), f.vars.end());
        double c = 1;
        for (int w : u) c *= cards[w];
        if (c < bestCells) {
          bestCells = c;
          best = v;
        }
      }
      std::vector<Factor> with, without;
      for (Factor& f : fs)
        (std::binary_search(f.vars.begin(), f.vars.end(), best) ? with
                                                                : without)
            .push_back(std::move(f));
      std::set<int> u;
      for (const Factor& f : with) u.insert(f.vars.begin(), f.vars.end());
      Factor out;
      for (int w : u)
        if (w != best) out.vars.push_back(w);
      out.values.assign(Cells(out.vars, cards), 0.0);
      std::vector<int> all(u.begin(), u.end());
      // Walks the union including `best`, but out is indexed without it, so assignments that
      // differ only in the state of `best` add up in one cell. That is the summing out.
      ForEach(all, cards, x, [&]() {
        double p = 1;
        for (const Factor& f : with) p *= f.values[Index(f, cards, x)];
        out.values[Index(out, cards, x)] += p;
      });
      without.push_back(std::move(out));
      fs = std::move(without);
      left.erase(best);
    }
    // What remains is over `keep` alone, or over nothing.
    Factor r;
    // An observed `keep` is in no factor, so the result is then a single number.
    if (keep >= 0 && evidence[keep] < 0) r.vars = {keep};
    r.values.assign(Cells(r.vars, cards), 1.0);
    // Factors over nothing are constants left by finished sums and scale every cell; the others
    // are over `keep` alone and line up cell by cell.
    for (const Factor& f : fs)
      for (std::size_t i = 0; i < r.values.size(); ++i)
        r.values[i] *= f.vars.empty() ? f.values[0] : f.values[i];
    return r;
  };

  const Factor none = run(-1);
  a.probabilityOfEvidence = none.values[0];
  a.logProbabilityOfEvidence = std::log(a.probabilityOfEvidence);
  // Stops before the targets, whose sums would be 0 as well.
  if (a.probabilityOfEvidence == 0) return a;
  for (int t : targets) {
    std::vector<double> post(cards[t], 0.0);
    if (evidence[t] >= 0) {
      post[evidence[t]] = 1;
    } else {
      // The values are P(target, evidence), so their sum is P(evidence) again and dividing by it
      // gives the posterior.
      const Factor f = run(t);
      double sum = 0;
      for (double p : f.values) sum += p;
      for (int s = 0; s < cards[t]; ++s) post[s] = f.values[s] / sum;
    }
    a.posteriors.push_back(std::move(post));
  }
  return a;
}

void SetTable(bnpmml::Network& net, int v,
              const std::vector<std::vector<double>>& rows) {
  bnpmml::Table& t = net.variables[v].table;
  // The rows must come in the order Row computes, each with as many entries as `v` has states;
  // neither is checked here.
  t.rows = rows.size();
  t.probabilities.clear();
  for (const auto& r : rows)
    t.probabilities.insert(t.probabilities.end(), r.begin(), r.end());
  t.totalN.assign(t.rows, 0.0);
  t.given.assign(t.rows, 1);
  t.present = true;
}

int AddVariable(bnpmml::Network& net, const std::string& name,
                std::vector<std::string> states,
                const std::vector<int>& parents) {
  bnpmml::Variable var;
  var.name = name;
  var.states = std::move(states);
  var.parents = parents;
  const int v = static_cast<int>(net.variables.size());
  // The parents are recorded twice, in the variable and as arcs, and the two must agree. The
  // variable has no probabilities until SetTable is called with the returned index.
  for (int p : parents) net.arcs.push_back({p, v});
  net.variables.push_back(std::move(var));
  return v;
}

bnpmml::Network RandomNetwork(std::mt19937_64& rng, int n, int maxStates,
                              int maxParents, double zeroShare) {
  bnpmml::Network net;
  std::uniform_real_distribution<double> unit(0, 1);
  for (int v = 0; v < n; ++v) {
    const int k = std::uniform_int_distribution<int>(2, maxStates)(rng);
    std::vector<std::string> states;
    for (int s = 0; s < k; ++s) states.push_back("s" + std::to_string(s));
    std::vector<int> parents;
    const int want =
        std::uniform_int_distribution<int>(0, std::min(v, maxParents))(rng);
    // `want` is at most v, so enough distinct earlier variables exist and the redrawing can end.
    // Variable 0 never enters the loop, where the range 0 to v - 1 would be empty.
    while (static_cast<int>(parents.size()) < want) {
      const int p = std::uniform_int_distribution<int>(0, v - 1)(rng);
      if (std::find(parents.begin(), parents.end(), p) == parents.end())
        parents.push_back(p);
    }
    AddVariable(net, "v" + std::to_string(v), states, parents);
    std::size_t rows = 1;
    for (int p : parents) rows *= net.variables[p].states.size();
    std::vector<std::vector<double>> table(rows, std::vector<double>(k));
    for (auto& row : table) {
      double sum = 0;
      for (double& p : row) {
        // The added 0.01 keeps a nonzero entry clearly above zero before the row is scaled.
        p = unit(rng) < zeroShare ? 0 : unit(rng) + 0.01;
        sum += p;
      }
      // A row that drew only zeros becomes certain of its first state, which also keeps the
      // division below from being 0/0.
      if (sum == 0) row[0] = sum = 1;
      for (double& p : row) p /= sum;
    }
    SetTable(net, v, table);
  }
  return net;
}

std::vector<int> Sample(const bnpmml::Network& net, std::mt19937_64& rng) {
  // Variables need not be listed parents first: visit in a topological
  // order.
  const int n = static_cast<int>(net.variables.size());
  // -1 marks a variable not drawn yet. Each pass draws those whose parents all have states, so the
  // loop ends only if the arcs form no cycle.
  std::vector<int> x(n, -1);
  std::vector<std::vector<double>> tables;
  for (const auto& var : net.variables) tables.push_back(Normalised(var));
  std::uniform_real_distribution<double> unit(0, 1);
  int done = 0;
  while (done < n) {
    for (int v = 0; v < n; ++v) {
      if (x[v] >= 0) continue;
      bool ready = true;
      for (int p : net.variables[v].parents) ready = ready && x[p] >= 0;
      if (!ready) continue;
      const int k = static_cast<int>(net.variables[v].states.size());
      const double* row = tables[v].data() + Row(net, v, x) * k;
      double u = unit(rng);
      // Inverts the cumulative sum: with row 0.2, 0.5, 0.3 and u = 0.6, taking off 0.2 leaves 0.4,
      // below 0.5, so state 1. The bound on s sends any rounding remainder to the last state.
      int s = 0;
      while (s + 1 < k && u >= row[s]) u -= row[s++];
      x[v] = s;
      ++done;
    }
  }
  return x;
}

void MakeTiny(bnpmml::Network& net, std::mt19937_64& rng, double low,
              double high) {
  std::uniform_real_distribution<double> exponent(low, high);
  for (auto& var : net.variables) {
    const std::size_t k = var.states.size();
    for (std::size_t r = 0; r < var.table.rows; ++r) {
      double* row = var.table.probabilities.data() + r * k;
      // The first of equal maxima is kept and set to 1. The rows then no longer sum exactly to 1,
      // which the functions here absorb by normalising.
      const std::size_t top = std::max_element(row, row + k) - row;
      for (std::size_t s = 0; s < k; ++s)
        if (s != top && row[s] > 0) row[s] = std::pow(10, exponent(rng));
      row[top] = 1;
    }
  }
}

std::vector<std::vector<double>> HardWeights(const bnpmml::Network& net,
                                             const std::vector<int>& states) {
  std::vector<std::vector<double>> w(net.variables.size());
  // Runs over `states`, so a shorter vector leaves the later variables without a finding. State 1
  // of three becomes {0, 1, 0}, while -1 leaves the weights empty.
  for (std::size_t v = 0; v < states.size(); ++v) {
    if (states[v] < 0) continue;
    w[v].assign(net.variables[v].states.size(), 0.0);
    w[v][states[v]] = 1;
  }
  return w;
}

}  // namespace bnpmml_test
