/*
 * Draws random records from a Bayesian network and prints them as CSV. The constructor fixes a
 * parents-first order once, and Next walks it, so a variable's parents already have their states
 * when its table row is picked. Hiding comes last, because children are drawn from the true states
 * of their parents, hidden or not. Each call advances the generator, so records depend on the seed
 * and on how many were drawn before.
 */
#include "sampler.h"

namespace bnpmml_bench {

Sampler::Sampler(const bnpmml::Network& net, std::uint64_t seed,
                 double observed, bool hideLast)
    : net_(net), rng_(seed), observed_(observed), hideLast_(hideLast) {
  const std::size_t n = net.variables.size();
  std::vector<int> pending(n);
  for (std::size_t v = 0; v < n; ++v)
    pending[v] = static_cast<int>(net.variables[v].parents.size());
  std::vector<std::vector<int>> children(n);
  for (std::size_t v = 0; v < n; ++v)
    for (int p : net.variables[v].parents)
      children[p].push_back(static_cast<int>(v));
  for (std::size_t v = 0; v < n; ++v)
    if (!pending[v]) order_.push_back(static_cast<int>(v));
  for (std::size_t i = 0; i < order_.size(); ++i)
    for (int c : children[order_[i]])
      if (--pending[c] == 0) order_.push_back(c);
}

std::vector<int> Sampler::Next() {
  const std::size_t n = net_.variables.size();
  std::vector<int> x(n, 0);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int v : order_) {
    const bnpmml::Variable& var = net_.variables[v];
    // Mixed-radix row index, last parent fastest: parents of 2 and 3 states in states 1 and 2 give
    // 1 * 3 + 2 = 5.
    std::size_t row = 0;
    for (int p : var.parents)
      row = row * net_.variables[p].states.size() + x[p];
    const std::size_t k = var.states.size();
    const double* p = var.table.probabilities.data() + row * k;
    double sum = 0;
    for (std::size_t s = 0; s < k; ++s) sum += p[s];
    double u = unit(rng_) * sum;
    std::size_t s = 0;
    while (s + 1 < k && u >= p[s]) u -= p[s++];
    x[v] = static_cast<int>(s);
  }
  for (std::size_t v = 0; v < n; ++v)
    if ((hideLast_ && v + 1 == n) || unit(rng_) >= observed_) x[v] = -1;
  return x;
}

std::string CsvHeader(const bnpmml::Network& net) {
  std::string line;
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    line += (v ? "," : "") + net.variables[v].name;
  return line + '\n';
}

void AppendCsvRecord(const bnpmml::Network& net, const std::vector<int>& x,
                     std::string* out) {
  for (std::size_t v = 0; v < x.size(); ++v) {
    if (v) *out += ',';
    if (x[v] >= 0) *out += net.variables[v].states[x[v]];
  }
  *out += '\n';
}

}  // namespace bnpmml_bench
