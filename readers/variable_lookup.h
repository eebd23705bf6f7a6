// Finding a variable by the name a section uses for it: its DataField name,
// or the name of a DerivedField that discretises it.
#ifndef BNPMML_READERS_VARIABLE_LOOKUP_H_
#define BNPMML_READERS_VARIABLE_LOOKUP_H_

#include <map>
#include <string>

#include "tarn_var_list.h"

// How a name that the derived-field map does not hold is treated.
enum class UnmappedName {
  kLookUpEmpty,  // looked up again as the empty name (field roles, tables)
  kNotFound,     // not looked up again; nor is a name mapped to the empty one
};

// The index of `name` in `list`, else of the DataField that `derived` maps it
// to; negative when neither finds a variable.
inline int FindDirectOrDerived(
    const TARNMTD_NAMESPACE::TarnVarList& list,
    const std::map<std::string, std::string>& derived, const std::string& name,
    UnmappedName unmapped) {
  int index = list.FindVariable(name);
  if (index >= 0) return index;
  auto mapped = derived.find(name);
  if (unmapped == UnmappedName::kNotFound &&
      (mapped == derived.end() || mapped->second.empty()))
    return index;
  return list.FindVariable(mapped == derived.end() ? std::string()
                                                   : mapped->second);
}

#endif  // BNPMML_READERS_VARIABLE_LOOKUP_H_
