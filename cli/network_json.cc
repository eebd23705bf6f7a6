#include "network_json.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "number_text.h"
#include "table_rows.h"

namespace bnpmml_cli {
namespace {

using TarnBayesNet::BNNetwork;
using TarnBayesNet::BNSettings;
using TarnBayesNet::BNVariable;
using TARNMTD_NAMESPACE::TarnInvalidValue;
using TARNMTD_NAMESPACE::TarnVariableInfo;

// Writes JSON text as it goes, in exactly the bytes that nlohmann's compact
// dump gives for the same values: a network of a million rows would
// otherwise be built as a tree of some ten million nodes first. Separators
// are the caller's.
class JsonStream {
 public:
  explicit JsonStream(std::ostream& out) : out_(out) {
    buffer_.reserve(kFlushAt + 4096);
  }
  ~JsonStream() { Flush(); }
  JsonStream(const JsonStream&) = delete;
  JsonStream& operator=(const JsonStream&) = delete;

  // Punctuation and member names, which are plain ASCII.
  JsonStream& Raw(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) Flush();
    return *this;
  }

  // Names come from the document as UTF-8; should one not be, it is written
  // with replacement characters rather than refused. Only texts of printable
  // ASCII without quote or backslash, nearly all, are written directly; the
  // rest go through the library's own escaping.
  JsonStream& String(std::string_view text) {
    bool plain = true;
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      buffer_ += '"';
      buffer_.append(text);
      buffer_ += '"';
    } else {
      buffer_ += nlohmann::ordered_json(std::string(text))
                     .dump(-1, ' ', false,
                           nlohmann::ordered_json::error_handler_t::replace);
    }
    if (buffer_.size() >= kFlushAt) Flush();
    return *this;
  }

  // nlohmann writes null for a non-finite number, which would read back as a
  // missing value rather than the number it was: those are strings.
  JsonStream& Number(double value) {
    if (!std::isfinite(value)) return String(NumberText(value));
    char text[64];
    char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
    return Raw(std::string_view(text, static_cast<size_t>(end - text)));
  }

  JsonStream& Int(long long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return Raw(std::string_view(text, static_cast<size_t>(result.ptr - text)));
  }

  JsonStream& Bool(bool value) { return Raw(value ? "true" : "false"); }
  JsonStream& Null() { return Raw("null"); }

  // write(*value), or null without a value.
  template <typename T, typename Write>
  JsonStream& OrNull(const std::optional<T>& value, Write write) {
    if (!value) return Null();
    write(*value);
    return *this;
  }

  template <typename T, typename Write>
  JsonStream& List(const std::vector<T>& values, Write write) {
    Raw("[");
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) Raw(",");
      write(values[i]);
    }
    return Raw("]");
  }
  JsonStream& Numbers(const std::vector<double>& values) {
    return List(values, [this](double v) { Number(v); });
  }
  JsonStream& Ints(const std::vector<int>& values) {
    return List(values, [this](int v) { Int(v); });
  }
  JsonStream& Strings(const std::vector<std::string>& values) {
    return List(values, [this](const std::string& v) { String(v); });
  }
  JsonStream& Numbers(const std::optional<std::vector<double>>& values) {
    return OrNull(values, [this](const auto& v) { Numbers(v); });
  }
  JsonStream& Strings(const std::optional<std::vector<std::string>>& values) {
    return OrNull(values, [this](const auto& v) { Strings(v); });
  }

  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr size_t kFlushAt = size_t{1} << 16;
  std::ostream& out_;
  std::string buffer_;
};

void WriteSettings(JsonStream& j, const BNSettings& s) {
  j.Raw("{\"continueTraining\":").Bool(s.IsToContinueTraining());
  j.Raw(",\"paramLearnMethod\":")
      .Int(static_cast<int>(s.GetParamLearnMethod()));
  j.Raw(",\"indTestMethod\":").Int(static_cast<int>(s.GetIndTestMethod()));
  j.Raw(",\"sigLevel\":").Number(s.GetSigLevel());
  j.Raw(",\"maxNumFields\":").Int(s.GetMaxNumFields());
  j.Raw(",\"maxCondSetSize\":").Int(s.GetMaxCondSetSize());
  j.Raw(",\"structType\":").Int(static_cast<int>(s.GetStructType()));
  j.Raw(",\"buildMode\":").Int(static_cast<int>(s.GetBuildMode()));
  j.Raw("}");
}

void WriteVariable(JsonStream& j, const BNVariable& v) {
  const TarnVariableInfo& info = v.info;
  j.Raw("{\"name\":").String(info.name);
  j.Raw(",\"label\":").String(info.label);
  j.Raw(",\"role\":").Int(info.role);
  j.Raw(",\"type\":").Int(info.type);
  j.Raw(",\"encoderType\":").Int(info.encoderType);
  j.Raw(",\"categories\":").Strings(info.categories);
  j.Raw(",\"values\":").Numbers(info.values);
  j.Raw(",\"labels\":").Strings(info.labels);
  j.Raw(",\"continuous\":").OrNull(info.continuous, [&j](const auto& c) {
    j.Raw("{\"low\":").Number(c.low);
    j.Raw(",\"high\":").Number(c.high);
    j.Raw(",\"cutPoints\":").Numbers(c.cutPoints).Raw("}");
  });
  j.Raw(",\"binValues\":").Strings(info.binValues);
  j.Raw(",\"invalidValues\":");
  j.List(info.invalidValues, [&j](const TarnInvalidValue& value) {
    j.Raw("{\"value\":");
    if (value.isText) {
      j.String(value.text);
    } else {
      j.Number(value.number);
    }
    j.Raw(",\"label\":").String(value.label).Raw("}");
  });
  j.Raw(",\"invalidRange\":").OrNull(info.invalidRange, [&j](const auto& r) {
    j.Raw("[").Number(r.first).Raw(",").Number(r.second).Raw("]");
  });
  j.Raw(",\"parents\":").Ints(v.parents);
  j.Raw(",\"table\":[");
  bool first = true;
  for (const auto& [key, values] : v.table) {
    j.Raw(first ? "{\"key\":" : ",{\"key\":").Ints(key);
    j.Raw(",\"values\":").Numbers(values).Raw("}");
    first = false;
  }
  j.Raw("]}");
}

}  // namespace

namespace {

// The whole form; `variable` writes the one at an index.
void WriteForm(std::ostream& out, const BNSettings& settings, bool listwise,
               const std::optional<TARNMTD_NAMESPACE::TarnWeightInfo>& weight,
               int variables,
               const std::function<void(JsonStream&, int)>& variable,
               const std::vector<TarnBayesNet::BNArc>& arcs) {
  JsonStream j(out);
  j.Raw("{\n\"settings\": ");
  WriteSettings(j, settings);
  j.Raw(",\n\"listwiseDeletion\": ").Bool(listwise);
  j.Raw(",\n\"weight\": ").OrNull(weight, [&j](const auto& w) {
    j.Raw("{\"name\":").String(w.name);
    j.Raw(",\"label\":").String(w.label);
    j.Raw(",\"rounding\":").Int(w.rounding).Raw("}");
  });
  // Each variable on a line of its own.
  j.Raw(",\n\"variables\": ");
  if (variables == 0) {
    j.Raw("[]");
  } else {
    j.Raw("[\n");
    for (int i = 0; i < variables; ++i) {
      if (i) j.Raw(",\n");
      variable(j, i);
    }
    j.Raw("\n]");
  }
  j.Raw(",\n\"arcs\": ");
  j.List(arcs, [&j](const TarnBayesNet::BNArc& arc) {
    j.Raw("[").Int(arc.from).Raw(",").Int(arc.to).Raw(",").Int(arc.orient);
    j.Raw("]");
  });
  j.Raw("\n}\n");
}

// The codes a restore gives each kind of variable: its type and the encoder
// it would be read with.
struct Codes {
  int type;
  int encoder;
};

Codes CodesOf(bnpmml::Kind kind) {
  switch (kind) {
    case bnpmml::Kind::kDiscretised:
      return {1, 1};
    case bnpmml::Kind::kCategoricalNumeric:
      return {3, 2};
    case bnpmml::Kind::kCategoricalText:
      break;
  }
  return {2, 0};
}

// A variable of the value as the restore would describe it.
TarnVariableInfo InfoOf(const bnpmml::Variable& v) {
  TarnVariableInfo info;
  info.name = v.name;
  info.label = v.label;
  info.role = static_cast<int>(v.role);
  info.type = CodesOf(v.kind).type;
  info.encoderType = CodesOf(v.kind).encoder;
  info.categories = v.states;
  info.values = v.stateValues;
  info.labels = v.stateLabels;
  if (v.kind == bnpmml::Kind::kDiscretised)
    info.continuous =
        TARNMTD_NAMESPACE::TarnContinuousInfo{v.low, v.high, v.cutPoints};
  info.binValues = v.binValues;
  for (const bnpmml::InvalidValue& invalid : v.invalidValues)
    info.invalidValues.push_back(
        {invalid.isText, invalid.text, invalid.number, invalid.label});
  info.invalidRange = v.invalidRange;
  return info;
}

}  // namespace

void WriteNetworkJson(std::ostream& out, const BNNetwork& net) {
  WriteForm(
      out, net.GetSettings(), net.GetListwiseDeletion(), net.GetWeight(),
      net.GetVariableCount(),
      [&net](JsonStream& j, int i) { WriteVariable(j, net.GetVariable(i)); },
      net.GetArcs());
}

void WriteNetworkJson(std::ostream& out, const bnpmml::Network& net) {
  const bnpmml::Settings& s = net.settings;
  BNSettings settings;
  settings.SetContinueTrainingFlag(s.continueTraining);
  settings.SetParamLearnMethod(
      static_cast<BNSettings::ParamLearnMethod>(s.paramLearnMethod));
  settings.SetIndTestMethod(
      static_cast<BNSettings::IndTestMethod>(s.indTestMethod));
  settings.SetSigLevel(s.sigLevel);
  settings.SetMaxNumFields(s.maxNumFields);
  settings.SetMaxCondSetSize(s.maxCondSetSize);
  settings.SetStructType(static_cast<BNSettings::StructType>(s.structType));
  settings.SetBuildMode(static_cast<BNSettings::ModelBuildMode>(s.buildMode));
  std::optional<TARNMTD_NAMESPACE::TarnWeightInfo> weight;
  if (net.weight)
    weight = TARNMTD_NAMESPACE::TarnWeightInfo{
        net.weight->name, net.weight->label, net.weight->rounding};
  std::vector<TarnBayesNet::BNArc> arcs;
  // Arcs born outside a restore have no orientation of their own.
  for (const bnpmml::Arc& arc : net.arcs) arcs.push_back({arc.from, arc.to, 0});
  WriteForm(
      out, settings, net.listwiseDeletion, weight,
      static_cast<int>(net.variables.size()),
      [&net](JsonStream& j, int i) {
        TarnBayesNet::CPTable table;
        for (KeyedRow& row : RowsByKey(net, i))
          table.emplace(std::move(row.key), std::move(row.values));
        WriteVariable(
            j, TarnBayesNet::BNVariable{InfoOf(net.variables[i]),
                                        net.variables[i].parents, table});
      },
      arcs);
}

}  // namespace bnpmml_cli
