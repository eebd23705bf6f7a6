// The queries that the two programs of the peer comparison answer, and the
// text file that carries them from one to the other. Header only and the
// standard library only: the peer's program is built with another compiler
// and another standard library, so nothing compiled is shared.
//
//   bnpmml-queries 1
//   network PATH            the BIF both programs load
//   target NAME
//   queries N
//   q K                     then K findings:
//   h VARIABLE STATE        a hard finding, the state by name
//   s VARIABLE M W1 .. WM   a likelihood, a weight per state in file order
//
// Names hold no blanks (BIF identifiers). The answers that each program
// writes, one line per query, are "posterior I P1 .. PK" and
// "mpe I LOGP" (the natural log of P(explanation, findings)).
#ifndef BNPMML_BENCH_AGRUM_QUERIES_H_
#define BNPMML_BENCH_AGRUM_QUERIES_H_

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bnpmml_bench {

struct Finding {
  std::string variable;
  std::string state;            // hard; empty for a likelihood
  std::vector<double> weights;  // likelihood
};

struct QueryFile {
  std::string network;
  std::string target;
  std::vector<std::vector<Finding>> queries;
};

inline void WriteQueries(const QueryFile& file, std::ostream& out) {
  out << "bnpmml-queries 1\nnetwork " << file.network << "\ntarget "
      << file.target << "\nqueries " << file.queries.size() << "\n";
  char number[32];
  for (const std::vector<Finding>& query : file.queries) {
    out << "q " << query.size() << "\n";
    for (const Finding& f : query) {
      if (f.weights.empty()) {
        out << "h " << f.variable << " " << f.state << "\n";
        continue;
      }
      out << "s " << f.variable << " " << f.weights.size();
      for (double w : f.weights) {
        std::snprintf(number, sizeof number, " %.17g", w);
        out << number;
      }
      out << "\n";
    }
  }
}

// Throws std::runtime_error naming what is wrong; every extraction is
// checked, so a short or damaged file cannot loop or repeat a value.
inline QueryFile ReadQueries(std::istream& in) {
  auto fail = [](const std::string& what) {
    throw std::runtime_error("query file: " + what);
  };
  auto expect = [&](const char* word) {
    std::string got;
    if (!(in >> got) || got != word) fail(std::string("expected ") + word);
  };
  QueryFile file;
  int version = 0;
  expect("bnpmml-queries");
  if (!(in >> version) || version != 1) fail("unknown version");
  expect("network");
  if (!(in >> file.network)) fail("no network");
  expect("target");
  if (!(in >> file.target)) fail("no target");
  std::size_t count = 0;
  expect("queries");
  if (!(in >> count)) fail("no query count");
  file.queries.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t findings = 0;
    expect("q");
    if (!(in >> findings)) fail("query " + std::to_string(i) + ": no count");
    std::vector<Finding>& query = file.queries[i];
    query.resize(findings);
    for (Finding& f : query) {
      std::string kind;
      if (!(in >> kind >> f.variable)) fail("query " + std::to_string(i));
      if (kind == "h") {
        if (!(in >> f.state)) fail("query " + std::to_string(i) + ": state");
        continue;
      }
      std::size_t m = 0;
      if (kind != "s" || !(in >> m) || m == 0)
        fail("query " + std::to_string(i) + ": bad finding");
      f.weights.resize(m);
      for (double& w : f.weights)
        if (!(in >> w)) fail("query " + std::to_string(i) + ": weight");
    }
  }
  return file;
}

inline QueryFile ReadQueries(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return ReadQueries(in);
}

// The middle and the mean of per-query times, in microseconds.
struct Timing {
  double median = 0;
  double mean = 0;
};

inline Timing Summarise(std::vector<double> micros) {
  Timing t;
  if (micros.empty()) return t;
  for (double m : micros) t.mean += m;
  t.mean /= static_cast<double>(micros.size());
  std::sort(micros.begin(), micros.end());
  const std::size_t n = micros.size();
  t.median = n % 2 ? micros[n / 2] : (micros[n / 2 - 1] + micros[n / 2]) / 2;
  return t;
}

// "QUESTION N MEDIAN MEAN", the line that bench/agrum.sh tabulates.
inline void PrintTiming(const std::string& question, std::size_t n,
                        const Timing& t) {
  std::printf("%s %zu %.3f %.3f\n", question.c_str(), n, t.median, t.mean);
}

}  // namespace bnpmml_bench

#endif  // BNPMML_BENCH_AGRUM_QUERIES_H_
