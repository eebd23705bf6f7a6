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
#include "write_whole.h"

namespace bnpmml_cli {
namespace {

// Filled by the parser through pointers taken in AddConvert. An empty string or a zero count means
// that the option was not given.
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

// The radius has a default, so its value cannot tell whether it was asked for; the parser's count
// can. The other options are told by their values.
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
  // An unnamed network takes its title from the file: nets/asia.bif gives asia. Standard input has
  // no file name, so the title then stays empty.
  if (picture.title.empty() && o.in != "-")
    picture.title = std::filesystem::path(o.in).stem().string();
  picture.leftToRight = o.rankdir == "LR";
  picture.states = o.states;
  // Without --focus the list of variables is left as it was constructed, and --radius has no
  // effect.
  if (!o.focus.empty()) {
    const int v = net.FindVariable(o.focus);
    if (v < 0) {
      std::cerr << kLead << "--focus: no variable '" << o.focus << "'\n";
      return kExitUnreadable;
    }
    picture.variables = bnpmml::Neighbourhood(net, v, o.radius);
  }
  bnpmml::Evidence evidence(net);
  if (!ReadFindings(kLead, net, o.findings, evidence)) return kExitUnreadable;
  // Findings are marked on states, so giving one turns the state lists on even without --states.
  // The observed list has an entry for each variable of the network, -1 where there is no finding.
  if (!o.findings.empty()) {
    picture.states = true;
    picture.observed.assign(net.variables.size(), -1);
    for (int v : evidence.Observed()) picture.observed[v] = evidence.State(v);
  }
  // Compiling the junction tree is the costly part, so it is done only on request; findings alone
  // are marked without it.
  if (!o.posteriors) return kExitOk;
  std::shared_ptr<const bnpmml::JunctionTree> tree;
  try {
    tree = bnpmml::JunctionTree::Compile(net);
  } catch (const bnpmml::InferenceError& e) {
    std::cerr << kLead << o.in << ": no posteriors: " << e.what() << '\n';
    return kExitNotRestored;
  }
  // Asks for every variable in index order, including those that --focus leaves out of the
  // picture.
  std::vector<int> all(net.variables.size());
  for (std::size_t v = 0; v < all.size(); ++v) all[v] = static_cast<int>(v);
  bnpmml::Workspace ws(tree);
  bnpmml::QueryResult r = ws.Query(evidence, all);
  // Evidence of probability 0 has no posteriors, as normalising would divide by zero, so this is
  // tested before the result is used.
  if (r.impossible) {
    std::cerr << kLead << "the evidence is impossible: its probability is 0\n";
    return kExitNotRestored;
  }
  picture.beliefs = std::move(r.posteriors);
  return kExitOk;
}

// Shorter than the list of writable formats, as pictures are output only. Both lists back the
// option checks below, so a name outside them is refused while the command line is parsed.
const std::vector<std::string> kReadable = {"pmml", "bif",     "xmlbif",
                                            "json", "pmml-bn", "pmml-nb"};
const std::vector<std::string> kWritable = {
    "pmml", "bif", "xmlbif", "json", "dot", "svg", "png", "pmml-bn", "pmml-nb"};

// The source named as the messages name it.
const std::string& Shown(const std::string& path) {
  // Static, because the function returns a reference: it must outlive the call. The other branch
  // hands back the caller's own string, which the caller keeps alive.
  static const std::string kStdout = "standard output";
  return path.empty() ? kStdout : path;
}

// Takes its options by value because it rewrites the output name. Mistakes that the command line
// alone shows are refused first, before the input is read; then come loading, the soundness check,
// rendering into memory and, last, the output.
int Convert(ConvertOptions o, const CLI::App& command) {
  // From here on an empty name is the one sign of standard output, so the later tests need not
  // look for the dash.
  if (o.out == "-") o.out.clear();  // standard output, as for the input
  bnpmml::Format to = bnpmml::FormatFromName(o.to);
  // An explicit --to wins over the extension: with --to json, an output named net.xml is written
  // as JSON. Only without it is the extension consulted.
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
  // DOT counts as a picture here but not in the flag above: without picture options it takes the
  // general writer, so it is drawn with options only when some are given.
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

  // Every problem is listed after the summary line, not just the first, and nothing is written to
  // the output.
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
  // Any nonzero status ends the conversion; the function has already put its reason on standard
  // error.
  if (picture)
    if (const ExitStatus status = ReadPictureOptions(o, net, pictureOptions))
      return status;

  std::ostringstream text;
  bnpmml::Dropped dropped;
  try {
    // The route depends on format and options: dot with --states goes to WriteDot, svg or png to
    // WritePicture, and dot alone to Write at the end. The pmml-nb branch is the only one that
    // uses --counts.
    if (picture && to == bnpmml::Format::kDot)
      bnpmml::WriteDot(net, text, pictureOptions);
    else if (picture)
      bnpmml::WritePicture(net, to, text, pictureOptions);
    else if (to == bnpmml::Format::kPmmlNb)
      bnpmml::WritePmmlNb(net, text, &dropped, o.counts);
    else
      bnpmml::Write(net, to, text, &dropped);
  } catch (const bnpmml::WriteError& e) {
    std::cerr << Shown(o.out) << ": cannot write " << bnpmml::FormatName(to)
              << ": " << e.what() << std::endl;
    return kExitNotRestored;
  }
  // What the format cannot hold is reported on standard error, but the conversion goes on and can
  // still succeed. The picture branches record nothing here.
  for (const std::string& item : dropped)
    std::cerr << Shown(o.out) << ": " << bnpmml::FormatName(to)
              << " cannot carry " << item << '\n';
  std::cerr.flush();

  if (!o.out.empty())
    return WriteWhole(o.out, text.str()) ? kExitOk : kExitUnreadable;
  // Written by length, not as a C string, since PNG data contains zero bytes.
  const std::string bytes = text.str();
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the stream is tested: a full disk or a closed pipe may show only when the
  // buffer is really written.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "convert: cannot write to standard output" << std::endl;
    return kExitUnreadable;
  }
  return kExitOk;
}

}  // namespace

Command AddConvert(CLI::App& app) {
  // Shared, because the parser stores addresses of these fields and the returned action reads them
  // after this function has returned. The action's copy of the pointer keeps them alive until it
  // has run.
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
  // The check refuses 0 and negative numbers, so the default 0 can only mean that no count was
  // given.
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
  // One value per -e: a list option would otherwise take the following words too, and in "-e A=yes
  // net.bif" swallow the input file. Several findings need several -e.
  convert
      ->add_option("-e,--evidence", o->findings,
                   "Picture: a finding VAR=VALUE, marked in its box")
      ->allow_extra_args(false)
      ->type_name("VAR=VALUE");
  convert->add_flag("--posteriors", o->posteriors,
                    "Picture: a bar and a percentage per state, the "
                    "probabilities given the findings");
  // Reads the options only when the action runs, after parsing has filled them. The raw command
  // pointer is owned by the app, which must therefore outlive the action.
  return {convert, [o, convert]() -> int { return Convert(*o, *convert); }};
}

}  // namespace bnpmml_cli
