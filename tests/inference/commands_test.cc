// `query` and `score` run as processes: their output against enumeration,
// every exit status, and the CSV contract of `score`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "reference.h"
#include "tool_run.h"

namespace {

using nlohmann::json;

using bnpmml_test::DataPath;
using bnpmml_test::RunTool;
using bnpmml_test::TempFile;
using bnpmml_test::ToolRun;

// Trailing newlines are stripped before the search, so "a\nb\n\n" gives "b" and not an empty line.
// Text without an inner newline comes back whole, and empty text stays empty. The tests pass it
// the tool's standard error, whose last line carries the run's counts.
std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const std::size_t at = t.rfind('\n');
  return at == std::string::npos ? t : t.substr(at + 1);
}

// The integers of a line, and a check that no other digit is there.
std::vector<long long> Integers(const std::string& line) {
  // Each unbroken run of digits becomes one number, and every other character separates: "-3.5"
  // would give 3 and 5. A caller that compares the whole vector, or its size, therefore also
  // notices a number that was added to the line. A run too long for long long makes std::stoll
  // throw.
  std::vector<long long> out;
  for (std::size_t i = 0; i < line.size();) {
    // std::isdigit is undefined for negative values other than EOF, and a char above 127 may be
    // negative, so each byte is widened through unsigned char first.
    if (std::isdigit(static_cast<unsigned char>(line[i]))) {
      std::size_t j = i;
      while (j < line.size() &&
             std::isdigit(static_cast<unsigned char>(line[j])))
        ++j;
      out.push_back(std::stoll(line.substr(i, j - i)));
      // Continuing at the end of the run keeps its tail from being read again: "120" gives 120
      // alone, not 20 and 0 after it.
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

// A final newline adds no empty element: "a\nb\n" gives two lines and "" gives none, while blank
// lines in between do count. The size is thus the header plus the records written, which is what
// the tests compare it with.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// Splits at every comma and knows nothing of quotes, so a quoted cell with a comma inside falls
// into two. Callers use it on output without such cells, or count from the end of the vector.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream s(line);
  for (std::string c; std::getline(s, c, ',');) cells.push_back(c);
  // std::getline yields nothing after a last delimiter, so the empty cell behind a trailing comma
  // is added by hand: ",," gives two cells in the loop and the third here.
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

// The tool's answer is checked against a second calculation from the same file: the network is
// loaded here, the same evidence is written as state indices, and Enumerate supplies the figures
// that the JSON must match.
TEST(Query, JsonAgreesWithEnumeration) {
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  const ToolRun r = RunTool({"query", file, "-e", "xray=yes", "-e", "smoke=no",
                             "--json", "dysp", "lung", "xray"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  // One entry per variable, in the order of net.variables, holding the index of the observed
  // state; -1 means not observed. The results of FindVariable below are used as indices unchecked,
  // so the names must be ones that asia.pmml has.
  std::vector<int> ev(net.variables.size(), -1);
  ev[net.FindVariable("xray")] = net.FindState(net.FindVariable("xray"), "yes");
  ev[net.FindVariable("smoke")] =
      net.FindState(net.FindVariable("smoke"), "no");
  const bnpmml_test::Answer want = bnpmml_test::Enumerate(net, ev);
  // nlohmann::json turns a braced list of pairs that each begin with a string into an object, so
  // this compares two objects, and the order of their members does not matter.
  EXPECT_EQ(j["evidence"], json({{"xray", "yes"}, {"smoke", "no"}}));
  EXPECT_NEAR(j["probabilityOfEvidence"].get<double>(),
              want.probabilityOfEvidence, 1e-12);
  EXPECT_NEAR(j["logProbabilityOfEvidence"].get<double>(),
              want.logProbabilityOfEvidence, 1e-12);
  // The named variables, in the order named; an observed one is certain.
  std::vector<std::string> names;
  for (const auto& [k, v] : j["posteriors"].items()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"dysp", "lung", "xray"}));
  for (const std::string& name : names) {
    const int v = net.FindVariable(name);
    for (std::size_t s = 0; s < net.variables[v].states.size(); ++s)
      EXPECT_NEAR(
          j["posteriors"][name][net.variables[v].states[s]].get<double>(),
          want.posteriors[v][s], 1e-12)
          << name;
  }
}

// A likelihood, a state ruled out and a set of states, against enumeration
// with the same weights; the JSON gives each as its weights.
TEST(Query, SoftFindingsAgreeWithEnumeration) {
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  // Four ways to write a finding: weights for each state, a state ruled out with !=, a set of
  // states joined by |, and weights for some states only. The vectors below must say the same,
  // with weights in the order of the variable's states, yes before no.
  const ToolRun r =
      RunTool({"query", file, "-e", "xray=yes:0.7,no:0.2", "-e", "smoke!=no",
               "-e", "dysp=yes|no", "-e", "either=no:3", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  // Here a finding is a vector of weights, one per state, and a vector left empty means that the
  // variable has no finding.
  std::vector<std::vector<double>> w(net.variables.size());
  w[net.FindVariable("xray")] = {0.7, 0.2};
  w[net.FindVariable("smoke")] = {1, 0};
  w[net.FindVariable("dysp")] = {1, 1};
  // The state that either=no:3 leaves out gets weight 0, and the 3 goes to the enumeration as it
  // is, without being scaled to 1. The probability of the evidence is compared on that footing.
  w[net.FindVariable("either")] = {0, 3};
  const bnpmml_test::Answer want = bnpmml_test::EnumerateWeighted(net, w);
  EXPECT_EQ(j["evidence"]["xray"], json({{"yes", 0.7}, {"no", 0.2}}));
  // Ruling out one of two states leaves a single possible one, yet the finding is still reported
  // as weights and not as the bare name "yes".
  EXPECT_EQ(j["evidence"]["smoke"], json({{"yes", 1.0}, {"no", 0.0}}));
  EXPECT_NEAR(j["probabilityOfEvidence"].get<double>(),
              want.probabilityOfEvidence, 1e-12);
  EXPECT_NEAR(j["logProbabilityOfEvidence"].get<double>(),
              want.logProbabilityOfEvidence, 1e-12);
  // Every variable is reported, those with a likelihood too.
  EXPECT_EQ(j["posteriors"].size(), net.variables.size());
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    for (std::size_t s = 0; s < net.variables[v].states.size(); ++s)
      EXPECT_NEAR(
          j["posteriors"][net.variables[v].name][net.variables[v].states[s]]
              .get<double>(),
          want.posteriors[v][s], 1e-12)
          << net.variables[v].name;
  // The same likelihood without --json: the readable form marks it with ~ instead of = and puts a
  // blank after each comma, unlike the argument.
  const ToolRun t = RunTool({"query", file, "-e", "xray=yes:0.7,no:0.2"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("  xray ~ yes:0.7, no:0.2\n"), std::string::npos)
      << t.out;
}

// The further questions as JSON, against sums over the whole joint, with a
// hard and a soft finding.
TEST(Query, QuestionsAgreeWithEnumeration) {
  // One body of evidence serves all the questions: xray=yes as a hard finding and weights 0.9 and
  // 0.3 on dysp. The weights in w must match the arguments that the lambda run puts together, or
  // each comparison below fails.
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  const int xray = net.FindVariable("xray");
  const int dysp = net.FindVariable("dysp");
  const int lung = net.FindVariable("lung");
  std::vector<std::vector<double>> w(net.variables.size());
  w[xray] = {1, 0};
  w[dysp] = {0.9, 0.3};
  auto run = [&](std::vector<std::string> question) {
    std::vector<std::string> args = {
        "query", file, "-e", "xray=yes", "-e", "dysp=yes:0.9,no:0.3", "--json"};
    args.insert(args.end(), question.begin(), question.end());
    const ToolRun r = RunTool(args);
    // An ASSERT_ macro returns from the enclosing function without a value, which a lambda that
    // returns json cannot do, so a bad status is only recorded. If the output is then no JSON,
    // json::parse throws and ends the test.
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
  };
  // Its logProbabilityOfEvidence links the two scales used below: a joint probability with the
  // evidence, divided by P(evidence), is a posterior probability. In logs that is a subtraction.
  const bnpmml_test::Answer all = bnpmml_test::EnumerateWeighted(net, w);

  const json mpe = run({"--mpe"});
  EXPECT_FALSE(mpe.contains("posteriors"));
  std::vector<int> states(net.variables.size());
  // Seven of asia's eight variables are explained. dysp is among them, since a likelihood weighs
  // its states without settling on one.
  ASSERT_EQ(mpe["mpe"].size(), net.variables.size() - 1);  // xray is given
  // LogJoint takes a state for every variable, so the observed xray, which the answer leaves out,
  // is filled in as 0, its state yes. The loop over the three explanations further down skips xray
  // and relies on this 0 still being there.
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    states[v] = static_cast<int>(v) == xray
                    ? 0
                    : net.FindState(
                          static_cast<int>(v),
                          mpe["mpe"][net.variables[v].name].get<std::string>());
  const double best = bnpmml_test::LargestLogJoint(net, w);
  // The explanation is judged by its probability and not by its states, so if two assignments tied
  // for the largest, either would pass.
  EXPECT_NEAR(bnpmml_test::LogJoint(net, w, states), best, 1e-12);
  EXPECT_NEAR(mpe["logProbability"].get<double>(), best, 1e-12);
  EXPECT_NEAR(mpe["probability"].get<double>(), std::exp(best), 1e-12);
  EXPECT_NEAR(mpe["posteriorProbability"].get<double>(),
              std::exp(best - all.logProbabilityOfEvidence), 1e-12);

  // The best three: the first as --mpe, then in falling probability, each
  // the probability of what it names.
  const json top = run({"--mpe", "--top", "3"});
  ASSERT_EQ(top["explanations"].size(), 3u);
  EXPECT_EQ(top["explanations"][0]["mpe"], mpe["mpe"]);
  double last = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const json& x = top["explanations"][i];
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (static_cast<int>(v) != xray)
        states[v] =
            net.FindState(static_cast<int>(v),
                          x["mpe"][net.variables[v].name].get<std::string>());
    EXPECT_NEAR(bnpmml_test::LogJoint(net, w, states),
                x["logProbability"].get<double>(), 1e-12);
    if (i) {
      // Equal probabilities are allowed between neighbours. The first explanation has nothing
      // before it, so the starting value of last is not compared with anything.
      EXPECT_LE(x["logProbability"].get<double>(), last);
    }
    last = x["logProbability"].get<double>();
  }

  // MAP of lung and smoke: the largest cell of their enumerated joint.
  const json map = run({"--map", "lung,smoke"});
  const int smoke = net.FindVariable("smoke");
  // The enumerated joint is flat, with the last variable named changing fastest: the cell of lung
  // state a and smoke state b is at a * 2 + b. Position 2, for example, is lung=no with smoke=yes,
  // which at / 2 and at % 2 take apart again below.
  const std::vector<double> pair =
      bnpmml_test::EnumerateJoint(net, w, {lung, smoke});
  const std::size_t at =
      std::max_element(pair.begin(), pair.end()) - pair.begin();
  EXPECT_EQ(map["map"], json({{"lung", net.variables[lung].states[at / 2]},
                              {"smoke", net.variables[smoke].states[at % 2]}}));
  // The enumerated joint is already conditioned on the evidence, so its cell is the posterior
  // itself. The logProbability checked next is that of the assignment together with the evidence,
  // hence the added log P(evidence).
  EXPECT_NEAR(map["posteriorProbability"].get<double>(), pair[at], 1e-12);
  EXPECT_NEAR(map["logProbability"].get<double>(),
              std::log(pair[at]) + all.logProbabilityOfEvidence, 1e-12);

  // The table is nested in the order in which the variables are named, lung outermost. Against the
  // flat enumeration, the cell [1][0][1] is entry 1 * 4 + 0 * 2 + 1 = 5.
  const json joint = run({"--joint", "lung,smoke,dysp"});
  EXPECT_EQ(joint["joint"]["variables"], json({"lung", "smoke", "dysp"}));
  const std::vector<double> want = bnpmml_test::EnumerateJoint(
      net, w, {lung, net.FindVariable("smoke"), dysp});
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(joint["joint"]["table"][a][b][c].get<double>(),
                    want[a * 4 + b * 2 + c], 1e-12);

  // Mutual information by a direct sum over the enumerated pair.
  auto bits = [&](int a, int b) {
    // The pair is enumerated under the evidence in w, so this is the information that a and b
    // share given xray and dysp's weights, not the information they share in the bare network.
    const std::vector<double> p = bnpmml_test::EnumerateJoint(net, w, {a, b});
    double sum = 0;
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y) {
        // The four cells are p[x * 2 + y], so px adds two neighbours and py two entries that lie 2
        // apart. With p = {0.5, 0, 0, 0.5} both marginals are 0.5 throughout, and the two cells in
        // use give 0.5 * log2(0.5 / 0.25) = 0.5 each: 1 bit.
        const double px = p[x * 2] + p[x * 2 + 1];
        const double py = p[y] + p[2 + y];
        // An empty cell contributes nothing in the limit, but computing it would multiply 0 by the
        // logarithm of 0 and turn the whole sum into NaN.
        if (p[x * 2 + y] > 0)
          sum += p[x * 2 + y] * std::log2(p[x * 2 + y] / (px * py));
      }
    return sum;
  };
  EXPECT_NEAR(run({"--mutual-information", "lung,dysp"})["mutualInformation"]
                  .get<double>(),
              bits(lung, dysp), 1e-12);

  const json ranked = run({"--target", "lung", "--informative", "2"});
  EXPECT_EQ(ranked["target"], "lung");
  ASSERT_EQ(ranked["informative"].size(), 2u);
  std::vector<std::pair<double, std::string>> direct;
  // The candidates are all variables but the target and the observed xray. dysp stays in, because
  // its finding is only a likelihood and leaves its state open.
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    if (static_cast<int>(v) != lung && static_cast<int>(v) != xray)
      direct.push_back(
          {bits(lung, static_cast<int>(v)), net.variables[v].name});
  // Sorting through reverse iterators puts the largest figure first, which is the order of the
  // tool's list. Pairs with equal bits would be ordered by name, from the end of the alphabet.
  std::sort(direct.rbegin(), direct.rend());
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(ranked["informative"][k]["variable"], direct[k].second);
    EXPECT_NEAR(ranked["informative"][k]["bits"].get<double>(), direct[k].first,
                1e-12);
  }
}

// Two tiny factors meeting in one clique: P(e) = 1e-400 underflows, and
// the evidence is still possible, with its exact log.
TEST(Query, TinyEvidenceIsNotImpossible) {
  // P(v=a) and P(c=a|v=a) are both 1e-200. Their product, 1e-400, lies below the smallest positive
  // double, about 4.9e-324, and becomes 0. Each row still sums to 1 in double arithmetic, as
  // 1e-200 vanishes beside 1.
  TempFile bif(
      "network tiny { }\n"
      "variable v { type discrete [ 2 ] { a, b }; }\n"
      "variable c { type discrete [ 2 ] { a, b }; }\n"
      "probability ( v ) { table 1e-200, 1; }\n"
      "probability ( c | v ) { (a) 1e-200, 1; (b) 1e-200, 1; }\n");
  const ToolRun r =
      RunTool({"query", bif.path, "-e", "v=a", "-e", "c=a", "--json"});
  // Status 0 is the point here: evidence that is really impossible ends with status 1, so a
  // probability that has merely rounded to 0 must not be taken for it.
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["probabilityOfEvidence"].get<double>(), 0.0);
  // The value is about -921, where neighbouring doubles lie some 1.1e-13 apart. The 1e-12 used
  // elsewhere would leave room for only a few rounding steps, so the tolerance is wider.
  EXPECT_NEAR(j["logProbabilityOfEvidence"].get<double>(), 2 * std::log(1e-200),
              1e-9);
}

TEST(Query, WithoutEvidenceEveryVariableAndExactlyZeroLog) {
  const ToolRun r =
      RunTool({"query", DataPath("networks/asia.pmml"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["evidence"], json::object());
  // Exact equality, unlike the other figures: a sum that came out as 0.9999999999999999 would pass
  // within 1e-12 but not here, and its log would not be 0.
  EXPECT_EQ(j["probabilityOfEvidence"].get<double>(), 1.0);
  EXPECT_EQ(j["logProbabilityOfEvidence"].get<double>(), 0.0);
  EXPECT_EQ(j["posteriors"].size(), 8u);
  // The readable form: P(evidence) first, then a table per variable.
  const ToolRun t = RunTool(
      {"query", DataPath("networks/asia.pmml"), "-e", "asia=yes", "either"});
  ASSERT_EQ(t.status, 0) << t.err;
  // rfind with start position 0 can match only at the very beginning, so this asks whether the
  // output starts with the text.
  EXPECT_EQ(t.out.rfind("P(evidence) = 0.0", 0), 0u) << t.out;
  EXPECT_NE(t.out.find("either\n  yes  0.102250  ####\n"), std::string::npos)
      << t.out;
}

// Values resolve the same way in both commands: a number names a numeric
// state or a bin; two texts of one state are one value.
TEST(Query, ResolvesNumbersToStatesAndBins) {
  // 55 has to land in the bin called hot, and 2.0 and 2 have to resolve to the one state "2".
  // Findings are compared after they are resolved, so giving count twice is no conflict.
  const ToolRun r =
      RunTool({"query", DataPath("inference/values.json"), "-e", "temp=55",
               "-e", "count=2.0", "-e", "count=2", "--json", "alarm"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  // The evidence is reported under the names of the resolved states, not in the text typed on the
  // command line.
  EXPECT_EQ(j["evidence"], json({{"temp", "hot"}, {"count", "2"}}));
  EXPECT_NEAR(j["posteriors"]["alarm"]["on"].get<double>(), 0.7, 1e-12);
  EXPECT_NEAR(j["probabilityOfEvidence"].get<double>(), 0.3 * 0.3, 1e-12);
}

// The table shows the division: 2 for arguments, values and files that cannot be taken as given,
// among them unknown names, a missing file and broken XML; 1 where the input reads but there is no
// answer, as with no network inside, a network unfit for inference, too little memory or
// impossible evidence; 0 otherwise.
TEST(Query, ExitStatusesAndNothingOnStandardOutputOnFailure) {
  const std::string asia = DataPath("networks/asia.pmml");
  const std::string values = DataPath("inference/values.json");
  TempFile notXml("<PMML><unclosed>");
  TempFile noNetwork(
      "<PMML version=\"4.4\" xmlns=\"http://www.dmg.org/PMML-4_4\">"
      "<Header/><DataDictionary/></PMML>");
  // The text in says must occur somewhere in standard error. An empty one is found in every
  // string, so the rows that succeed put no condition on messages. Some rows point into the paths
  // of the temporary files above, which must therefore outlive the table.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Some rows work as pairs. A bound of 500 fails and names the variables tub, lung, either, while
  // 3K is enough. count=5 with 5.0 agrees and passes, but xray!=yes with xray=no is refused
  // although both leave only no: a finding that is not a plain state cannot be given beside
  // another.
  const Case cases[] = {
      {{"query", asia, "-e", "nosuch=yes"}, 2, "no variable 'nosuch'"},
      {{"query", asia, "-e", "xray"}, 2, "expected VAR=VALUE"},
      {{"query", asia, "-e", "xray=maybe"},
       2,
       "'maybe' is not a value of xray: no such state; its states are yes, "
       "no\n"},
      {{"query", asia, "-e", "xray=YES"},
       2,
       "its states are yes, no; 'YES' differs from yes only by case\n"},
      {{"query", asia, "-e", "xray=no "},
       2,
       "'no ' differs from no only by blanks"},
      {{"query", asia, "-e", "xray= No"},
       2,
       "' No' differs from no only by case and blanks"},
      {{"query", asia, "-e", "xray=yes", "-e", "xray=no"}, 2, "two values"},
      {{"query", asia, "nosuch"}, 2, "no variable 'nosuch'"},
      {{"query", values, "-e", "temp=101"}, 2, "outside the bounds"},
      {{"query", values, "-e", "temp=65"}, 2, "invalid range"},
      {{"query", values, "-e", "temp=-999"}, 2, "invalid value"},
      {{"query", values, "-e", "temp=?"}, 2, "invalid value"},
      {{"query", values, "-e", "temp=NaN"}, 2, "not a number"},
      {{"query", values, "-e", "temp="}, 2, "empty"},
      {{"query", values, "-e", "count=3"}, 2, "no such state"},
      {{"query", asia, "--max-memory", "12Q"}, 2, "not a size"},
      {{"query", DataPath("nosuch.pmml")}, 2, "nosuch.pmml"},
      {{"query", notXml.path}, 2, notXml.path.c_str()},
      {{"query", noNetwork.path}, 1, noNetwork.path.c_str()},
      {{"query", DataPath("cli/broken.pmml")},
       1,
       "cannot be used for inference"},
      {{"query", asia, "--max-memory", "500"}, 1, "tub, lung, either"},
      {{"query", values, "-e", "colour=green", "-e", "count=5"},
       1,
       "impossible"},
      {{"query", asia, "--max-memory", "3K"}, 0, ""},
      {{"query", values, "-e", "count=5", "-e", "count=5.0"}, 0, ""},
      {{"query", asia, "-e", "xray=yes:0,no:0"},
       2,
       "the weights of variable 'xray' are all 0"},
      {{"query", asia, "-e", "xray=yes:-1"},
       2,
       "a weight of variable 'xray' is negative"},
      {{"query", asia, "-e", "xray=yes:x"}, 2, "'yes:x' is not STATE:WEIGHT"},
      {{"query", asia, "-e", "xray=yes|maybe"}, 2, "'maybe' is not a value"},
      {{"query", asia, "-e", "xray=yes|yes"}, 2, "yes is named twice"},
      {{"query", asia, "-e", "xray!=maybe"}, 2, "'maybe' is not a value"},
      {{"query", asia, "-e", "xray!=yes", "-e", "xray=no"},
       2,
       "xray is given two findings"},
      {{"query", asia, "-e", "xray=yes", "-e", "xray!=no"},
       2,
       "xray is given two findings"},
      {{"query", asia, "--mpe", "--joint", "lung,tub"}, 2, "one of --mpe"},
      {{"query", asia, "--map", "lung", "--joint", "lung"}, 2, "one of --mpe"},
      {{"query", asia, "--map", "lung,nosuch"},
       2,
       "--map: no variable 'nosuch'"},
      {{"query", asia, "--mpe", "lung"}, 2, "take none"},
      {{"query", asia, "--informative"}, 2, "go together"},
      {{"query", asia, "--top", "3"}, 2, "--top goes with --mpe"},
      {{"query", asia, "--target", "lung"}, 2, "go together"},
      {{"query", asia, "--mutual-information", "lung"}, 2, "names two"},
      {{"query", asia, "--joint", "lung,nosuch"},
       2,
       "--joint: no variable 'nosuch'"},
      {{"query", asia, "--joint", "lung,lung"}, 2, "named twice"},
      {{"query", asia, "--target", "nosuch", "--informative"},
       2,
       "--target: no variable 'nosuch'"},
      {{"query", asia, "-e", "lung=yes", "-e", "either=no", "--mpe"},
       1,
       "impossible"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunTool(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
    // A run that fails must leave standard output empty, so a program reading it cannot mistake
    // part of an answer for a whole one.
    if (c.status != 0) {
      EXPECT_EQ(r.out, "") << line;
    }
  }
}

TEST(Score, PosteriorsPerRecordAgreeWithEnumeration) {
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  // Columns: a variable, one that is no variable, a target's own (ignored),
  // and blanks that make " no" no state; blank lines are skipped and a
  // quoted empty cell is a cell.
  const std::string csv =
      "smoke,comment,lung,xray\r\n"
      "yes,\"a, b\",yes,yes\r\n"
      "\r\n"
      " no,x,,no\n"
      "\n"
      "\"\",\"\"\"q\"\"\",no,\"\"\n";
  // The text mixes both line endings, blank lines, a comma inside quotes, doubled quotes and a
  // quoted empty cell. Three records must come out of it.
  TempFile data(csv);
  const ToolRun r = RunTool(
      {"score", file, data.path, "--target", "lung", "--target", "asia"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // The input's own lung column keeps the prediction's name apart.
  EXPECT_EQ(
      lines[0],
      "lung_predicted,P(lung=yes),P(lung=no),asia,P(asia=yes),P(asia=no)");
  const int smoke = net.FindVariable("smoke");
  const int xray = net.FindVariable("xray");
  const int lung = net.FindVariable("lung");
  const int asia = net.FindVariable("asia");
  // The states of smoke and xray for each record, with 0 for yes, 1 for no and -1 for missing.
  // lung is left out although the file has a column for it, because a target's own value must not
  // influence its prediction.
  const std::vector<std::pair<int, int>> records = {{0, 0}, {-1, 1}, {-1, -1}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::vector<int> ev(net.variables.size(), -1);
    ev[smoke] = records[i].first;
    ev[xray] = records[i].second;
    const bnpmml_test::Answer want = bnpmml_test::Enumerate(net, ev);
    const std::vector<std::string> cells = Cells(lines[i + 1]);
    ASSERT_EQ(cells.size(), 6u) << lines[i + 1];
    // Each target fills three columns: the predicted state, P(yes) and P(no). k is the column of
    // the first probability, 1 for lung and 4 for asia, with the prediction just before it.
    int k = 1;
    for (int t : {lung, asia}) {
      const auto& p = want.posteriors[t];
      // The comparison is strict, so with equal probabilities the first state is the one
      // predicted.
      EXPECT_EQ(cells[k - 1], net.variables[t].states[p[1] > p[0] ? 1 : 0]);
      for (std::size_t s = 0; s < 2; ++s)
        EXPECT_NEAR(std::stod(cells[k + s]), p[s], 1e-12) << lines[i + 1];
      k += 3;
    }
  }
  // " no" and two empty cells are missing; the target's empty cell is not
  // counted.
  EXPECT_EQ(Integers(LastLine(r.err)), (std::vector<long long>{3, 3, 0}))
      << r.err;
}

// Columns VAR:STATE give a record's likelihood of VAR: each state its
// cell's weight, a state without a column or cell 0; VAR's own state wins;
// a cell that is no weight, or weights all 0, count as missing, or stop
// the run under --strict.
TEST(Score, LikelihoodColumnsAgreeWithEnumeration) {
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  const int xray = net.FindVariable("xray");
  const int smoke = net.FindVariable("smoke");
  const int lung = net.FindVariable("lung");
  TempFile input(
      "xray:yes,xray:no,smoke,xray,lung:yes\n"
      "0.7,0.2,no,,0.5\n"  // lung's column is the target's: not read
      ",,yes,,\n"
      "0.5,,,,\n"
      "0.5,0.5,,no,\n"
      "x,1,,,\n"
      "0,0,,,\n");
  // The data file "-" makes the tool read standard input, which RunTool takes from the path given
  // as its second argument.
  const ToolRun r =
      RunTool({"score", file, "-", "--target", "lung"}, input.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  // Builds the expected findings of one record. An empty x leaves xray without a finding and a
  // negative s does the same for smoke; otherwise s is the index of the state observed, written as
  // weights of 1 and 0.
  auto weights = [&](std::vector<double> x, int s) {
    std::vector<std::vector<double>> w(net.variables.size());
    if (!x.empty()) w[xray] = std::move(x);
    if (s >= 0)
      w[smoke] = s == 0 ? std::vector<double>{1, 0} : std::vector<double>{0, 1};
    return w;
  };
  // One entry per record of the input, in its order. In the third, the missing cell for no counts
  // as 0 beside 0.5, which rules no out. In the fourth, xray's own no overrides the weights 0.5
  // and 0.5. The last two hold nothing usable and are scored without evidence.
  const std::vector<std::vector<std::vector<double>>> want = {
      weights({0.7, 0.2}, 1), weights({}, 0),  weights({0.5, 0}, -1),
      weights({0, 1}, -1),    weights({}, -1), weights({}, -1)};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const bnpmml_test::Answer a = bnpmml_test::EnumerateWeighted(net, want[i]);
    const std::vector<std::string> cells = Cells(lines[i + 1]);
    ASSERT_EQ(cells.size(), 3u) << lines[i + 1];
    EXPECT_NEAR(std::stod(cells[1]), a.posteriors[lung][0], 1e-12)
        << "record " << i + 1;
  }
  // smoke is empty in four records; xray has no value in the second, and
  // none in x's and the zeros' records.
  EXPECT_EQ(Integers(LastLine(r.err)), (std::vector<long long>{6, 7, 0}))
      << r.err;
  // The columns named VAR:STATE are recognised, lung:yes included, so none may be reported as a
  // column that names no variable.
  EXPECT_EQ(r.err.find("ignoring"), std::string::npos) << r.err;
  const ToolRun strict =
      RunTool({"score", file, "-", "--target", "lung", "--strict"}, input.path);
  EXPECT_EQ(strict.status, 2);
  EXPECT_NE(strict.err.find(":6: column 1 (xray:yes): 'x' is no non-negative "
                            "weight"),
            std::string::npos)
      << strict.err;
}

TEST(Score, ValuesImpossibleRecordsAndRoleTargets) {
  // alarm is the network's target.
  const std::string csv =
      "temp,count,colour\n"
      "5,1.0,\n"      // cold, 1
      "10,5,green\n"  // impossible
      "100,2,\n"      // hot, 2
      "65,7, red\n"   // all three missing
      "-1,NaN,?\n";   // all three missing
  TempFile input(csv);
  // No --target is given, so the tool falls back on the variable that the network itself marks as
  // its target.
  const ToolRun r =
      RunTool({"score", DataPath("inference/values.json"), "-"}, input.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "alarm,P(alarm=on),P(alarm=off)");
  EXPECT_EQ(lines[1], "off,0.1,0.9");
  // The impossible record keeps its line with all three cells empty, so output line n still
  // belongs to record n.
  EXPECT_EQ(lines[2], ",,");
  EXPECT_EQ(lines[3], "on,0.7,0.3");
  // Five records, the impossible one included. The missing cells are colour in the first and third
  // records and all three in each of the last two: 1 + 1 + 3 + 3 = 8. The last figure counts the
  // impossible record.
  EXPECT_EQ(Integers(LastLine(r.err)), (std::vector<long long>{5, 8, 1}))
      << r.err;
}

TEST(Score, MalformedRecordsStopWithTheirFirstLine) {
  const std::string asia = DataPath("networks/asia.pmml");
  struct Case {
    std::string csv;
    const char* says;
    std::size_t written;  // records written before the stop
  };
  const Case cases[] = {
      {"smoke,xray\nyes,yes\n\nno\nyes,no\n", ":4: malformed record: 1 field",
       1},
      {"smoke,xray\nyes,yes\nno,\"no\nyes,yes\n",
       ":3: malformed record: "
       "unterminated",
       1},
      {"smoke,xray\nyes,yes\n\"a\nb\",x\"y\n", ":3: malformed record: a quote",
       1},
      {"smoke,xray\r\nno,\"a\r\nb\r\nc\",x\r\n",
       ":2: malformed record: 3 fields", 0},
      {"smoke,xray\nyes,yes\nno,no\n", "", 2},
  };
  for (const Case& c : cases) {
    TempFile data(c.csv);
    const ToolRun r = RunTool({"score", asia, data.path, "--target", "lung"});
    // An empty message marks the row that is expected to succeed.
    const bool ok = std::string(c.says).empty();
    EXPECT_EQ(r.status, ok ? 0 : 2) << c.csv << r.err;
    if (!ok) {
      EXPECT_NE(r.err.find(data.path + std::string(c.says)), std::string::npos)
          << c.csv << r.err;
    }
    // The header and the records before the malformed one have been written and stay written; the
    // run does not take its output back.
    EXPECT_EQ(Lines(r.out).size(), 1 + c.written) << c.csv << r.out;
    // The closing line with its three counts comes even after a stop, and its first count must
    // agree with the records that reached the output.
    EXPECT_EQ(Integers(LastLine(r.err)).size(), 3u) << r.err;
    EXPECT_EQ(Integers(LastLine(r.err))[0], static_cast<long long>(c.written))
        << r.err;
  }
}

TEST(Score, UsageErrors) {
  const std::string asia = DataPath("networks/asia.pmml");
  TempFile twice("smoke,xray,smoke\nyes,yes,no\n");
  TempFile plain("smoke\nyes\n");
  // A complete network of one variable that marks no target, so score, run without --target, has
  // nothing to predict.
  TempFile untargeted(
      "{\"variables\": [{\"name\": \"a\", \"states\": [\"x\", \"y\"], "
      "\"table\": {\"rows\": [[0.5, 0.5]]}}]}");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // The last two rows end with 1 and not 2: the call itself is well formed, but the network cannot
  // be used or does not fit the memory allowed.
  const Case cases[] = {
      {{"score", asia, twice.path, "--target", "lung"}, 2, "smoke twice"},
      {{"score", asia, plain.path, "--target", "nosuch"}, 2, "nosuch"},
      {{"score", asia, DataPath("nosuch.csv"), "--target", "lung"},
       2,
       "cannot open"},
      {{"score", asia, plain.path, "--threads", "0"}, 2, "threads"},
      {{"score", untargeted.path, plain.path}, 2, "no target"},
      {{"score", DataPath("cli/broken.pmml"), plain.path}, 1, "inference"},
      {{"score", asia, plain.path, "--max-memory", "100"}, 1, "largest clique"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Data that does not fit the network: what each mistake is told, with
// its exit status and how many lines of output it leaves.
TEST(Score, InputMistakesAreNamed) {
  const std::string asia = DataPath("networks/asia.pmml");
  // args are added after the command common to all rows, and every text in says must appear in
  // standard error. With lines at 0 the run was refused before even the header was written.
  struct Case {
    std::string csv;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;
    std::size_t lines;  // of output, the header included
  };
  // Another separator is tried only if the header, split at commas, names no variable, and a
  // --delimiter given by hand is kept even where it is wrong; the message then suggests the likely
  // one. Values that are no state are gathered into one message per column, with each distinct
  // example shown once: YES, Hi, YES makes 3 values and two examples.
  const Case cases[] = {
      {"smoke;xray\nyes;no\n",
       {},
       0,
       {"read as separated by ';', since the header names no variable when "
        "split at commas"},
       2},
      {"smoke\txray\nyes\tno\n", {}, 0, {"separated by a tab"}, 2},
      {"smoke|xray\nyes|no\n", {}, 0, {"separated by '|'"}, 2},
      {"smoke;xray\nyes;no\n",
       {"--delimiter", ","},
       2,
       {"the header 'smoke;xray' names no variable of the network; is the "
        "file separated by ';'? give --delimiter"},
       0},
      {"smoke,xray\nyes,no\n",
       {"--delimiter", "tab"},
       2,
       {"is the file separated by ','? give --delimiter"},
       0},
      {"yes,no\nno,no\n",
       {},
       2,
       {"the header 'yes,no' names no variable of the network; its first line "
        "holds values such as 'yes': the file needs a header row naming the "
        "variables"},
       0},
      {"Smoke,XRAY\nyes,no\n",
       {},
       2,
       {"names no variable of the network; the names must be the variables' "
        "own, case included"},
       0},
      {"id,smoke,note\n1,yes,x\n",
       {},
       0,
       {"ignoring the columns id, note, which name no variable\n"},
       2},
      {"smoke,xray\nYES,no \nHi,yes\nYES,yes\n",
       {},
       0,
       {"bnpmml score: smoke: 3 values are no state of smoke (e.g. 'YES', "
        "'Hi'); its states are yes, no; 'YES' differs from yes only by case\n",
        "bnpmml score: xray: 1 value is no state of xray (e.g. 'no '); its "
        "states are yes, no; 'no ' differs from no only by blanks\n"},
       4},
      {"smoke\n1\n0\n1\n1\n",
       {},
       0,
       {"smoke: 4 values are no state of smoke (e.g. '1', '0'); its states "
        "are yes, no\n"},
       5},
      {"smoke,xray\nyes,no\nno,maybe\nno,no\n",
       {"--strict"},
       2,
       {":3: column 2 (xray): 'maybe' is no state of xray; its states are "
        "yes, no\n",
        "read 1 record,"},
       2},
      {"smoke,xray\n", {}, 0, {"read 0 records"}, 1},
      {"", {}, 2, {": no header row"}, 0},
      {"id,id,smoke\n1,2,yes\n",
       {"--keep", "id"},
       2,
       {"--keep id: ", " has two columns of that name"},
       0},
      {"id,smoke\n1,yes\n",
       {"--keep", "id", "--keep", "id"},
       2,
       {"--keep id is given twice"},
       0},
      {"id,smoke\n1,yes\n",
       {"--keep", "ID"},
       2,
       {"--keep ID: ", " has no such column"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    TempFile data(c.csv);
    std::vector<std::string> args = {"score", asia, data.path, "--target",
                                     "lung"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = RunTool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& says : c.says)
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.out).size(), c.lines) << r.out;
    // The closing line with three counts is expected of every row, including the refused ones that
    // wrote no output.
    EXPECT_EQ(Integers(LastLine(r.err)).size(), 3u) << r.err;
  }
  // The operands the wrong way round.
  TempFile data("smoke,xray\nyes,no\n");
  // The whole of standard error is compared, so this mistake must give its one message and no line
  // of counts after it.
  const ToolRun r = RunTool({"score", data.path, asia});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "bnpmml score: " + data.path +
                       " is CSV, not a network; the network comes first: "
                       "bnpmml score NETWORK DATA\n");
}

TEST(Score, KeptColumnsPredictionNameAndLogLikelihood) {
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  // The kept ids hold a comma and a quote, so copying them to the output needs quoting again. lung
  // is both kept and predicted, which shows that its given value is passed through while the
  // prediction ignores it.
  TempFile data("id,lung,smoke\n\"7,a\",yes,yes\n\"8\"\"\",no,\n9,,no\n");
  const ToolRun r = RunTool({"score", file, data.path, "--keep", "id", "--keep",
                             "lung", "--target", "lung", "--log-likelihood"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0],
            "id,lung,lung_predicted,P(lung=yes),P(lung=no),log_likelihood");
  // The length covers the quoted id, the lung value and the comma after each: "7,a" takes 5
  // characters with its quotes, then a comma, yes and a comma make 10.
  EXPECT_EQ(lines[1].substr(0, 10), "\"7,a\",yes,");
  EXPECT_EQ(lines[2].substr(0, 9), "\"8\"\"\",no,");
  EXPECT_EQ(lines[3].substr(0, 3), "9,,");
  const int smoke = net.FindVariable("smoke");
  // The state of smoke in each record: yes, missing, no. It is the only evidence, so the
  // log-likelihood column must be the log probability of smoke alone, which for the second record
  // is log 1 = 0.
  const int smokeStates[] = {0, -1, 1};
  for (int i = 0; i < 3; ++i) {
    std::vector<int> ev(net.variables.size(), -1);
    ev[smoke] = smokeStates[i];
    const bnpmml_test::Answer want = bnpmml_test::Enumerate(net, ev);
    std::vector<std::string> cells = Cells(lines[i + 1]);
    EXPECT_NEAR(std::stod(cells.back()), want.logProbabilityOfEvidence, 1e-12)
        << lines[i + 1];
    // Cells cuts the first record's quoted id at its comma, which shifts every later cell by one.
    // Counting from the end avoids that: the last cell is the log-likelihood, and the third from
    // the end is P(lung=yes).
    EXPECT_NEAR(std::stod(cells[cells.size() - 3]),
                want.posteriors[net.FindVariable("lung")][0], 1e-12);
  }
}

// A parent that ignores SIGPIPE (Python's default) and stops reading: the
// tool must notice the failed write and stop, not read an endless input.
TEST(Score, StopsAtTheFirstFailedWriteWhenSigpipeIsIgnored) {
  TempFile status("");
  TempFile err("");
  // The ignored signal is inherited by the commands in the pipeline, so once head has left after
  // 1000 bytes, a write fails with EPIPE instead of ending the process. The input from yes has no
  // end, so timeout limits a run that misses the failure. PIPESTATUS[1] is the status of the
  // pipeline's second command, which is the tool under timeout.
  const TempFile script(
      "trap '' PIPE; { echo smoke; yes yes; } | timeout 20 '" +
      std::string(bnpmml_test::kTool) + "' score '" +
      DataPath("networks/asia.pmml") + "' - --target lung 2>'" + err.path +
      "' | head -c 1000 >/dev/null; echo ${PIPESTATUS[1]} >'" + status.path +
      "'\n");
  // PIPESTATUS is a feature of bash, so the script is passed to bash by name and not left to the
  // default shell. The 0 expected here belongs to the script's last command, the echo; the tool's
  // own status is read from the file.
  ASSERT_EQ(std::system(("bash " + script.path).c_str()), 0);
  std::ifstream s(status.path);
  int code = -1;
  s >> code;
  EXPECT_EQ(code, 2);  // not 124, timed out
  std::ifstream e(err.path);
  const std::string text((std::istreambuf_iterator<char>(e)),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("standard output: could not be written; stopped after"),
            std::string::npos)
      << text;
}

TEST(Score, OutputThatCannotBeWrittenIsAnError) {
  TempFile data("smoke\nyes\n");
  // On Linux every write to /dev/full fails as if the disk were full. The output is so short that
  // a buffered writer may meet the error only on its last flush, so that step has to be checked as
  // well.
  const ToolRun r = RunTool(
      {"score", DataPath("networks/asia.pmml"), data.path, "--target", "lung"},
      "/dev/null", "/dev/full");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("standard output: could not be written"),
            std::string::npos)
      << r.err;
}

// Each thread's workspace counts against --max-memory with the tree.
TEST(Score, ThreadsFitTheMemoryBound) {
  const std::string file = DataPath("networks/asia.pmml");
  const auto tree = bnpmml::JunctionTree::Compile(bnpmml::Load(file).network);
  const bnpmml::TreeStats stats = tree->Stats();
  // Room for the tree and two and a half workspaces, so two threads fit and a third does not. With
  // a tree of 1000 bytes and workspaces of 400, the limit is 2000: two threads need 1800 and three
  // need 2200. Taking the sizes from the compiled tree keeps the expected answer at two if they
  // change.
  const std::size_t limit =
      stats.bytes + 2 * stats.workspaceBytes + stats.workspaceBytes / 2;
  TempFile data("smoke\nyes\n");
  const ToolRun r =
      RunTool({"score", file, data.path, "--target", "lung", "--threads", "4",
               "--max-memory", std::to_string(limit)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("scoring on 2 of 4 threads"), std::string::npos)
      << r.err;
  EXPECT_EQ(Lines(r.out).size(), 2u);
}

// Enough records for many runs of the pipeline: the order holds under
// threads, and a malformed record far down stops the output right before
// it, with its line.
TEST(Score, ThreadsKeepInputOrder) {
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  // A fixed seed makes the generator yield the same numbers on each run, so a failure can be
  // repeated.
  std::mt19937_64 rng(5);
  std::string csv;
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    csv += (v ? "," : "") + net.variables[v].name;
  csv += '\n';
  const int records = 100000;
  for (int i = 0; i < records; ++i) {
    const std::vector<int> x = bnpmml_test::Sample(net, rng);
    for (std::size_t v = 0; v < x.size(); ++v) {
      if (v) csv += ',';
      // About three values in ten are left empty. A record that lost all of them would still be a
      // row of commas and not a blank line, so it is not skipped and the count of records stays
      // exact.
      if (rng() % 10 < 7) csv += net.variables[v].states[x[v]];
    }
    // Every thousandth record ends in CR LF, so both line endings occur throughout the input.
    csv += i % 1000 == 999 ? "\r\n" : "\n";
  }
  TempFile data(csv);
  const ToolRun one =
      RunTool({"score", file, data.path, "--target", "dysp", "--threads", "1"});
  const ToolRun four =
      RunTool({"score", file, data.path, "--target", "dysp", "--threads", "4"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(Lines(one.out).size(), 1u + records);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two outputs of 100,000 lines each.
  EXPECT_TRUE(one.out == four.out);
  EXPECT_EQ(Integers(LastLine(one.err))[0], records);

  TempFile broken(csv + "yes,\"no\"x\n" + "yes\n");
  const ToolRun stop = RunTool(
      {"score", file, broken.path, "--target", "dysp", "--threads", "4"});
  EXPECT_EQ(stop.status, 2);
  // Everything scored before the malformed record must still arrive, complete and in order, even
  // with four threads at work when the run stops.
  EXPECT_TRUE(stop.out == one.out);
  EXPECT_NE(stop.err.find(broken.path + ":" + std::to_string(records + 2) +
                          ": malformed record"),
            std::string::npos)
      << stop.err;
  EXPECT_EQ(Integers(LastLine(stop.err))[0], records);
}

}  // namespace

namespace {

// Each target of `evaluate` is predicted with its own column alone hidden;
// the figures come from enumeration under that rule.
TEST(Evaluate, JsonAgreesWithEnumeration) {
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  // Of eight records, six have a usable lung: the sixth has none and the seventh has a value that
  // is no state. The two cases are counted apart, as missingTruth and unknownTruth.
  const std::string csv =
      "smoke,xray,lung,dysp,id\n"
      "yes,yes,yes,yes,1\n"
      "no,no,no,no,2\n"
      "yes,no,yes,,3\n"
      "no,yes,no,yes,4\n"
      ",,yes,no,5\n"
      "yes,yes,,yes,6\n"    // lung missing
      "no,no,maybe,no,7\n"  // lung no state
      "no,yes,no,no,8\n";
  TempFile data(csv);
  const ToolRun r = RunTool({"evaluate", file, data.path, "--target", "lung",
                             "--target", "xray", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j.begin().key(), "lung");
  const json& lung = j["lung"];
  EXPECT_EQ(lung["records"], 6);
  EXPECT_EQ(lung["missingTruth"], 1);
  EXPECT_EQ(lung["unknownTruth"], 1);
  EXPECT_EQ(lung["states"], json({"yes", "no"}));
  EXPECT_NE(r.err.find("lung: 1 value is no state of lung (e.g. 'maybe')"),
            std::string::npos)
      << r.err;

  // By hand: the rows whose lung is known, lung hidden, xray kept.
  const int smoke = net.FindVariable("smoke");
  const int xray = net.FindVariable("xray");
  const int lungV = net.FindVariable("lung");
  const int dysp = net.FindVariable("dysp");
  struct Row {
    int smoke, xray, lung, dysp;
  };
  // Records 1 to 5 and 8 as state indices, with 0 for yes, 1 for no and -1 for missing. lung is
  // the truth to compare with and is not entered into the evidence below.
  const Row rows[] = {{0, 0, 0, 0}, {1, 1, 1, 1},   {0, 1, 0, -1},
                      {1, 0, 1, 0}, {-1, -1, 0, 1}, {1, 0, 1, 1}};
  double logLoss = 0;
  double brier = 0;
  int correct = 0;
  std::vector<std::vector<int>> confusion(2, std::vector<int>(2, 0));
  for (const Row& row : rows) {
    std::vector<int> ev(net.variables.size(), -1);
    ev[smoke] = row.smoke;
    ev[xray] = row.xray;
    ev[dysp] = row.dysp;
    const std::vector<double> p =
        bnpmml_test::Enumerate(net, ev).posteriors[lungV];
    const int predicted = p[1] > p[0] ? 1 : 0;
    correct += predicted == row.lung;
    // The first index is the truth and the second the prediction, the same layout as the table in
    // the tool's output.
    ++confusion[row.lung][predicted];
    logLoss -= std::log(p[row.lung]);
    // The Brier score adds the squared error of both states. With P(yes) = 0.7 and yes as the
    // truth that is 0.3 squared twice, 0.18 for the record.
    for (int s = 0; s < 2; ++s)
      brier += (p[s] - (s == row.lung)) * (p[s] - (s == row.lung));
  }
  EXPECT_NEAR(lung["accuracy"].get<double>(), correct / 6.0, 1e-12);
  EXPECT_NEAR(lung["logLoss"].get<double>(), logLoss / 6, 1e-12);
  EXPECT_NEAR(lung["brier"].get<double>(), brier / 6, 1e-12);
  EXPECT_EQ(lung["confusion"], json(confusion));
  EXPECT_EQ(lung["calibration"].size(), 10u);
  // xray is known in 7 records; 'maybe' for lung is missing there.
  EXPECT_EQ(j["xray"]["records"], 7);
  // The fifth record is the one without xray. The seventh, which lung could not use, still counts
  // for xray: its truth there is known, and its unusable lung is just absent evidence.
  EXPECT_EQ(j["xray"]["missingTruth"], 1);
}

// Likelihood columns are read as score reads them: a target's own state
// wins over its columns, which count only where its truth is missing (as
// evidence for the other targets); a cell that is no weight is missing, or
// stops the run under --strict.
TEST(Evaluate, LikelihoodColumnsAgreeWithEnumeration) {
  const std::string file = DataPath("networks/asia.pmml");
  const bnpmml::Network net = bnpmml::Load(file).network;
  const int lung = net.FindVariable("lung");
  const int smoke = net.FindVariable("smoke");
  const int xray = net.FindVariable("xray");
  TempFile data(
      "lung,smoke,xray,xray:yes,xray:no,lung:yes\n"
      "yes,no,,0.8,0.1,0.01\n"  // xray weighed; lung's own state wins
      "no,yes,,,,0.9\n"
      "yes,,yes,0.1,0.9,\n"  // xray's own state wins
      "no,,,x,1,\n"          // no weight: xray missing
      "yes,no,no,,,\n");
  const ToolRun r = RunTool({"evaluate", file, data.path, "--target", "lung",
                             "--target", "xray", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  struct Row {
    int lung, smoke, xray;
    std::vector<double> xrayWeights;
  };
  // The expected reading of each record. The first has weights because its xray cell is empty; the
  // third has weights in the file as well, but its own yes replaces them. In the fourth the x
  // spoils the likelihood, so nothing is known of xray.
  const Row rows[] = {{0, 1, -1, {0.8, 0.1}},
                      {1, 0, -1, {}},
                      {0, -1, 0, {}},
                      {1, -1, -1, {}},
                      {0, 1, 1, {}}};
  double logLoss = 0;
  for (const Row& row : rows) {
    std::vector<std::vector<double>> w(net.variables.size());
    if (row.smoke >= 0)
      w[smoke] = {row.smoke == 0 ? 1.0 : 0.0, row.smoke == 1 ? 1.0 : 0.0};
    if (row.xray >= 0)
      w[xray] = {row.xray == 0 ? 1.0 : 0.0, row.xray == 1 ? 1.0 : 0.0};
    if (!row.xrayWeights.empty()) w[xray] = row.xrayWeights;
    logLoss -= std::log(
        bnpmml_test::EnumerateWeighted(net, w).posteriors[lung][row.lung]);
  }
  EXPECT_EQ(j["lung"]["records"], 5);
  EXPECT_NEAR(j["lung"]["logLoss"].get<double>(), logLoss / 5, 1e-12);
  // Only the third and fifth records state xray themselves. The first has weights for it, but a
  // likelihood is evidence and not a truth to measure against, so it counts among the three
  // missing.
  EXPECT_EQ(j["xray"]["records"], 2);
  EXPECT_EQ(j["xray"]["missingTruth"], 3);
  EXPECT_EQ(r.err.find("ignoring"), std::string::npos) << r.err;

  const ToolRun strict =
      RunTool({"evaluate", file, data.path, "--target", "lung", "--strict"});
  EXPECT_EQ(strict.status, 2);
  EXPECT_NE(strict.err.find(data.path + ":5: column 4 (xray:yes): 'x' is no "
                                        "non-negative weight"),
            std::string::npos)
      << strict.err;
}

TEST(Evaluate, TextAndRefusals) {
  const std::string asia = DataPath("networks/asia.pmml");
  TempFile data("smoke,lung\nyes,yes\nno,no\n");
  const ToolRun text =
      RunTool({"evaluate", asia, data.path, "--target", "lung"});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* says :
       {"lung: 2 records with a known truth\n", "  accuracy ", "  log loss ",
        "  ROC AUC ", "confusion (rows: truth, columns: prediction)",
        "calibration"})
    EXPECT_NE(text.out.find(says), std::string::npos) << says << text.out;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The plot, in either format, as a whole file.
  for (const char* suffix : {".png", ".svg"}) {
    // The TempFile object lives only to the end of this statement, and just its path is used, as a
    // stem for the name. The tool itself creates the file with the suffix, so the test has to
    // remove it below.
    const std::string plot = TempFile("").path + suffix;
    const ToolRun r = RunTool(
        {"evaluate", asia, data.path, "--target", "lung", "--plot", plot});
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(plot, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    std::remove(plot.c_str());
    // A PNG file begins with byte 0x89 and the letters PNG, and the SVG with its XML declaration.
    // The hex escape ends before the P, which is no hexadecimal digit.
    EXPECT_EQ(bytes.substr(0, 4), suffix == std::string(".png")
                                      ? std::string("\x89PNG")
                                      : std::string("<?xm"));
    if (suffix == std::string(".svg")) {
      EXPECT_NE(bytes.find("<svg"), std::string::npos);
      // "</svg>" and its newline are 7 characters. Finding them at the very end shows that the
      // file was written to its last byte.
      EXPECT_EQ(bytes.substr(bytes.size() - 7), "</svg>\n");
    }
  }
  const Case cases[] = {
      {{"evaluate", asia, data.path, "--target", "lung", "--plot", "out.pdf"},
       "--plot out.pdf: the file's name must end in .svg or .png"},
      {{"evaluate", asia, data.path, "--target", "lung", "--plot",
        "/nonexistent/folder/out.svg"},
       "/nonexistent/folder/out.svg"},
      {{"evaluate", asia, data.path, "--target", "xray"},
       " has no column xray: a target's truth must be given to evaluate it"},
      {{"evaluate", asia, data.path, "--target", "nosuch"}, "nosuch"},
      {{"evaluate", data.path, asia}, "is CSV, not a network"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunTool(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // All these refusals come before any result is printed, including those about the plot file,
    // so standard output stays empty.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
