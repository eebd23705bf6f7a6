// bnpmml query FILE [-e VAR=VALUE]... [--json] [VAR]...: the posterior of
// each named variable (else of every variable without evidence) given the
// findings, and the probability of the findings.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/values.h"
#include "command.h"
#include "inference_setup.h"
#include "load_network.h"
#include "number_text.h"
#include "query_answer.h"

namespace bnpmml_cli {

namespace {

struct QueryOptions {
  std::string file;
  std::vector<std::string> findings;
  std::vector<std::string> variables;
  bool json = false;
  std::size_t maxMemory = 0;
};

constexpr const char* kLead = "bnpmml query: ";

// One line of a bar chart: `width` marks for probability 1.
std::string Bar(double p, int width) {
  const int marks = static_cast<int>(std::lround(p * width));
  return std::string(static_cast<std::size_t>(marks), '#');
}

std::string Fixed(double p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", p);
  return buf;
}

int RunQuery(const QueryOptions& o) {
  Compiled c;
  if (const int status = LoadAndCompile("query", o.file, o.maxMemory, c))
    return status;
  const bnpmml::Network& net = c.network;

  bnpmml::Evidence evidence(net.variables.size());
  if (!ReadFindings(kLead, net, o.findings, evidence)) return kExitUnreadable;

  std::vector<int> targets;
  std::string unknown;
  if (!FindVariables(net, o.variables, &targets, &unknown)) {
    std::cerr << kLead << "no variable '" << unknown << "'\n";
    return kExitUnreadable;
  }
  if (o.variables.empty())
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (evidence.State(static_cast<int>(v)) < 0)
        targets.push_back(static_cast<int>(v));

  bnpmml::Workspace ws(c.tree);
  const bnpmml::QueryResult r = ws.Query(evidence, targets);
  if (r.impossible) {
    std::cerr << kLead << "the evidence is impossible: its probability is 0\n";
    return kExitNotRestored;
  }

  if (o.json) {
    std::cout << AnswerJson(net, evidence, targets, r).dump(2) << '\n';
    return kExitOk;
  }

  if (evidence.Empty()) {
    std::cout << "P(evidence) = 1 (no evidence)\n";
  } else {
    std::cout << "P(evidence) = " << NumberText(r.probabilityOfEvidence)
              << " (natural log " << NumberText(r.logProbabilityOfEvidence)
              << ")\n";
    for (int v : evidence.Observed())
      std::cout << "  " << net.variables[v].name << " = "
                << net.variables[v].states[evidence.State(v)] << '\n';
    // A likelihood as its weights, in state order.
    for (int v : evidence.Weighted()) {
      std::cout << "  " << net.variables[v].name << " ~";
      const char* sep = " ";
      for (std::size_t s = 0; s < net.variables[v].states.size(); ++s) {
        std::cout << sep << net.variables[v].states[s] << ':'
                  << NumberText(evidence.Weights(v)[s]);
        sep = ", ";
      }
      std::cout << '\n';
    }
  }
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const bnpmml::Variable& var = net.variables[targets[k]];
    std::size_t width = 0;
    for (const std::string& s : var.states) width = std::max(width, s.size());
    std::cout << '\n' << var.name << '\n';
    for (std::size_t s = 0; s < var.states.size(); ++s) {
      const double p = r.posteriors[k][s];
      std::cout << "  " << var.states[s]
                << std::string(width - var.states[s].size(), ' ') << "  "
                << Fixed(p) << "  " << Bar(p, 40) << '\n';
    }
  }
  return kExitOk;
}

}  // namespace

Command AddQuery(CLI::App& app) {
  auto o = std::make_shared<QueryOptions>();
  CLI::App* query = app.add_subcommand(
      "query", "Posterior probabilities of variables given findings");
  AddNetworkOperand(*query, &o->file);
  query
      ->add_option("-e,--evidence", o->findings,
                   "A finding VAR=VALUE: a state text, or a number that "
                   "names a state or falls in a bin; VAR!=VALUE, any "
                   "other state; VAR=A|B, one of those states; "
                   "VAR=A:0.7,B:0.2, a likelihood (states not named "
                   "weigh 0)")
      ->allow_extra_args(false)
      ->type_name("VAR=VALUE");
  query->add_flag("--json", o->json, "Write one JSON object");
  AddMaxMemory(*query, &o->maxMemory);
  query->add_option("VAR", o->variables,
                    "Variables to report (default: every variable without "
                    "a finding)");
  return {query, [o]() { return RunQuery(*o); }};
}

}  // namespace bnpmml_cli
