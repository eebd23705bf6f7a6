// The PMML standard's BayesianNetworkModel and NaiveBayesModel: round trips
// of the repository's networks, the public example documents, naive Bayes
// posteriors worked out by the standard's procedure, refusals, and the
// writers' output against the 4.4 schema.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "bnpmml/formats.h"
#include "network_expect.h"

namespace bnpmml {
namespace {

using bnpmml_test::DataPath;
using bnpmml_test::Differences;
using bnpmml_test::FilesIn;
using bnpmml_test::ReadFile;

std::string Bn(const Network& net, Dropped* dropped = nullptr) {
  std::ostringstream out;
  WritePmmlBn(net, out, dropped);
  return out.str();
}

std::string Nb(const Network& net, double records = 0) {
  std::ostringstream out;
  WritePmmlNb(net, out, nullptr, records);
  return out.str();
}

// What a network is once it has been through the standard's model: the
// fields it has no place for at their defaults, the arcs in parent order.
Network Carried(Network net) {
  Settings settings;
  settings.structType = net.settings.structType;
  net.settings = settings;
  net.properties.clear();
  net.listwiseDeletion = false;
  net.weight.reset();
  net.arcs.clear();
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    Variable& var = net.variables[v];
    var.properties.clear();
    var.strayRows.clear();
    var.invalidRange.reset();
    if (var.kind == Kind::kDiscretised) var.binValues = var.states;
    for (int p : var.parents) net.arcs.push_back({p, static_cast<int>(v)});
  }
  return net;
}

void ExpectRoundTrip(const std::string& path) {
  SCOPED_TRACE(path);
  const Network net = Load(path).network;
  const Loaded back = ReadPmmlModel(Bn(net), "back", Format::kDetect);
  EXPECT_EQ(back.format, Format::kPmmlBn);
  EXPECT_EQ(Differences(Carried(net), back.network),
            std::vector<std::string>{});
}

TEST(PmmlBn, RoundTripsTheRepositoryNetworks) {
  const std::vector<std::string> paths =
      FilesIn(DataPath("networks"), {".bif", ".pmml"});
  ASSERT_GE(paths.size(), 15u);
  for (const std::string& path : paths) ExpectRoundTrip(path);
  // Labels, numeric states, bins, invalid values, roles and counts.
  ExpectRoundTrip(DataPath("cli/fields.pmml"));
}

TEST(PmmlBn, RoundTripsEverySharedNetwork) {
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  if (folder == nullptr) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is not set";
  const std::vector<std::string> paths = FilesIn(folder, {".bif", ".pmml"});
  EXPECT_EQ(paths.size(), 46u);
  for (const std::string& path : paths) ExpectRoundTrip(path);
}

TEST(PmmlBn, NamesWhatItCannotCarry) {
  Dropped none;
  Bn(Load(DataPath("networks/asia.bif")).network, &none);
  EXPECT_EQ(none, Dropped{});

  Dropped dropped;
  Bn(Load(DataPath("cli/fields.pmml")).network, &dropped);
  EXPECT_EQ(
      dropped,
      (Dropped{
          "the build settings other than the structure type",
          "listwise deletion",
          "the weight field",
          "invalid ranges (count, temp)",
          "absent tables (written as nodes without probabilities, which the "
          "schema refuses) (note)",
          "repeated arcs (parents are written once each)",
      }));
}

TEST(PmmlBn, MarkovBlanketAndTreeAugmentedStructures) {
  Network net = Load(DataPath("networks/asia.bif")).network;
  EXPECT_NE(Bn(net).find("modelType=\"General\""), std::string::npos);
  net.settings.structType = 1;
  EXPECT_NE(Bn(net).find("modelType=\"Markov-blanket\""), std::string::npos);
  EXPECT_EQ(
      ReadPmmlModel(Bn(net), "b", Format::kPmmlBn).network.settings.structType,
      1);
}

// A document of one BayesianNetworkModel around `nodes`.
std::string BnDoc(const std::string& nodes, const std::string& models = "") {
  return R"(<?xml version="1.0"?>
<PMML version="4.4" xmlns="http://www.dmg.org/PMML-4_4"><Header/>
<DataDictionary>
 <DataField name="a" optype="categorical" dataType="string"><Value value="x"/><Value value="y"/></DataField>
 <DataField name="b" optype="categorical" dataType="string"><Value value="x"/><Value value="y"/></DataField>
 <DataField name="t" optype="continuous" dataType="double"/>
</DataDictionary>
<BayesianNetworkModel modelName="m" functionName="classification">
<MiningSchema><MiningField name="a" usageType="target"/></MiningSchema>
<BayesianNetworkNodes>
)" + nodes +
         "</BayesianNetworkNodes></BayesianNetworkModel>" + models + "</PMML>";
}

const std::string kRootA =
    "<DiscreteNode name=\"a\" count=\"10\">"
    "<ValueProbability value=\"x\" probability=\"0.25\"/>"
    "<ValueProbability value=\"y\" probability=\"0.75\"/></DiscreteNode>\n";

std::string Row(const std::string& parentValue, const std::string& p) {
  return "<DiscreteConditionalProbability count=\"4\"><ParentValue "
         "parent=\"a\" value=\"" +
         parentValue + "\"/><ValueProbability value=\"x\" probability=\"" + p +
         "\"/></DiscreteConditionalProbability>\n";
}

TEST(PmmlBn, ReadsNodesInAnyOrderWithMissingRowsAndStatesLeftOut) {
  // b comes before its parent; its row for a=y is missing, and its rows
  // name only x, so y is 0.
  const Network net =
      ReadPmmlModel(BnDoc("<DiscreteNode name=\"b\">" + Row("x", "1") +
                          "</DiscreteNode>\n" + kRootA),
                    "d", Format::kDetect)
          .network;
  ASSERT_EQ(net.variables.size(), 2u);
  EXPECT_EQ(net.name, "m");
  const Variable& b = net.variables[0];
  EXPECT_EQ(b.parents, std::vector<int>{1});
  EXPECT_EQ(b.table.given, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(b.table.probabilities[0], 1.0);
  EXPECT_EQ(b.table.probabilities[1], 0.0);
  EXPECT_TRUE(std::isnan(b.table.probabilities[2]));
  EXPECT_EQ(b.table.totalN, (std::vector<double>{4, 0}));
  EXPECT_EQ(net.variables[1].table.totalN, std::vector<double>{10});
  EXPECT_EQ(net.variables[1].role, Role::kTarget);
  EXPECT_EQ(b.role, Role::kPredictor);
}

TEST(PmmlBn, RefusesWhatCannotBeANetworkWithItsPlace) {
  struct Case {
    std::string nodes;
    int line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"<ContinuousNode name=\"t\"><ContinuousDistribution/></ContinuousNode>",
       11, "the node 't' is a ContinuousNode"},
      {"<DiscreteNode name=\"t\"><ValueProbability value=\"1\" "
       "probability=\"1\"/></DiscreteNode>",
       11, "the field 't' is continuous"},
      {kRootA + "<DiscreteNode name=\"b\">" + Row("z", "1") + "</DiscreteNode>",
       12, "'z' is no state of 'a'"},
      {kRootA + "<DiscreteNode name=\"b\">" + Row("x", "1") + Row("x", "1") +
           "</DiscreteNode>",
       13, "a second row of 'b' for (a=x)"},
      {kRootA + "<DiscreteNode name=\"b\">" + Row("x", "one") +
           "</DiscreteNode>",
       12, "the probability 'one' is no number"},
      {"<DiscreteNode name=\"c\"/>", 11, "'c' names no field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    try {
      ReadPmmlModel(BnDoc(c.nodes), "d", Format::kDetect);
      ADD_FAILURE() << "read";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.kind(), LoadError::Kind::kNotANetwork);
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(PmmlModels, SaysWhichOfSeveralModelsWasReadAndPicksOneByName) {
  const std::string second =
      "<TreeModel functionName=\"classification\"/>"
      "<BayesianNetworkModel modelName=\"other\" functionName=\"mixed\">"
      "<MiningSchema/><BayesianNetworkNodes>" +
      kRootA + "</BayesianNetworkNodes></BayesianNetworkModel>";
  const std::string doc =
      BnDoc(kRootA + "<DiscreteNode name=\"b\">" + Row("x", "1") +
                Row("y", "1") + "</DiscreteNode>",
            second);
  const Loaded first = LoadBytes(doc, "d");
  EXPECT_EQ(first.format, Format::kPmmlBn);
  EXPECT_EQ(first.network.variables.size(), 2u);
  ASSERT_EQ(first.notes.size(), 1u);
  EXPECT_NE(first.notes[0].text.find(
                "read the BayesianNetworkModel 'm' of the document's 3 models "
                "(BayesianNetworkModel 'm', TreeModel, BayesianNetworkModel "
                "'other')"),
            std::string::npos);
  const Loaded other = LoadBytes(doc, "d", Format::kDetect, "other");
  EXPECT_EQ(other.network.name, "other");
  EXPECT_EQ(other.network.variables.size(), 1u);
  try {
    LoadBytes(doc, "d", Format::kDetect, "none");
    ADD_FAILURE() << "read";
  } catch (const LoadError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "no BayesianNetworkModel or NaiveBayesModel named 'none'"),
              std::string::npos);
  }
}

TEST(PmmlModels, SniffedByTheirModelElement) {
  EXPECT_EQ(Sniff(BnDoc(kRootA), "d"), Format::kPmmlBn);
  EXPECT_EQ(
      Sniff(ReadFile(DataPath("pmml_models/insurance_discrete.pmml")), "d"),
      Format::kPmmlNb);
  EXPECT_EQ(Sniff(ReadFile(DataPath("networks/asia.pmml")), "d"),
            Format::kPmml);
  // A model named only in a comment or deeper down decides nothing.
  EXPECT_EQ(Sniff("<PMML><!-- <NaiveBayesModel> --><x><NaiveBayesModel/></x>"
                  "<MiningBuildTask/></PMML>",
                  "d"),
            Format::kPmml);
  // A 4.4 document whose models come after a long data dictionary is read
  // whole to find them.
  std::string big =
      "<PMML version=\"4.4\" xmlns=\"http://www.dmg.org/PMML-4_4\"><Header/>"
      "<DataDictionary>";
  while (big.size() < (1u << 17)) big += "<!-- padding padding padding -->";
  big += "</DataDictionary>" +
         BnDoc(kRootA).substr(BnDoc(kRootA).find("<BayesianNetworkModel"));
  const std::string path = ::testing::TempDir() + "/big_model.pmml";
  {
    std::ofstream out(path, std::ios::binary);
    out << big;
  }
  Source source(path);
  EXPECT_EQ(source.Sniff(), Format::kPmmlBn);
  std::remove(path.c_str());
}

TEST(PmmlModels, HostileDocumentsAreRefusedAsTheRestoreRefusesThem) {
  struct Case {
    const char* file;
    const char* message;
  };
  for (const Case& c : {
           Case{"laughs.pmml", "the document's entities expand to more than"},
           // A file that exists, never opened.
           Case{"external_entity.pmml",
                "unable to open external entity 'file:///etc/hostname'"},
       }) {
    SCOPED_TRACE(c.file);
    try {
      Load(DataPath(std::string("pmml_models/") + c.file));
      ADD_FAILURE() << "read";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.kind(), LoadError::Kind::kUnreadable);
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
    }
  }
}

// --- Naive Bayes ---------------------------------------------------------

// The insurance example's counts, typed from the document: by target value
// 100, 500, 1000, 5000, 10000.
const std::vector<double> kTargetCounts = {8723, 2557, 1530, 709, 100};
const std::map<std::string, std::vector<double>> kPairCounts = {
    {"gender=male", {4273, 1321, 780, 405, 42}},
    {"gender=female", {4325, 1212, 742, 292, 48}},
    {"claims=0", {4698, 623, 1259, 550, 40}},
    {"claims=1", {3526, 1798, 227, 152, 40}},
    {"claims=2", {225, 10, 9, 0, 10}},
    {"claims=>2", {112, 5, 1, 1, 8}},
    {"domicile=suburban", {2536, 165, 516, 290, 42}},
    {"domicile=urban", {1679, 792, 511, 259, 30}},
    {"domicile=rural", {2512, 1013, 442, 137, 21}},
    {"car=0", {927, 183, 221, 50, 10}},
    {"car=1", {830, 182, 51, 26, 6}},
    {"car=2", {6251, 1901, 919, 623, 71}},
};

double SumOver(const std::string& input, std::size_t t) {
  double sum = 0;
  for (const auto& [key, counts] : kPairCounts)
    if (key.compare(0, input.size() + 1, input + "=") == 0) sum += counts[t];
  return sum;
}

// The standard's posterior: L_t = count[t] * prod_j P(x_j | t), with
// P(x_j | t) = count[x_j, t] / sum_k count[x_jk, t], or the threshold where
// the count is 0. `renormalise` divides each input's factors for t by their
// sum over the input's values as well, which is what a table row is.
std::vector<double> StandardPosterior(
    const std::vector<std::pair<std::string, std::string>>& record,
    double threshold, bool renormalise) {
  std::vector<double> l(kTargetCounts);
  for (std::size_t t = 0; t < l.size(); ++t) {
    for (const auto& [input, value] : record) {
      const double total = SumOver(input, t);
      const auto factor = [&](const std::string& key) {
        const double c = kPairCounts.at(key)[t];
        return c == 0 ? threshold : c / total;
      };
      double f = factor(input + "=" + value);
      if (renormalise) {
        double rowSum = 0;
        for (const auto& [key, counts] : kPairCounts)
          if (key.compare(0, input.size() + 1, input + "=") == 0)
            rowSum += factor(key);
        f /= rowSum;
      }
      l[t] *= f;
    }
  }
  double sum = 0;
  for (double x : l) sum += x;
  for (double& x : l) x /= sum;
  return l;
}

// The network's posterior of the target given states of its children, by
// the direct sum over the target: prior times each child's row.
std::vector<double> NetworkPosterior(
    const Network& net, const std::map<std::string, std::string>& evidence) {
  const int t = net.FindVariable("amount of claims");
  std::vector<double> p(net.StateCount(t));
  double sum = 0;
  for (std::size_t s = 0; s < p.size(); ++s) {
    p[s] = net.variables[t].table.probabilities[s];
    for (const auto& [name, value] : evidence) {
      const int v = net.FindVariable(name);
      const std::size_t n = net.StateCount(v);
      p[s] *= net.variables[v]
                  .table.probabilities[s * n + static_cast<std::size_t>(
                                                   net.FindState(v, value))];
    }
    sum += p[s];
  }
  for (double& x : p) x /= sum;
  return p;
}

TEST(PmmlNb, PosteriorsAreTheStandardsWhereNoCountIsZero) {
  const Loaded loaded = Load(DataPath("pmml_models/insurance_discrete.pmml"));
  ASSERT_EQ(loaded.format, Format::kPmmlNb);
  const Network& net = loaded.network;
  EXPECT_TRUE(Validate(net).empty());
  // The number of claims is missing, as the standard allows: its one zero
  // count (and the division of its row) plays no part.
  const std::vector<double> ours = NetworkPosterior(
      net, {{"gender", "male"}, {"domicile", "urban"}, {"age of car", "1"}});
  const std::vector<double> standard = StandardPosterior(
      {{"gender", "male"}, {"domicile", "urban"}, {"car", "1"}}, 0.001, false);
  for (std::size_t t = 0; t < ours.size(); ++t)
    EXPECT_NEAR(ours[t], standard[t], 1e-12) << t;
}

TEST(PmmlNb, AZeroCountTakesTheThresholdInARowDividedByItsSum) {
  const Network net =
      Load(DataPath("pmml_models/insurance_discrete.pmml")).network;
  // Two claims never came with the target 5000.
  const std::vector<double> ours = NetworkPosterior(
      net, {{"gender", "male"}, {"no of claims", "2"}, {"age of car", "1"}});
  const std::vector<std::pair<std::string, std::string>> record = {
      {"gender", "male"}, {"claims", "2"}, {"car", "1"}};
  const std::vector<double> standard = StandardPosterior(record, 0.001, false);
  const std::vector<double> divided = StandardPosterior(record, 0.001, true);
  for (std::size_t t = 0; t < ours.size(); ++t) {
    EXPECT_NEAR(ours[t], divided[t], 1e-12) << t;
    // The difference from the standard is of the threshold's order.
    EXPECT_NEAR(ours[t], standard[t], 1e-3) << t;
  }
  EXPECT_NE(ours[3], standard[3]);
}

TEST(PmmlNb, ReadsTheBinsAndCountsOfTheExample) {
  const Loaded loaded = Load(DataPath("pmml_models/insurance_discrete.pmml"));
  const Network& net = loaded.network;
  const Variable& car = net.variables[net.FindVariable("age of car")];
  EXPECT_EQ(car.kind, Kind::kDiscretised);
  EXPECT_EQ(car.low, 0);
  EXPECT_EQ(car.cutPoints, (std::vector<double>{1, 5}));
  EXPECT_TRUE(std::isinf(car.high));
  const Variable& target = net.variables[net.FindVariable("amount of claims")];
  EXPECT_EQ(target.role, Role::kTarget);
  EXPECT_EQ(target.stateValues,
            (std::vector<double>{100, 500, 1000, 5000, 10000}));
  EXPECT_EQ(target.table.totalN, std::vector<double>{13619});
  EXPECT_EQ(car.table.totalN[0], 927 + 830 + 6251);
  // The closed-open bins and the threshold's work are noted.
  ASSERT_EQ(loaded.notes.size(), 2u);
  EXPECT_NE(loaded.notes[0].text.find("not all openClosed"), std::string::npos);
  EXPECT_NE(loaded.notes[1].text.find("took the place of 1 zero counts"),
            std::string::npos);
}

TEST(PmmlNb, RefusesContinuousInputsAndIncompleteDocuments) {
  // The standard's own example, with a Gaussian input.
  try {
    Load(DataPath("pmml_models/dmg_naive_bayes.xml"));
    ADD_FAILURE() << "read";
  } catch (const LoadError& e) {
    EXPECT_EQ(e.line(), 39);
    EXPECT_NE(e.message().find("the input 'age of individual' is continuous "
                               "(TargetValueStats)"),
              std::string::npos);
  }
  // jpmml-evaluator's test of a document that leaves out required parts.
  try {
    Load(DataPath("pmml_models/jpmml_BayesInputTest.pmml"));
    ADD_FAILURE() << "read";
  } catch (const LoadError& e) {
    EXPECT_EQ(e.message(), "the PairCounts has no value attribute");
  }
  // The same model as the example in PMML 4.2, counts written "4273.0".
  try {
    Load(DataPath("pmml_models/jpmml_TargetValueCountsTest.pmml"));
    ADD_FAILURE() << "read";
  } catch (const LoadError& e) {
    EXPECT_NE(e.message().find("'age of individual'"), std::string::npos);
  }
}

// A naive Bayes network as counting gives it: probabilities count / total,
// with the totals as totalN; one count is zero.
Network CountedNaiveBayes() {
  Network net;
  net.name = "counted";
  const std::vector<std::vector<double>> counts = {
      {7, 3}, {2, 5, 0}, {1, 1, 8}};  // class; a by class 0; a by class 1
  Variable cls;
  cls.name = "class";
  cls.role = Role::kTarget;
  cls.states = {"no", "yes"};
  Variable a;
  a.name = "a";
  a.states = {"lo", "mid", "hi"};
  a.parents = {0};
  net.variables = {cls, a};
  net.arcs = {{0, 1}};
  net.AllocateTable(0, 100);
  net.AllocateTable(1, 100);
  Table& prior = net.variables[0].table;
  prior.probabilities = {7.0 / 10, 3.0 / 10};
  prior.totalN = {10};
  prior.given = {1};
  Table& t = net.variables[1].table;
  t.probabilities = {2.0 / 7, 5.0 / 7, 0.0 / 7, 1.0 / 10, 1.0 / 10, 8.0 / 10};
  t.totalN = {7, 10};
  t.given = {1, 1};
  return net;
}

TEST(PmmlNb, RoundTripsACountedNetworkBitForBit) {
  const Network net = CountedNaiveBayes();
  const Loaded back = ReadPmmlModel(Nb(net), "nb", Format::kDetect);
  EXPECT_EQ(back.format, Format::kPmmlNb);
  EXPECT_EQ(Differences(Carried(net), back.network),
            std::vector<std::string>{});
  EXPECT_TRUE(back.notes.empty());  // threshold 0: the zero stays a zero
}

TEST(PmmlNb, CountsFromTheNumberOfRecordsWhereTheTablesHaveNone) {
  Network net = CountedNaiveBayes();
  net.variables[0].table.totalN = {0};
  net.variables[1].table.totalN = {0, 0};
  EXPECT_THROW(Nb(net), WriteError);
  const Network back =
      ReadPmmlModel(Nb(net, 1000), "nb", Format::kPmmlNb).network;
  EXPECT_EQ(back.variables[0].table.totalN, std::vector<double>{1000});
  EXPECT_EQ(back.variables[1].table.totalN, (std::vector<double>{700, 300}));
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(back.variables[1].table.probabilities[i],
                     net.variables[1].table.probabilities[i]);
}

TEST(PmmlNb, RefusesANetworkOfAnotherShape) {
  const Network asia = Load(DataPath("networks/asia.bif")).network;
  try {
    Nb(asia, 100);
    ADD_FAILURE() << "written";
  } catch (const WriteError& e) {
    EXPECT_NE(std::string(e.what()).find("not a naive Bayes network"),
              std::string::npos);
  }
}

// --- The schema ------------------------------------------------------------

class CountErrors : public xercesc::HandlerBase {
 public:
  void error(const xercesc::SAXParseException& e) override { Keep(e); }
  void fatalError(const xercesc::SAXParseException& e) override { Keep(e); }
  std::vector<std::string> errors;

 private:
  void Keep(const xercesc::SAXParseException& e) {
    char* text = xercesc::XMLString::transcode(e.getMessage());
    errors.push_back(std::to_string(e.getLineNumber()) + ": " + text);
    xercesc::XMLString::release(&text);
  }
};

// The schema's complaints about `document`.
std::vector<std::string> SchemaErrors(const std::string& document) {
  xercesc::XMLPlatformUtils::Initialize();
  std::vector<std::string> errors;
  {
    xercesc::XercesDOMParser parser;
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Always);
    parser.setValidationSchemaFullChecking(true);
    const std::string location = "http://www.dmg.org/PMML-4_4 " +
                                 std::string(BNPMML_SOURCE_DIR) +
                                 "/docs/pmml-4-4.xsd";
    parser.setExternalSchemaLocation(location.c_str());
    CountErrors handler;
    parser.setErrorHandler(&handler);
    xercesc::MemBufInputSource input(
        reinterpret_cast<const XMLByte*>(document.data()), document.size(),
        "written");
    parser.parse(input);
    errors = handler.errors;
  }
  xercesc::XMLPlatformUtils::Terminate();
  return errors;
}

TEST(PmmlModelSchema, TheWritersOutputIsValid) {
  EXPECT_EQ(SchemaErrors(Bn(Load(DataPath("networks/alarm.bif")).network)),
            std::vector<std::string>{});
  // Labels, numbers, bins and invalid values; the variable without a table
  // given one, since an empty node is no node to the schema.
  Network fields = Load(DataPath("cli/fields.pmml")).network;
  const int note = fields.FindVariable("note");
  fields.AllocateTable(note, 10);
  fields.variables[note].table.given = {1};
  fields.variables[note].table.probabilities = {0.5, 0.5};
  EXPECT_EQ(SchemaErrors(Bn(fields)), std::vector<std::string>{});
  EXPECT_EQ(SchemaErrors(Nb(CountedNaiveBayes())), std::vector<std::string>{});
  EXPECT_EQ(SchemaErrors(Nb(
                Load(DataPath("pmml_models/insurance_discrete.pmml")).network)),
            std::vector<std::string>{});
  // The check sees a fault.
  EXPECT_FALSE(SchemaErrors("<PMML version=\"4.4\" "
                            "xmlns=\"http://www.dmg.org/PMML-4_4\"/>")
                   .empty());
}

}  // namespace
}  // namespace bnpmml
