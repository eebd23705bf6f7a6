/*
 * Answers the page's requests with a status and JSON text. Network describes the variables and
 * splices in the first view, which it gets from Layout; Layout places boxes and arcs and keeps the
 * whole-network picture for later calls. Query turns the body into evidence and targets, borrows a
 * workspace from a pool, and formats the result. The network and settings are only read after
 * construction, while the kept layout and the pool each have their own mutex. A workspace that was
 * taken must be given back on every path, or its slot stays occupied.
 */
#include "serve_api.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "bnpmml/picture.h"
#include "query_answer.h"

namespace bnpmml_cli {
namespace {

using Json = nlohmann::ordered_json;

// Built through Json so that quotes in the message, such as those in a variable name, are escaped.
ApiReply Error(int status, const std::string& message) {
  Json out;
  out["error"] = message;
  return {status, out.dump()};
}

const char* KindWord(bnpmml::Kind kind) {
  switch (kind) {
    case bnpmml::Kind::kCategoricalNumeric:
      return "numeric";
    case bnpmml::Kind::kDiscretised:
      return "discretised";
    case bnpmml::Kind::kCategoricalText:
      break;
  }
  return "text";
}

// The variable with the most arcs, the first of them on a tie: a view of its
// neighbourhood shows the most of the network.
int BusiestVariable(const bnpmml::Network& net) {
  // Each arc counts at both of its ends: A to B to C gives 1, 2, 1 and picks B. max_element
  // returns the first of equal maxima.
  std::vector<std::size_t> arcs(net.variables.size(), 0);
  for (const bnpmml::Arc& a : net.arcs) {
    ++arcs[a.from];
    ++arcs[a.to];
  }
  return static_cast<int>(std::max_element(arcs.begin(), arcs.end()) -
                          arcs.begin());
}

// A JSON body nested this deep is no question of ours; refusing it early
// bounds the parser's work on hostile input.
constexpr int kMaxDepth = 16;

// A type of its own lets Query tell this refusal from a syntax error and word the reply itself.
struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("nested too deeply") {}
};

Json ParseBody(const std::string& body) {
  // The parser calls this as it goes, so the throw ends the parse at once. Returning true keeps
  // the value just read.
  return Json::parse(body, [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) throw TooDeep();
    return true;
  });
}

// A finding's value as text: a JSON number as it was written.
bool ValueText(const Json& value, std::string* text) {
  if (value.is_string()) {
    *text = value.get<std::string>();
    return true;
  }
  if (value.is_number()) {
    *text = value.dump();
    return true;
  }
  // Booleans, null, arrays and objects have no text here; the caller decides whether an array or
  // object will do.
  return false;
}

// Adds the finding `value` gives variable `v`: a state (text or number, or
// the command line's "A|B" and "A:0.7,B:0.2"), an array of states (one of
// them), an object of weights by state (a likelihood), or with `ruledOut`
// the one state it is not. Returns the reason it cannot, or nothing.
std::string AddJsonFinding(const bnpmml::Network& net, int v, const Json& value,
                           bool ruledOut, bnpmml::Evidence& evidence) {
  const bnpmml::Variable& var = net.variables[v];
  std::string why;
  std::string text;
  try {
    // A single text or number takes the same route as a finding on the command line, ruled out or
    // not.
    if (ValueText(value, &text))
      return AddFinding(net, v, text, ruledOut, evidence, &why) ? "" : why;
    // Only a single state can be ruled out, so an array or object is refused there even though it
    // is fine as evidence.
    if (ruledOut || !(value.is_array() || value.is_object()))
      return "the finding on " + var.name +
             (ruledOut ? " is not a state text or a number"
                       : " is not a state, an array of states or an "
                         "object of weights by state");
    // States not named keep weight 0. Over the states a, b, c the array ["a","c"] gives 1, 0, 1,
    // and the object {"a":0.7,"b":0.2} gives 0.7, 0.2, 0.
    std::vector<double> weights(var.states.size(), 0.0);
    // Kept apart from the weights because a state may be named with weight 0. In an array, 1 and
    // "1" have the same text and so count as a repeat.
    std::vector<char> named(weights.size(), 0);
    for (const auto& [key, item] : value.items()) {
      const bool array = value.is_array();
      std::string state;
      // In an array the item is the state and the key a mere position; in an object the key is the
      // state and the item its weight. The comma expression stores the key before it tests the
      // weight.
      if (array ? !ValueText(item, &state) : (state = key, !item.is_number()))
        return "the finding on " + var.name +
               (array ? " names a state that is not a text or a number"
                      : ": the weight of '" + key + "' is not a number");
      const int s = FindingState(net, v, state, &why);
      if (s < 0) return why;
      if (named[s]) return var.states[s] + " is named twice";
      named[s] = 1;
      weights[s] = array ? 1.0 : item.get<double>();
    }
    if (evidence.HasFinding(v)) return var.name + " is given two findings";
    evidence.Likelihood(v, std::move(weights));
  } catch (const std::invalid_argument& e) {
    // An invalid_argument thrown while the finding is added becomes the reason, so a bad value
    // ends in a 400 reply.
    return e.what();
  }
  return {};
}

}  // namespace

// The radius is brought into 0 to kMaxRadius, and the query limit is at least 1, since 0 would
// refuse every query.
ServeApi::ServeApi(Compiled compiled, std::string title, int focus, int radius,
                   std::size_t maxQueries)
    : c_(std::move(compiled)),
      title_(std::move(title)),
      focus_(focus),
      radius_(std::clamp(radius, 0, kMaxRadius)),
      maxQueries_(std::max<std::size_t>(1, maxQueries)) {
  // A focus given by the caller stands whatever the size. Without one, 60 variables still show
  // whole (focus_ stays negative) and 61 start at the busiest variable.
  if (focus_ < 0 && c_.network.variables.size() > kWholeUpTo)
    focus_ = BusiestVariable(c_.network);
}

std::string ServeApi::LayoutJson(const std::vector<int>& variables) {
  const bnpmml::Network& net = c_.network;
  bnpmml::PictureOptions options;
  options.variables = variables;
  // Boxes as large as the page draws them: a bar and the widest
  // percentage beside each state.
  options.beliefs.resize(net.variables.size());
  // Beliefs are indexed by network variable, so all get an entry even when only a few are placed.
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    options.beliefs[v].assign(net.variables[v].states.size(), 1.0);
  const bnpmml::Placement placed = bnpmml::PlacePicture(net, options);
  Json out;
  out["width"] = placed.width;
  out["height"] = placed.height;
  out["boxes"] = Json::array();
  for (const bnpmml::PlacedBox& b : placed.boxes)
    out["boxes"].push_back({{"variable", net.variables[b.variable].name},
                            {"x", b.x},
                            {"y", b.y},
                            {"width", b.width},
                            {"height", b.height}});
  out["arcs"] = Json::array();
  for (const bnpmml::PlacedArc& a : placed.arcs) {
    Json arc = {{"from", net.variables[a.from].name},
                {"to", net.variables[a.to].name},
                {"path", Json::array()}};
    for (const auto& [x, y] : a.path) arc["path"].push_back({x, y});
    // "head" is left out for an arc without one, so a reader of this JSON must allow for its
    // absence.
    if (a.hasHead) arc["head"] = {a.head.first, a.head.second};
    out["arcs"].push_back(std::move(arc));
  }
  return out.dump();
}

ApiReply ServeApi::Network() {
  const bnpmml::Network& net = c_.network;
  Json out;
  out["name"] = net.name;
  out["title"] = title_;
  out["variables"] = Json::array();
  for (const bnpmml::Variable& var : net.variables) {
    Json parents = Json::array();
    for (int p : var.parents) parents.push_back(net.variables[p].name);
    out["variables"].push_back({{"name", var.name},
                                {"states", var.states},
                                {"parents", std::move(parents)},
                                {"kind", KindWord(var.kind)}});
  }
  const bool whole = focus_ < 0;
  out["view"] = {{"whole", whole},
                 {"focus", whole ? Json() : Json(net.variables[focus_].name)},
                 {"radius", radius_}};
  // The first view takes the same path as later layout requests. The radius passes the check there
  // because the constructor has clamped it.
  const ApiReply layout =
      whole ? Layout("", "")
            : Layout(net.variables[focus_].name, std::to_string(radius_));
  if (layout.status != 200) return layout;
  // The layout is JSON text already: spliced in rather than parsed again.
  std::string body = out.dump();
  // Drops the closing brace, so that {"name":"n"} would become {"name":"n","layout":{...}}. The
  // leading comma is right because `out` has members by now.
  body.pop_back();
  body += ",\"layout\":" + layout.body + "}";
  return {200, std::move(body)};
}

ApiReply ServeApi::Layout(const std::string& focus, const std::string& radius) {
  const bnpmml::Network& net = c_.network;
  try {
    if (focus.empty()) {
      // The lock is held while the layout is made, so requests arriving together wait for one
      // computation. If it throws, the string stays empty and the next request tries again.
      std::lock_guard<std::mutex> lock(layoutMutex_);
      if (wholeLayout_.empty()) wholeLayout_ = LayoutJson({});
      return {200, wholeLayout_};
    }
    const int v = net.FindVariable(focus);
    if (v < 0) return Error(400, "no variable '" + focus + "'");
    int r = radius_;
    if (!radius.empty()) {
      std::size_t used = 0;
      try {
        r = std::stoi(radius, &used);
      } catch (const std::exception&) {
        // The text is not empty here, so 0 can never equal its length and the check below refuses
        // it.
        used = 0;
      }
      // stoi stops at the first character it cannot use, so "2x" gives 1 used of 2 and is refused.
      // So are "-1" and "11" by range and "0005" by length.
      if (used != radius.size() || radius.size() > 3 || r < 0 || r > kMaxRadius)
        return Error(400, "radius: a whole number from 0 to " +
                              std::to_string(kMaxRadius));
    }
    return {200, LayoutJson(bnpmml::Neighbourhood(net, v, r))};
  } catch (const std::runtime_error& e) {
    return Error(500, e.what());
  }
}

// Null means refused: nothing was counted, so the caller must not give anything back. A workspace
// is made only when none is idle, so there are never more of them than maxQueries_.
std::unique_ptr<bnpmml::Workspace> ServeApi::TakeWorkspace() {
  std::lock_guard<std::mutex> lock(poolMutex_);
  if (inFlight_ >= maxQueries_) return nullptr;
  ++inFlight_;
  if (idle_.empty()) return std::make_unique<bnpmml::Workspace>(c_.tree);
  std::unique_ptr<bnpmml::Workspace> ws = std::move(idle_.back());
  idle_.pop_back();
  return ws;
}

// Null frees the slot without returning a workspace to the pool.
void ServeApi::GiveBack(std::unique_ptr<bnpmml::Workspace> ws) {
  std::lock_guard<std::mutex> lock(poolMutex_);
  --inFlight_;
  if (ws) idle_.push_back(std::move(ws));
}

ApiReply ServeApi::Query(const std::string& body) {
  const bnpmml::Network& net = c_.network;
  Json request;
  try {
    request = ParseBody(body);
  } catch (const TooDeep&) {
    return Error(400, "malformed JSON: nested more than " +
                          std::to_string(kMaxDepth) + " deep");
  } catch (const Json::exception& e) {
    return Error(400, std::string("malformed JSON: ") + e.what());
  }
  if (!request.is_object())
    return Error(400, "the request is not a JSON object");
  // Unknown members are refused, so a misspelt "target" is not silently ignored.
  for (const auto& [key, value] : request.items())
    if (key != "evidence" && key != "ruledOut" && key != "targets")
      return Error(400, "unknown member '" + key +
                            "': a query has \"evidence\", \"ruledOut\" "
                            "and \"targets\"");

  bnpmml::Evidence evidence(net);
  for (const std::string member : {"evidence", "ruledOut"}) {
    if (!request.contains(member)) continue;
    const Json& given = request[member];
    if (!given.is_object())
      return Error(400, "\"" + member + "\" is not an object of VAR: VALUE");
    for (const auto& [name, value] : given.items()) {
      const int v = net.FindVariable(name);
      if (v < 0) return Error(400, "no variable '" + name + "'");
      const std::string why =
          AddJsonFinding(net, v, value, member == "ruledOut", evidence);
      if (!why.empty()) return Error(400, why);
    }
  }

  std::vector<int> targets;
  if (request.contains("targets")) {
    const Json& given = request["targets"];
    if (!given.is_array())
      return Error(400, "\"targets\" is not an array of variable names");
    std::vector<std::string> names;
    for (const Json& t : given) {
      if (!t.is_string())
        return Error(400, "\"targets\" is not an array of variable names");
      names.push_back(t.get<std::string>());
    }
    std::string unknown;
    if (!FindVariables(net, names, &targets, &unknown))
      return Error(400, "no variable '" + unknown + "'");
  } else {
    // Without "targets", the variables for which the evidence reports no state are asked for, in
    // network order.
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (evidence.State(static_cast<int>(v)) < 0)
        targets.push_back(static_cast<int>(v));
  }

  // Taken after the request has been checked in full, so a malformed one never occupies a slot.
  std::unique_ptr<bnpmml::Workspace> ws = TakeWorkspace();
  if (!ws) return Error(503, "too many queries at once; try again");
  bnpmml::QueryResult r;
  try {
    r = ws->Query(evidence, targets);
  } catch (...) {
    // A query that threw may have left its workspace half updated, so it is dropped and only the
    // slot is freed.
    GiveBack(nullptr);
    throw;
  }
  // The result is held in `r`, so the slot can be freed before the JSON is made.
  GiveBack(std::move(ws));
  if (r.impossible) {
    Json out;
    out["error"] = "the evidence is impossible: its probability is 0";
    out["impossible"] = true;
    return {400, out.dump()};
  }
  return {200, AnswerJson(net, evidence, targets, r).dump()};
}

}  // namespace bnpmml_cli
