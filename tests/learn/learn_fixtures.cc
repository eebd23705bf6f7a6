/*
 * Draws coded data from a network and computes mutual information, log-likelihood and BDeu from
 * the records themselves, as reference answers for the tests. The three measures share one scheme:
 * KeyOf turns a record's states of some variables into a map key, and ordered maps count how often
 * each key occurs. Only combinations that occur get an entry, so no logarithm of an observed cell
 * meets a zero. Each record counts as 1, whatever weights the data carry.
 */
#include "learn_fixtures.h"

#include <cmath>
#include <map>

#include "reference.h"

namespace bnpmml_test {
namespace {

using Key = std::vector<int>;

// The states follow the order of `vars`. With no variables the key is empty, so the records all
// fall into one stratum or row.
Key KeyOf(const bnpmml::learn::CodedData& data, std::size_t r,
          const std::vector<int>& vars) {
  Key key;
  for (int v : vars) key.push_back(data.columns[v][r]);
  return key;
}

}  // namespace

// Draws from the caller's generator and moves it on, so what a test draws afterwards depends on
// `records`.
bnpmml::learn::CodedData SampleData(const bnpmml::Network& net,
                                    std::size_t records, std::mt19937_64& rng) {
  bnpmml::learn::CodedData data;
  for (const auto& v : net.variables) {
    data.names.push_back(v.name);
    data.stateCounts.push_back(static_cast<int>(v.states.size()));
  }
  data.columns.resize(net.variables.size());
  for (std::size_t r = 0; r < records; ++r) {
    const std::vector<int> x = Sample(net, rng);
    for (std::size_t v = 0; v < x.size(); ++v) data.columns[v].push_back(x[v]);
  }
  return data;
}

double DirectMutualInformation(const bnpmml::learn::CodedData& data, int x,
                               int y, const std::vector<int>& z) {
  std::map<Key, double> xyz, xz, yz, zc;
  const double n = static_cast<double>(data.Records());
  for (std::size_t r = 0; r < data.Records(); ++r) {
    Key k = KeyOf(data, r, z);
    zc[k] += 1;
    // The states of x and y go at the end of the key, after those of z, so that the loop below can
    // split them off again.
    Key kx = k, ky = k, kxy = k;
    kx.push_back(data.columns[x][r]);
    ky.push_back(data.columns[y][r]);
    kxy.push_back(data.columns[x][r]);
    kxy.push_back(data.columns[y][r]);
    xz[kx] += 1;
    yz[ky] += 1;
    xyz[kxy] += 1;
  }
  double mi = 0;
  for (const auto& [k, nxyz] : xyz) {
    // Without the last two states the key is that of the stratum. For four records with x = y, two
    // of each state, and no z, each of the two cells adds 2/4 * log(2 * 4 / (2 * 2)), in total log
    // 2.
    const Key kz(k.begin(), k.end() - 2);
    Key kx = kz, ky = kz;
    kx.push_back(k[k.size() - 2]);
    ky.push_back(k.back());
    // p(x,y|z) / (p(x|z) p(y|z)) = n_xyz n_z / (n_xz n_yz)
    mi += nxyz / n * std::log(nxyz * zc[kz] / (xz[kx] * yz[ky]));
  }
  return mi;
}

double DirectLogLikelihood(const bnpmml::learn::CodedData& data,
                           const std::vector<std::vector<int>>& parents) {
  double ll = 0;
  for (int v = 0; v < data.Variables(); ++v) {
    std::map<Key, double> family, row;
    std::vector<int> vars = parents[v];
    // The counts must be complete before the second loop, because each record is scored with the
    // final frequencies: 3 records of one state and 1 of another give 3 log 0.75 + log 0.25.
    for (std::size_t r = 0; r < data.Records(); ++r) {
      Key k = KeyOf(data, r, vars);
      row[k] += 1;
      k.push_back(data.columns[v][r]);
      family[k] += 1;
    }
    for (std::size_t r = 0; r < data.Records(); ++r) {
      Key k = KeyOf(data, r, vars);
      const double nj = row[k];
      k.push_back(data.columns[v][r]);
      ll += std::log(family[k] / nj);
    }
  }
  return ll;
}

double SequentialBdeu(const bnpmml::learn::CodedData& data,
                      const std::vector<std::vector<int>>& parents,
                      double ess) {
  double score = 0;
  for (int v = 0; v < data.Variables(); ++v) {
    double q = 1;
    for (int p : parents[v]) q *= data.stateCounts[p];
    const double r = data.stateCounts[v];
    const double aRow = ess / q, aCell = ess / (q * r);
    std::map<Key, double> family, row;
    for (std::size_t i = 0; i < data.Records(); ++i) {
      Key k = KeyOf(data, i, parents[v]);
      // The increments return the counts before this record. With ess 1, two states and no
      // parents, two equal records give log(0.5 / 1) + log(1.5 / 2) = log 0.375.
      const double nj = row[k]++;
      k.push_back(data.columns[v][i]);
      const double njk = family[k]++;
      score += std::log((njk + aCell) / (nj + aRow));
    }
  }
  return score;
}

}  // namespace bnpmml_test
