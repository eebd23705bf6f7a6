// bnpmml query FILE [-e FINDING]... [--json] [VAR]...: the posterior of
// each named variable (else of every variable without evidence) given the
// findings, and the probability of the findings; or, one at a time, the
// most probable explanation (--mpe), a joint posterior (--joint A,B), the
// mutual information of two variables (--mutual-information A,B) or the
// variables ranked by what they tell of a target (--target T
// --informative [K]).
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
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

// Answers one question about a network given findings, as text or as a single JSON object.
// ReadQuestion settles which question is asked and refuses clashing options before the network is
// loaded; RunQuery then compiles it, reads the findings, resolves names to variable indexes and
// runs a base query that gives the probability of the evidence. Only then does it put the chosen
// question to the same workspace. The Print functions write to std::cout, which RunQuery points at
// a buffer meanwhile, so a question that fails leaves standard output empty.
struct QueryOptions {
  std::string file;
  std::vector<std::string> findings;
  std::vector<std::string> variables;
  bool json = false;
  std::size_t maxMemory = 0;
  bool mpe = false;
  std::size_t top = 0;  // with --mpe: the K best
  std::vector<std::string> joint;
  std::vector<std::string> map;
  std::vector<std::string> mutualInformation;
  std::string target;
  std::vector<std::size_t> informative;  // at most one: K, 0 for all
  bool informativeGiven = false;
};

// Exactly one is answered per run; kPosteriors is the one meant when no option asks for another.
enum class Question {
  kPosteriors,
  kMpe,
  kMap,
  kJoint,
  kMutualInformation,
  kInformative
};

constexpr const char* kLead = "bnpmml query: ";

// One line of a bar chart: `width` marks for probability 1.
std::string Bar(double p, int width) {
  // Rounds to the nearest mark. At width 40, 0.33 gives 13.2 and so 13 marks, while 0.01 gives 0.4
  // and so none, though the figure beside it is not zero.
  const int marks = static_cast<int>(std::lround(p * width));
  return std::string(static_cast<std::size_t>(marks), '#');
}

// Six decimals always, so the figures line up in a column; a probability below 0.0000005 shows as
// 0.000000.
std::string Fixed(double p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", p);
  return buf;
}

// Which question the options ask, refusing two at once or a question that
// names variables of its own beside VAR operands.
bool ReadQuestion(const QueryOptions& o, Question* q) {
  // Each test sets the question and counts it, the comma keeping both under the one if. A later
  // test overwrites an earlier one, which does not matter, since more than one is refused below.
  int asked = 0;
  *q = Question::kPosteriors;
  if (o.mpe) *q = Question::kMpe, ++asked;
  if (!o.joint.empty()) *q = Question::kJoint, ++asked;
  if (!o.map.empty()) *q = Question::kMap, ++asked;
  if (!o.mutualInformation.empty()) *q = Question::kMutualInformation, ++asked;
  if (o.informativeGiven) *q = Question::kInformative, ++asked;
  if (asked > 1) {
    std::cerr << kLead
              << "ask one of --mpe, --map, --joint, --mutual-information "
                 "and --informative at a time\n";
    return false;
  }
  if (asked == 1 && !o.variables.empty()) {
    std::cerr << kLead << "VAR operands name posteriors; --mpe, --joint, "
              << "--mutual-information and --informative take none\n";
    return false;
  }
  // top is 0 unless given, as the parser accepts only positive numbers for it.
  if (o.top > 0 && !o.mpe) {
    std::cerr << kLead << "--top goes with --mpe\n";
    return false;
  }
  // True when just one of the two is present: the ranking needs a target, and a target serves no
  // other question.
  if (o.informativeGiven != !o.target.empty()) {
    std::cerr << kLead << "--informative and --target go together\n";
    return false;
  }
  // RunQuery reads the first two names without a further check and relies on this test.
  if (!o.mutualInformation.empty() && o.mutualInformation.size() != 2) {
    std::cerr << kLead << "--mutual-information names two variables: A,B\n";
    return false;
  }
  return true;
}

// Without findings the probability is 1 by definition, so the result is not consulted. Otherwise
// observed variables are listed with their state, and those given a likelihood with a weight for
// each state, such as VAR ~ A:0.7, B:0.2, C:0.
void PrintEvidence(const bnpmml::Network& net, const bnpmml::Evidence& evidence,
                   const bnpmml::QueryResult& r) {
  if (evidence.Empty()) {
    std::cout << "P(evidence) = 1 (no evidence)\n";
    return;
  }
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

// The result's posteriors are matched to targets by position, so targets must be the very list the
// query was run with.
void PrintPosteriors(const bnpmml::Network& net,
                     const std::vector<int>& targets,
                     const bnpmml::QueryResult& r) {
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const bnpmml::Variable& var = net.variables[targets[k]];
    // Measured afresh for each variable, so one long state name does not widen the others' tables.
    // With states yes and no the width is 3, and no is padded with one space.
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
}

// Shared by the single explanation and the K best, which differ only in title. x.states is indexed
// by the network's variable number.
void PrintMpe(const bnpmml::Network& net, const bnpmml::Evidence& evidence,
              const bnpmml::Explanation& x, const std::string& title) {
  std::cout << '\n'
            << title << ": P = " << NumberText(x.probability)
            << " (natural log " << NumberText(x.logProbability)
            << "), given the evidence " << NumberText(x.posteriorProbability)
            << '\n';
  // Variables already fixed to a state by a finding are skipped; they were listed with the
  // evidence.
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    if (evidence.State(static_cast<int>(v)) < 0)
      std::cout << "  " << net.variables[v].name << " = "
                << net.variables[v].states[x.states[v]] << '\n';
}

// Walks the flat table while counting through the state combinations in step with it, the last
// variable changing fastest. Labels are collected in a first pass because the column width is
// known only after the longest of them.
void PrintJoint(const bnpmml::Network& net, const bnpmml::JointResult& j) {
  std::cout << "\nJoint posterior of";
  for (std::size_t k = 0; k < j.variables.size(); ++k)
    std::cout << (k ? ", " : " ") << net.variables[j.variables[k]].name;
  std::cout << '\n';
  std::vector<std::size_t> at(j.variables.size(), 0);
  std::vector<std::string> cells;
  std::size_t width = 0;
  for (std::size_t i = 0; i < j.table.size(); ++i) {
    std::string cell;
    for (std::size_t k = 0; k < at.size(); ++k)
      cell += (k ? ", " : "") + net.variables[j.variables[k]].states[at[k]];
    width = std::max(width, cell.size());
    cells.push_back(std::move(cell));
    // Advances the combination like an odometer: the last position steps, and one that runs past
    // its states returns to 0 and carries to the left. With 2 and 3 states the order is 0,0 then
    // 0,1 then 0,2 then 1,0. This must match the order of the table's cells, or the labels would
    // name the wrong figures.
    for (std::size_t k = at.size(); k-- > 0;) {
      if (++at[k] < net.variables[j.variables[k]].states.size()) break;
      at[k] = 0;
    }
  }
  for (std::size_t i = 0; i < j.table.size(); ++i)
    std::cout << "  " << cells[i] << std::string(width - cells[i].size(), ' ')
              << "  " << Fixed(j.table[i]) << "  " << Bar(j.table[i], 40)
              << '\n';
}

// Resolves the variables a question names; false after saying which is
// unknown.
bool QuestionVariables(const bnpmml::Network& net,
                       const std::vector<std::string>& names,
                       const char* option, std::vector<int>* vars) {
  for (const std::string& name : names) {
    const int v = net.FindVariable(name);
    if (v < 0) {
      std::cerr << kLead << option << ": no variable '" << name << "'\n";
      return false;
    }
    vars->push_back(v);
  }
  return true;
}

// Checks go from cheap to costly: options, then the network, then findings and names, then
// inference. Each failure returns before anything reaches standard output.
int RunQuery(const QueryOptions& o) {
  Question question;
  if (!ReadQuestion(o, &question)) return kExitUnreadable;
  Compiled c;
  if (const int status = LoadAndCompile("query", o.file, o.maxMemory, c))
    return status;
  const bnpmml::Network& net = c.network;

  bnpmml::Evidence evidence(net);
  if (!ReadFindings(kLead, net, o.findings, evidence)) return kExitUnreadable;

  std::vector<int> targets;
  std::string unknown;
  if (!FindVariables(net, o.variables, &targets, &unknown)) {
    std::cerr << kLead << "no variable '" << unknown << "'\n";
    return kExitUnreadable;
  }
  // Only the plain question with no VAR operands defaults to the variables that have no observed
  // state. For the other questions targets stays empty, so no posteriors are asked for that would
  // not be shown.
  if (question == Question::kPosteriors && o.variables.empty())
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (evidence.State(static_cast<int>(v)) < 0)
        targets.push_back(static_cast<int>(v));
  // One list can serve all three options because ReadQuestion lets at most one of them be
  // non-empty.
  std::vector<int> named;
  if (!QuestionVariables(net, o.joint, "--joint", &named) ||
      !QuestionVariables(net, o.map, "--map", &named) ||
      !QuestionVariables(net, o.mutualInformation, "--mutual-information",
                         &named))
    return kExitUnreadable;
  int target = -1;
  if (!o.target.empty() && (target = net.FindVariable(o.target)) < 0) {
    std::cerr << kLead << "--target: no variable '" << o.target << "'\n";
    return kExitUnreadable;
  }

  bnpmml::Workspace ws(c.tree);
  // Run for every question, not only for posteriors: it supplies the probability of the evidence
  // for the report and shows impossible evidence before a question is put that would have to
  // condition on it.
  const bnpmml::QueryResult r = ws.Query(evidence, targets);
  if (r.impossible) {
    std::cerr << kLead << "the evidence is impossible: its probability is 0\n";
    return kExitNotRestored;
  }
  // Standard output holds nothing unless the whole answer is had.
  std::ostringstream text;
  std::streambuf* const standardOutput = std::cout.rdbuf(text.rdbuf());
  // Puts the real buffer back on every way out, the early return and exceptions included. It is
  // declared after text, so it is destroyed first and std::cout never points at a buffer that is
  // gone.
  struct Restore {
    std::streambuf* buffer;
    ~Restore() { std::cout.rdbuf(buffer); }
  } restore{standardOutput};
  nlohmann::ordered_json out = AnswerJson(net, evidence, targets, r);
  // The other questions add their own member to the same object; the posteriors, asked for no
  // variable, would only be an empty entry beside it.
  if (question != Question::kPosteriors) out.erase("posteriors");
  if (!o.json) PrintEvidence(net, evidence, r);
  try {
    switch (question) {
      case Question::kPosteriors:
        if (!o.json) PrintPosteriors(net, targets, r);
        break;
      case Question::kMpe: {
        if (o.top > 0) {
          const std::vector<bnpmml::Explanation> xs =
              ws.TopMpe(evidence, o.top);
          if (o.json) AddExplanationsJson(net, evidence, xs, out);
          // The loop's condition includes the output form, so with --json nothing is printed here.
          // Titles count from 1, in the order the explanations were returned.
          for (std::size_t i = 0; i < xs.size() && !o.json; ++i)
            PrintMpe(net, evidence, xs[i],
                     "Explanation " + std::to_string(i + 1));
          break;
        }
        const bnpmml::Explanation x = ws.Mpe(evidence);
        if (o.json)
          AddMpeJson(net, evidence, x, out);
        else
          PrintMpe(net, evidence, x, "Most probable explanation");
        break;
      }
      case Question::kMap: {
        const bnpmml::Explanation x =
            ws.Map(evidence, named, o.maxMemory / sizeof(double));
        if (o.json) {
          AddMapJson(net, named, x, out);
          break;
        }
        std::cout << "\nMost probable " << o.map.size()
                  << (o.map.size() == 1 ? " variable" : " variables")
                  << ", the others summed out: P = "
                  << NumberText(x.probability) << " (natural log "
                  << NumberText(x.logProbability) << "), given the evidence "
                  << NumberText(x.posteriorProbability) << '\n';
        // Lists the variables in the order the user named them; the states are still looked up by
        // variable number, not by position in the list.
        for (int v : named)
          std::cout << "  " << net.variables[v].name << " = "
                    << net.variables[v].states[x.states[v]] << '\n';
        break;
      }
      case Question::kJoint: {
        // Bounded as the tree is: a double per cell.
        const bnpmml::JointResult j =
            ws.Joint(evidence, named, o.maxMemory / sizeof(double));
        if (o.json)
          AddJointJson(net, j, out);
        else
          PrintJoint(net, j);
        break;
      }
      case Question::kMutualInformation: {
        const double bits = ws.MutualInformation(evidence, named[0], named[1]);
        if (o.json)
          out["mutualInformation"] = bits;
        else
          std::cout << "\nMutual information of "
                    << net.variables[named[0]].name << " and "
                    << net.variables[named[1]].name << ": " << NumberText(bits)
                    << " bits\n";
        break;
      }
      case Question::kInformative: {
        std::vector<bnpmml::Informative> ranked =
            ws.MostInformative(evidence, target);
        // Both no number and 0 leave the list whole. Cutting keeps the front of the ranking, so it
        // depends on the order MostInformative returns; with K = 3 and ten variables, the first
        // three stay.
        const std::size_t k = o.informative.empty() ? 0 : o.informative[0];
        if (k > 0 && ranked.size() > k) ranked.resize(k);
        if (o.json) {
          AddInformativeJson(net, target, ranked, out);
          break;
        }
        std::cout << "\nWhat tells most of " << net.variables[target].name
                  << " (mutual information, bits)\n";
        for (const bnpmml::Informative& x : ranked)
          std::cout << "  " << net.variables[x.variable].name << "  "
                    << NumberText(x.bits) << '\n';
        break;
      }
    }
  } catch (const std::invalid_argument& e) {
    std::cerr << kLead << e.what() << '\n';
    return kExitUnreadable;
  }
  // Still goes to the buffer, like the text output, and is copied out with it below.
  if (o.json) std::cout << out.dump(2) << '\n';
  // The real buffer must be back before the copy, or the text would be written into itself. The
  // guard sets the same buffer once more on return, which changes nothing.
  std::cout.rdbuf(standardOutput);
  std::cout << text.str();
  return kExitOk;
}

}  // namespace

Command AddQuery(CLI::App& app) {
  auto o = std::make_shared<QueryOptions>();
  CLI::App* query = app.add_subcommand(
      "query", "Posterior probabilities of variables given findings");
  AddNetworkOperand(*query, &o->file);
  // Takes one finding per use, so in -e A=yes B the word B is left as a VAR operand instead of
  // being read as a second finding.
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
  query->add_flag("--mpe", o->mpe,
                  "The most probable explanation: a state for every "
                  "variable without a finding (ties: the first states)");
  query
      ->add_option("--top", o->top,
                   "With --mpe: the K most probable explanations, best first")
      ->check(CLI::PositiveNumber)
      ->type_name("K");
  query
      ->add_option("--map", o->map,
                   "The most probable states of A,B,... with the others "
                   "summed out (bounded by --max-memory)")
      ->delimiter(',')
      ->type_name("A,B");
  query->add_option("--joint", o->joint, "The joint posterior of A,B,...")
      ->delimiter(',')
      ->type_name("A,B");
  query
      ->add_option("--mutual-information", o->mutualInformation,
                   "The mutual information of A and B, in bits")
      ->delimiter(',')
      ->type_name("A,B");
  query->add_option("--target", o->target,
                    "With --informative: the variable to learn about");
  // K may be left out, so whether the option was used cannot be read from its values alone;
  // informativeGiven records that separately.
  query
      ->add_option("--informative", o->informative,
                   "The variables ranked by the mutual information they "
                   "share with --target, the first K (default all)")
      ->expected(0, 1)
      ->type_name("[K]")
      ->each([o](const std::string&) { o->informativeGiven = true; });
  AddMaxMemory(*query, &o->maxMemory);
  query->add_option("VAR", o->variables,
                    "Variables to report (default: every variable without "
                    "a finding)");
  // Holds the shared options, which keeps alive the fields the parser fills. The subcommand is a
  // plain pointer owned by the app, so the app must still exist when this runs.
  return {query, [o, query]() {
            // Counts uses of the option rather than its values, so a bare --informative is noticed
            // too. It has to happen before RunQuery, whose first check reads the flag.
            if (query->count("--informative")) o->informativeGiven = true;
            return RunQuery(*o);
          }};
}

}  // namespace bnpmml_cli
