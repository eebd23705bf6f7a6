#include "query_answer.h"

#include <iostream>
#include <utility>

#include "bnpmml/values.h"

namespace bnpmml_cli {
namespace {

// Splits "VAR=VALUE" at the first '=' whose left side names a variable, so
// that a name holding '=' still works. Returns the variable or -1.
int SplitFinding(const bnpmml::Network& net, const std::string& text,
                 std::string* value) {
  for (std::size_t at = text.find('='); at != std::string::npos;
       at = text.find('=', at + 1)) {
    const int v = net.FindVariable(text.substr(0, at));
    if (v >= 0) {
      *value = text.substr(at + 1);
      return v;
    }
  }
  return -1;
}

}  // namespace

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

bool ReadFindings(const std::string& lead, const bnpmml::Network& net,
                  const std::vector<std::string>& findings,
                  bnpmml::Evidence& evidence) {
  for (const std::string& f : findings) {
    std::string value;
    const int v = SplitFinding(net, f, &value);
    if (v < 0) {
      const std::size_t at = f.find('=');
      if (at == std::string::npos)
        std::cerr << lead << "-e " << f << ": expected VAR=VALUE\n";
      else
        std::cerr << lead << "-e " << f << ": no variable '" << f.substr(0, at)
                  << "'\n";
      return false;
    }
    std::string why;
    const int state = FindingState(net, v, value, &why);
    if (state < 0) {
      std::cerr << lead << "-e " << f << ": " << why << '\n';
      return false;
    }
    if (evidence.State(v) >= 0 && evidence.State(v) != state) {
      std::cerr << lead << net.variables[v].name << " is given two values: "
                << net.variables[v].states[evidence.State(v)] << " and "
                << net.variables[v].states[state] << '\n';
      return false;
    }
    evidence.Observe(v, state);
  }
  return true;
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
