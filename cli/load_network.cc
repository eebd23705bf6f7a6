/*
 * Loads the network of one input and settles where its messages go. LoadInput sniffs the format,
 * sends plain kPmml through Source::Restore and everything else through LoadBytes, and turns
 * failures into exit statuses. Success and both handled exceptions end in the same lambda, which
 * prints the notes or hands them back.
 */
#include "load_network.h"

#include <iostream>
#include <stdexcept>
#include <vector>

#include "command.h"

namespace bnpmml_cli {
namespace {

constexpr const char* kNetworkFormats =
    "(PMML, BIF, XMLBIF or JSON; - for standard input)";

void PrintNotes(const std::string& path,
                const std::vector<bnpmml::LoadNote>& notes) {
  for (const bnpmml::LoadNote& note : notes)
    std::cerr << WarningLine(path, note) << '\n';
  std::cerr.flush();
}

}  // namespace

CLI::Option* AddNetworkOperand(CLI::App& command, std::string* path) {
  return command
      .add_option("FILE", *path, std::string("Network ") + kNetworkFormats)
      ->required();
}

CLI::Option* AddNetworkOperands(CLI::App& command,
                                std::vector<std::string>* paths) {
  return command
      .add_option("FILE", *paths, std::string("Networks ") + kNetworkFormats)
      ->required();
}

std::string WarningLine(const std::string& path, const bnpmml::LoadNote& note) {
  std::string line = path + ":";
  if (note.line > 0)
    line += std::to_string(note.line) + ":" + std::to_string(note.column) + ":";
  return line + " warning: " + note.text;
}

void KeepUntilExit(std::unique_ptr<TarnBayesNet::BNNetwork> net) {
  // Deliberately never deleted; the system takes the memory back at exit.
  static TarnBayesNet::BNNetwork* kept = nullptr;
  // Takes over the network of the previous call and frees it on return, so at most one is held; on
  // the first call it is null and nothing is freed.
  std::unique_ptr<TarnBayesNet::BNNetwork> earlier(kept);
  kept = net.release();
}

ExitStatus LoadInput(const std::string& path, bnpmml::Loaded& loaded,
                     std::unique_ptr<TarnBayesNet::BNNetwork>* restored,
                     std::string* error, bnpmml::Format forced,
                     const std::string& model) {
  // Declared outside the try so that the handlers below can still report notes gathered before a
  // throw.
  std::vector<bnpmml::LoadNote> notes;
  // Either printed here, or handed back to a caller that prints them itself.
  auto say = [&](const std::string& why) {
    // Success passes an empty reason, which clears the caller's string.
    if (error) {
      loaded.notes = notes;
      *error = why;
      return;
    }
    PrintNotes(path, notes);
    if (!why.empty()) std::cerr << why << std::endl;
  };
  try {
    bnpmml::Source source(path);
    const bnpmml::Format format = source.Sniff(forced);
    if (format != bnpmml::Format::kPmml) {
      // The standard's models are told apart again by the reader, so that
      // a model of either kind can be asked for.
      const bool models = format == bnpmml::Format::kPmmlBn ||
                          format == bnpmml::Format::kPmmlNb;
      loaded = bnpmml::LoadBytes(source.Bytes(), path, models ? forced : format,
                                 model);
      notes = loaded.notes;
    } else {
      auto object = source.Restore(notes);
      if (restored) {
        *restored = TarnBayesNet::BNNetwork::Adopt(object.release());
      } else {
        // The value must be built before release() empties the pointer; if this throws, object
        // still owns the restored network and frees it.
        loaded.network = bnpmml::Network::FromRestored(*object);
        KeepUntilExit(TarnBayesNet::BNNetwork::Adopt(object.release()));
      }
      loaded.format = format;
      loaded.notes = notes;
    }
    say("");
    return kExitOk;
  } catch (const bnpmml::LoadError& e) {
    say(e.what());
    return e.kind() == bnpmml::LoadError::Kind::kUnreadable ? kExitUnreadable
                                                            : kExitNotRestored;
  } catch (const std::invalid_argument& e) {
    // A restored object whose indices the value cannot use.
    say(path + ": " + e.what());
    return kExitNotRestored;
  }
}

}  // namespace bnpmml_cli
