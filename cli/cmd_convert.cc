// bnpmml convert IN [-o OUT] [--from FMT] [--to FMT] [--model NAME]
// [--counts N] [--no-check]: reads a
// network in any format the project reads and writes it in another.
//
// The whole output is made in memory first, then written to a temporary
// file beside OUT and renamed over it, so a failed conversion never leaves
// a half-written OUT and never destroys an existing one. The file's data
// and the folder's entry reach the disk before the command reports success.
// An OUT that is a symbolic link is written through: its final target is
// replaced, and the link stays.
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

#include "bnpmml/formats.h"
#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "bnpmml/network.h"
#include "bnpmml/picture.h"
#include "command.h"
#include "load_network.h"
#include "number_text.h"
#include "query_answer.h"

namespace bnpmml_cli {
namespace {

struct ConvertOptions {
  std::string in;
  std::string out;
  std::string from;
  std::string to;
  std::string model;
  double counts = 0;
  bool noCheck = false;
  // Pictures only.
  std::string focus;
  int radius = 2;
  std::string rankdir;
  bool states = false;
  std::vector<std::string> findings;
  bool posteriors = false;
};

bool IsPicture(bnpmml::Format f) {
  return f == bnpmml::Format::kDot || f == bnpmml::Format::kSvg ||
         f == bnpmml::Format::kPng;
}

bool AsksForPicture(const ConvertOptions& o, const CLI::App& command) {
  return !o.focus.empty() || command.count("--radius") || !o.rankdir.empty() ||
         o.states || !o.findings.empty() || o.posteriors;
}

// The picture options the command line gives, the posteriors computed when
// asked for. Else the exit status after saying why on standard error: 1 when
// no posteriors can be had, 2 for a mistake on the command line.
ExitStatus ReadPictureOptions(const ConvertOptions& o,
                              const bnpmml::Network& net,
                              bnpmml::PictureOptions& picture) {
  constexpr const char* kLead = "convert: ";
  picture.title = net.name;
  if (picture.title.empty() && o.in != "-")
    picture.title = std::filesystem::path(o.in).stem().string();
  picture.leftToRight = o.rankdir == "LR";
  picture.states = o.states;
  if (!o.focus.empty()) {
    const int v = net.FindVariable(o.focus);
    if (v < 0) {
      std::cerr << kLead << "--focus: no variable '" << o.focus << "'\n";
      return kExitUnreadable;
    }
    picture.variables = bnpmml::Neighbourhood(net, v, o.radius);
  }
  bnpmml::Evidence evidence(net.variables.size());
  if (!ReadFindings(kLead, net, o.findings, evidence)) return kExitUnreadable;
  if (!o.findings.empty()) {
    picture.states = true;
    picture.observed.assign(net.variables.size(), -1);
    for (int v : evidence.Observed()) picture.observed[v] = evidence.State(v);
  }
  if (!o.posteriors) return kExitOk;
  std::shared_ptr<const bnpmml::JunctionTree> tree;
  try {
    tree = bnpmml::JunctionTree::Compile(net);
  } catch (const bnpmml::InferenceError& e) {
    std::cerr << kLead << o.in << ": no posteriors: " << e.what() << '\n';
    return kExitNotRestored;
  }
  std::vector<int> all(net.variables.size());
  for (std::size_t v = 0; v < all.size(); ++v) all[v] = static_cast<int>(v);
  bnpmml::Workspace ws(tree);
  bnpmml::QueryResult r = ws.Query(evidence, all);
  if (r.impossible) {
    std::cerr << kLead << "the evidence is impossible: its probability is 0\n";
    return kExitNotRestored;
  }
  picture.beliefs = std::move(r.posteriors);
  return kExitOk;
}

const std::vector<std::string> kReadable = {"pmml", "bif",     "xmlbif",
                                            "json", "pmml-bn", "pmml-nb"};
const std::vector<std::string> kWritable = {
    "pmml", "bif", "xmlbif", "json", "dot", "svg", "png", "pmml-bn", "pmml-nb"};

std::string Reason(int error) {
  return error ? std::strerror(error) : "unknown reason";
}

// A temporary file beside the target, removed unless it was renamed into
// place. Its name is the target's, shortened where the suffix would take it
// past the longest name the folder allows.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    const std::filesystem::path path(target);
    folder_ = path.parent_path().empty() ? "." : path.parent_path().string();
    std::string name = path.filename().string();
    const long longest = pathconf(folder_.c_str(), _PC_NAME_MAX);
    const std::size_t room =
        static_cast<std::size_t>(longest > 0 ? longest : 255) - 8;
    if (name.size() > room) name.resize(room);
    path_ =
        (std::filesystem::path(folder_) / ("." + name + ".XXXXXX")).string();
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
    if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) return Failed();
    const int fd = fd_;
    fd_ = -1;
    closed_ = true;
    if (close(fd) != 0) return Failed();
    return true;
  }
  // Renames the file over `target` and makes the folder's new entry
  // durable; a file system that cannot sync a folder (EINVAL) has no more
  // to do.
  bool RenameTo(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return Failed();
    closed_ = false;
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) return Failed();
    const bool synced = fsync(folder) == 0 || errno == EINVAL;
    if (!synced) error_ = errno;
    close(folder);
    return synced;
  }
  int error() const { return error_; }

 private:
  bool Failed() {
    error_ = errno;
    return false;
  }

  std::string folder_;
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

// The file a chain of symbolic links at `path` ends at, which need not
// exist yet; `path` itself when it is no link. False for a loop.
bool FinalTarget(std::string& path) {
  namespace fs = std::filesystem;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return true;
    const fs::path link = fs::read_symlink(path, error);
    if (error) return true;  // gone meanwhile: written as a new file
    path = (link.is_absolute() ? link : fs::path(path).parent_path() / link)
               .string();
  }
  return false;
}

// Writes `bytes` to `path` as a whole or not at all. A path that names no
// regular file but a device or a pipe (/dev/stdout) is written directly.
bool WriteWhole(const std::string& link, const std::string& bytes) {
  std::string path = link;
  if (!FinalTarget(path)) {
    std::cerr << link << ": cannot write: " << Reason(ELOOP) << std::endl;
    return false;
  }
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    std::cerr << link << ": cannot write: " << Reason(EISDIR) << std::endl;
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
      std::cerr << link << ": cannot write: " << Reason(errno) << std::endl;
      return false;
    }
    if (!ok)
      std::cerr << link << ": cannot write: " << Reason(error) << std::endl;
    return ok;
  }
  TempFile temp(path);
  const mode_t mode = exists ? existing.st_mode & 07777 : NewFileMode();
  if (!temp.Write(bytes, mode) || !temp.RenameTo(path)) {
    std::cerr << link << ": cannot write: " << Reason(temp.error())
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

int Convert(ConvertOptions o, const CLI::App& command) {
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
  // A picture is drawn with its options even without any, for its title.
  const bool picture = AsksForPicture(o, command) ||
                       to == bnpmml::Format::kSvg || to == bnpmml::Format::kPng;
  if (AsksForPicture(o, command) && !IsPicture(to)) {
    std::cerr << "convert: --focus, --radius, --rankdir, --states, -e and "
                 "--posteriors are for pictures (dot, svg, png), not "
              << bnpmml::FormatName(to) << std::endl;
    return kExitUnreadable;
  }
  const bnpmml::Format from =
      o.from.empty() ? bnpmml::Format::kDetect : bnpmml::FormatFromName(o.from);

  bnpmml::Loaded loaded;
  const ExitStatus status =
      LoadInput(o.in, loaded, nullptr, nullptr, from, o.model);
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

  bnpmml::PictureOptions pictureOptions;
  if (picture)
    if (const ExitStatus status = ReadPictureOptions(o, net, pictureOptions))
      return status;

  std::ostringstream text;
  bnpmml::Dropped dropped;
  try {
    if (picture && to == bnpmml::Format::kDot)
      bnpmml::WriteDot(net, text, pictureOptions);
    else if (picture)
      bnpmml::WritePicture(net, to, text, pictureOptions);
    else if (to == bnpmml::Format::kPmmlNb)
      bnpmml::WritePmmlNb(net, text, &dropped, o.counts);
    else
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
      "DOT, SVG, PNG, and the PMML standard's BayesianNetworkModel and "
      "NaiveBayesModel: pmml-bn, pmml-nb)");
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
  convert->add_option("--model", o->model,
                      "The model to read, by its name, of a document of the "
                      "PMML standard's models that holds several");
  convert
      ->add_option("--counts", o->counts,
                   "pmml-nb: the number of records the tables stand for, "
                   "where they carry no counts (totalN)")
      ->check(CLI::PositiveNumber);
  convert->add_flag("--no-check", o->noCheck,
                    "Convert a network that is not sound as it is");
  convert
      ->add_option("--focus", o->focus,
                   "Picture: draw only the variables near VAR (see --radius)")
      ->type_name("VAR");
  convert
      ->add_option("--radius", o->radius,
                   "Picture: how many arcs away from --focus (default 2)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("R");
  convert
      ->add_option("--rankdir", o->rankdir,
                   "Picture: parents above children (TB, the default) or "
                   "to their left (LR)")
      ->check(CLI::IsMember({"TB", "LR"}));
  convert->add_flag("--states", o->states,
                    "Picture: list the states in the boxes");
  convert
      ->add_option("-e,--evidence", o->findings,
                   "Picture: a finding VAR=VALUE, marked in its box")
      ->allow_extra_args(false)
      ->type_name("VAR=VALUE");
  convert->add_flag("--posteriors", o->posteriors,
                    "Picture: a bar and a percentage per state, the "
                    "probabilities given the findings");
  return {convert, [o, convert]() -> int { return Convert(*o, *convert); }};
}

}  // namespace bnpmml_cli
