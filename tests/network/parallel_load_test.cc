// Loads on several threads at once, while other threads' parsers start and
// end the engine, read every network as one thread alone does.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bnpmml/formats.h"
#include "bnpmml/load.h"
#include "network_compare.h"

namespace {

TEST(ParallelLoad, ThreadsReadWhatOneThreadReads) {
  const std::string dir = std::string(BNPMML_TEST_DATA) + "/networks/";
  const std::vector<std::string> paths = {dir + "alarm.pmml", dir + "asia.pmml",
                                          dir + "alarm.bif"};
  std::vector<bnpmml::Network> alone;
  std::vector<std::string> xmlbif;
  std::vector<bnpmml::Network> xmlbifAlone;
  for (const std::string& path : paths) {
    alone.push_back(bnpmml::Load(path).network);
    std::ostringstream text;
    bnpmml::Write(alone.back(), bnpmml::Format::kXmlBif, text);
    xmlbif.push_back(text.str());
    xmlbifAlone.push_back(bnpmml::ReadXmlBif(xmlbif.back(), "xmlbif"));
  }
  constexpr int kThreads = 6;
  constexpr int kRounds = 8;
  std::vector<std::vector<std::string>> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const std::size_t i = static_cast<std::size_t>(t + r) % paths.size();
        // The PMML restore's parser and the XMLBIF reader, at once.
        for (const std::string& d :
             bnpmml_test::Differences(alone[i], bnpmml::Load(paths[i]).network))
          found[t].push_back(paths[i] + ": " + d);
        for (const std::string& d : bnpmml_test::Differences(
                 xmlbifAlone[i], bnpmml::ReadXmlBif(xmlbif[i], "xmlbif")))
          found[t].push_back(paths[i] + " as XMLBIF: " + d);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<std::string>& f : found)
    EXPECT_EQ(f, std::vector<std::string>{});
}

}  // namespace
