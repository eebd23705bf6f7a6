// What a restore passed over, as notes for a host that opts in; and the
// restore of a host that does not, unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bnpmml/bnpmml_notes.h"
#include "broken_documents.h"
#include "test_util.h"

using bnpmml::RestoreNote;
using bnpmml::RestoreNotes;
using bnpmml_test::Broken;
using bnpmml_test::BrokenDocuments;
using bnpmml_test::BrokenText;
using bnpmml_test::DataPath;
using bnpmml_test::ReadFile;
using bnpmml_test::Replaced;
using bnpmml_test::Restored;
using bnpmml_test::RestoreText;
using TarnBayesNet::BNNetwork;

namespace {

// Everything a restore gave, numbers to the last digit.
std::string Fingerprint(const BNNetwork* net) {
  // A restore that gave no network gets a fixed text, so two failed restores compare as equal and
  // a null pointer is never read.
  if (!net) return "no network";
  std::ostringstream s;
  // Seventeen significant digits tell any two different doubles apart, so a change in the last bit
  // of a probability shows in the text.
  s.precision(17);
  const TarnBayesNet::BNSettings& settings = net->GetSettings();
  s << "settings " << settings.GetParamLearnMethod() << ' '
    << settings.GetIndTestMethod() << ' ' << settings.GetStructType() << ' '
    << settings.GetSigLevel() << ' ' << settings.GetMaxNumFields() << ' '
    << settings.GetMaxCondSetSize() << ' ' << settings.GetBuildMode() << ' '
    << settings.IsToContinueTraining() << " listwise "
    << net->GetListwiseDeletion() << " weight "
    << (net->GetWeight() ? net->GetWeight()->name : "-") << '\n';
  // Parents are written as the integers the network holds, so a change in their order alters the
  // text too.
  for (int i = 0; i < net->GetVariableCount(); ++i) {
    const TarnBayesNet::BNVariable& v = net->GetVariable(i);
    s << v.info.name << " role " << v.info.role << " type " << v.info.type
      << " categories";
    for (const std::string& c : v.info.categories) s << ' ' << c;
    s << " parents";
    for (int p : v.parents) s << ' ' << p;
    s << '\n';
    for (const auto& [key, numbers] : v.table) {
      for (int k : key) s << k << ' ';
      s << ':';
      for (double n : numbers) s << ' ' << n;
      s << '\n';
    }
  }
  // Only the number of arcs is written here.
  s << net->GetArcs().size() << " arcs";
  return s.str();
}

// One line per note in the form "line:column: text", in the order collected. The expected notes of
// the broken documents are compared with this text as a whole.
std::string NoteLines(const std::vector<RestoreNote>& notes) {
  std::string text;
  for (const RestoreNote& n : notes)
    text += std::to_string(n.line) + ":" + std::to_string(n.column) + ": " +
            n.text + "\n";
  return text;
}

// Holds the notes by value, so they can be read after their collector is gone.
struct Collected {
  Restored restored;
  std::vector<RestoreNote> notes;
};

// The collector has to exist before the restore starts, and its notes are taken before it goes out
// of scope on return.
Collected RestoreNoting(const std::string& xml) {
  RestoreNotes notes;
  Collected c;
  c.restored = RestoreText(xml);
  c.notes = notes.Notes();
  return c;
}

// Restores each document twice, first with no collector and then with one. The messages that the
// first run prints must turn into notes in the second, while the resulting network stays the same.
TEST(RestoreNotes, BrokenDocumentsNoteCauseAndPlace) {
  for (const Broken& b : BrokenDocuments()) {
    SCOPED_TRACE(b.name);
    const std::string doc = BrokenText(b);

    const Restored plain = RestoreText(doc);
    EXPECT_EQ(plain.err, b.err);
    EXPECT_EQ(plain.out, b.out);

    const Collected noted = RestoreNoting(doc);
    EXPECT_EQ(NoteLines(noted.notes), b.notes);
    // The library's own messages became notes, and nothing else changed.
    EXPECT_EQ(noted.restored.err, "");
    EXPECT_EQ(noted.restored.out, "");
    EXPECT_EQ(Fingerprint(noted.restored.net.get()),
              Fingerprint(plain.net.get()));
  }
}

}  // namespace

namespace {

std::string AsiaWith(const std::string& from, const std::string& to) {
  return Replaced(ReadFile(DataPath("notes/asia.pmml")), from, to);
}

// The misspelt 'tubb' yields one note per restore. The inner collector takes the first and the
// outer stays empty; once the inner one ends, the outer is active again and holds one note, not
// two, so nothing is handed on.
TEST(RestoreNotes, CollectorsStackAndEndInnermostFirst) {
  const std::string doc = AsiaWith("<Link>tub;", "<Link>tubb;");
  RestoreNotes outer;
  {
    RestoreNotes inner;
    EXPECT_EQ(RestoreNotes::Active(), &inner);
    RestoreText(doc);
    EXPECT_EQ(inner.Notes().size(), 1u);
    EXPECT_TRUE(outer.Notes().empty());
  }
  EXPECT_EQ(RestoreNotes::Active(), &outer);
  RestoreText(doc);
  EXPECT_EQ(outer.Notes().size(), 1u);
}

TEST(RestoreNotes, EachThreadCollectsItsOwnRestores) {
  const std::string docs[2] = {AsiaWith("<Link>tub;", "<Link>tubb;"),
                               AsiaWith("role=\"target\"", "role=\"tagret\"")};
  // The engine's set-up is process-wide: parsers are made on one thread.
  BNPMMLParser parsers[2];
  std::string paths[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(parsers[i].InitialXerces());
    paths[i] = bnpmml_test::WriteTempFile(docs[i]);
  }
  std::vector<RestoreNote> notes[2];
  // The collector is made inside the thread's own function because it gathers only what its thread
  // restores. It lives through all twenty rounds, so one note per round adds up to twenty.
  auto restoreMany = [&](int i) {
    RestoreNotes collector;
    for (int round = 0; round < 20; ++round) {
      // Opened anew each round so that every restore reads from the start of the file.
      std::ifstream in(paths[i], std::ios::binary);
      EXPECT_NE(BNNetwork::Adopt(parsers[i].RestoreBNAlgorithmFromXML(in)),
                nullptr);
    }
    // Each thread writes only its own element, and the main thread reads them after both joins, so
    // no lock is needed.
    notes[i] = collector.Notes();
  };
  {
    std::thread first(restoreMany, 0);
    std::thread second(restoreMany, 1);
    first.join();
    second.join();
  }
  for (const std::string& path : paths) std::remove(path.c_str());
  // Asserted rather than expected, since the loop below indexes twenty notes of each thread.
  ASSERT_EQ(notes[0].size(), 20u);
  ASSERT_EQ(notes[1].size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(notes[0][i].text,
              "Link 'tubb; either; yes' names no variable 'tubb'");
    EXPECT_EQ(notes[1][i].line, 42);
  }
  EXPECT_EQ(RestoreNotes::Active(), nullptr);
}

// Thirteen rows name unknown parent entries, giving 13 notes; all are read as the first category,
// so rows 2 to 13 add 12 repeated keys. Of these 25, ten are kept and the eleventh note counts the
// other 15.
TEST(RestoreNotes, RowNotesOfOneTableStopAfterTenWithACount) {
  std::string rows;
  for (int r = 0; r < 13; ++r)
    rows += "<row totalN=\"1\">x" + std::to_string(r) + "; 0.5; 0.5</row>";
  // The text to replace spans two rows, so its line break and indentation must match the data file
  // exactly.
  const std::string doc = AsiaWith(
      "<row totalN=\"100\">yes; 0.1; 0.9</row>\n              <row "
      "totalN=\"100\">no; 0.01; 0.99</row>",
      rows);
  const Collected c = RestoreNoting(doc);
  ASSERT_EQ(c.notes.size(), 11u) << NoteLines(c.notes);
  EXPECT_EQ(c.notes[0].text,
            "row 1 of ConditionalTable 'lung' has the parent entry 'x0', which "
            "names no category of 'smoke'; read as the first category");
  // From row 2 on each row also repeats the first one's key.
  EXPECT_EQ(c.notes[9].text.substr(0, 6), "row 6 ");
  EXPECT_EQ(c.notes[10].text,
            "ConditionalTable 'lung': 15 more notes about its rows are left "
            "out");
  EXPECT_EQ(c.notes[10].line, 77);
}

}  // namespace
