// Runs saved inputs through the same restore as the fuzz targets, without
// libFuzzer, so that any compiler and the sanitizer build replay them.
//
// Usage: bnpmml_fuzz_replay PATH...
// A PATH is a file or a directory (read recursively, files in name order). A
// directory that holds an outcomes.txt asserts the outcome of each of its
// inputs there, one line each:
//   FILE OUTCOME [variables=N] [arcs=N]
// with OUTCOME one of network, null, parse-error; every other file in that
// directory must be listed. Elsewhere any documented outcome passes. A crash
// or a sanitizer report ends the run; exit status 1 for a wrong outcome.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_restore.h"

namespace fs = std::filesystem;
using bnpmml_fuzz::Outcome;
using bnpmml_fuzz::Result;

namespace {

constexpr char kManifest[] = "outcomes.txt";

struct Expected {
  Outcome outcome = Outcome::kNull;
  int variables = -1;  // -1: not asserted
  long arcs = -1;
};

struct Tally {
  int inputs = 0;
  int failures = 0;
  std::map<Outcome, int> outcomes;
};

// A count after its "key=", or false.
bool ReadCount(const std::string& word, const char* key, long& count) {
  const std::string prefix = key;
  if (word.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string digits = word.substr(prefix.size());
  if (digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.size() > 9)
    return false;
  count = std::strtol(digits.c_str(), nullptr, 10);
  return true;
}

bool ReadBytes(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  return true;
}

void Fail(Tally& tally, const fs::path& path, const std::string& why) {
  std::cerr << path.string() << ": " << why << "\n";
  ++tally.failures;
}

// False, with a message, when a line cannot be read.
bool ReadManifest(const fs::path& path,
                  std::map<std::string, Expected>& expected) {
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string file;
    std::string outcome;
    if (!(words >> file) || file[0] == '#') continue;
    Expected e;
    bool ok = static_cast<bool>(words >> outcome) &&
              bnpmml_fuzz::OutcomeFromName(outcome, e.outcome);
    for (std::string word; ok && words >> word;) {
      long count = 0;
      if (ReadCount(word, "variables=", count))
        e.variables = static_cast<int>(count);
      else if (ReadCount(word, "arcs=", count))
        e.arcs = count;
      else
        ok = false;
    }
    if (!ok) {
      std::cerr << path.string() << ":" << number << ": cannot read \"" << line
                << "\"\n";
      return false;
    }
    expected[file] = e;
  }
  return true;
}

Result Replay(const fs::path& path, Tally& tally) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(path, bytes)) {
    Fail(tally, path, "cannot read");
    return Result();
  }
  Result result = bnpmml_fuzz::RestoreBytes(bytes.data(), bytes.size());
  ++tally.inputs;
  ++tally.outcomes[result.outcome];
  return result;
}

void Check(const fs::path& path, const Expected& e, const Result& got,
           Tally& tally) {
  std::ostringstream why;
  if (got.outcome != e.outcome) {
    why << "expected " << OutcomeName(e.outcome) << ", got "
        << OutcomeName(got.outcome);
  } else if (e.variables >= 0 && got.variables != e.variables) {
    why << "expected " << e.variables << " variables, got " << got.variables;
  } else if (e.arcs >= 0 && static_cast<long>(got.arcs) != e.arcs) {
    why << "expected " << e.arcs << " arcs, got " << got.arcs;
  }
  if (!why.str().empty()) Fail(tally, path, why.str());
}

void ReplayDirectory(const fs::path& dir, Tally& tally) {
  std::vector<fs::path> files;
  std::vector<fs::path> dirs;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.is_directory())
      dirs.push_back(entry.path());
    else if (entry.path().filename() != kManifest)
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());

  std::map<std::string, Expected> expected;
  const bool asserted = fs::exists(dir / kManifest);
  if (asserted && !ReadManifest(dir / kManifest, expected)) {
    ++tally.failures;
    return;
  }
  for (const fs::path& file : files) {
    Result got = Replay(file, tally);
    if (!asserted) continue;
    auto e = expected.find(file.filename().string());
    if (e == expected.end()) {
      Fail(tally, file, std::string("no outcome in ") + kManifest);
      continue;
    }
    Check(file, e->second, got, tally);
    expected.erase(e);
  }
  for (const auto& [name, e] : expected) Fail(tally, dir / name, "missing");
  for (const fs::path& sub : dirs) ReplayDirectory(sub, tally);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " PATH...\n";
    return 2;
  }
  Tally tally;
  for (int i = 1; i < argc; ++i) {
    fs::path path(argv[i]);
    std::error_code error;
    if (fs::is_directory(path, error))
      ReplayDirectory(path, tally);
    else if (fs::exists(path, error))
      Replay(path, tally);
    else
      Fail(tally, path, "no such file or directory");
  }
  std::cout << "replayed " << tally.inputs << " inputs:";
  for (const auto& [outcome, count] : tally.outcomes)
    std::cout << " " << OutcomeName(outcome) << " " << count;
  std::cout << "\n";
  if (tally.inputs == 0) {
    std::cerr << "no inputs\n";
    return 1;
  }
  return tally.failures == 0 ? 0 : 1;
}
