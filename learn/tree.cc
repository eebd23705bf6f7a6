// Naive Bayes, the maximum spanning tree and tree-augmented naive Bayes.
#include <tbb/parallel_for.h>

#include <limits>
#include <stdexcept>

#include "bnpmml/structure.h"

namespace bnpmml::learn {

// The target keeps an empty parent list, which makes it the root of the graph.
Graph NaiveBayes(int variables, int target) {
  Graph graph;
  graph.parents.resize(variables);
  for (int v = 0; v < variables; ++v)
    if (v != target) graph.parents[v] = {target};
  return graph;
}

// Weights are an n by n matrix stored by rows. The result gives each vertex its parent, with -1
// for the root, which must lie in range unless n is 0.
std::vector<int> MaximumSpanningTree(const std::vector<double>& weights, int n,
                                     int root) {
  // Prim's algorithm: dense graphs, so O(n^2) without a heap.
  std::vector<int> parent(n, -1);
  std::vector<char> inTree(n, 0);
  std::vector<double> best(n, -std::numeric_limits<double>::infinity());
  if (n == 0) return parent;
  inTree[root] = 1;
  for (int v = 0; v < n; ++v)
    if (v != root) {
      best[v] = weights[static_cast<std::size_t>(root) * n + v];
      parent[v] = root;
    }
  for (int added = 1; added < n; ++added) {
    int next = -1;
    for (int v = 0; v < n; ++v)
      if (!inTree[v] && (next < 0 || best[v] > best[next])) next = v;
    inTree[next] = 1;
    for (int v = 0; v < n; ++v) {
      const double w = weights[static_cast<std::size_t>(next) * n + v];
      // A vertex may change its parent only while it is outside the tree.
      if (!inTree[v] && w > best[v]) {
        best[v] = w;
        parent[v] = next;
      }
    }
  }
  return parent;
}

Graph Tan(const ContingencyCounts& counts, int target, int root,
          const Progress& progress) {
  const int n = counts.Variables();
  if (root < 0 || root >= n || root == target || target < 0 || target >= n)
    throw std::invalid_argument(
        "the tree's root must be a variable other than the target");
  std::vector<int> features;
  for (int v = 0; v < n; ++v)
    if (v != target) features.push_back(v);
  const int m = static_cast<int>(features.size());
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < m; ++i)
    for (int j = i + 1; j < m; ++j) pairs.emplace_back(i, j);
  std::vector<double> weights(static_cast<std::size_t>(m) * m, 0.0);
  // Each pair writes its own two mirrored cells, so the parallel tasks need no lock.
  tbb::parallel_for(std::size_t{0}, pairs.size(), [&](std::size_t p) {
    const auto [i, j] = pairs[p];
    const double w = ConditionalMutualInformation(
        counts, features[i], features[j], {target}, kMaxCells);
    weights[static_cast<std::size_t>(i) * m + j] = w;
    weights[static_cast<std::size_t>(j) * m + i] = w;
  });
  if (progress) progress("mutual information", pairs.size(), 0);
  // The search ends because the check above ensures that the root is one of the features.
  int rootIndex = 0;
  while (features[rootIndex] != root) ++rootIndex;
  const std::vector<int> tree = MaximumSpanningTree(weights, m, rootIndex);
  Graph graph;
  graph.parents.resize(n);
  for (int i = 0; i < m; ++i) {
    auto& parents = graph.parents[features[i]];
    parents.push_back(target);
    // Tree indices are positions in the feature list and are mapped back: with target 1 of four
    // variables, position 1 means variable 2.
    if (tree[i] >= 0) parents.push_back(features[tree[i]]);
  }
  return graph;
}

// Removes vertices that have no parents left. Those on a cycle, or below one, never reach indegree
// zero, so fewer than n are seen. Parent indices must lie in range.
bool IsAcyclic(const Graph& graph) {
  const int n = static_cast<int>(graph.parents.size());
  std::vector<int> indegree(n, 0);
  std::vector<std::vector<int>> children(n);
  for (int v = 0; v < n; ++v)
    for (int p : graph.parents[v]) {
      children[p].push_back(v);
      ++indegree[v];
    }
  std::vector<int> ready;
  for (int v = 0; v < n; ++v)
    if (indegree[v] == 0) ready.push_back(v);
  int seen = 0;
  while (!ready.empty()) {
    const int v = ready.back();
    ready.pop_back();
    ++seen;
    for (int c : children[v])
      if (--indegree[c] == 0) ready.push_back(c);
  }
  return seen == n;
}

}  // namespace bnpmml::learn
