/*
 * Finds the cut points that divide a numeric variable into bins, by equal width, by equal
 * frequency or by class entropy with a minimum description length test, and maps values to bins.
 * The cuts come in ascending order, and k of them make k + 1 bins. Values that are all equal give
 * no cut. BinOf puts a value equal to a cut into the lower bin.
 */
#include "bnpmml/discretise.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace bnpmml::learn {
namespace {

void CheckBins(int bins) {
  if (bins < 1)
    throw std::invalid_argument("a discretisation needs at least one bin");
}

double Entropy(const std::vector<double>& counts, double total) {
  double h = 0;
  // Empty classes are skipped because 0 * log2(0) would be NaN. The result is in bits: counts 2
  // and 2 give 1.
  for (double n : counts)
    if (n > 0) h -= n / total * std::log2(n / total);
  return h;
}

int Distinct(const std::vector<double>& counts) {
  int k = 0;
  for (double n : counts) k += n > 0;
  return k;
}

// Holds references to the sorted values and their classes, which must outlive it. Split recurses
// left, adds its own cut, then recurses right, so cuts ends up ascending without a sort.
struct MdlSplitter {
  const std::vector<double>& sorted;
  const std::vector<int>& classes;  // in the order of `sorted`
  int classCount;
  std::vector<double> cuts;

  // Splits [lo, hi) of the sorted values, recursively.
  void Split(std::size_t lo, std::size_t hi) {
    const double n = static_cast<double>(hi - lo);
    std::vector<double> all(classCount, 0.0);
    for (std::size_t i = lo; i < hi; ++i) all[classes[i]] += 1;
    const double entAll = Entropy(all, n);
    std::vector<double> left(classCount, 0.0), right;
    double best = std::numeric_limits<double>::infinity();
    std::size_t bestAt = 0;
    std::vector<double> bestLeft;
    for (std::size_t i = lo; i + 1 < hi; ++i) {
      left[classes[i]] += 1;
      // A cut cannot separate equal values, so only places where the value rises are candidates;
      // the class is still added to left first.
      if (!(sorted[i] < sorted[i + 1])) continue;
      right = all;
      for (int c = 0; c < classCount; ++c) right[c] -= left[c];
      const double nl = static_cast<double>(i + 1 - lo);
      const double e =
          (nl * Entropy(left, nl) + (n - nl) * Entropy(right, n - nl)) / n;
      // The strict comparison keeps the lowest of equally good places.
      if (e < best) {
        best = e;
        bestAt = i + 1;
        bestLeft = left;
      }
    }
    // A candidate is at least lo + 1, so 0 can only mean that no place was found.
    if (bestAt == 0) return;
    right = all;
    for (int c = 0; c < classCount; ++c) right[c] -= bestLeft[c];
    const double nl = static_cast<double>(bestAt - lo);
    const double entL = Entropy(bestLeft, nl);
    const double entR = Entropy(right, n - nl);
    const int k = Distinct(all), k1 = Distinct(bestLeft), k2 = Distinct(right);
    const double delta =
        std::log2(std::pow(3.0, k) - 2) - (k * entAll - k1 * entL - k2 * entR);
    const double gain = entAll - best;
    // The gain must pay for describing the split. Values 1, 2, 3, 4 with classes 0, 0, 1, 1 gain 1
    // bit at 2.5; delta is log2(7) - 2, about 0.81, and the threshold (1.58 + 0.81) / 4, about
    // 0.6, so the cut is made. Each half then has gain 0 against threshold 0, and the recursion
    // ends.
    if (!(gain > (std::log2(n - 1) + delta) / n)) return;
    Split(lo, bestAt);
    cuts.push_back((sorted[bestAt - 1] + sorted[bestAt]) / 2);
    Split(bestAt, hi);
  }
};

}  // namespace

std::vector<double> EqualWidthCuts(const std::vector<double>& values,
                                   int bins) {
  CheckBins(bins);
  std::vector<double> cuts;
  if (values.empty()) return cuts;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  if (!(*lo < *hi)) return cuts;
  const double width = (*hi - *lo) / bins;
  // Values from 0 to 10 in 4 bins have width 2.5 and cuts 2.5, 5 and 7.5.
  for (int i = 1; i < bins; ++i) cuts.push_back(*lo + i * width);
  return cuts;
}

std::vector<double> EqualFrequencyCuts(const std::vector<double>& values,
                                       int bins) {
  CheckBins(bins);
  std::vector<double> sorted(values);
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> cuts;
  const std::size_t n = sorted.size();
  for (int i = 1; i < bins; ++i) {
    std::size_t at = n * static_cast<std::size_t>(i) / bins;
    // With fewer values than bins the first targets round down to 0, where no cut can lie.
    if (at == 0 || at >= n) continue;
    // Move to the nearest place between two distinct values.
    std::size_t up = at, down = at;
    while (up < n && !(sorted[up - 1] < sorted[up])) ++up;
    while (down > 1 && !(sorted[down - 1] < sorted[down])) --down;
    // The upper place wins unless it does not exist or the lower one is strictly nearer. For 1, 2,
    // 2, 2, 3 in 2 bins the target is 2, up reaches 4 and down reaches 1, so the cut falls at 1.5.
    std::size_t chosen = up;
    if (up >= n || (sorted[down - 1] < sorted[down] && at - down < up - at))
      chosen = down;
    if (chosen == 0 || chosen >= n || !(sorted[chosen - 1] < sorted[chosen]))
      continue;
    const double cut = (sorted[chosen - 1] + sorted[chosen]) / 2;
    // Neighbouring targets inside one run of equal values can reach the same place; its cut is
    // kept once, and there are fewer bins than asked for.
    if (cuts.empty() || cuts.back() < cut) cuts.push_back(cut);
  }
  return cuts;
}

std::vector<double> MdlCuts(const std::vector<double>& values,
                            const std::vector<int>& classes, int classCount) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  // Indices are sorted instead of values so that each class can follow its value.
  std::stable_sort(
      order.begin(), order.end(),
      [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> sorted;
  std::vector<int> sortedClasses;
  for (std::size_t i : order) {
    sorted.push_back(values[i]);
    sortedClasses.push_back(classes[i]);
  }
  MdlSplitter splitter{sorted, sortedClasses, classCount, {}};
  if (sorted.size() > 1) splitter.Split(0, sorted.size());
  return splitter.cuts;
}

int BinOf(const std::vector<double>& cuts, double x) {
  // The first cut not below x gives the bin: with cuts 2.5 and 5, the values 2.5, 3 and 6 go to
  // bins 0, 1 and 2.
  return static_cast<int>(std::lower_bound(cuts.begin(), cuts.end(), x) -
                          cuts.begin());
}

}  // namespace bnpmml::learn
