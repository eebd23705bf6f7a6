// Every prefix of a real document, and every document one byte away from it,
// either restores or fails through the documented outcomes: the engine's
// parse exception, or null. Under the sanitizer build this also shows that
// no such document makes the library touch memory it should not.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/sax/SAXParseException.hpp>

#include "bnpmml/bnpmml_parser.h"
#include "test_util.h"

using bnpmml_test::CaptureStream;
using bnpmml_test::DataPath;
using bnpmml_test::ReadFile;
using bnpmml_test::WriteTempFile;
using TarnBayesNet::BNNetwork;
using XERCES_CPP_NAMESPACE::SAXParseException;

namespace {

enum class Outcome { kNetwork, kNull, kParseError, kOther };

// One parser for every document, as a long-running host would use it, and
// one file rewritten for each.
class Restorer {
 public:
  Restorer() : path_(WriteTempFile("")) {
    initialised_ = parser_.InitialXerces();
  }
  ~Restorer() { std::remove(path_.c_str()); }
  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;

  bool Ready() const { return initialised_; }

  // The outcome; `net` receives the network when there is one.
  Outcome Restore(const std::string& doc,
                  std::unique_ptr<BNNetwork>* net = nullptr) {
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out << doc;
    }
    std::ifstream in(path_, std::ios::binary);
    CaptureStream err(std::cerr);
    CaptureStream out(std::cout);
    try {
      std::unique_ptr<BNNetwork> restored =
          TarnBayesNet::BNNetwork::Adopt(parser_.RestoreBNAlgorithmFromXML(in));
      if (!restored) return Outcome::kNull;
      if (net) *net = std::move(restored);
      return Outcome::kNetwork;
    } catch (const SAXParseException&) {
      return Outcome::kParseError;
    } catch (...) {
      return Outcome::kOther;
    }
  }

 private:
  BNPMMLParser parser_;
  std::string path_;
  bool initialised_ = false;
};

// Everything a restore gave that the comparisons below look at.
std::string Summary(const BNNetwork& net) {
  std::string s;
  for (int i = 0; i < net.GetVariableCount(); ++i) {
    const TarnBayesNet::BNVariable& v = net.GetVariable(i);
    s += v.info.name + "(" + std::to_string(v.parents.size()) + "):";
    for (const auto& [key, numbers] : v.table)
      for (double n : numbers) s += std::to_string(n) + ",";
    s += "\n";
  }
  return s + std::to_string(net.GetArcs().size()) + " arcs";
}

class Truncation : public ::testing::Test {
 protected:
  void SetUp() override {
    whole_ = ReadFile(DataPath("hostile/cancer.pmml"));
    ASSERT_TRUE(restorer_.Ready());
    std::unique_ptr<BNNetwork> net;
    ASSERT_EQ(restorer_.Restore(whole_, &net), Outcome::kNetwork);
    ASSERT_EQ(net->GetVariableCount(), 5);
    summary_ = Summary(*net);
  }

  std::string whole_;
  std::string summary_;
  Restorer restorer_;
};

TEST_F(Truncation, EveryPrefixIsRefusedUntilTheRootIsClosed) {
  const size_t closed = whole_.rfind("</PMML>") + 7;
  std::vector<size_t> wrong;
  for (size_t n = 0; n < whole_.size(); ++n) {
    std::unique_ptr<BNNetwork> net;
    Outcome o = restorer_.Restore(whole_.substr(0, n), &net);
    // A partial tree must never pass for the model; once the root is closed
    // only white space is missing.
    bool right = n < closed
                     ? o == Outcome::kParseError
                     : o == Outcome::kNetwork && Summary(*net) == summary_;
    if (!right) wrong.push_back(n);
  }
  EXPECT_TRUE(wrong.empty())
      << wrong.size() << " prefixes, the first "
      << (wrong.empty() ? 0 : wrong.front()) << " bytes long";
}

TEST_F(Truncation, EveryOneByteChangeRestoresOrFailsCleanly) {
  // Markup, separators, digits, a byte that is no UTF-8 and one that starts
  // a sequence; every position gets three of them in turn.
  const unsigned char replacements[] = {0x00, '<', '>', '&',  ';',  '"', '/',
                                        ' ',  '9', '-', 0x80, 0xFF, 'x'};
  const size_t count = sizeof replacements;
  int outcomes[4] = {0, 0, 0, 0};
  std::vector<size_t> other;
  for (size_t i = 0; i < whole_.size(); ++i) {
    for (size_t k = 0; k < 3; ++k) {
      std::string doc = whole_;
      doc[i] = static_cast<char>(replacements[(i + k * 5) % count]);
      if (doc[i] == whole_[i]) doc[i] = static_cast<char>(whole_[i] ^ 0x20);
      Outcome o = restorer_.Restore(doc);
      ++outcomes[static_cast<int>(o)];
      if (o == Outcome::kOther) other.push_back(i);
    }
  }
  EXPECT_TRUE(other.empty()) << other.size()
                             << " changes raised another exception, the first "
                                "at byte "
                             << (other.empty() ? 0 : other.front());
  // Both ways out are exercised: changes in text restore, changes in markup
  // are refused.
  EXPECT_GT(outcomes[static_cast<int>(Outcome::kNetwork)], 0);
  EXPECT_GT(outcomes[static_cast<int>(Outcome::kParseError)], 0);
}

}  // namespace
