#include "query_answer.h"

#include <utility>

#include "values.h"

namespace bnpmml_cli {

int FindingState(const bnpmml::Network& net, int v, const std::string& value,
                 std::string* why) {
  const bnpmml::Variable& var = net.variables[v];
  const bnpmml::ResolvedValue r = bnpmml::ValueResolver(var).Resolve(value);
  if (r.status == bnpmml::ValueStatus::kState) return r.state;
  *why = "'" + value + "' is not a value of " + var.name + ": " +
         bnpmml::ValueStatusText(r.status);
  if (r.status != bnpmml::ValueStatus::kNoSuchState) return -1;
  *why += "; its states are " + bnpmml::StateListText(var);
  const std::string near = bnpmml::NearStateText(var, value);
  if (!near.empty()) *why += "; " + near;
  return -1;
}

nlohmann::ordered_json AnswerJson(const bnpmml::Network& net,
                                  const bnpmml::Evidence& evidence,
                                  const std::vector<int>& targets,
                                  const bnpmml::QueryResult& r) {
  nlohmann::ordered_json out;
  out["evidence"] = nlohmann::ordered_json::object();
  for (int v : evidence.Observed())
    out["evidence"][net.variables[v].name] =
        net.variables[v].states[evidence.State(v)];
  out["probabilityOfEvidence"] = r.probabilityOfEvidence;
  out["logProbabilityOfEvidence"] = r.logProbabilityOfEvidence;
  out["posteriors"] = nlohmann::ordered_json::object();
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const bnpmml::Variable& var = net.variables[targets[k]];
    nlohmann::ordered_json post = nlohmann::ordered_json::object();
    for (std::size_t s = 0; s < var.states.size(); ++s)
      post[var.states[s]] = r.posteriors[k][s];
    out["posteriors"][var.name] = std::move(post);
  }
  return out;
}

}  // namespace bnpmml_cli
