// What `query` and `serve` share, so that both give the same answer to the
// same question: a finding resolved against its variable, and the answer as
// one JSON object.
#ifndef BNPMML_CLI_QUERY_ANSWER_H_
#define BNPMML_CLI_QUERY_ANSWER_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/network.h"

namespace bnpmml_cli {

// The state of variable `v` that `value` names (a state text, or a number
// that names a state or falls in a bin), or -1 with the reason in *why:
// "'VALUE' is not a value of VAR: WHY"; when VALUE names no state, followed
// by "; its states are A, B, C" and, for a state it matches but for case or
// blanks, "; 'VALUE' differs from B only by case".
int FindingState(const bnpmml::Network& net, int v, const std::string& value,
                 std::string* why);

// Adds to `evidence` the finding that `value` gives variable `v`, as the
// value of -e VAR=VALUE (or of VAR!=VALUE with `negative`) gives it. False,
// with the reason in *why, when it names no state or weight or `v` has a
// finding already. Throws std::invalid_argument, as Evidence::Likelihood
// does, for weights that are all 0.
bool AddFinding(const bnpmml::Network& net, int v, const std::string& value,
                bool negative, bnpmml::Evidence& evidence, std::string* why);

// Adds to `evidence` each finding of the command line (-e), the first '='
// whose left side names a variable splitting it: "VAR=VALUE" (one state),
// "VAR!=VALUE" (any state but that one), "VAR=A|B" (one of a set) and
// "VAR=A:0.7,B:0.2" (a likelihood, the states not named weighing 0). A
// VALUE that names a state as a whole is that state, whatever it holds.
// False, after saying why on standard error after `lead`, for one that
// names no variable or value, weighs every state 0 or gives a variable a
// second finding.
bool ReadFindings(const std::string& lead, const bnpmml::Network& net,
                  const std::vector<std::string>& findings,
                  bnpmml::Evidence& evidence);

// The answer to a query whose result is `r` (not impossible): the evidence
// as resolved, the probability of the evidence and its natural log, and the
// posterior of each of `targets`, in their order.
nlohmann::ordered_json AnswerJson(const bnpmml::Network& net,
                                  const bnpmml::Evidence& evidence,
                                  const std::vector<int>& targets,
                                  const bnpmml::QueryResult& r);

// The members each further question adds to AnswerJson's object: "mpe"
// (VAR -> STATE for each variable without a hard finding), "probability"
// (P(explanation, evidence)), "posteriorProbability" and "logProbability";
// "joint" {"variables", "table": nested lists, first variable outermost};
// "mutualInformation" (bits); "target" and "informative" [{"variable",
// "bits"}], most first.
void AddMpeJson(const bnpmml::Network& net, const bnpmml::Evidence& evidence,
                const bnpmml::Explanation& x, nlohmann::ordered_json& out);
// "map": VAR -> STATE for `variables`, with the same three members.
void AddMapJson(const bnpmml::Network& net, const std::vector<int>& variables,
                const bnpmml::Explanation& x, nlohmann::ordered_json& out);
// "explanations": a list of objects as AddMpeJson's members, best first.
void AddExplanationsJson(const bnpmml::Network& net,
                         const bnpmml::Evidence& evidence,
                         const std::vector<bnpmml::Explanation>& xs,
                         nlohmann::ordered_json& out);
void AddJointJson(const bnpmml::Network& net, const bnpmml::JointResult& j,
                  nlohmann::ordered_json& out);
void AddInformativeJson(const bnpmml::Network& net, int target,
                        const std::vector<bnpmml::Informative>& ranked,
                        nlohmann::ordered_json& out);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_QUERY_ANSWER_H_
