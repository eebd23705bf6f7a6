// The exact path's messages without evidence, on a hand-made tree whose
// cells span far more than the doubles, against direct sums in logs; and
// the same with some messages towards the first clique given, as the tree
// hands over those its own pass made without loss.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "wide_range.h"

namespace {

using bnpmml::detail::CliqueTree;
using bnpmml::detail::WideRange;

constexpr double kLn2 = 0.69314718055994530942;

struct Tree {
  std::vector<int> cards{2, 3, 2, 3, 2, 2};
  CliqueTree shape;
  std::vector<std::vector<double>> cells;
  std::vector<std::vector<int>> exponents;

  // A clique's index of a full assignment, last variable fastest.
  std::size_t Index(int c, const std::vector<int>& x) const {
    std::size_t i = 0;
    for (int v : shape.cliques[c])
      i = i * static_cast<std::size_t>(cards[v]) +
          static_cast<std::size_t>(x[v]);
    return i;
  }
  double LogCell(int c, const std::vector<int>& x) const {
    const std::size_t i = Index(c, x);
    return std::log(cells[c][i]) + exponents[c][i] * kLn2;
  }
};

// The cliques on a's side of the directed edge a -> b.
std::vector<int> Side(const CliqueTree& t, int a, int b) {
  std::vector<int> side{a};
  for (std::size_t q = 0; q < side.size(); ++q)
    for (const auto& [x, y] : t.edges)
      for (auto [from, to] : {std::pair{x, y}, std::pair{y, x}})
        if (from == side[q] && to != b &&
            std::find(side.begin(), side.end(), to) == side.end())
          side.push_back(to);
  return side;
}

// The message a -> b as a direct sum over every assignment, scaled to a
// largest cell of 1, with the natural log of the scale.
WideRange::Message DirectSum(const Tree& t, int a, int b) {
  const std::vector<int> side = Side(t.shape, a, b);
  std::vector<int> sep;
  for (int v : t.shape.cliques[a])
    if (std::count(t.shape.cliques[b].begin(), t.shape.cliques[b].end(), v))
      sep.push_back(v);
  std::vector<int> onSide(t.cards.size(), 0);
  for (int c : side)
    for (int v : t.shape.cliques[c]) onSide[v] = 1;
  double others = 0;  // each assignment of the rest counted once too many
  for (std::size_t v = 0; v < t.cards.size(); ++v)
    if (!onSide[v]) others += std::log(t.cards[v]);
  std::size_t sepCells = 1;
  for (int v : sep) sepCells *= static_cast<std::size_t>(t.cards[v]);
  std::vector<long double> logs(sepCells, -INFINITY);
  std::vector<int> x(t.cards.size(), 0);
  for (;;) {
    long double l = -others;
    for (int c : side) l += t.LogCell(c, x);
    std::size_t j = 0;
    for (int v : sep) j = j * static_cast<std::size_t>(t.cards[v]) + x[v];
    const long double hi = std::max(logs[j], l);
    logs[j] = hi + std::log(std::exp(logs[j] - hi) + std::exp(l - hi));
    std::size_t v = t.cards.size();
    while (v-- > 0 && ++x[v] == t.cards[v]) x[v] = 0;
    if (v == static_cast<std::size_t>(-1)) break;
  }
  WideRange::Message m;
  m.log = static_cast<double>(*std::max_element(logs.begin(), logs.end()));
  for (long double l : logs)
    m.cells.push_back(static_cast<double>(std::exp(l - m.log)));
  return m;
}

// Directed edge index: the tree's edge e from its first clique to its second
// is 2e, back 2e + 1.
TEST(WideRangeMessages, AgreeWithDirectSumsWithAndWithoutGivenOnes) {
  Tree t;
  // x1 shared by the first three cliques, x3 by the last three: clique 0
  // has two children, one of which has two of its own.
  t.shape.cliques = {{0, 1}, {1, 2}, {1, 3}, {3, 4}, {3, 5}};
  t.shape.edges = {{0, 1}, {0, 2}, {2, 3}, {2, 4}};
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> unit(0.5, 1);
  // Cliques 1, 3 and 4 within the doubles, so that their messages up can
  // be given; 0 and 2 far beyond them.
  std::uniform_int_distribution<int> narrow(-20, 20);
  std::uniform_int_distribution<int> wide(-3000, 3000);
  for (const std::vector<int>& q : t.shape.cliques) {
    auto& exponent = t.cells.size() == 0 || t.cells.size() == 2 ? wide : narrow;
    std::size_t n = 1;
    for (int v : q) n *= static_cast<std::size_t>(t.cards[v]);
    t.cells.emplace_back();
    t.exponents.emplace_back();
    for (std::size_t i = 0; i < n; ++i) {
      t.cells.back().push_back(unit(rng));
      t.exponents.back().push_back(exponent(rng));
    }
  }
  std::vector<WideRange::Potential> potentials;
  for (std::size_t c = 0; c < t.cells.size(); ++c)
    potentials.push_back({t.cells[c].data(), t.exponents[c].data()});
  const WideRange exact(t.cards, t.shape, potentials);

  std::vector<WideRange::Message> want;
  for (const auto& [a, b] : t.shape.edges) {
    want.push_back(DirectSum(t, a, b));
    want.push_back(DirectSum(t, b, a));
  }
  // The messages towards clique 0 that fit the doubles: 1 -> 0 is 1,
  // 3 -> 2 is 5, 4 -> 2 is 7 (2 -> 0, 3, does not).
  const std::vector<std::vector<std::size_t>> givenSets = {
      {}, {1}, {5}, {1, 5}, {5, 7}, {1, 5, 7}};
  for (const std::vector<std::size_t>& set : givenSets) {
    std::string name = "given";
    std::vector<WideRange::Given> given(want.size());
    for (std::size_t d : set) {
      ASSERT_EQ(std::count(want[d].cells.begin(), want[d].cells.end(), 0.0), 0);
      given[d] = {want[d].cells.data(), want[d].log};
      name += " " + std::to_string(d);
    }
    SCOPED_TRACE(name);
    const std::vector<WideRange::Message> got = exact.Messages(given);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t d = 0; d < want.size(); ++d) {
      SCOPED_TRACE("message " + std::to_string(d));
      EXPECT_NEAR(got[d].log, want[d].log, 1e-9 * std::fabs(want[d].log));
      ASSERT_EQ(got[d].cells.size(), want[d].cells.size());
      for (std::size_t i = 0; i < want[d].cells.size(); ++i)
        EXPECT_NEAR(got[d].cells[i], want[d].cells[i], 1e-9);
    }
  }
}

}  // namespace
