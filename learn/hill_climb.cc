// Hill climbing (and tabu search) over arc additions, deletions and
// reversals. The search keeps, for every ordered pair (u, v), the change
// in v's family score when the arc u -> v is toggled; a move changes one or
// two families, so only their columns are scored again.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <stdexcept>
#include <unordered_set>

#include "bnpmml/structure.h"

namespace bnpmml::learn {

double NodeScore(const ContingencyCounts& counts, int v,
                 const std::vector<int>& parents, const Score& score) {
  std::vector<int> family(parents);
  family.push_back(v);
  // A family of far more cells than records is never worth its penalty,
  // and its table (one per thread at once) would cost memory for nothing.
  const double room = std::max(16 * counts.Total(), double{1 << 20});
  const std::size_t maxCells =
      std::min(kMaxCells, static_cast<std::size_t>(room));
  std::vector<double> table;
  try {
    table = counts.Count(family, maxCells);
  } catch (const std::length_error&) {
    return -std::numeric_limits<double>::infinity();
  }
  const int states = counts.States(v);
  const std::size_t rows = states > 0 ? table.size() / states : 0;
  return FamilyScore(table, rows, states, score, counts.Total());
}

double GraphScore(const ContingencyCounts& counts, const Graph& graph,
                  const Score& score) {
  double total = 0;
  for (int v = 0; v < static_cast<int>(graph.parents.size()); ++v)
    total += NodeScore(counts, v, graph.parents[v], score);
  return total;
}

namespace {

constexpr double kNoMove = -std::numeric_limits<double>::infinity();
// Moves must gain more than this; rounding must not make a search cycle.
constexpr double kGain = 1e-9;
// Gains closer than this are the same gain.
constexpr double kTie = 1e-6;

enum class MoveType { kAdd, kDelete, kReverse };
struct Move {
  MoveType type = MoveType::kAdd;
  int from = 0, to = 0;
  double delta = kNoMove;
  double rank = 0;
};

class Search {
 public:
  Search(const ContingencyCounts& counts, const HillClimbOptions& options)
      : counts_(counts),
        options_(options),
        n_(counts.Variables()),
        arc_(static_cast<std::size_t>(n_) * n_, 0),
        white_(arc_.size(), 0),
        black_(arc_.size(), 0),
        toggle_(arc_.size(), kNoMove),
        node_(n_, 0),
        keys_(arc_.size()) {
    std::mt19937_64 keys(0x9e3779b97f4a7c15ULL);
    for (auto& k : keys_) k = keys();
    for (const auto& a : options.blacklist) black_[Index(a.from, a.to)] = 1;
    for (const auto& a : options.whitelist) {
      if (black_[Index(a.from, a.to)])
        throw std::invalid_argument("an arc both whitelisted and blacklisted");
      white_[Index(a.from, a.to)] = 1;
    }
  }

  // Sets the graph and scores every family and every toggle.
  void Reset(const Graph& graph) {
    parents_ = graph.parents;
    parents_.resize(n_);
    std::fill(arc_.begin(), arc_.end(), 0);
    hash_ = 0;
    for (int v = 0; v < n_; ++v)
      for (int p : parents_[v]) SetArc(p, v, true);
    for (int v = 0; v < n_; ++v)
      for (int u = 0; u < n_; ++u)
        if (white_[Index(u, v)] && !arc_[Index(u, v)]) {
          parents_[v].push_back(u);
          SetArc(u, v, true);
        }
    if (!IsAcyclic(Graph{parents_}))
      throw std::invalid_argument("the start graph has a cycle");
    tbb::parallel_for(0, n_, [&](int v) {
      node_[v] = NodeScore(counts_, v, parents_[v], options_.score);
    });
    tbb::parallel_for(0, n_, [&](int v) { ScoreColumn(v); });
  }

  double Score() const {
    double s = 0;
    for (double x : node_) s += x;
    return s;
  }
  Graph Current() const { return Graph{parents_}; }
  std::uint64_t Hash() const { return hash_; }

  // The legal moves in order of their gain, best first.
  std::vector<Move> Moves() const {
    std::vector<Move> moves;
    for (int u = 0; u < n_; ++u)
      for (int v = 0; v < n_; ++v) {
        if (u == v) continue;
        const std::size_t uv = Index(u, v);
        if (arc_[uv]) {
          if (white_[uv]) continue;
          moves.push_back({MoveType::kDelete, u, v, toggle_[uv]});
          if (!black_[Index(v, u)] && RoomFor(u))
            moves.push_back(
                {MoveType::kReverse, u, v, toggle_[uv] + toggle_[Index(v, u)]});
        } else if (!arc_[Index(v, u)] && !black_[uv] && RoomFor(v)) {
          moves.push_back({MoveType::kAdd, u, v, toggle_[uv]});
        }
      }
    moves.erase(
        std::remove_if(moves.begin(), moves.end(),
                       [](const Move& m) { return m.delta == kNoMove; }),
        moves.end());
    // Gains equal but for rounding (an arc's two directions score alike
    // under an equivalent score) go to the earlier pair of variables, so
    // that the search does not follow the rounding; bnlearn's does the same.
    for (Move& m : moves) m.rank = std::round(m.delta / kTie);
    std::stable_sort(
        moves.begin(), moves.end(),
        [](const Move& a, const Move& b) { return a.rank > b.rank; });
    return moves;
  }

  // False when the move would close a cycle.
  bool Acyclic(const Move& m) const {
    if (m.type == MoveType::kDelete) return true;
    // Adding from -> to closes a cycle when `to` already reaches `from`;
    // a reversal adds to -> from once from -> to is gone.
    const int source = m.type == MoveType::kAdd ? m.to : m.from;
    const int sink = m.type == MoveType::kAdd ? m.from : m.to;
    return !Reaches(source, sink, m.type == MoveType::kReverse);
  }

  std::uint64_t HashAfter(const Move& m) const {
    std::uint64_t h = hash_ ^ keys_[Index(m.from, m.to)];
    if (m.type == MoveType::kReverse) h ^= keys_[Index(m.to, m.from)];
    return h;
  }

  void Apply(const Move& m) {
    if (m.type == MoveType::kAdd) {
      Link(m.from, m.to);
    } else if (m.type == MoveType::kDelete) {
      Unlink(m.from, m.to);
    } else {
      Unlink(m.from, m.to);
      Link(m.to, m.from);
    }
    const int a = m.to, b = m.from;
    node_[a] = NodeScore(counts_, a, parents_[a], options_.score);
    if (m.type == MoveType::kReverse)
      node_[b] = NodeScore(counts_, b, parents_[b], options_.score);
    if (m.type == MoveType::kReverse) {
      tbb::parallel_for(0, 2, [&](int i) { ScoreColumn(i == 0 ? a : b); });
    } else {
      ScoreColumn(a);
    }
  }

  // A random legal move, for the restarts.
  bool RandomMove(std::mt19937_64& rng) {
    std::vector<Move> moves = Moves();
    std::shuffle(moves.begin(), moves.end(), rng);
    for (const Move& m : moves)
      if (Acyclic(m)) {
        Apply(m);
        return true;
      }
    return false;
  }

 private:
  std::size_t Index(int u, int v) const {
    return static_cast<std::size_t>(u) * n_ + v;
  }
  bool RoomFor(int v) const {
    return options_.maxParents < 0 ||
           static_cast<int>(parents_[v].size()) < options_.maxParents;
  }
  void SetArc(int u, int v, bool on) {
    arc_[Index(u, v)] = on;
    hash_ ^= keys_[Index(u, v)];
  }
  void Link(int u, int v) {
    parents_[v].push_back(u);
    SetArc(u, v, true);
  }
  void Unlink(int u, int v) {
    auto& p = parents_[v];
    p.erase(std::find(p.begin(), p.end(), u));
    SetArc(u, v, false);
  }

  // The change in v's score for toggling each arc into v, in parallel.
  void ScoreColumn(int v) {
    tbb::parallel_for(0, n_, [&](int u) {
      if (u == v) return;
      std::vector<int> changed = parents_[v];
      const auto at = std::find(changed.begin(), changed.end(), u);
      if (at != changed.end()) {
        changed.erase(at);
      } else {
        if (options_.maxParents >= 0 &&
            static_cast<int>(changed.size()) >= options_.maxParents) {
          toggle_[Index(u, v)] = kNoMove;
          return;
        }
        changed.push_back(u);
      }
      toggle_[Index(u, v)] =
          NodeScore(counts_, v, changed, options_.score) - node_[v];
    });
  }

  // Whether `from` reaches `to` along arcs; skipping the direct arc
  // from -> to when `skipDirect`.
  bool Reaches(int from, int to, bool skipDirect) const {
    std::vector<char> seen(n_, 0);
    std::vector<int> stack{from};
    seen[from] = 1;
    while (!stack.empty()) {
      const int x = stack.back();
      stack.pop_back();
      for (int c = 0; c < n_; ++c) {
        if (!arc_[Index(x, c)] || seen[c]) continue;
        if (skipDirect && x == from && c == to) continue;
        if (c == to) return true;
        seen[c] = 1;
        stack.push_back(c);
      }
    }
    return false;
  }

  const ContingencyCounts& counts_;
  const HillClimbOptions& options_;
  const int n_;
  std::vector<std::vector<int>> parents_;
  std::vector<char> arc_, white_, black_;
  std::vector<double> toggle_;
  std::vector<double> node_;
  std::vector<std::uint64_t> keys_;
  std::uint64_t hash_ = 0;
};

// Climbs from the search's current graph; returns the best graph met.
HillClimbResult Climb(Search& search, const HillClimbOptions& options,
                      const Progress& progress, std::size_t& moves) {
  HillClimbResult best{search.Current(), search.Score(), 0};
  std::deque<std::uint64_t> tabu;
  std::unordered_set<std::uint64_t> tabuSet;
  int sinceBetter = 0;
  for (;;) {
    const std::vector<Move> candidates = search.Moves();
    const Move* chosen = nullptr;
    for (const Move& m : candidates) {
      if (options.tabu <= 0 && !(m.delta > kGain)) break;
      if (options.tabu > 0 && tabuSet.count(search.HashAfter(m))) continue;
      if (!search.Acyclic(m)) continue;
      chosen = &m;
      break;
    }
    if (!chosen) break;
    if (options.tabu > 0) {
      tabu.push_back(search.Hash());
      tabuSet.insert(search.Hash());
      if (static_cast<int>(tabu.size()) > options.tabu) {
        tabuSet.erase(tabu.front());
        tabu.pop_front();
      }
    }
    search.Apply(*chosen);
    ++moves;
    const double score = search.Score();
    if (progress) progress("hill climbing", moves, score);
    if (score > best.score + kGain) {
      best = {search.Current(), score, moves};
      sinceBetter = 0;
    } else if (options.tabu <= 0 || ++sinceBetter >= options.tabu) {
      break;
    }
  }
  return best;
}

}  // namespace

HillClimbResult HillClimb(const ContingencyCounts& counts,
                          const HillClimbOptions& options,
                          const Progress& progress) {
  Search search(counts, options);
  search.Reset(options.start);
  std::size_t moves = 0;
  HillClimbResult best = Climb(search, options, progress, moves);
  std::mt19937_64 rng(options.seed);
  const int n = counts.Variables();
  for (int r = 0; r < options.restarts; ++r) {
    search.Reset(best.graph);
    // A restart starts from the best graph changed by a few random moves.
    for (int i = 0; i < std::max(1, n / 2); ++i)
      if (!search.RandomMove(rng)) break;
    HillClimbResult next = Climb(search, options, progress, moves);
    if (next.score > best.score + kGain) best = std::move(next);
  }
  best.moves = moves;
  // The cached sums drift by rounding; report the graph's own score.
  best.score = GraphScore(counts, best.graph, options.score);
  return best;
}

}  // namespace bnpmml::learn
