// bnpmml convert IN [-o OUT] [--from FMT] [--to FMT] [--no-check]: reads a
// network in any format the project reads and writes it in another.
//
// The whole output is made in memory first, then written to a temporary
// file beside OUT and renamed over it, so a failed conversion never leaves
// a half-written OUT and never destroys an existing one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bnpmml/load.h"
#include "bnpmml/network.h"
#include "command.h"
#include "load_network.h"
#include "number_text.h"

namespace bnpmml_cli {
namespace {

struct ConvertOptions {
  std::string in;
  std::string out;
  std::string from;
  std::string to;
  bool noCheck = false;
};

const std::vector<std::string> kReadable = {"pmml", "bif", "xmlbif", "json"};
const std::vector<std::string> kWritable = {"pmml", "bif", "xmlbif", "json",
                                            "dot",  "svg", "png"};

std::string Reason(int error) {
  return error ? std::strerror(error) : "unknown reason";
}

// A temporary file beside the target, removed unless it was renamed into
// place.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    const std::filesystem::path path(target);
    std::string name = path.filename().string();
    path_ = (path.parent_path() / ("." + name + ".XXXXXX")).string();
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) error_ = errno;
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (fd_ >= 0 || closed_) std::remove(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // False with errno's reason in error() when any step fails.
  bool Write(const std::string& bytes, mode_t mode) {
    if (fd_ < 0) return false;
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed();
      done += static_cast<std::size_t>(n);
    }
    if (fchmod(fd_, mode) != 0) return Failed();
    const int fd = fd_;
    fd_ = -1;
    closed_ = true;
    if (close(fd) != 0) return Failed();
    return true;
  }
  bool RenameTo(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return Failed();
    closed_ = false;
    return true;
  }
  int error() const { return error_; }

 private:
  bool Failed() {
    error_ = errno;
    return false;
  }

  std::string path_;
  int fd_ = -1;
  bool closed_ = false;  // closed, still to be removed
  int error_ = 0;
};

// The mode a new file gets from this process: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes `bytes` to `path` as a whole or not at all. A path that names no
// regular file but a device or a pipe (/dev/stdout) is written directly.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    std::cerr << path << ": cannot write: " << Reason(EISDIR) << std::endl;
    return false;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok =
        file &&
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
        std::fflush(file) == 0;
    const int error = errno;
    if (file && std::fclose(file) != 0 && ok) {
      std::cerr << path << ": cannot write: " << Reason(errno) << std::endl;
      return false;
    }
    if (!ok)
      std::cerr << path << ": cannot write: " << Reason(error) << std::endl;
    return ok;
  }
  TempFile temp(path);
  const mode_t mode = exists ? existing.st_mode & 07777 : NewFileMode();
  if (!temp.Write(bytes, mode) || !temp.RenameTo(path)) {
    std::cerr << path << ": cannot write: " << Reason(temp.error())
              << std::endl;
    return false;
  }
  return true;
}

// The source named as the messages name it.
const std::string& Shown(const std::string& path) {
  static const std::string kStdout = "standard output";
  return path.empty() ? kStdout : path;
}

int Convert(ConvertOptions o) {
  if (o.out == "-") o.out.clear();  // standard output, as for the input
  bnpmml::Format to = bnpmml::FormatFromName(o.to);
  if (o.to.empty()) {
    if (o.out.empty()) {
      std::cerr << "convert: no output format: give --to, or -o with a file "
                   "name ending in .pmml, .bif, .xml, .xmlbif, .json, .dot, "
                   ".svg or .png"
                << std::endl;
      return kExitUnreadable;
    }
    to = bnpmml::FormatFromPath(o.out);
    if (to == bnpmml::Format::kDetect) {
      std::cerr << o.out
                << ": the output format is not told by the extension; give "
                   "--to"
                << std::endl;
      return kExitUnreadable;
    }
  }
  if (to == bnpmml::Format::kPng && o.out.empty() && isatty(STDOUT_FILENO)) {
    std::cerr << "convert: PNG is not written to a terminal; give -o or "
                 "redirect standard output"
              << std::endl;
    return kExitUnreadable;
  }
  const bnpmml::Format from =
      o.from.empty() ? bnpmml::Format::kDetect : bnpmml::FormatFromName(o.from);

  bnpmml::Loaded loaded;
  const ExitStatus status = LoadInput(o.in, loaded, nullptr, nullptr, from);
  if (status != kExitOk) return status;
  const bnpmml::Network& net = loaded.network;

  if (!o.noCheck) {
    const std::vector<bnpmml::Problem> problems = bnpmml::Validate(net);
    if (!problems.empty()) {
      std::cerr << o.in << ": not converted: the network is not sound ("
                << Counted(problems.size(), "problem")
                << "; --no-check converts it as it is)\n";
      for (const bnpmml::Problem& p : problems)
        std::cerr << o.in << ": " << bnpmml::ProblemText(net, p) << '\n';
      std::cerr.flush();
      return kExitNotRestored;
    }
  }

  std::ostringstream text;
  bnpmml::Dropped dropped;
  try {
    bnpmml::Write(net, to, text, &dropped);
  } catch (const std::runtime_error& e) {
    std::cerr << Shown(o.out) << ": cannot write " << bnpmml::FormatName(to)
              << ": " << e.what() << std::endl;
    return kExitNotRestored;
  }
  for (const std::string& item : dropped)
    std::cerr << Shown(o.out) << ": " << bnpmml::FormatName(to)
              << " cannot carry " << item << '\n';
  std::cerr.flush();

  if (!o.out.empty())
    return WriteWhole(o.out, text.str()) ? kExitOk : kExitUnreadable;
  const std::string bytes = text.str();
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "convert: cannot write to standard output" << std::endl;
    return kExitUnreadable;
  }
  return kExitOk;
}

}  // namespace

Command AddConvert(CLI::App& app) {
  auto o = std::make_shared<ConvertOptions>();
  CLI::App* convert = app.add_subcommand(
      "convert",
      "Write a network in another format (PMML, BIF, XMLBIF, JSON, "
      "DOT, SVG, PNG)");
  convert
      ->add_option("IN", o->in,
                   "PMML, BIF, XMLBIF or JSON file; - for standard input")
      ->required();
  convert->add_option(
      "-o,--output", o->out,
      "Output file, its format told by the extension; standard output "
      "without it or with -");
  convert
      ->add_option("--from", o->from,
                   "Input format, instead of telling it from the content")
      ->check(CLI::IsMember(kReadable));
  convert
      ->add_option("--to", o->to, "Output format, instead of OUT's extension")
      ->check(CLI::IsMember(kWritable));
  convert->add_flag("--no-check", o->noCheck,
                    "Convert a network that is not sound as it is");
  return {convert, [o]() -> int { return Convert(*o); }};
}

}  // namespace bnpmml_cli
