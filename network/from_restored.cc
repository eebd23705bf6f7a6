// The network value of a restored network object.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bn_network.h"
#include "bnpmml/network.h"
#include "i_bn_algorithm.h"

namespace bnpmml {
namespace {

using TarnBayesNet::BNVariable;
using TarnBayesNet::CPTable;
using TarnBayesNet::IBNAlgorithm;

// A table may hold this many numbers whatever the source gave; beyond it, a
// dense table is allowed only up to kPerGiven times the numbers given, so a
// document of a few rows over many parents cannot make us allocate
// exabytes.
constexpr std::size_t kFloorCells = std::size_t{1} << 24;
constexpr std::size_t kPerGiven = 64;

Role RoleOf(int code) {
  switch (code) {
    case 2:
      return Role::kTarget;
    case 3:
      return Role::kWeight;
    case 4:
      return Role::kPredictor;
    default:
      return Role::kNone;
  }
}

Kind KindOf(const TARNMTD_NAMESPACE::TarnVariableInfo& info) {
  if (info.continuous) return Kind::kDiscretised;
  if (info.values) return Kind::kCategoricalNumeric;
  return Kind::kCategoricalText;
}

Variable Describe(const BNVariable& restored) {
  const TARNMTD_NAMESPACE::TarnVariableInfo& info = restored.info;
  Variable v;
  v.name = info.name;
  v.label = info.label;
  v.role = RoleOf(info.role);
  v.kind = KindOf(info);
  v.states = info.categories;
  v.stateValues = info.values;
  v.stateLabels = info.labels;
  if (info.continuous) {
    v.low = info.continuous->low;
    v.high = info.continuous->high;
    v.cutPoints = info.continuous->cutPoints;
  }
  v.binValues = info.binValues;
  for (const auto& invalid : info.invalidValues)
    v.invalidValues.push_back(
        {invalid.isText, invalid.text, invalid.number, invalid.label});
  v.invalidRange = info.invalidRange;
  return v;
}

// Places each row of `restored` in the dense table of `v`, or keeps it
// aside as a stray row.
void FillTable(Network& net, int v, const CPTable& restored) {
  Variable& var = net.variables[v];
  if (restored.empty()) return;  // no table: absent
  // The numbers given are counted only for a table past the floor.
  bool dense = net.AllocateTable(v, kFloorCells);
  if (!dense) {
    std::size_t given = 0;
    for (const auto& row : restored) given += row.second.size();
    if (given > kFloorCells / kPerGiven)
      dense = net.AllocateTable(
          v, given > std::numeric_limits<std::size_t>::max() / kPerGiven
                 ? std::numeric_limits<std::size_t>::max()
                 : given * kPerGiven);
  }

  const std::size_t states = var.states.size();
  std::vector<std::size_t> counts;
  for (int parent : var.parents) counts.push_back(net.StateCount(parent));
  Table& table = var.table;
  for (const auto& [key, values] : restored) {
    // The row index as Network::RowIndex has it, found while the key is
    // checked: a large table has a hundred thousand rows.
    bool placed =
        dense && key.size() == counts.size() && values.size() == states + 1;
    std::size_t row = 0;
    for (std::size_t d = 0; placed && d < key.size(); ++d) {
      placed = key[d] >= 0 && static_cast<std::size_t>(key[d]) < counts[d];
      row = row * counts[d] + static_cast<std::size_t>(key[d]);
    }
    if (!placed) {
      // Kept whole when the table itself could not be held, so that nothing
      // the source gave is lost.
      var.strayRows.push_back({key, values});
      continue;
    }
    std::copy(values.begin(), values.begin() + static_cast<long>(states),
              table.probabilities.begin() + static_cast<long>(row * states));
    table.totalN[row] = values[states];
    table.given[row] = 1;
  }
}

}  // namespace

Network Network::FromRestored(const IBNAlgorithm& algorithm) {
  // Refuses, with std::invalid_argument, an object of another library.
  const TarnBayesNet::BNNetwork& restored =
      TarnBayesNet::BNNetwork::From(algorithm);
  Network net;
  const TarnBayesNet::BNSettings& s = restored.GetSettings();
  net.settings.continueTraining = s.IsToContinueTraining();
  net.settings.paramLearnMethod = s.GetParamLearnMethod();
  net.settings.indTestMethod = s.GetIndTestMethod();
  net.settings.sigLevel = s.GetSigLevel();
  net.settings.maxNumFields = s.GetMaxNumFields();
  net.settings.maxCondSetSize = s.GetMaxCondSetSize();
  net.settings.structType = s.GetStructType();
  net.settings.buildMode = s.GetBuildMode();
  net.listwiseDeletion = restored.GetListwiseDeletion();
  if (const auto& w = restored.GetWeight())
    net.weight = Weight{w->name, w->label, w->rounding};

  const int n = restored.GetVariableCount();
  net.variables.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i)
    net.variables.push_back(Describe(restored.GetVariable(i)));
  const auto isVariable = [n](int index) { return index >= 0 && index < n; };
  for (int i = 0; i < n; ++i) {
    // The model library keeps its indices in range; one that is not could
    // not be used by anything reading the value.
    for (int parent : restored.GetVariable(i).parents)
      if (!isVariable(parent))
        throw std::invalid_argument("restored network: variable " +
                                    std::to_string(i) + " has parent index " +
                                    std::to_string(parent));
    net.variables[i].parents = restored.GetVariable(i).parents;
  }
  for (const TarnBayesNet::BNArc& arc : restored.GetArcs()) {
    if (!isVariable(arc.from) || !isVariable(arc.to))
      throw std::invalid_argument(
          "restored network: arc " + std::to_string(arc.from) + " -> " +
          std::to_string(arc.to) + " names no variable");
    net.arcs.push_back({arc.from, arc.to});
  }
  for (int i = 0; i < n; ++i) FillTable(net, i, restored.GetVariable(i).table);
  return net;
}

}  // namespace bnpmml
