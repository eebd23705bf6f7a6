// What a writer of a format without PMML's richer fields (BIF, XMLBIF) has
// no place for, counted once; each writer words the lines its own way.
#ifndef BNPMML_NETWORK_FORMATS_FIELD_LOSSES_H_
#define BNPMML_NETWORK_FORMATS_FIELD_LOSSES_H_

#include <cstddef>

#include "bnpmml/network.h"

namespace bnpmml {

struct FieldLosses {
  // Variables with each field that is not its default.
  std::size_t labels = 0;
  std::size_t stateLabels = 0;
  std::size_t roles = 0;  // a role other than predictor
  std::size_t stateValues = 0;
  std::size_t bins = 0;     // discretised variables
  std::size_t invalid = 0;  // invalid values or an invalid range
  std::size_t totalN = 0;   // tables with a totalN other than 0
  std::size_t strayRows = 0;
  // Arcs beyond the parent lists: parents are written once each.
  std::size_t repeatedArcs = 0;
  // The build settings are not those of a document without them.
  bool settings = false;
};

// True when the build settings are not those of a document without them;
// the structure type counts only when `withStructType`.
inline bool SettingsChanged(const Settings& s, bool withStructType) {
  const Settings defaults;
  return s.continueTraining != defaults.continueTraining ||
         s.paramLearnMethod != defaults.paramLearnMethod ||
         s.indTestMethod != defaults.indTestMethod ||
         s.sigLevel != defaults.sigLevel ||
         s.maxNumFields != defaults.maxNumFields ||
         s.maxCondSetSize != defaults.maxCondSetSize ||
         s.buildMode != defaults.buildMode ||
         (withStructType && s.structType != defaults.structType);
}

inline FieldLosses CountFieldLosses(const Network& net) {
  FieldLosses l;
  std::size_t parentLinks = 0;
  for (const Variable& v : net.variables) {
    l.labels += !v.label.empty();
    l.stateLabels += v.stateLabels.has_value();
    l.roles += v.role != Role::kPredictor;
    l.stateValues += v.stateValues.has_value();
    l.bins += v.kind == Kind::kDiscretised;
    l.invalid += !v.invalidValues.empty() || v.invalidRange.has_value();
    bool total = false;
    for (double n : v.table.totalN) total = total || n != 0;
    l.totalN += total;
    l.strayRows += v.strayRows.size();
    parentLinks += v.parents.size();
  }
  if (net.arcs.size() > parentLinks)
    l.repeatedArcs = net.arcs.size() - parentLinks;
  l.settings = SettingsChanged(net.settings, true);
  return l;
}

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_FIELD_LOSSES_H_
