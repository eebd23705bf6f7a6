/*
 * Turns PMML text or files into networks for the tests and keeps what was printed meanwhile. Text
 * goes to a temporary file and from there through a fresh parser to RestoreWith, where both output
 * streams are captured during the call. Small builders and readers supply documents, file contents
 * and variable lookups. The checks made here are non-fatal, so a caller still gets a value back
 * after a failed one.
 */
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bnpmml_test {

std::string WriteTempFile(const std::string& text) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir && *dir ? dir : "/tmp") + "/bnpmml_test_XXXXXX";
  // mkstemp replaces the X characters of the pattern in place, so the same string is the path
  // returned at the end.
  int fd = mkstemp(pattern.data());
  EXPECT_GE(fd, 0) << "cannot make a temporary file";
  if (fd >= 0) {
    size_t done = 0;
    while (done < text.size()) {
      // write may take fewer bytes than asked, so the loop goes on from done.
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  return pattern;
}

TempFile::TempFile(const std::string& name, const std::string& text)
    : path(name) {
  FILE* f = std::fopen(name.c_str(), "wb");
  EXPECT_NE(f, nullptr) << name;
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

TempFile::~TempFile() { std::remove(path.c_str()); }

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  // Moving on by one character finds overlaps: aa occurs twice in aaa.
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + 1))
    ++n;
  return n;
}

Restored RestoreFile(const std::string& path) {
  BNPMMLParser parser;
  EXPECT_TRUE(parser.InitialXerces());
  return RestoreWith(parser, path);
}

Restored RestoreWith(BNPMMLParser& parser, const std::string& path) {
  Restored result;
  std::ifstream in(path, std::ios::binary);
  CaptureStream err(std::cerr);
  CaptureStream out(std::cout);
  result.net =
      TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
  // The text has to be taken while the captures live; their destructors give the streams their
  // buffers back, also when the parser throws.
  result.err = err.Text();
  result.out = out.Text();
  return result;
}

Restored RestoreText(const std::string& xml) {
  std::string path = WriteTempFile(xml);
  // A local guard removes the file even when RestoreFile lets an exception through.
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } remove{path};
  return RestoreFile(path);
}

std::string Pmml(const std::string& dictionary, const std::string& settings,
                 const std::string& transformations, bool withDictionary) {
  std::string doc = "<?xml version=\"1.0\"?>\n<PMML version=\"4.0\">\n";
  if (withDictionary)
    doc += "<DataDictionary>" + dictionary + "</DataDictionary>\n";
  if (!transformations.empty())
    doc += "<TransformationDictionary>" + transformations +
           "</TransformationDictionary>\n";
  if (!settings.empty())
    doc += "<MiningBuildTask><Extension>" + settings +
           "</Extension></MiningBuildTask>\n";
  doc += "</PMML>\n";
  return doc;
}

std::string DataPath(const std::string& name) {
  return std::string(BNPMML_TEST_DATA) + "/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int FindVar(const TarnBayesNet::BNNetwork& net, const std::string& name) {
  for (int i = 0; i < net.GetVariableCount(); ++i)
    if (net.GetVariable(i).info.name == name) return i;
  return -1;
}

}  // namespace bnpmml_test
