#include "fuzz_restore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <xercesc/sax/SAXParseException.hpp>

#include "bn_network.h"
#include "bnpmml/bnpmml_parser.h"

namespace bnpmml_fuzz {
namespace {

// Swallows everything: the messages are part of the behaviour under test but
// would drown the fuzzer's own output and slow it down.
class NullBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class Silence {
 public:
  Silence()
      : err_(std::cerr.rdbuf(&sink_)),
        out_(std::cout.rdbuf(&sink_)),
        log_(std::clog.rdbuf(&sink_)) {}
  ~Silence() {
    std::cerr.rdbuf(err_);
    std::cout.rdbuf(out_);
    std::clog.rdbuf(log_);
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  NullBuffer sink_;
  std::streambuf* err_;
  std::streambuf* out_;
  std::streambuf* log_;
};

// The bytes reach the library through a real file, as they would from a
// host: an anonymous memory file, reopened by its /proc path so that each
// stream starts at offset 0. A temporary file on disk when memfd is missing.
class InputFile {
 public:
  InputFile() {
    fd_ = static_cast<int>(memfd_create("bnpmml-fuzz-input", MFD_CLOEXEC));
    if (fd_ >= 0) {
      path_ = "/proc/self/fd/" + std::to_string(fd_);
      return;
    }
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/bnpmml_fuzz_XXXXXX";
    fd_ = mkstemp(path_.data());
    unlink_ = true;
    if (fd_ < 0) {
      std::perror("bnpmml fuzz: no input file");
      std::abort();
    }
  }
  ~InputFile() {
    close(fd_);
    if (unlink_) unlink(path_.c_str());
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Fill(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) Fail("ftruncate");
    size_t done = 0;
    while (done < size) {
      ssize_t n =
          pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) Fail("pwrite");
      done += static_cast<size_t>(n);
    }
    return path_;
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    std::perror(what);
    std::abort();
  }
  int fd_ = -1;
  std::string path_;
  bool unlink_ = false;
};

BNPMMLParser& Parser() {
  static BNPMMLParser* parser = [] {
    auto made = std::make_unique<BNPMMLParser>();
    if (!made->InitialXerces()) std::abort();
    return made.release();
  }();
  return *parser;
}

// Reads every part of the network, so that anything it holds that is not
// its own (memory of the document, of the records) shows under the
// sanitizers. The sum is only there to keep the reads.
void Inspect(const TarnBayesNet::BNNetwork& net) {
  volatile size_t sink = 0;
  size_t sum = net.GetListwiseDeletion() ? 1 : 0;
  sum += net.GetWeight() ? net.GetWeight()->name.size() : 0;
  sum += static_cast<size_t>(net.GetSettings().GetBuildMode());
  for (const TarnBayesNet::BNArc& arc : net.GetArcs())
    sum += static_cast<size_t>(arc.from) + static_cast<size_t>(arc.to);
  for (int i = 0; i < net.GetVariableCount(); ++i) {
    const TarnBayesNet::BNVariable& v = net.GetVariable(i);
    sum += v.info.name.size() + v.info.label.size() + v.info.categories.size();
    for (const std::string& c : v.info.categories) sum += c.size();
    for (int p : v.parents) sum += static_cast<size_t>(p);
    for (const auto& [key, numbers] : v.table)
      sum += key.size() + numbers.size();
  }
  sink = sum;
  (void)sink;
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNetwork:
      return "network";
    case Outcome::kNull:
      return "null";
    case Outcome::kParseError:
      return "parse-error";
  }
  return "?";
}

bool OutcomeFromName(const std::string& name, Outcome& outcome) {
  for (Outcome o : {Outcome::kNetwork, Outcome::kNull, Outcome::kParseError}) {
    if (name == OutcomeName(o)) {
      outcome = o;
      return true;
    }
  }
  return false;
}

Result RestoreBytes(const uint8_t* data, size_t size) {
  static InputFile file;
  std::ifstream stream(file.Fill(data, size), std::ios::binary);
  if (!stream.is_open()) {
    std::perror("bnpmml fuzz: cannot reopen the input");
    std::abort();
  }
  Silence quiet;
  Result result;
  try {
    std::unique_ptr<TarnBayesNet::BNNetwork> net =
        TarnBayesNet::BNNetwork::Adopt(
            Parser().RestoreBNAlgorithmFromXML(stream));
    if (!net) return result;
    Inspect(*net);
    result.outcome = Outcome::kNetwork;
    result.variables = net->GetVariableCount();
    result.arcs = net->GetArcs().size();
  } catch (const XERCES_CPP_NAMESPACE::SAXParseException&) {
    result.outcome = Outcome::kParseError;
  }
  return result;
}

}  // namespace bnpmml_fuzz
