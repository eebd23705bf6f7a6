// The record reader as its consumers see it: every record once, in input
// order across threads, with its line and resolved values; stops, errors
// and byte blocks read under a header given apart. (The CSV rules
// themselves are held by score's tests, which run through this reader.)
#include "bnpmml/records.h"

#include <csv.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bnpmml::Record;
using bnpmml::RecordBatch;
using bnpmml::RecordReader;

bnpmml::Network TwoVariables() {
  bnpmml::Network net;
  bnpmml::Variable a;
  a.name = "a";
  a.states = {"x", "y", "z"};
  bnpmml::Variable b;
  b.name = "b";
  b.kind = bnpmml::Kind::kCategoricalNumeric;
  b.states = {"1", "2"};
  b.stateValues = std::vector<double>{1, 2};
  net.variables = {a, b};
  return net;
}

// Every field of every record a read delivers, and whether it failed.
struct AllFields {
  std::vector<std::vector<std::string>> records;
  bool failed = false;
};

AllFields ReadFields(const bnpmml::Network& net, const std::string& csv) {
  struct Keep : RecordBatch {
    bool Add(const Record& r) override {
      records.emplace_back();
      for (std::size_t c = 0; c < r.FieldCount(); ++c)
        records.back().emplace_back(r.Field(c));
      return true;
    }
    std::vector<std::vector<std::string>> records;
  };
  AllFields all;
  std::istringstream in(csv);
  RecordReader reader(net, in, {});
  try {
    reader.Read([] { return std::make_unique<Keep>(); },
                [&](RecordBatch& b) {
                  const auto& got = static_cast<Keep&>(b).records;
                  all.records.insert(all.records.end(), got.begin(), got.end());
                  return true;
                });
  } catch (const bnpmml::RecordError&) {
    all.failed = true;
  }
  return all;
}

// The same from libcsv alone, fed the records after the header in one
// piece: its records up to the first it refuses or that has other than
// `columns` fields.
AllFields LibcsvFields(const std::string& body, std::size_t columns) {
  struct State {
    AllFields all;
    std::vector<std::string> fields;
    std::size_t columns;
  } state{{}, {}, columns};
  const auto onField = [](void* data, std::size_t len, void* self) {
    static_cast<State*>(self)->fields.emplace_back(static_cast<char*>(data),
                                                   len);
  };
  const auto onRecord = [](int, void* self) {
    auto& st = *static_cast<State*>(self);
    if (st.all.failed) return;
    if (st.fields.size() != st.columns)
      st.all.failed = true;
    else
      st.all.records.push_back(st.fields);
    st.fields.clear();
  };
  csv_parser parser;
  csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
  csv_set_space_func(&parser, [](unsigned char) { return 0; });
  if (csv_parse(&parser, body.data(), body.size(), onField, onRecord, &state) !=
          body.size() ||
      csv_fini(&parser, onField, onRecord, &state) != 0)
    state.all.failed = true;
  csv_free(&parser);
  return state.all;
}

// Records without a quote are split in place (sixteen bytes at a time,
// then byte by byte) and the others parsed by libcsv: on any mix of the
// two, with CR, LF and CR LF line ends, blank lines, blanks, NUL and bytes
// past ASCII, long fields and quotes out of place, the reader delivers
// exactly libcsv's fields and fails where libcsv does.
TEST(RecordReader, FieldsAreLibcsvsOwnOnAnyMixOfQuotedAndPlainRecords) {
  const bnpmml::Network net = TwoVariables();
  using namespace std::string_literals;
  const std::string pieces[] = {"",
                                "a\0nul"s,
                                "\xff\xfe",
                                "x",
                                "y",
                                " 1",
                                "\t",
                                ";",
                                "a b",
                                "fifteen bytes..",
                                "a field of twenty-one",
                                "\"q\"",
                                "\"a,b\"",
                                "\"x\"\"y\"",
                                "\"\"",
                                "\"two\nlines\"",
                                "\"cr\r\nlf\"",
                                "a\"b",
                                "\"open"};
  const char* ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n"};
  std::mt19937 random(23);
  std::size_t failures = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    const int records = static_cast<int>(random() % 6) + 1;
    for (int i = 0; i < records; ++i) {
      // Mostly three fields, the header's count; now and then two or four.
      const int r = static_cast<int>(random() % 40);
      const int fields = r == 0 ? 2 : r == 1 ? 4 : 3;
      for (int f = 0; f < fields; ++f) {
        if (f) body += ',';
        // The broken pieces (the last two) are rare.
        std::size_t piece = random() % std::size(pieces);
        if (piece >= std::size(pieces) - 2 && random() % 8) piece = 1;
        body += pieces[piece];
      }
      if (i + 1 < records || random() % 2) body += ends[random() % 5];
    }
    SCOPED_TRACE(body);
    const AllFields want = LibcsvFields(body, 3);
    const AllFields got = ReadFields(net, "a,b,note\n" + body);
    ASSERT_EQ(got.failed, want.failed);
    ASSERT_EQ(got.records, want.records);
    failures += want.failed;
  }
  // Both kinds of input were seen.
  EXPECT_GT(failures, 100u);
  EXPECT_LT(failures, 2900u);
}

// What a batch saw of each record: its line, a's state, b's state and the
// text of the last column.
struct Seen {
  std::size_t line;
  int a;
  int b;
  std::string last;
  bool operator==(const Seen& o) const {
    return line == o.line && a == o.a && b == o.b && last == o.last;
  }
};

class Collect : public RecordBatch {
 public:
  explicit Collect(std::size_t stopAt = 0) : stopAt_(stopAt) {}
  bool Add(const Record& r) override {
    seen.push_back({r.line(), r.Value(0).state, r.Value(1).state,
                    std::string(r.Field(r.FieldCount() - 1))});
    return r.line() != stopAt_;
  }
  std::vector<Seen> seen;

 private:
  std::size_t stopAt_;
};

std::vector<Seen> ReadAll(RecordReader& reader, std::size_t stopAt = 0) {
  std::vector<Seen> all;
  reader.Read([&] { return std::make_unique<Collect>(stopAt); },
              [&](RecordBatch& b) {
                const auto& seen = static_cast<Collect&>(b).seen;
                all.insert(all.end(), seen.begin(), seen.end());
                return true;
              });
  return all;
}

// Enough records for many runs, with a quoted line break now and then
// (from record `quotedFrom` on) so that lines and records part ways, and
// CR LF line ends when `crlf`.
std::string ManyRecords(std::size_t n, std::vector<Seen>* expected,
                        std::size_t quotedFrom = 0, bool crlf = true) {
  const char* end = crlf ? "\r\n" : "\n";
  std::string csv =
      "\xEF\xBB\xBF"
      "b,note,a" +
      std::string(end);
  const char* states[] = {"x", "y", "z"};
  std::size_t line = 2;
  for (std::size_t i = 0; i < n; ++i) {
    const bool quoted = i >= quotedFrom && i % 7 == 0;
    const std::string note = quoted ? "\"two\nlines\"" : "n";
    const int a = static_cast<int>(i % 4) - 1;  // -1: an empty cell
    const int b = static_cast<int>(i % 3) - 1;
    csv += (b < 0 ? std::string("?") : std::to_string(b + 1)) + "," + note +
           "," + (a < 0 ? "" : states[a]) + end;
    expected->push_back({line, a, b, a < 0 ? "" : states[a]});
    line += quoted ? 2 : 1;
  }
  return csv;
}

TEST(RecordReader, EveryRecordOnceInOrderOnAnyNumberOfThreads) {
  const bnpmml::Network net = TwoVariables();
  struct Style {
    std::size_t quotedFrom;
    bool crlf;
  };
  // Quotes throughout, none (plain line feeds), and only in the second half.
  for (const Style style :
       {Style{0, true}, Style{60000, false}, Style{30000, false}})
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << style.quotedFrom << " " << threads);
      std::vector<Seen> expected;
      const std::string csv =
          ManyRecords(60000, &expected, style.quotedFrom, style.crlf);
      std::istringstream in(csv);
      bnpmml::RecordOptions options;
      options.threads = threads;
      RecordReader reader(net, in, options);
      EXPECT_EQ(reader.Header(), (std::vector<std::string>{"b", "note", "a"}));
      EXPECT_EQ(reader.ColumnOf(0), 2);
      EXPECT_EQ(reader.VariableOf(1), -1);
      EXPECT_EQ(reader.Resolved(), (std::vector<int>{1, 0}));
      EXPECT_TRUE(ReadAll(reader) == expected);
    }
}

TEST(RecordReader, UnresolvedVariablesStayEmpty) {
  const bnpmml::Network net = TwoVariables();
  std::istringstream in("a,b\ny,2\n");
  bnpmml::RecordOptions options;
  options.unresolved = {0};
  RecordReader reader(net, in, options);
  const std::vector<Seen> seen = ReadAll(reader);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].a, -1);
  EXPECT_EQ(seen[0].b, 1);
}

TEST(RecordReader, AStopDeliversNothingAfterIt) {
  const bnpmml::Network net = TwoVariables();
  std::vector<Seen> expected;
  const std::string csv = ManyRecords(60000, &expected);
  std::istringstream in(csv);
  bnpmml::RecordOptions options;
  options.threads = 4;
  RecordReader reader(net, in, options);
  const std::size_t stop = expected[30000].line;
  const std::vector<Seen> seen = ReadAll(reader, stop);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().line, stop);
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), expected.begin()));
}

TEST(RecordReader, ErrorsNameSourceAndLine) {
  const bnpmml::Network net = TwoVariables();
  struct Case {
    const char* csv;
    const char* message;
  };
  const Case cases[] = {
      {"", "in.csv: no header row"},
      {"a,\"b\n", "in.csv:1: malformed header: unterminated quoted field"},
      {"a,b,a\n", "in.csv:1: the header names a twice (columns 1 and 3)"},
      {"a,b\nx,1\ny\n",
       "in.csv:3: malformed record: 1 field, the header has 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    std::istringstream in(c.csv);
    bnpmml::RecordOptions options;
    options.source = "in.csv";
    try {
      RecordReader reader(net, in, options);
      ReadAll(reader);
      ADD_FAILURE() << "no error";
    } catch (const bnpmml::RecordError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(RecordReader, ABatchThrowingStopsTheRead) {
  const bnpmml::Network net = TwoVariables();
  std::vector<Seen> expected;
  std::istringstream in(ManyRecords(100000, &expected));
  bnpmml::RecordOptions options;
  options.threads = 4;
  RecordReader reader(net, in, options);
  struct Thrower : RecordBatch {
    bool Add(const Record& r) override {
      if (r.line() > 90000) throw std::runtime_error("enough");
      return true;
    }
  };
  std::size_t lastEnded = 0;
  EXPECT_THROW(reader.Read([] { return std::make_unique<Thrower>(); },
                           [&](RecordBatch&) {
                             ++lastEnded;
                             return true;
                           }),
               std::runtime_error);
  EXPECT_GT(lastEnded, 0u);
}

TEST(RecordReader, BlocksReadUnderAHeaderGivenApart) {
  const bnpmml::Network net = TwoVariables();
  std::istringstream header("a,b\n");
  RecordReader reader(net, header, {});
  std::istringstream block("z,1\n\"y\",2\nq");
  std::vector<Seen> seen;
  try {
    reader.ReadMore(
        block, 10, [] { return std::make_unique<Collect>(); },
        [&](RecordBatch& b) {
          const auto& s = static_cast<Collect&>(b).seen;
          seen.insert(seen.end(), s.begin(), s.end());
          return true;
        });
    ADD_FAILURE() << "no error";
  } catch (const bnpmml::RecordError& e) {
    EXPECT_STREQ(e.what(),
                 "standard input:12: malformed record: 1 field, the header "
                 "has 2");
  }
  EXPECT_TRUE(seen == (std::vector<Seen>{{10, 2, 0, "1"}, {11, 1, 1, "2"}}));
}

}  // namespace
