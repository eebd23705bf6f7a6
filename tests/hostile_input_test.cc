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
using bnpmml_test::WriteTempFile;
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

// A file that removes itself.
struct TempFile {
  explicit TempFile(const std::string& text) : path(WriteTempFile(text)) {}
  TempFile(const std::string& name, const std::string& text) : path(name) {
    FILE* f = std::fopen(name.c_str(), "wb");
    EXPECT_NE(f, nullptr) << name;
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

// What a restore gave: the network, or the parse exception's message.
struct Outcome {
  bool refused = false;
  std::string message;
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
    Outcome o = Try("<?xml version=\"1.0\"?>\n<!DOCTYPE PMML " + doctype +
                    ">\n<PMML><DataDictionary>" + kField +
                    "<DataField name=\"b\"><Value value=\"y\" "
                    "property=\"valid\"/></DataField>&leak;"
                    "</DataDictionary></PMML>\n");
    ASSERT_FALSE(o.refused) << o.message;
    ASSERT_NE(o.restored.net, nullptr);
    ASSERT_EQ(o.restored.net->GetVariableCount(), 1);
    EXPECT_EQ(o.restored.net->GetVariable(0).info.name, "a");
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
  // Quadratic blowups stay under the expansion limit of 1000: 999
  // references to one 10 KB entity would make 10 M characters, and some
  // 40 MB of engine memory, from 14 KB. An entity that long is refused.
  const std::string big = "<!ENTITY big \"" + std::string(10000, 'x') + "\">";
  std::string refs;
  for (int i = 0; i < 999; ++i) refs += "&big;";
  std::string elements;
  for (int i = 0; i < 999; ++i) elements += "<Extension>&big;</Extension>";
  std::string small;
  for (int i = 0; i < 1001; ++i) small += "&s;";
  // A thousand default attributes, which every one of 20,000 empty elements
  // of 200 KB would receive: some 2 GB of tree.
  std::string defaults = "<!ATTLIST Extension";
  for (int i = 0; i < 1000; ++i)
    defaults += " a" + std::to_string(i) + " CDATA \"v\"";
  defaults += ">";
  std::string empty;
  for (int i = 0; i < 20000; ++i) empty += "<Extension/>";

  const char kExpansions[] = "entity expansions";
  const char kLength[] = "characters, more than the";
  const char kMemory[] = "bytes of parser memory";
  struct Case {
    const char* name;
    std::string doc;
    const char* message;
  } cases[] = {
      {"billion laughs", WithSubset(laughs, "&l10;"), kExpansions},
      {"more expansions than the limit", WithSubset("<!ENTITY s \"x\">", small),
       kExpansions},
      {"quadratic blowup in text", WithSubset(big, refs), kLength},
      {"quadratic blowup in an attribute",
       WithSubset(big, "<DataField name=\"" + refs + "\"/>"), kLength},
      {"quadratic blowup over elements", WithSubset(big, elements), kLength},
      {"default attributes", WithSubset(defaults, empty), kMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Try(c.doc);
    EXPECT_TRUE(o.refused);
    EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
  }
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

TEST(HostileTables, ZerosForUnnamedCategoriesAreBounded) {
  // Each of 1,500 rows would store 3,000 numbers for its one label: 4.5 M
  // zeros, which no text of the document pays for. That table is passed
  // over; the next one is read, and zeros within the bound are stored.
  std::string rows;
  for (int i = 0; i < 1500; ++i)
    rows += "<row>p" + std::to_string(i) + "; 0.5</row>";
  const std::string doc = Pmml(
      CategoricalField("p", "p", 1500) + CategoricalField("y", "u", 3000) +
          CategoricalField("z", "v", 3),
      "<BayesNetSettings><ParameterLearning><LinkSource/><ConditionalTables>"
      "<ConditionalTable fieldName=\"y\" parentsNumber=\"1\"><names>p; u0"
      "</names>" +
          rows +
          "</ConditionalTable><ConditionalTable fieldName=\"z\"><names>v1"
          "</names><row totalN=\"2\">0.5</row></ConditionalTable>"
          "</ConditionalTables></ParameterLearning></BayesNetSettings>");
  Outcome o = Try(doc);
  ASSERT_FALSE(o.refused) << o.message;
  ASSERT_NE(o.restored.net, nullptr);
  const BNNetwork& net = *o.restored.net;
  EXPECT_TRUE(net.GetVariable(FindVar(net, "y")).table.empty());
  EXPECT_EQ(net.GetVariable(FindVar(net, "z")).table,
            (CPTable{{{}, {0, 0.5, 0, 2}}}));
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
