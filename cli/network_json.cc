#include "network_json.h"

#include <cmath>
#include <string>
#include <vector>

#include "number_text.h"

namespace bnpmml_cli {
namespace {

using Json = nlohmann::ordered_json;
using TarnBayesNet::BNNetwork;
using TarnBayesNet::BNSettings;
using TarnBayesNet::BNVariable;
using TARNMTD_NAMESPACE::TarnInvalidValue;
using TARNMTD_NAMESPACE::TarnVariableInfo;

// nlohmann writes null for a non-finite number, which would read back as a
// missing value rather than the number it was.
Json Number(double value) {
  if (std::isfinite(value)) return Json(value);
  return Json(NumberText(value));
}

Json Numbers(const std::vector<double>& values) {
  Json list = Json::array();
  for (double v : values) list.push_back(Number(v));
  return list;
}

Json SettingsJson(const BNSettings& s) {
  Json j = Json::object();
  j["continueTraining"] = s.IsToContinueTraining();
  j["paramLearnMethod"] = static_cast<int>(s.GetParamLearnMethod());
  j["indTestMethod"] = static_cast<int>(s.GetIndTestMethod());
  j["sigLevel"] = Number(s.GetSigLevel());
  j["maxNumFields"] = s.GetMaxNumFields();
  j["maxCondSetSize"] = s.GetMaxCondSetSize();
  j["structType"] = static_cast<int>(s.GetStructType());
  j["buildMode"] = static_cast<int>(s.GetBuildMode());
  return j;
}

Json InvalidValueJson(const TarnInvalidValue& v) {
  Json j = Json::object();
  j["value"] = v.isText ? Json(v.text) : Number(v.number);
  j["label"] = v.label;
  return j;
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
  for (const TarnInvalidValue& value : info.invalidValues)
    invalid.push_back(InvalidValueJson(value));
  j["invalidValues"] = std::move(invalid);
  if (info.invalidRange) {
    j["invalidRange"] = Json::array(
        {Number(info.invalidRange->first), Number(info.invalidRange->second)});
  } else {
    j["invalidRange"] = nullptr;
  }
  j["parents"] = v.parents;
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

Json ArcsJson(const BNNetwork& net) {
  Json arcs = Json::array();
  for (const TarnBayesNet::BNArc& arc : net.GetArcs())
    arcs.push_back(Json::array({arc.from, arc.to, arc.orient}));
  return arcs;
}

// Compact text of one value. Names come from the document as UTF-8; should
// one not be, it is written with replacement characters rather than refused.
std::string Compact(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json NetworkJson(const BNNetwork& net) {
  Json j = Json::object();
  j["settings"] = SettingsJson(net.GetSettings());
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
  for (int i = 0; i < net.GetVariableCount(); ++i)
    variables.push_back(VariableJson(net.GetVariable(i)));
  j["variables"] = std::move(variables);
  j["arcs"] = ArcsJson(net);
  return j;
}

void WriteNetworkJson(std::ostream& out, const BNNetwork& net) {
  const Json j = NetworkJson(net);
  out << "{\n";
  bool firstMember = true;
  for (const auto& [name, value] : j.items()) {
    if (!firstMember) out << ",\n";
    firstMember = false;
    out << Compact(Json(name)) << ": ";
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
}

}  // namespace bnpmml_cli
