#include "load_network.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>

namespace bnpmml_cli {
namespace {

// Sends what is written to std::cout to standard error while it lives, so
// that standard output carries nothing but the tool's own report.
class StdoutToStderr {
 public:
  StdoutToStderr() : old_(std::cout.rdbuf(std::cerr.rdbuf())) {}
  ~StdoutToStderr() { std::cout.rdbuf(old_); }
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  std::streambuf* old_;
};

// The engine's text as UTF-8. Needs the engine initialised.
std::string Utf8(const XMLCh* text, const char* fallback) {
  if (!text) return fallback;
  try {
    xercesc::TranscodeToStr utf8(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(utf8.str()),
                       utf8.length());
  } catch (...) {
    // A message that does not transcode still deserves its position.
    return fallback;
  }
}

}  // namespace

ExitStatus LoadNetwork(BNPMMLParser& parser, const std::string& path,
                       std::unique_ptr<TarnBayesNet::BNNetwork>& net) {
  net.reset();
  // A directory opens as a stream on Linux and then reads as nothing; name
  // the real reason instead of an empty-document parse error.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    std::cerr << path << ": cannot open: " << std::strerror(EISDIR)
              << std::endl;
    return kExitUnreadable;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    const int reason = errno;
    std::cerr << path << ": cannot open: "
              << (reason ? std::strerror(reason) : "unknown reason")
              << std::endl;
    return kExitUnreadable;
  }

  try {
    StdoutToStderr route;
    net = TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
  } catch (const xercesc::SAXParseException& e) {
    std::cerr << path << ':' << e.getLineNumber() << ':' << e.getColumnNumber()
              << ": " << Utf8(e.getMessage(), "not well-formed XML")
              << std::endl;
    return kExitUnreadable;
  } catch (const xercesc::XMLException& e) {
    std::cerr << path << ": " << Utf8(e.getMessage(), "XML engine error")
              << std::endl;
    return kExitUnreadable;
  } catch (const xercesc::OutOfMemoryException&) {
    std::cerr << path << ": out of memory" << std::endl;
    return kExitUnreadable;
  } catch (const std::bad_alloc&) {
    std::cerr << path << ": out of memory" << std::endl;
    return kExitUnreadable;
  } catch (const std::invalid_argument& e) {
    // A network model library other than the bundled one made the object.
    std::cerr << path << ": " << e.what() << std::endl;
    return kExitNotRestored;
  }
  if (!net) {
    std::cerr << path << ": not a PMML document; no network restored"
              << std::endl;
    return kExitNotRestored;
  }
  return kExitOk;
}

void KeepUntilExit(std::unique_ptr<TarnBayesNet::BNNetwork> net) {
  // Deliberately never deleted; the system takes the memory back at exit.
  static TarnBayesNet::BNNetwork* kept = nullptr;
  std::unique_ptr<TarnBayesNet::BNNetwork> earlier(kept);
  kept = net.release();
}

ExitStatus Session::Load(const std::string& path,
                         std::unique_ptr<TarnBayesNet::BNNetwork>& net) {
  if (!ready_) {
    if (!parser_.InitialXerces()) return kExitUnreadable;
    ready_ = true;
  }
  return LoadNetwork(parser_, path, net);
}

}  // namespace bnpmml_cli
