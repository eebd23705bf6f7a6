// Documents written to harm the host: entities and DTDs that would read local
// files or open connections, expansion bombs, and nesting deep enough to
// overflow any walk that recurses on the document's depth.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <xercesc/sax/SAXParseException.hpp>

#include "test_util.h"

using bnpmml_test::FindVar;
using bnpmml_test::Pmml;
using bnpmml_test::Restored;
using bnpmml_test::RestoreText;
using bnpmml_test::TempFile;
using TarnBayesNet::BNNetwork;
using TarnBayesNet::CPTable;
using XERCES_CPP_NAMESPACE::SAXParseException;

namespace {

// A TCP listener on 127.0.0.1 that accepts and drops every connection, so
// that a request would fail fast instead of hanging, and counts them.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        listen(fd_, 64) ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) ||
        pipe(stop_)) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this] { Serve(); });
  }
  ~Listener() {
    Stop();
    if (fd_ >= 0) close(fd_);
    for (int fd : stop_)
      if (fd >= 0) close(fd);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

  // Every connection made so far, those still waiting in the backlog too.
  int Connections() {
    Stop();
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
      ++connections_;
      close(c);
    }
    return connections_;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int c = accept(fd_, nullptr, nullptr);
      if (c >= 0) {
        ++connections_;
        close(c);
      }
    }
  }
  void Stop() {
    if (!server_.joinable()) return;
    if (write(stop_[1], "x", 1) != 1) ADD_FAILURE() << "cannot stop";
    server_.join();
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  int connections_ = 0;  // written by the server thread until it is joined
  std::thread server_;
};

// What a restore gave: the network, or the parse exception's message and
// place.
struct Outcome {
  bool refused = false;
  std::string message;
  XMLFileLoc line = 0;
  XMLFileLoc column = 0;
  Restored restored;
};

// The engine is gone by the time the exception is caught, and with it its
// transcoders: the messages are ASCII, so narrowing is enough.
std::string Narrow(const XMLCh* text) {
  std::string s;
  for (; text && *text; ++text)
    s += *text < 128 ? static_cast<char>(*text) : '?';
  return s;
}

Outcome Try(const std::string& doc) {
  Outcome o;
  try {
    o.restored = RestoreText(doc);
  } catch (const SAXParseException& e) {
    o.refused = true;
    o.message = Narrow(e.getMessage());
    o.line = e.getLineNumber();
    o.column = e.getColumnNumber();
  }
  return o;
}

const char kField[] =
    "<DataField name=\"a\" optype=\"categorical\" dataType=\"string\">"
    "<Value value=\"x\" property=\"valid\"/></DataField>";

// A variable that appears only if a file outside the document was read.
const char kLeakedField[] =
    "<DataField name=\"leaked\" optype=\"categorical\" dataType=\"string\">"
    "<Value value=\"x\" property=\"valid\"/></DataField>";

// A document with `declarations` as its internal subset and `content` in
// its DataDictionary after the field "a".
std::string WithSubset(const std::string& declarations,
                       const std::string& content) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE PMML [" + declarations +
         "]>\n<PMML><DataDictionary>" + kField + content +
         "</DataDictionary></PMML>\n";
}

std::string TwoFieldNetwork(const std::string& links, const std::string& tables,
                            const std::string& elsewhere = "") {
  const char kFields[] =
      "<DataField name=\"x\" optype=\"categorical\" dataType=\"string\">"
      "<Value value=\"p\" property=\"valid\"/></DataField>"
      "<DataField name=\"y\" optype=\"categorical\" dataType=\"string\">"
      "<Value value=\"u\" property=\"valid\"/>"
      "<Value value=\"v\" property=\"valid\"/></DataField>";
  return Pmml(std::string(kFields) + elsewhere,
              "<BayesNetSettings><ParameterLearning><LinkSource>" + links +
                  "</LinkSource><ConditionalTables>" + tables +
                  "</ConditionalTables></ParameterLearning>"
                  "</BayesNetSettings>");
}

TEST(HostileEntities, ExternalEntitiesAreRefusedUnread) {
  Listener listener;
  TempFile secret(kLeakedField);
  // Declares, if it were read, the entity that the documents then use.
  TempFile secretDtd(std::string("<!ENTITY leak '") + kLeakedField + "'>");
  const std::string relative = "bnpmml_hostile_" + std::to_string(getpid());
  TempFile relativeFile(relative + ".xml", kLeakedField);
  TempFile relativeDtd(relative + ".dtd",
                       std::string("<!ENTITY leak '") + kLeakedField + "'>");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"absolute path",
       WithSubset("<!ENTITY e SYSTEM \"" + secret.path + "\">", "&e;")},
      {"file URL",
       WithSubset("<!ENTITY e SYSTEM \"file://" + secret.path + "\">", "&e;")},
      {"relative path",
       WithSubset("<!ENTITY e SYSTEM \"" + relative + ".xml\">", "&e;")},
      {"http",
       WithSubset("<!ENTITY e SYSTEM \"" + listener.Url("entity.xml") + "\">",
                  "&e;")},
      {"PUBLIC with http",
       WithSubset("<!ENTITY e PUBLIC \"-//bnpmml//hostile//EN\" \"" +
                      listener.Url("public.xml") + "\">",
                  "&e;")},
      {"parameter entity, file",
       WithSubset("<!ENTITY % p SYSTEM \"" + secretDtd.path + "\"> %p;",
                  "&leak;")},
      {"parameter entity, relative path",
       WithSubset("<!ENTITY % p SYSTEM \"" + relative + ".dtd\"> %p;",
                  "&leak;")},
      {"parameter entity, http",
       WithSubset("<!ENTITY % p SYSTEM \"" + listener.Url("p.dtd") + "\"> %p;",
                  "&leak;")},
  };
  for (const auto& [name, doc] : cases) {
    SCOPED_TRACE(name);
    Outcome o = Try(doc);
    EXPECT_TRUE(o.refused);
    EXPECT_NE(o.message.find("unable to open external entity"),
              std::string::npos)
        << o.message;
  }
  EXPECT_EQ(listener.Connections(), 0);
}

TEST(HostileEntities, ExternalDtdsAreSkippedUnread) {
  Listener listener;
  // Read, it would add a field through &leak; and complete the attributes
  // of the field "b", which would then become a variable too.
  const std::string dtdText =
      std::string("<!ENTITY leak '") + kLeakedField +
      "'>\n<!ATTLIST DataField optype CDATA \"categorical\" dataType CDATA "
      "\"string\">\n";
  TempFile dtd(dtdText);
  const std::string relative =
      "bnpmml_hostile_dtd_" + std::to_string(getpid()) + ".dtd";
  TempFile relativeDtd(relative, dtdText);

  const std::vector<std::pair<std::string, std::string>> doctypes = {
      {"SYSTEM file", "SYSTEM \"" + dtd.path + "\""},
      {"SYSTEM file URL", "SYSTEM \"file://" + dtd.path + "\""},
      {"SYSTEM relative path", "SYSTEM \"" + relative + "\""},
      {"SYSTEM http", "SYSTEM \"" + listener.Url("pmml.dtd") + "\""},
      {"PUBLIC http", "PUBLIC \"-//bnpmml//hostile//EN\" \"" +
                          listener.Url("public.dtd") + "\""},
      {"PUBLIC file", "PUBLIC \"-//bnpmml//hostile//EN\" \"" + dtd.path + "\""},
  };
  for (const auto& [name, doctype] : doctypes) {
    SCOPED_TRACE(name);
    const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE PMML " +
                             doctype + ">\n<PMML><DataDictionary>" + kField +
                             "<DataField name=\"b\"><Value value=\"y\" "
                             "property=\"valid\"/></DataField>";
    Outcome o = Try(head + "</DataDictionary></PMML>\n");
    ASSERT_FALSE(o.refused) << o.message;
    ASSERT_NE(o.restored.net, nullptr);
    ASSERT_EQ(o.restored.net->GetVariableCount(), 1);
    EXPECT_EQ(o.restored.net->GetVariable(0).info.name, "a");
    // What the unread DTD would have declared is not there: a reference to
    // it is an error, not empty text.
    o = Try(head + "&leak;</DataDictionary></PMML>\n");
    EXPECT_TRUE(o.refused);
    EXPECT_NE(o.message.find("entity 'leak' not found"), std::string::npos)
        << o.message;
    EXPECT_EQ(o.line, 3u);
    // Just past the reference, counting from 1.
    const size_t lineStart = head.rfind('\n') + 1;
    EXPECT_EQ(o.column, head.size() - lineStart + sizeof "&leak;");
  }
  EXPECT_EQ(listener.Connections(), 0);
}

TEST(HostileEntities, ExpansionBombsAreRefused) {
  std::string laughs = "<!ENTITY l0 \"lol\">";
  for (int level = 1; level <= 10; ++level) {
    std::string body;
    for (int i = 0; i < 10; ++i) body += "&l" + std::to_string(level - 1) + ";";
    laughs += "<!ENTITY l" + std::to_string(level) + " \"" + body + "\">";
  }
  // 999 references to one 10 KB entity would make 10 M characters, and some
  // 40 MB of engine memory, from 14 KB.
  const std::string big = "<!ENTITY big \"" + std::string(10000, 'x') + "\">";
  std::string refs;
  for (int i = 0; i < 999; ++i) refs += "&big;";
  std::string elements;
  for (int i = 0; i < 999; ++i) elements += "<Extension>&big;</Extension>";
  // A thousand default attributes, which every one of 20,000 empty elements
  // of 200 KB would receive: some 2 GB of tree.
  std::string defaults = "<!ATTLIST Extension";
  for (int i = 0; i < 1000; ++i)
    defaults += " a" + std::to_string(i) + " CDATA \"v\"";
  defaults += ">";
  std::string empty;
  for (int i = 0; i < 20000; ++i) empty += "<Extension/>";

  const char kExpansion[] = "the document's entities expand to more than";
  const char kMemory[] = "bytes of parser memory";
  struct Case {
    const char* name;
    std::string doc;
    const char* message;
  } cases[] = {
      {"billion laughs in text", WithSubset(laughs, "&l10;"), kExpansion},
      {"billion laughs in an attribute",
       WithSubset(laughs, "<DataField name=\"&l10;\"/>"), kExpansion},
      {"quadratic blowup in text", WithSubset(big, refs), kExpansion},
      {"quadratic blowup in an attribute",
       WithSubset(big, "<DataField name=\"" + refs + "\"/>"), kExpansion},
      {"quadratic blowup over elements", WithSubset(big, elements), kExpansion},
      {"default attributes", WithSubset(defaults, empty), kMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Try(c.doc);
    EXPECT_TRUE(o.refused);
    EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
    if (c.message == kExpansion) {
      EXPECT_NE(o.message.find(" the limit for a document of " +
                               std::to_string(c.doc.size()) + " bytes"),
                std::string::npos)
          << o.message;
    }
  }
}

// What expansion costs is bounded, not how often entities are used: a long
// entity used once, or a short one used often, costs a few times the
// document's own size at most.
TEST(HostileEntities, ExpansionsWithinTheDocumentsSizePass) {
  const std::string longName(1200, 'v');
  std::string often;
  for (int i = 0; i < 1001; ++i) often += "&s;";
  struct Case {
    const char* name;
    std::string doc;
    std::string variable;
  } cases[] = {
      {"one long entity once",
       WithSubset("<!ENTITY long \"" + longName + "\">",
                  "<DataField name=\"&long;\" optype=\"categorical\" "
                  "dataType=\"string\"><Value value=\"x\"/></DataField>"),
       longName},
      {"a short entity 1,001 times in an attribute",
       WithSubset("<!ENTITY s \"x\">",
                  "<DataField name=\"" + often +
                      "\" optype=\"categorical\" dataType=\"string\">"
                      "<Value value=\"x\"/></DataField>"),
       std::string(1001, 'x')},
      // The long entity is markup, which no attribute value can take in.
      {"a short entity 1,001 times in an attribute, a long one in text",
       WithSubset("<!ENTITY s \"x\"><!ENTITY block \"<Extension>" + longName +
                      "</Extension>\">",
                  "&block;<DataField name=\"" + often +
                      "\" optype=\"categorical\" dataType=\"string\">"
                      "<Value value=\"x\"/></DataField>"),
       std::string(1001, 'x')},
      {"a short entity 1,001 times in text",
       WithSubset("<!ENTITY s \"x\">",
                  "<Extension>" + often +
                      "</Extension><DataField name=\"&s;\" "
                      "optype=\"categorical\" dataType=\"string\">"
                      "<Value value=\"x\"/></DataField>"),
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Try(c.doc);
    ASSERT_FALSE(o.refused) << o.message;
    ASSERT_NE(o.restored.net, nullptr);
    ASSERT_EQ(o.restored.net->GetVariableCount(), 2);
    EXPECT_EQ(o.restored.net->GetVariable(1).info.name, c.variable);
  }
}

// An entity that the document does not declare would read as empty text,
// which changes what a text holds. It is a fatal error at its place, with or
// without an internal subset, in text and in attributes.
TEST(HostileEntities, UndeclaredEntitiesAreRefusedAtTheirPlace) {
  auto withSubset = [](std::string doc, const std::string& subset) {
    doc.insert(doc.find("<PMML"), "<!DOCTYPE PMML [" + subset + "]>\n");
    return doc;
  };
  const std::string rowRef = TwoFieldNetwork(
      "",
      "<ConditionalTable fieldName=\"y\"><names>u; v</names>\n<row>&r;"
      "</row></ConditionalTable>");
  const std::string attributeRef = TwoFieldNetwork(
      "",
      "<ConditionalTable fieldName=\"y\"><names>u; v</names>\n<row "
      "totalN=\"&r;\">0.5; 0.5</row></ConditionalTable>");
  struct Case {
    const char* name;
    std::string doc;
  } cases[] = {
      {"text, no document type", rowRef},
      {"text, other entities declared",
       withSubset(rowRef, "<!ENTITY q \"0.5; 0.5\">")},
      {"text, empty internal subset", withSubset(rowRef, "")},
      {"attribute, no document type", attributeRef},
      {"attribute, other entities declared",
       withSubset(attributeRef, "<!ENTITY q \"4\">")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Try(c.doc);
    EXPECT_TRUE(o.refused);
    EXPECT_NE(o.message.find("entity 'r' not found"), std::string::npos)
        << o.message;
    const size_t at = c.doc.find("&r;");
    const size_t lineStart = c.doc.rfind('\n', at) + 1;
    EXPECT_EQ(o.line, 1 + std::count(c.doc.begin(), c.doc.begin() + at, '\n'));
    EXPECT_EQ(o.column, at - lineStart + sizeof "&r;");
  }
  // The declared entity still reads.
  Outcome o = Try(
      withSubset(TwoFieldNetwork("",
                                 "<ConditionalTable fieldName=\"y\"><names>u; v"
                                 "</names><row>&q;</row></ConditionalTable>"),
                 "<!ENTITY q \"0.25; 0.75\">"));
  ASSERT_FALSE(o.refused) << o.message;
  ASSERT_NE(o.restored.net, nullptr);
  EXPECT_EQ(o.restored.net->GetVariable(FindVar(*o.restored.net, "y")).table,
            (CPTable{{{}, {0.25, 0.75, 0}}}));
}

TEST(HostileEntities, InternalEntitiesStillExpand) {
  const std::string doc =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE PMML [\n"
      "<!ENTITY a \"x; y; yes\">\n"
      "<!ENTITY yName \"y\">\n"
      "<!ENTITY labels \"u; v\">\n"
      "]>\n"
      "<PMML><DataDictionary>"
      "<DataField name=\"x\" optype=\"categorical\" dataType=\"string\">"
      "<Value value=\"p\" property=\"valid\"/></DataField>"
      "<DataField name=\"y\" optype=\"categorical\" dataType=\"string\">"
      "<Value value=\"u\" property=\"valid\"/>"
      "<Value value=\"v\" property=\"valid\"/></DataField>"
      "</DataDictionary><MiningBuildTask><Extension><BayesNetSettings>"
      "<ParameterLearning><LinkSource><Link>&a;</Link></LinkSource>"
      "<ConditionalTables><ConditionalTable fieldName=\"&yName;\">"
      "<names>&labels;</names><row totalN=\"&#52;\">0.25; 0.75</row>"
      "</ConditionalTable></ConditionalTables></ParameterLearning>"
      "</BayesNetSettings></Extension></MiningBuildTask></PMML>\n";
  Outcome o = Try(doc);
  ASSERT_FALSE(o.refused) << o.message;
  ASSERT_NE(o.restored.net, nullptr);
  const BNNetwork& net = *o.restored.net;
  int x = FindVar(net, "x");
  int y = FindVar(net, "y");
  ASSERT_GE(x, 0);
  ASSERT_GE(y, 0);
  ASSERT_EQ(net.GetArcs().size(), 1u);
  EXPECT_EQ(net.GetArcs()[0].from, x);
  EXPECT_EQ(net.GetArcs()[0].to, y);
  EXPECT_EQ(net.GetVariable(y).table, (CPTable{{{}, {0.25, 0.75, 4}}}));
}

std::string CategoricalField(const std::string& name, const std::string& prefix,
                             int count) {
  std::string field = "<DataField name=\"" + name +
                      "\" optype=\"categorical\" dataType=\"string\">";
  for (int i = 0; i < count; ++i)
    field += "<Value value=\"" + prefix + std::to_string(i) +
             "\" property=\"valid\"/>";
  return field + "</DataField>";
}

// A table of y over the parent p, with one label, u0, of y's 3,000
// categories: each row with a key of its own holds 2,999 zeros.
std::string ZerosTable(int rows, int keys, const std::string& total) {
  std::string text =
      "<ConditionalTable fieldName=\"y\" parentsNumber=\"1\"><names>p; u0"
      "</names>";
  for (int i = 0; i < rows; ++i)
    text += "<row totalN=\"" + total + "\">p" + std::to_string(i % keys) +
            "; 0.5</row>";
  return text + "</ConditionalTable>";
}

TEST(HostileTables, ZerosForUnnamedCategoriesAreBounded) {
  // 1,500 keys would hold 4.5 M zeros, which no text of the document pays
  // for; 1,000 hold 3 M, within the bound of 4,194,304.
  const std::string z =
      "<ConditionalTable fieldName=\"z\"><names>v1</names><row totalN=\"2\">"
      "0.5</row></ConditionalTable>";
  struct Case {
    const char* name;
    std::string tables;
    size_t rowsOfY;  // 0: the table cannot be used and y's is left empty
    const char* total;
  } cases[] = {
      {"too many keys", ZerosTable(1500, 1500, "1") + z, 0, ""},
      {"within the bound", ZerosTable(1000, 1000, "1") + z, 1000, "1"},
      // Rows that replace one another hold the zeros of one key.
      {"many rows, few keys", ZerosTable(1500, 10, "1") + z, 10, "1"},
      // A table that replaces another frees what that one held.
      {"replacing tables",
       ZerosTable(1000, 1000, "1") + ZerosTable(1000, 1000, "3") + z, 1000,
       "3"},
      // The table that cannot be used still empties the one before it.
      {"replaced by one too many",
       ZerosTable(1000, 1000, "1") + ZerosTable(1500, 1500, "3") + z, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Try(Pmml(
        CategoricalField("p", "p", 1500) + CategoricalField("y", "u", 3000) +
            CategoricalField("z", "v", 3),
        "<BayesNetSettings><ParameterLearning><LinkSource/"
        "><ConditionalTables>" +
            c.tables +
            "</ConditionalTables></ParameterLearning></BayesNetSettings>"));
    ASSERT_FALSE(o.refused) << o.message;
    ASSERT_NE(o.restored.net, nullptr);
    const BNNetwork& net = *o.restored.net;
    const CPTable& y = net.GetVariable(FindVar(net, "y")).table;
    EXPECT_EQ(y.size(), c.rowsOfY);
    if (!y.empty()) {
      std::vector<double> first(3001, 0.0);
      first[0] = 0.5;
      first[3000] = std::stod(c.total);
      EXPECT_EQ(y.begin()->second, first);
    }
    EXPECT_EQ(net.GetVariable(FindVar(net, "z")).table,
              (CPTable{{{}, {0, 0.5, 0, 2}}}));
    EXPECT_EQ(o.restored.err, "");
  }
}

// Deeper than a recursive walk survives: the engine's own getTextContent
// overflows an 8 MB stack from about 110,000 levels.
constexpr int kDepth = 150000;

std::string Nested(const std::string& inside) {
  std::string s;
  s.reserve(kDepth * 7 + inside.size());
  for (int i = 0; i < kDepth; ++i) s += "<d>";
  s += inside;
  for (int i = 0; i < kDepth; ++i) s += "</d>";
  return s;
}

TEST(DeepDocuments, TextBelowDeepNestingIsReadWithoutRecursion) {
  const std::string table = "<ConditionalTable fieldName=\"y\">";
  const std::string plainTable = table +
                                 "<names>u; v</names><row totalN=\"4\">0.25; "
                                 "0.75</row></ConditionalTable>";
  struct Case {
    const char* name;
    std::string doc;
    size_t arcs;
  } cases[] = {
      {"row",
       TwoFieldNetwork("", table + "<names>u; v</names><row totalN=\"4\">0.25" +
                               Nested("; 0.75") + "</row></ConditionalTable>"),
       0},
      {"names",
       TwoFieldNetwork("", table + "<names>" + Nested("u; v") +
                               "</names><row totalN=\"4\">0.25; 0.75</row>"
                               "</ConditionalTable>"),
       0},
      {"link entry", TwoFieldNetwork(Nested("x; y; yes"), plainTable), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Try(c.doc);
    ASSERT_FALSE(o.refused) << o.message;
    ASSERT_NE(o.restored.net, nullptr);
    const BNNetwork& net = *o.restored.net;
    int y = FindVar(net, "y");
    ASSERT_GE(y, 0);
    EXPECT_EQ(net.GetVariable(y).table, (CPTable{{{}, {0.25, 0.75, 4}}}));
    EXPECT_EQ(net.GetArcs().size(), c.arcs);
  }
}

TEST(DeepDocuments, DeepNestingElsewhereIsPassedOver) {
  const std::string deep = Nested("x; y; yes");
  struct Case {
    const char* name;
    std::string doc;
  } cases[] = {
      {"in the dictionary", TwoFieldNetwork("", "", deep)},
      {"in a field",
       Pmml("<DataField name=\"x\" optype=\"categorical\" dataType=\"string\">"
            "<Value value=\"p\" property=\"valid\"/>" +
                deep + "</DataField>",
            "")},
      {"in a table", TwoFieldNetwork("", "<ConditionalTable fieldName=\"y\">" +
                                             deep + "</ConditionalTable>")},
      {"below the root", "<PMML><DataDictionary>" + std::string(kField) +
                             "</DataDictionary>" + deep + "</PMML>"},
      {"in the settings",
       Pmml(kField, "<BayesNetSettings>" + deep + "</BayesNetSettings>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Try(c.doc);
    ASSERT_FALSE(o.refused) << o.message;
    ASSERT_NE(o.restored.net, nullptr);
    EXPECT_GE(o.restored.net->GetVariableCount(), 1);
    EXPECT_TRUE(o.restored.net->GetArcs().empty());
  }
}

}  // namespace
