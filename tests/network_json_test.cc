// The tool's `dump` text is written as a stream; it must be exactly the text
// that a tree of nlohmann values dumped compactly gives, which is how it was
// first written and is kept here as the reference.
#include "network_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>
#include <xercesc/sax/SAXParseException.hpp>

#include "number_text.h"
#include "test_util.h"

namespace {

using Json = nlohmann::ordered_json;
using TarnBayesNet::BNNetwork;
using TarnBayesNet::BNSettings;
using TarnBayesNet::BNVariable;
using TARNMTD_NAMESPACE::TarnInvalidValue;
using TARNMTD_NAMESPACE::TarnVariableInfo;

// Checks the text that WriteNetworkJson streams against a reference built as a tree of nlohmann
// values. ReferenceJson collects settings, weight, variables and arcs, with VariableJson, Numbers
// and Number supplying the nested parts, and then lays out the outer lines by hand. CompareFolder
// restores the .pmml files under a folder and compares both texts of each network; two tests hand
// it folders, while the last one restores a document written in place. The tree type is
// ordered_json, so members come out in the order they are assigned here, and moving an assignment
// changes the expected text.
Json Number(double value) {
  if (std::isfinite(value)) return Json(value);
  // JSON has no literal for NaN or infinity and nlohmann would dump such a double as null, so
  // these values go in as strings.
  return Json(bnpmml_cli::NumberText(value));
}

// Starting from Json::array() makes an empty vector dump as []; a default-constructed value would
// dump as null.
Json Numbers(const std::vector<double>& values) {
  Json list = Json::array();
  for (double v : values) list.push_back(Number(v));
  return list;
}

Json VariableJson(const BNVariable& v) {
  const TarnVariableInfo& info = v.info;
  Json j = Json::object();
  j["name"] = info.name;
  j["label"] = info.label;
  j["role"] = info.role;
  j["type"] = info.type;
  j["encoderType"] = info.encoderType;
  j["categories"] = info.categories;
  // An absent list becomes null while a present but empty one becomes [], so the two states stay
  // distinct in the text.
  j["values"] = info.values ? Numbers(*info.values) : Json(nullptr);
  j["labels"] = info.labels ? Json(*info.labels) : Json(nullptr);
  if (info.continuous) {
    Json c = Json::object();
    c["low"] = Number(info.continuous->low);
    c["high"] = Number(info.continuous->high);
    c["cutPoints"] = Numbers(info.continuous->cutPoints);
    j["continuous"] = std::move(c);
  } else {
    j["continuous"] = nullptr;
  }
  j["binValues"] = info.binValues ? Json(*info.binValues) : Json(nullptr);
  Json invalid = Json::array();
  for (const TarnInvalidValue& value : info.invalidValues) {
    Json i = Json::object();
    // The two kinds stay apart in the output: the text 9 dumps with quotes, the number 9 as 9.0.
    i["value"] = value.isText ? Json(value.text) : Number(value.number);
    i["label"] = value.label;
    invalid.push_back(std::move(i));
  }
  j["invalidValues"] = std::move(invalid);
  if (info.invalidRange) {
    j["invalidRange"] = Json::array(
        {Number(info.invalidRange->first), Number(info.invalidRange->second)});
  } else {
    j["invalidRange"] = nullptr;
  }
  j["parents"] = v.parents;
  // A key is a list of integers, which cannot name a JSON member, so each row becomes an object of
  // its own: key {0, 2} with 0.25 and 0.75 gives {"key":[0,2],"values":[0.25,0.75]}.
  Json table = Json::array();
  for (const auto& [key, values] : v.table) {
    Json row = Json::object();
    row["key"] = key;
    row["values"] = Numbers(values);
    table.push_back(std::move(row));
  }
  j["table"] = std::move(table);
  return j;
}

std::string Compact(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ReferenceJson(const BNNetwork& net) {
  Json j = Json::object();
  const BNSettings& s = net.GetSettings();
  Json settings = Json::object();
  settings["continueTraining"] = s.IsToContinueTraining();
  settings["paramLearnMethod"] = static_cast<int>(s.GetParamLearnMethod());
  settings["indTestMethod"] = static_cast<int>(s.GetIndTestMethod());
  settings["sigLevel"] = Number(s.GetSigLevel());
  settings["maxNumFields"] = s.GetMaxNumFields();
  settings["maxCondSetSize"] = s.GetMaxCondSetSize();
  settings["structType"] = static_cast<int>(s.GetStructType());
  settings["buildMode"] = static_cast<int>(s.GetBuildMode());
  j["settings"] = std::move(settings);
  j["listwiseDeletion"] = net.GetListwiseDeletion();
  if (const auto& weight = net.GetWeight()) {
    Json w = Json::object();
    w["name"] = weight->name;
    w["label"] = weight->label;
    w["rounding"] = weight->rounding;
    j["weight"] = std::move(w);
  } else {
    j["weight"] = nullptr;
  }
  Json variables = Json::array();
  // Index order must be kept, because the numbers in "parents" are indexes into this same list.
  for (int i = 0; i < net.GetVariableCount(); ++i)
    variables.push_back(VariableJson(net.GetVariable(i)));
  j["variables"] = std::move(variables);
  Json arcs = Json::array();
  for (const TarnBayesNet::BNArc& arc : net.GetArcs())
    arcs.push_back(Json::array({arc.from, arc.to, arc.orient}));
  j["arcs"] = std::move(arcs);

  // One dump call cannot give this layout, which breaks lines between the outer members and
  // between variables but keeps each value compact, so the outer object is written by hand.
  std::ostringstream out;
  out << "{\n";
  bool firstMember = true;
  for (const auto& [name, value] : j.items()) {
    if (!firstMember) out << ",\n";
    firstMember = false;
    out << Compact(Json(name)) << ": ";
    // With two variables this writes "[", each variable on its own line with a comma between, then
    // "]" on a line of its own. An empty list takes the other branch and stays [] on the member's
    // line.
    if (name == "variables" && !value.empty()) {
      out << "[\n";
      for (size_t i = 0; i < value.size(); ++i)
        out << (i ? ",\n" : "") << Compact(value[i]);
      out << "\n]";
    } else {
      out << Compact(value);
    }
  }
  out << "\n}\n";
  return out.str();
}

// Restores every PMML document under `folder` that gives a network and
// compares the two texts of it; returns how many were compared.
int CompareFolder(const std::filesystem::path& folder) {
  int compared = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".pmml") continue;
    SCOPED_TRACE(entry.path().string());
    bnpmml_test::Restored r;
    try {
      // A document refused with SAXParseException has no network to compare and is passed over.
      // Any other exception leaves the function and fails the test.
      r = bnpmml_test::RestoreFile(entry.path().string());
    } catch (const XERCES_CPP_NAMESPACE::SAXParseException&) {
      continue;
    }
    if (!r.net) continue;
    std::ostringstream streamed;
    bnpmml_cli::WriteNetworkJson(streamed, *r.net);
    EXPECT_EQ(streamed.str(), ReferenceJson(*r.net));
    ++compared;
  }
  return compared;
}

TEST(NetworkJson, StreamEqualsTheTreeOnEveryFixture) {
  const std::filesystem::path root =
      std::filesystem::path(BNPMML_TEST_DATA) / ".." / "..";
  int compared = 0;
  for (const char* folder :
       {"tests/data", "fuzz/corpus", "fuzz/regressions", "examples/data"})
    compared += CompareFolder(root / folder);
  // Without a lower bound the test would also pass if no document gave a network any more, since
  // nothing would then be compared.
  EXPECT_GE(compared, 30);
}

TEST(NetworkJson, StreamEqualsTheTreeOnEverySharedNetwork) {
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  if (!folder) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is not set";
  EXPECT_GE(CompareFolder(folder), 20);
}

// Texts that need escaping, numbers of every shape, empty lists.
TEST(NetworkJson, StreamEqualsTheTreeOnAwkwardValues) {
  // The tab and the line feed are written as character references because XML turns the raw
  // characters into spaces when they stand in an attribute value.
  const std::string doc = bnpmml_test::Pmml(
      "<DataField name=\"q&quot;b\\s&#9;t\" optype=\"categorical\" "
      "dataType=\"string\"><Value value=\"&#xe9;t&#xe9;\" property=\"valid\"/>"
      "<Value value=\"&#x4e2d;&#x1F600;\" property=\"valid\"/>"
      "<Value value=\"&#127;x&#10;\" property=\"valid\"/></DataField>"
      "<DataField name=\"n\" optype=\"categorical\" dataType=\"double\">"
      "<Value value=\"1e300\" property=\"valid\"/>"
      "<Value value=\"-0\" property=\"valid\"/>"
      "<Value value=\"0.000012345\" property=\"valid\"/>"
      "<Value value=\"123456789012345678\" property=\"valid\"/></DataField>"
      "<DataField name=\"c\" optype=\"continuous\" dataType=\"double\">"
      "<Interval closure=\"closedOpen\" leftMargin=\"-1e-9\" "
      "rightMargin=\"5e22\"/></DataField>",
      "<BayesNetSettings><ParameterLearning><LinkSource><Link>n; q\"b\\s\tt; "
      "yes</Link></LinkSource><ConditionalTables>"
      "<ConditionalTable fieldName=\"n\"><names>1e300; -0; 0.000012345; "
      "123456789012345678</names><row totalN=\"NaN\">0.1; 0.2; 1e-7; 7e22"
      "</row></ConditionalTable></ConditionalTables></ParameterLearning>"
      "</BayesNetSettings>",
      "<DerivedField name=\"dc\"><Discretize field=\"c\"><DiscretizeBin "
      "binValue=\"lo\"><Interval leftMargin=\"-1e-9\" rightMargin=\"0.1\"/>"
      "</DiscretizeBin><DiscretizeBin binValue=\"hi\"><Interval "
      "leftMargin=\"0.1\" rightMargin=\"5e22\"/></DiscretizeBin>"
      "</Discretize></DerivedField>");
  bnpmml_test::Restored r = bnpmml_test::RestoreText(doc);
  ASSERT_NE(r.net, nullptr);
  // The document has three data fields and one derived field, so the derived field must not add a
  // fourth variable.
  ASSERT_EQ(r.net->GetVariableCount(), 3);
  std::ostringstream streamed;
  bnpmml_cli::WriteNetworkJson(streamed, *r.net);
  EXPECT_EQ(streamed.str(), ReferenceJson(*r.net));
  // The two texts would also be equal if the restore had dropped the awkward parts, so these lines
  // make sure that an escaped quote, an escaped tab and a non-finite number written as a string
  // really occur.
  EXPECT_NE(streamed.str().find("\\\""), std::string::npos);
  EXPECT_NE(streamed.str().find("\\t"), std::string::npos);
  EXPECT_NE(streamed.str().find("\"NaN\""), std::string::npos);
}

}  // namespace
