// The JSON answers of `serve`, apart from HTTP: the network, layouts of the
// whole network or of a neighbourhood, and queries answered as `query
// --json` answers them.
#ifndef BNPMML_CLI_SERVE_API_H_
#define BNPMML_CLI_SERVE_API_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/network.h"
#include "inference_setup.h"

namespace bnpmml_cli {

struct ApiReply {
  int status = 200;  // HTTP status
  std::string body;  // JSON; {"error": MESSAGE} for a status other than 200
};

class ServeApi {
 public:
  // `title` names the page; `focus` (-1: none) and `radius` give the first
  // view of a large network. Queries in flight beyond `maxQueries` are
  // refused with 503.
  ServeApi(Compiled compiled, std::string title, int focus, int radius,
           std::size_t maxQueries);

  // GET /api/network: name, title, variables (name, states, parents, kind), the
  // first view ("view": focus, radius, whole) and its layout.
  ApiReply Network();
  // GET /api/layout: of the whole network without `focus`, else of the
  // variables within `radius` arcs of it (at most kMaxRadius).
  ApiReply Layout(const std::string& focus, const std::string& radius);
  // POST /api/query with {"evidence": {VAR: VALUE}, "ruledOut": {VAR:
  // STATE}, "targets": [VAR...]}, each member optional; a VALUE is a state
  // (or the command line's "A|B" and "A:0.7,B:0.2"), an array of states or
  // an object of weights by state. 200 with the object `query --json`
  // writes, or 400 with the message `query` gives (and "impossible": true
  // for impossible evidence).
  ApiReply Query(const std::string& body);

  static constexpr int kMaxRadius = 10;
  // Above this many variables the first view is a neighbourhood.
  static constexpr std::size_t kWholeUpTo = 60;

 private:
  std::string LayoutJson(const std::vector<int>& variables);
  std::unique_ptr<bnpmml::Workspace> TakeWorkspace();
  void GiveBack(std::unique_ptr<bnpmml::Workspace> ws);

  Compiled c_;
  std::string title_;
  int focus_;
  int radius_;
  std::size_t maxQueries_;

  std::mutex layoutMutex_;
  std::string wholeLayout_;  // made on first use

  std::mutex poolMutex_;
  std::vector<std::unique_ptr<bnpmml::Workspace>> idle_;
  std::size_t inFlight_ = 0;
};

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_SERVE_API_H_
