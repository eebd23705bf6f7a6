/*
 * Turns finding texts such as VAR=VALUE into entries of a bnpmml::Evidence, and writes evidence
 * and inference results as ordered JSON. On the way in, ReadFindings splits each text at a
 * variable's name and AddFinding chooses between one state, an excluded state, a set and a
 * likelihood. Failures come back as false, -1 or an empty vector with the reason in *why, which
 * ReadFindings prints. On the way out, AnswerJson builds a fresh object and the Add functions set
 * members on the object they are given, replacing members of the same name.
 */
#include "query_answer.h"

#include <iostream>
#include <stdexcept>
#include <utility>

#include "bnpmml/values.h"

namespace bnpmml_cli {
namespace {

// Splits "VAR=VALUE" (or "VAR!=VALUE", *negative set) at the first '='
// whose left side names a variable, so that a name holding '=' or '!'
// still works. Returns the variable or -1.
int SplitFinding(const bnpmml::Network& net, const std::string& text,
                 std::string* value, bool* negative) {
  // With variables A and A=B, the text A=B=x splits at the first '=' into A and B=x; a later '='
  // is tried only when the left side names nothing.
  for (std::size_t at = text.find('='); at != std::string::npos;
       at = text.find('=', at + 1)) {
    // The name is tried with its '!' first, so a variable called A! takes A!=x as a plain finding;
    // otherwise the '!' belongs to the operator.
    int v = net.FindVariable(text.substr(0, at));
    *negative = false;
    if (v < 0 && at > 0 && text[at - 1] == '!') {
      v = net.FindVariable(text.substr(0, at - 1));
      *negative = true;
    }
    if (v >= 0) {
      *value = text.substr(at + 1);
      return v;
    }
  }
  return -1;
}

// Empty parts are kept: "a||b" gives three parts, and an empty text gives one empty part.
std::vector<std::string> SplitAt(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(sep, from)) != std::string::npos;
       from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

// The weights that "S1:W1,S2:W2,..." gives (states not named weigh 0), or
// that "S1|S2|..." gives (1 for each named state, 0 for the others); empty
// after setting *why.
std::vector<double> FindingWeights(const bnpmml::Network& net, int v,
                                   const std::string& value, std::string* why) {
  // One ':' anywhere makes the whole value a likelihood, split at commas; otherwise it is a set,
  // split at '|'.
  const bool likelihood = value.find(':') != std::string::npos;
  std::vector<double> weights(net.variables[v].states.size(), 0.0);
  // Kept apart from the weights because a state given weight 0 must still count as named when it
  // turns up again.
  std::vector<char> named(weights.size(), 0);
  for (const std::string& item : SplitAt(value, likelihood ? ',' : '|')) {
    std::string state = item;
    double weight = 1;
    if (likelihood) {
      // The last colon marks the weight, so a state text may hold colons itself: a:b:0.5 is state
      // a:b with weight 0.5.
      const std::size_t colon = item.rfind(':');
      if (colon == std::string::npos ||
          !bnpmml::ParseDecimal(item.substr(colon + 1), &weight)) {
        *why = "'" + item + "' is not STATE:WEIGHT with a decimal weight";
        return {};
      }
      state = item.substr(0, colon);
    }
    const int s = FindingState(net, v, state, why);
    if (s < 0) return {};
    if (named[s]) {
      *why = net.variables[v].states[s] + " is named twice";
      return {};
    }
    named[s] = 1;
    weights[s] = weight;
  }
  // With states A, B and C, "A:0.7,B:0.2" gives {0.7, 0.2, 0} and "A|C" gives {1, 0, 1}; nothing
  // is scaled to sum to 1.
  return weights;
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

// The value is first tried whole as a state, so a state text holding '|' or ':' wins over the set
// and likelihood forms. Evidence is changed only as the last step of each path, after the checks
// for an earlier finding.
bool AddFinding(const bnpmml::Network& net, int v, const std::string& value,
                bool negative, bnpmml::Evidence& evidence, std::string* why) {
  const bnpmml::Variable& var = net.variables[v];
  std::string single;
  // The reason goes into a local text, since a failure here may only mean that the value is a set
  // or a likelihood.
  const int state = FindingState(net, v, value, &single);
  if (negative) {
    if (state < 0) return *why = single, false;
    // Excluding B from the states A, B and C becomes the weights {1, 0, 1}.
    std::vector<double> weights(var.states.size(), 1.0);
    weights[state] = 0;
    if (evidence.HasFinding(v))
      return *why = var.name + " is given two findings", false;
    evidence.Likelihood(v, std::move(weights));
    return true;
  }
  if (state >= 0) {
    // Repeating the same state is accepted and changes nothing; a different one is refused with
    // both named.
    if (evidence.State(v) == state) return true;
    if (evidence.State(v) >= 0) {
      *why = var.name +
             " is given two values: " + var.states[evidence.State(v)] +
             " and " + var.states[state];
      return false;
    }
    if (evidence.HasFinding(v))
      return *why = var.name + " is given two findings", false;
    evidence.Observe(v, state);
    return true;
  }
  if (value.find(':') == std::string::npos &&
      value.find('|') == std::string::npos)
    return *why = single, false;
  std::vector<double> weights = FindingWeights(net, v, value, why);
  if (weights.empty()) return false;
  if (evidence.HasFinding(v))
    return *why = var.name + " is given two findings", false;
  evidence.Likelihood(v, std::move(weights));  // throws for all 0
  return true;
}

bool ReadFindings(const std::string& lead, const bnpmml::Network& net,
                  const std::vector<std::string>& findings,
                  bnpmml::Evidence& evidence) {
  // Stops at the first finding that fails; those added before it stay in evidence.
  for (const std::string& f : findings) {
    std::string value;
    bool negative = false;
    const int v = SplitFinding(net, f, &value, &negative);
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
    bool added = false;
    try {
      added = AddFinding(net, v, value, negative, evidence, &why);
    } catch (const std::invalid_argument& e) {
      // Weights that are all 0, as in A:0, arrive here and are reported like any other failure.
      why = e.what();
    }
    if (!added) {
      std::cerr << lead << "-e " << f << ": " << why << '\n';
      return false;
    }
  }
  return true;
}

nlohmann::ordered_json AnswerJson(const bnpmml::Network& net,
                                  const bnpmml::Evidence& evidence,
                                  const std::vector<int>& targets,
                                  const bnpmml::QueryResult& r) {
  nlohmann::ordered_json out;
  // Created up front so that a query without findings still shows an empty object.
  out["evidence"] = nlohmann::ordered_json::object();
  for (int v : evidence.Observed())
    out["evidence"][net.variables[v].name] =
        net.variables[v].states[evidence.State(v)];
  for (int v : evidence.Weighted()) {
    nlohmann::ordered_json weights = nlohmann::ordered_json::object();
    for (std::size_t s = 0; s < net.variables[v].states.size(); ++s)
      weights[net.variables[v].states[s]] = evidence.Weights(v)[s];
    out["evidence"][net.variables[v].name] = std::move(weights);
  }
  out["probabilityOfEvidence"] = r.probabilityOfEvidence;
  out["logProbabilityOfEvidence"] = r.logProbabilityOfEvidence;
  out["posteriors"] = nlohmann::ordered_json::object();
  // r.posteriors runs parallel to targets: entry k belongs to targets[k], not to variable number
  // k.
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const bnpmml::Variable& var = net.variables[targets[k]];
    nlohmann::ordered_json post = nlohmann::ordered_json::object();
    for (std::size_t s = 0; s < var.states.size(); ++s)
      post[var.states[s]] = r.posteriors[k][s];
    out["posteriors"][var.name] = std::move(post);
  }
  return out;
}

void AddMpeJson(const bnpmml::Network& net, const bnpmml::Evidence& evidence,
                const bnpmml::Explanation& x, nlohmann::ordered_json& out) {
  nlohmann::ordered_json mpe = nlohmann::ordered_json::object();
  // A variable with only a likelihood has no observed state, so it still counts as explained and
  // is listed.
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    if (evidence.State(static_cast<int>(v)) < 0)
      mpe[net.variables[v].name] = net.variables[v].states[x.states[v]];
  out["mpe"] = std::move(mpe);
  out["probability"] = x.probability;
  out["posteriorProbability"] = x.posteriorProbability;
  out["logProbability"] = x.logProbability;
}

void AddMapJson(const bnpmml::Network& net, const std::vector<int>& variables,
                const bnpmml::Explanation& x, nlohmann::ordered_json& out) {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  // x.states is indexed by variable number, not by position in variables.
  for (int v : variables)
    map[net.variables[v].name] = net.variables[v].states[x.states[v]];
  out["map"] = std::move(map);
  out["probability"] = x.probability;
  out["posteriorProbability"] = x.posteriorProbability;
  out["logProbability"] = x.logProbability;
}

void AddExplanationsJson(const bnpmml::Network& net,
                         const bnpmml::Evidence& evidence,
                         const std::vector<bnpmml::Explanation>& xs,
                         nlohmann::ordered_json& out) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const bnpmml::Explanation& x : xs) {
    nlohmann::ordered_json one;
    AddMpeJson(net, evidence, x, one);
    list.push_back(std::move(one));
  }
  out["explanations"] = std::move(list);
}

namespace {

// The cells of `table` from `at` on for variables [k, end), nested.
nlohmann::ordered_json Nested(const bnpmml::Network& net,
                              const bnpmml::JointResult& j, std::size_t k,
                              std::size_t& at) {
  // The position is shared by reference through the recursion, so cells are used up in table order
  // with the last variable varying fastest. For variables of 2 and 3 states, the outer list holds
  // cells 0 to 2, then cells 3 to 5.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  const std::size_t card = net.variables[j.variables[k]].states.size();
  for (std::size_t s = 0; s < card; ++s)
    if (k + 1 == j.variables.size())
      list.push_back(j.table[at++]);
    else
      list.push_back(Nested(net, j, k + 1, at));
  return list;
}

}  // namespace

void AddJointJson(const bnpmml::Network& net, const bnpmml::JointResult& j,
                  nlohmann::ordered_json& out) {
  nlohmann::ordered_json joint;
  joint["variables"] = nlohmann::ordered_json::array();
  for (int v : j.variables) joint["variables"].push_back(net.variables[v].name);
  std::size_t at = 0;
  // j.variables must hold at least one entry, since Nested reads entry k before any check.
  joint["table"] = Nested(net, j, 0, at);
  out["joint"] = std::move(joint);
}

void AddInformativeJson(const bnpmml::Network& net, int target,
                        const std::vector<bnpmml::Informative>& ranked,
                        nlohmann::ordered_json& out) {
  out["target"] = net.variables[target].name;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const bnpmml::Informative& x : ranked)
    list.push_back(
        {{"variable", net.variables[x.variable].name}, {"bits", x.bits}});
  out["informative"] = std::move(list);
}

}  // namespace bnpmml_cli
