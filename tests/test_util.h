// Shared helpers of the tests: restoring a document given as text, with the
// library's two output streams captured.
#ifndef BNPMML_TESTS_TEST_UTIL_H_
#define BNPMML_TESTS_TEST_UTIL_H_

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "bn_network.h"
#include "bnpmml/bnpmml_parser.h"

namespace bnpmml_test {

// Swaps a stream's buffer for a string buffer while it lives.
class CaptureStream {
 public:
  explicit CaptureStream(std::ostream& stream)
      : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
  ~CaptureStream() { stream_.rdbuf(old_); }
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;
  std::string Text() const { return buffer_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream buffer_;
  std::streambuf* old_;
};

struct Restored {
  std::unique_ptr<TarnBayesNet::BNNetwork> net;  // null when not loaded
  std::string err;                               // what std::cerr got
  std::string out;                               // what std::cout got
};

// The readers' messages for a missing section, each with its line end.
inline constexpr char kNoDictionary[] =
    "\nPMML specified without required child element 'DataDictionary'\n";
inline constexpr char kNoSettings[] =
    "\nMiningBuildTask\n\tExtension specified without required child element "
    "'BayesNetSettings'\n";
inline constexpr char kNoLinks[] =
    "\nParameterLearning specified without required child element "
    "'LinkSource'\n";
inline constexpr char kNoTables[] =
    "\nParameterLearning specified without required child element "
    "'ConditionalTables'\n";

// How often `piece` occurs in `text` (overlaps counted).
int Count(const std::string& text, const std::string& piece);

// Writes `text` to a fresh temporary file and returns its path.
std::string WriteTempFile(const std::string& text);

// A file that removes itself when it goes: a fresh temporary one, or the
// one at `name` (a place a test must control).
struct TempFile {
  explicit TempFile(const std::string& text) : path(WriteTempFile(text)) {}
  TempFile(const std::string& name, const std::string& text);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path;
};

// Restores `xml` with a fresh, initialised parser. Exceptions pass through.
Restored RestoreText(const std::string& xml);

// Restores the file at `path` the same way.
Restored RestoreFile(const std::string& path);

// Restores the file at `path` with `parser`, which the caller has set up (or
// deliberately not).
Restored RestoreWith(BNPMMLParser& parser, const std::string& path);

// A PMML document: `dictionary` is placed inside <DataDictionary> (omitted
// when `withDictionary` is false), `transformations` inside a
// <TransformationDictionary> when non-empty, and `settings` is the whole
// <BayesNetSettings ...>...</BayesNetSettings> element (omitted when empty).
std::string Pmml(const std::string& dictionary, const std::string& settings,
                 const std::string& transformations = "",
                 bool withDictionary = true);

// Full path of a file in tests/data.
std::string DataPath(const std::string& name);

// Contents of a file; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);

// Index of the variable called `name` in `net`, or -1.
int FindVar(const TarnBayesNet::BNNetwork& net, const std::string& name);

}  // namespace bnpmml_test

#endif  // BNPMML_TESTS_TEST_UTIL_H_
