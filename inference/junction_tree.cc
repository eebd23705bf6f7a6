#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "bnpmml/inference.h"
#include "triangulate.h"

namespace bnpmml {

UnsoundNetworkError::UnsoundNetworkError(std::string what,
                                         std::vector<Problem> problems)
    : InferenceError(std::move(what)), problems_(std::move(problems)) {}

TreeTooLargeError::TreeTooLargeError(std::string what,
                                     std::vector<int> largestClique,
                                     double largestCells, double bytes,
                                     std::size_t limit)
    : InferenceError(std::move(what)),
      largestClique_(std::move(largestClique)),
      largestCells_(largestCells),
      bytes_(bytes),
      limit_(limit) {}

Evidence::Evidence(std::size_t variables) : states_(variables, -1) {}

void Evidence::Observe(int v, int state) {
  if (states_[v] < 0) observed_.push_back(v);
  states_[v] = state;
}

void Evidence::Forget(int v) {
  if (states_[v] < 0) return;
  states_[v] = -1;
  observed_.erase(std::find(observed_.begin(), observed_.end(), v));
}

void Evidence::Clear() {
  for (int v : observed_) states_[v] = -1;
  observed_.clear();
}

// The compiled tree. Cliques hold their variables ascending, last variable
// fastest in their tables; a separator lists its variables ascending too,
// so that a message's layout follows from the clique's by dropping
// variables. Directed edge 2e runs from edges[e].a to edges[e].b, 2e + 1
// back.
struct JunctionTree::Impl {
  struct Clique {
    std::vector<int> vars;
    std::vector<int> cards;
    std::vector<std::size_t> strides;
    std::size_t cells = 0;
    std::size_t offset = 0;  // into potentials
    std::vector<int> in;     // directed edges into this clique
  };
  struct Edge {
    int from = 0;
    int to = 0;
    std::vector<int> vars;     // the separator
    std::vector<int> fromPos;  // per position of `from`: separator
    std::vector<int> toPos;    // position or -1; likewise for `to`
    std::size_t cells = 0;     // of the separator, all states
    // Into the tree's messages without evidence, and likewise into a
    // workspace's messages, which have the same layout.
    std::size_t offset = 0;
    double cacheLog = 0;  // log of what the cached message summarises
  };

  std::vector<int> cards;
  std::vector<Clique> cliques;
  std::vector<Edge> edges;  // directed
  std::vector<double> potentials;
  std::vector<double> cache;
  std::vector<int> home;                  // per variable: smallest clique
  std::vector<int> homePos;               // its position there
  std::vector<std::vector<int>> holders;  // per variable: cliques with it
  std::size_t largestCells = 0;
  int largest = 0;
};

namespace {

using Impl = JunctionTree::Impl;

// Visits the cells of a table over `n` dimensions with `cards`, last
// fastest: f(i, j) with i the cell's index and j = base + sum of the
// dimension indices times `strides`.
template <class F>
inline void Walk(int n, const int* cards, const std::size_t* strides,
                 std::size_t base, int* counter, F&& f) {
  if (n == 0) {
    f(std::size_t{0}, base);
    return;
  }
  const int last = n - 1;
  const std::size_t s = strides[last];
  const int m = cards[last];
  std::fill(counter, counter + n, 0);
  std::size_t i = 0;
  std::size_t j = base;
  for (;;) {
    std::size_t jj = j;
    for (int x = 0; x < m; ++x, jj += s) f(i++, jj);
    int k = last - 1;
    while (k >= 0) {
      if (++counter[k] < cards[k]) {
        j += strides[k];
        break;
      }
      j -= strides[k] * static_cast<std::size_t>(cards[k] - 1);
      counter[k] = 0;
      --k;
    }
    if (k < 0) return;
  }
}

}  // namespace

// One query's state. Message buffers are per directed edge; the belief
// buffer holds one clique at a time.
struct Workspace::State {
  const Impl* t = nullptr;
  std::vector<double> messages;
  std::vector<const double*> msg;  // per directed edge, this query's
  std::vector<double> belief;
  std::vector<int> order;   // cliques, parents first
  std::vector<int> parent;  // directed edge to the parent, -1 at the root
  int root = -1;
  // Per clique: how many cliques of its subtree hold an observed variable.
  std::vector<int> evidenceBelow;
  std::vector<char> needed;  // on a path from the root to a target
  std::vector<char> targetHere;
  // Per clique being worked: its free dimensions.
  std::vector<int> freePos;
  std::vector<int> freeCards;
  std::vector<std::size_t> psiStrides;
  std::vector<std::size_t> strides;
  std::vector<std::size_t> sepStrides;
  std::vector<int> counter;
  std::size_t base = 0;
  std::size_t cells = 0;
  double logSum = 0;
  const int* ev = nullptr;  // evidence states, -1 unobserved; null: none

  explicit State(const Impl& impl) : t(&impl) {
    msg.assign(impl.edges.size(), nullptr);
    belief.resize(impl.largestCells);
    parent.assign(impl.cliques.size(), -1);
    evidenceBelow.assign(impl.cliques.size(), 0);
    needed.assign(impl.cliques.size(), 0);
    targetHere.assign(impl.cliques.size(), 0);
  }

  int Observed(int v) const { return ev ? ev[v] : -1; }

  // Where the message of directed edge e is computed; allocated on first
  // use, since a query that can take every message from the tree needs
  // none.
  double* Buffer(const Impl::Edge& e) {
    if (messages.empty()) messages.resize(t->cache.size());
    return messages.data() + e.offset;
  }

  void Root(int r) {
    if (r == root) return;
    root = r;
    order.clear();
    order.push_back(r);
    parent[r] = -1;
    for (std::size_t q = 0; q < order.size(); ++q) {
      const int c = order[q];
      for (int d : t->cliques[c].in) {
        const int from = t->edges[d].from;
        if (parent[c] >= 0 && t->edges[parent[c]].to == from) continue;
        parent[from] = d;
        order.push_back(from);
      }
    }
  }

  // Free dimensions of clique c under the evidence.
  void Prepare(int c) {
    const Impl::Clique& q = t->cliques[c];
    freePos.clear();
    freeCards.clear();
    psiStrides.clear();
    base = q.offset;
    cells = 1;
    for (std::size_t p = 0; p < q.vars.size(); ++p) {
      const int s = Observed(q.vars[p]);
      if (s >= 0) {
        base += q.strides[p] * static_cast<std::size_t>(s);
      } else {
        freePos.push_back(static_cast<int>(p));
        freeCards.push_back(q.cards[p]);
        psiStrides.push_back(q.strides[p]);
        cells *= static_cast<std::size_t>(q.cards[p]);
      }
    }
    counter.resize(q.vars.size() + 1);
    strides.resize(q.vars.size() + 1);
  }

  // Strides, per free dimension of the prepared clique, into the message
  // of directed edge d; `pos` maps clique positions to separator
  // positions. Returns the message's cell count.
  std::size_t MessageStrides(const Impl::Edge& e, const std::vector<int>& pos) {
    sepStrides.resize(e.vars.size());
    std::size_t stride = 1;
    for (std::size_t q = e.vars.size(); q-- > 0;) {
      if (Observed(e.vars[q]) >= 0) continue;
      sepStrides[q] = stride;
      stride *= static_cast<std::size_t>(t->cards[e.vars[q]]);
    }
    for (std::size_t k = 0; k < freePos.size(); ++k) {
      const int sp = pos[freePos[k]];
      strides[k] = sp >= 0 ? sepStrides[sp] : 0;
    }
    return stride;
  }

  int Free() const { return static_cast<int>(freePos.size()); }

  // belief = potential of c under the evidence times its incoming
  // messages, the parent's only when asked.
  void Belief(int c, bool withParentMessage) {
    Prepare(c);
    double* phi = belief.data();
    const double* psi = t->potentials.data();
    Walk(Free(), freeCards.data(), psiStrides.data(), base, counter.data(),
         [&](std::size_t i, std::size_t j) { phi[i] = psi[j]; });
    for (int d : t->cliques[c].in) {
      const bool fromParent = parent[c] >= 0 && (d ^ 1) == parent[c];
      if (fromParent && !withParentMessage) continue;
      const Impl::Edge& e = t->edges[d];
      MessageStrides(e, e.toPos);
      const double* m = msg[d];
      Walk(Free(), freeCards.data(), strides.data(), 0, counter.data(),
           [&](std::size_t i, std::size_t j) { phi[i] *= m[j]; });
    }
  }

  // Sums the belief onto the separator of directed edge d (leaving the
  // prepared clique), into out; returns the message's cell count.
  std::size_t Marginal(int d, double* out) {
    const Impl::Edge& e = t->edges[d];
    const std::size_t n = MessageStrides(e, e.fromPos);
    std::fill(out, out + n, 0.0);
    const double* phi = belief.data();
    Walk(Free(), freeCards.data(), strides.data(), 0, counter.data(),
         [&](std::size_t i, std::size_t j) { out[j] += phi[i]; });
    return n;
  }

  // Scales a message to a largest entry of 1; the log of the scale, or
  // -infinity for a message of zeros.
  static double Normalise(double* m, std::size_t n) {
    double top = 0;
    for (std::size_t i = 0; i < n; ++i) top = std::max(top, m[i]);
    if (top == 0) return -std::numeric_limits<double>::infinity();
    const double inv = 1 / top;
    for (std::size_t i = 0; i < n; ++i) m[i] *= inv;
    return std::log(top);
  }

  // The message (division form) from the prepared clique, whose belief holds
  // every incoming message, to the child across directed edge d: the belief's
  // marginal divided by the child's own message (0 / 0 = 0).
  std::size_t Down(int d, double* out) {
    const std::size_t n = Marginal(d, out);
    const double* up = msg[d ^ 1];
    for (std::size_t i = 0; i < n; ++i) out[i] = up[i] > 0 ? out[i] / up[i] : 0;
    return n;
  }

  // The marginal of the belief over position p of the prepared clique.
  void VariableMarginal(int c, int p, std::vector<double>& out) {
    const int card = t->cliques[c].cards[p];
    out.assign(card, 0.0);
    int k = 0;
    while (freePos[k] != p) ++k;
    for (int x = 0; x < Free(); ++x) strides[x] = x == k ? 1 : 0;
    const double* phi = belief.data();
    double* o = out.data();
    Walk(Free(), freeCards.data(), strides.data(), 0, counter.data(),
         [&](std::size_t i, std::size_t j) { o[j] += phi[i]; });
    double sum = 0;
    for (double x : out) sum += x;
    for (double& x : out) x /= sum;
  }
};

JunctionTree::JunctionTree(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)) {}
JunctionTree::~JunctionTree() = default;

std::size_t JunctionTree::VariableCount() const { return impl_->cards.size(); }
std::size_t JunctionTree::StateCount(int v) const { return impl_->cards[v]; }

TreeStats JunctionTree::Stats() const {
  TreeStats s;
  s.cliques = impl_->cliques.size();
  for (const auto& c : impl_->cliques) s.totalCells += c.cells;
  s.largestCells = impl_->largestCells;
  s.largestClique = impl_->cliques[impl_->largest].vars;
  s.bytes = (impl_->potentials.size() + impl_->cache.size()) * sizeof(double);
  s.workspaceBytes =
      (impl_->largestCells + impl_->cache.size()) * sizeof(double);
  return s;
}

std::vector<std::vector<int>> JunctionTree::Cliques() const {
  std::vector<std::vector<int>> out;
  for (const auto& c : impl_->cliques) out.push_back(c.vars);
  return out;
}

namespace {

std::string CliqueText(const Network& net, const std::vector<int>& vars) {
  std::string s;
  for (int v : vars) {
    if (!s.empty()) s += ", ";
    s += net.variables[v].name;
  }
  return s;
}

std::string Bytes(double b) {
  std::ostringstream o;
  o.precision(3);
  if (b >= 1024.0 * 1024 * 1024)
    o << b / (1024.0 * 1024 * 1024) << " GiB";
  else if (b >= 1024.0 * 1024)
    o << b / (1024.0 * 1024) << " MiB";
  else if (b >= 1024)
    o << b / 1024 << " KiB";
  else
    o << b << " bytes";
  return o.str();
}

// Exact while a double holds the integer exactly, else three digits.
std::string CellText(double cells) {
  if (cells < 9e15)
    return std::to_string(static_cast<unsigned long long>(cells));
  std::ostringstream o;
  o.precision(3);
  o << cells;
  return o.str();
}

}  // namespace

std::shared_ptr<const JunctionTree> JunctionTree::Compile(
    const Network& net, const CompileOptions& options) {
  std::vector<Problem> problems = Validate(net);
  if (net.variables.empty() && problems.empty()) {
    Problem p;
    p.type = Problem::Type::kNoVariables;
    problems.push_back(p);
  }
  if (!problems.empty()) {
    std::string first = ProblemText(net, problems.front());
    throw UnsoundNetworkError(first, std::move(problems));
  }

  const std::size_t n = net.variables.size();
  auto impl = std::make_unique<Impl>();
  impl->cards.resize(n);
  std::vector<std::vector<int>> parents(n);
  for (std::size_t v = 0; v < n; ++v) {
    impl->cards[v] = static_cast<int>(net.variables[v].states.size());
    parents[v] = net.variables[v].parents;
  }
  // The elimination holds two bit matrices of the moral graph.
  const double graphBytes =
      2.0 * static_cast<double>(n) * static_cast<double>(n) / 8;
  if (graphBytes > static_cast<double>(options.maxMemory)) {
    std::ostringstream o;
    o << "the " << n << " variables' graph would take " << Bytes(graphBytes)
      << " to triangulate, above the "
      << Bytes(static_cast<double>(options.maxMemory)) << " allowed";
    throw TreeTooLargeError(o.str(), {}, 0, graphBytes, options.maxMemory);
  }
  detail::CliqueTree ct = detail::BuildCliqueTree(parents, impl->cards);

  // Sizes first, in doubles, so that a tree too large is refused before
  // anything is allocated for it.
  double total = 0;
  double largest = 0;
  int largestIndex = 0;
  for (std::size_t c = 0; c < ct.cliques.size(); ++c) {
    double cells = 1;
    for (int v : ct.cliques[c]) cells *= impl->cards[v];
    total += cells;
    if (cells > largest) {
      largest = cells;
      largestIndex = static_cast<int>(c);
    }
  }
  double separators = 0;
  std::vector<std::vector<int>> sepVars;
  for (const auto& [a, b] : ct.edges) {
    std::vector<int> s;
    std::set_intersection(ct.cliques[a].begin(), ct.cliques[a].end(),
                          ct.cliques[b].begin(), ct.cliques[b].end(),
                          std::back_inserter(s));
    double cells = 1;
    for (int v : s) cells *= impl->cards[v];
    separators += cells;
    sepVars.push_back(std::move(s));
  }
  // The tables and the messages without evidence; a workspace adds a
  // belief of the largest clique and messages both ways.
  const double bytes =
      (total + 2 * separators + largest + 2 * separators) * sizeof(double);
  if (bytes > static_cast<double>(options.maxMemory)) {
    std::ostringstream o;
    o.precision(3);
    o << "the junction tree would take " << Bytes(bytes) << ", above the "
      << Bytes(static_cast<double>(options.maxMemory))
      << " allowed; its largest clique has " << CellText(largest)
      << " cells: " << CliqueText(net, ct.cliques[largestIndex]);
    throw TreeTooLargeError(o.str(), ct.cliques[largestIndex], largest, bytes,
                            options.maxMemory);
  }

  std::size_t offset = 0;
  impl->cliques.resize(ct.cliques.size());
  for (std::size_t c = 0; c < ct.cliques.size(); ++c) {
    Impl::Clique& q = impl->cliques[c];
    q.vars = ct.cliques[c];
    q.cards.resize(q.vars.size());
    q.strides.resize(q.vars.size());
    std::size_t stride = 1;
    for (std::size_t p = q.vars.size(); p-- > 0;) {
      q.cards[p] = impl->cards[q.vars[p]];
      q.strides[p] = stride;
      stride *= static_cast<std::size_t>(q.cards[p]);
    }
    q.cells = stride;
    q.offset = offset;
    offset += stride;
  }
  impl->largest = largestIndex;
  impl->largestCells = impl->cliques[largestIndex].cells;
  impl->potentials.assign(offset, 1.0);

  std::size_t cacheCells = 0;
  for (std::size_t e = 0; e < ct.edges.size(); ++e) {
    for (int dir = 0; dir < 2; ++dir) {
      Impl::Edge d;
      d.from = dir == 0 ? ct.edges[e].first : ct.edges[e].second;
      d.to = dir == 0 ? ct.edges[e].second : ct.edges[e].first;
      d.vars = sepVars[e];
      d.cells = 1;
      for (int v : d.vars) d.cells *= static_cast<std::size_t>(impl->cards[v]);
      auto positions = [&](int c) {
        const auto& vars = impl->cliques[c].vars;
        std::vector<int> pos(vars.size(), -1);
        for (std::size_t p = 0; p < vars.size(); ++p) {
          auto it = std::lower_bound(d.vars.begin(), d.vars.end(), vars[p]);
          if (it != d.vars.end() && *it == vars[p])
            pos[p] = static_cast<int>(it - d.vars.begin());
        }
        return pos;
      };
      d.fromPos = positions(d.from);
      d.toPos = positions(d.to);
      d.offset = cacheCells;
      cacheCells += d.cells;
      impl->cliques[d.to].in.push_back(static_cast<int>(impl->edges.size()));
      impl->edges.push_back(std::move(d));
    }
  }
  impl->cache.assign(cacheCells, 0.0);

  // Variables: the cliques holding each, the smallest as its home.
  impl->home.assign(n, -1);
  impl->homePos.assign(n, -1);
  impl->holders.assign(n, {});
  for (std::size_t c = 0; c < impl->cliques.size(); ++c) {
    const auto& q = impl->cliques[c];
    for (std::size_t p = 0; p < q.vars.size(); ++p) {
      const int v = q.vars[p];
      impl->holders[v].push_back(static_cast<int>(c));
      if (impl->home[v] < 0 || q.cells < impl->cliques[impl->home[v]].cells) {
        impl->home[v] = static_cast<int>(c);
        impl->homePos[v] = static_cast<int>(p);
      }
    }
  }

  // Each table into the smallest clique holding its family, every row
  // divided by its sum.
  std::vector<int> counter(n + 1);
  std::vector<std::size_t> strides;
  for (std::size_t v = 0; v < n; ++v) {
    const Variable& var = net.variables[v];
    std::vector<int> family = var.parents;
    family.push_back(static_cast<int>(v));
    int best = -1;
    for (int c : impl->holders[v]) {
      const auto& vars = impl->cliques[c].vars;
      bool all = true;
      for (int f : family)
        all = all && std::binary_search(vars.begin(), vars.end(), f);
      if (all &&
          (best < 0 || impl->cliques[c].cells < impl->cliques[best].cells))
        best = c;
    }
    const Impl::Clique& q = impl->cliques[best];
    const std::size_t states = var.states.size();
    std::vector<double> table = var.table.probabilities;
    for (std::size_t r = 0; r < var.table.rows; ++r) {
      double sum = 0;
      for (std::size_t s = 0; s < states; ++s) sum += table[r * states + s];
      for (std::size_t s = 0; s < states; ++s) table[r * states + s] /= sum;
    }
    // Stride of each family member in the table: the variable's own state
    // fastest, then the parents, first slowest.
    std::vector<std::size_t> own(n, 0);
    std::size_t stride = states;
    own[v] = 1;
    for (std::size_t k = var.parents.size(); k-- > 0;) {
      own[var.parents[k]] = stride;
      stride *= static_cast<std::size_t>(impl->cards[var.parents[k]]);
    }
    strides.resize(q.vars.size());
    for (std::size_t p = 0; p < q.vars.size(); ++p) strides[p] = own[q.vars[p]];
    double* psi = impl->potentials.data() + q.offset;
    const double* tab = table.data();
    Walk(static_cast<int>(q.vars.size()), q.cards.data(), strides.data(), 0,
         counter.data(),
         [&](std::size_t i, std::size_t j) { psi[i] *= tab[j]; });
  }

  // The messages without evidence, both ways on every edge, for queries
  // to take wherever a side holds no evidence.
  Impl& t = *impl;
  Workspace::State st(t);
  st.Root(0);
  for (std::size_t q = st.order.size(); q-- > 1;) {
    const int c = st.order[q];
    const int d = st.parent[c];
    st.Belief(c, false);
    double* out = t.cache.data() + t.edges[d].offset;
    const std::size_t cells = st.Marginal(d, out);
    double log = Workspace::State::Normalise(out, cells);
    for (int in : t.cliques[c].in)
      if (in != (d ^ 1)) log += t.edges[in].cacheLog;
    t.edges[d].cacheLog = log;
    st.msg[d] = out;
  }
  for (int c : st.order) {
    st.Belief(c, true);
    for (int in : t.cliques[c].in) {
      const int d = in ^ 1;  // leaving c
      if (d == st.parent[c]) continue;
      double* out = t.cache.data() + t.edges[d].offset;
      const std::size_t cells = st.Down(d, out);
      double log = Workspace::State::Normalise(out, cells);
      for (int other : t.cliques[c].in)
        if (other != in) log += t.edges[other].cacheLog;
      t.edges[d].cacheLog = log;
      st.msg[d] = out;
    }
  }
  return std::shared_ptr<const JunctionTree>(new JunctionTree(std::move(impl)));
}

Workspace::Workspace(std::shared_ptr<const JunctionTree> tree)
    : tree_(std::move(tree)), state_(std::make_unique<State>(tree_->impl())) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

QueryResult Workspace::Query(const Evidence& evidence,
                             const std::vector<int>& targets) {
  QueryResult r;
  Query(evidence, targets, r);
  return r;
}

void Workspace::Query(const Evidence& evidence, const std::vector<int>& targets,
                      QueryResult& result) {
  State& st = *state_;
  const Impl& t = *st.t;
  const int n = static_cast<int>(t.cards.size());
  if (evidence.VariableCount() != t.cards.size())
    throw std::invalid_argument(
        "evidence for " + std::to_string(evidence.VariableCount()) +
        " variables, the network has " + std::to_string(n));
  for (int v : evidence.Observed())
    if (evidence.State(v) >= t.cards[v])
      throw std::invalid_argument("state " + std::to_string(evidence.State(v)) +
                                  " of variable " + std::to_string(v) +
                                  " is out of range");
  for (int v : targets)
    if (v < 0 || v >= n)
      throw std::invalid_argument("target " + std::to_string(v) +
                                  " is out of range");

  const bool any = !evidence.Observed().empty();
  st.ev = any ? evidence.States() : nullptr;
  st.Root(targets.empty() ? 0 : t.home[targets.front()]);

  // Which subtrees hold evidence: their messages must be computed; the
  // others come from the tree as they are. Likewise downwards: a message
  // into a subtree that holds all the evidence is the tree's own.
  std::fill(st.evidenceBelow.begin(), st.evidenceBelow.end(), 0);
  for (int v : evidence.Observed())
    for (int c : t.holders[v]) st.evidenceBelow[c] = 1;
  for (std::size_t q = st.order.size(); q-- > 1;) {
    const int c = st.order[q];
    st.evidenceBelow[t.edges[st.parent[c]].to] += st.evidenceBelow[c];
  }
  const int evidenceCliques = st.evidenceBelow[st.root];

  result.impossible = false;
  result.logProbabilityOfEvidence = 0;
  result.probabilityOfEvidence = 1;
  result.posteriors.resize(targets.size());
  st.logSum = 0;
  auto impossible = [&]() {
    result.impossible = true;
    result.logProbabilityOfEvidence = -std::numeric_limits<double>::infinity();
    result.probabilityOfEvidence = 0;
    result.posteriors.clear();
  };

  // Collect towards the root.
  for (std::size_t q = st.order.size(); q-- > 1;) {
    const int c = st.order[q];
    const int d = st.parent[c];
    const Impl::Edge& e = t.edges[d];
    if (!st.evidenceBelow[c]) {
      // The cached message's log covers its whole side: count it once, at
      // the edge where the side meets the evidence.
      st.msg[d] = t.cache.data() + e.offset;
      if (st.evidenceBelow[e.to]) st.logSum += e.cacheLog;
      continue;
    }
    st.Belief(c, false);
    double* out = st.Buffer(e);
    const double log = State::Normalise(out, st.Marginal(d, out));
    if (std::isinf(log)) return impossible();
    st.logSum += log;
    st.msg[d] = out;
  }

  // The cliques that must hold their belief: the targets' homes and the
  // paths to them.
  std::fill(st.needed.begin(), st.needed.end(), 0);
  std::fill(st.targetHere.begin(), st.targetHere.end(), 0);
  st.needed[st.root] = 1;
  for (int v : targets) {
    if (st.Observed(v) >= 0) continue;
    int c = t.home[v];
    st.targetHere[c] = 1;
    while (!st.needed[c]) {
      st.needed[c] = 1;
      c = t.edges[st.parent[c]].to;
    }
  }

  for (int c : st.order) {
    if (!st.needed[c]) continue;
    bool computeDown = false;
    for (int in : t.cliques[c].in) {
      const int d = in ^ 1;  // leaving c
      const int child = t.edges[d].to;
      if (d == st.parent[c] || !st.needed[child]) continue;
      if (st.evidenceBelow[child] == evidenceCliques)
        st.msg[d] = t.cache.data() + t.edges[d].offset;
      else
        computeDown = true;
    }
    const bool root = c == st.root;
    if (!computeDown && !st.targetHere[c] && !(root && any)) continue;
    st.Belief(c, !root);
    if (root) {
      double sum = 0;
      for (std::size_t i = 0; i < st.cells; ++i) sum += st.belief[i];
      if (sum == 0) return impossible();
      if (any) {
        result.logProbabilityOfEvidence = st.logSum + std::log(sum);
        result.probabilityOfEvidence =
            std::exp(result.logProbabilityOfEvidence);
      }
    }
    if (st.targetHere[c]) {
      for (std::size_t k = 0; k < targets.size(); ++k) {
        const int v = targets[k];
        if (st.Observed(v) < 0 && t.home[v] == c)
          st.VariableMarginal(c, t.homePos[v], result.posteriors[k]);
      }
    }
    if (!computeDown) continue;
    for (int in : t.cliques[c].in) {
      const int d = in ^ 1;
      const int child = t.edges[d].to;
      if (d == st.parent[c] || !st.needed[child] ||
          st.evidenceBelow[child] == evidenceCliques)
        continue;
      double* out = st.Buffer(t.edges[d]);
      State::Normalise(out, st.Down(d, out));
      st.msg[d] = out;
    }
  }
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const int v = targets[k];
    const int s = st.Observed(v);
    if (s < 0) continue;
    result.posteriors[k].assign(t.cards[v], 0.0);
    result.posteriors[k][s] = 1;
  }
}

}  // namespace bnpmml
