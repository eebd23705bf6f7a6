// SVG and PNG pictures: the DOT text laid out by Graphviz's dot layout and
// rendered by its libraries.
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bnpmml/formats.h"

namespace bnpmml {
namespace {

// Graphviz keeps global state (its error hook, the last error, the
// plugins' tables) and is not safe to use from two threads at once.
std::mutex& GraphvizMutex() {
  static std::mutex mutex;
  return mutex;
}

// What Graphviz says while one picture is made, instead of its own printing
// to standard error. Only touched under GraphvizMutex.
std::string& Messages() {
  static std::string messages;
  return messages;
}

int KeepMessage(char* text) {
  Messages() += text;
  return 0;
}

// Sets the error hook for one picture and puts the old one back.
class MessageHook {
 public:
  MessageHook() : old_(agseterrf(KeepMessage)) { Messages().clear(); }
  ~MessageHook() { agseterrf(old_); }
  MessageHook(const MessageHook&) = delete;
  MessageHook& operator=(const MessageHook&) = delete;

 private:
  agusererrf old_;
};

// One context for the whole process, made on the first picture and never
// freed: the text layout plugin keeps, from one picture to the next, a
// pointer to a font name that the context owns, so a second context would
// read a name the first one freed.
GVC_t* Context() {
  static GVC_t* const gvc = gvContext();
  return gvc;
}
struct GraphClose {
  void operator()(Agraph_t* g) const { agclose(g); }
};
struct RenderFree {
  void operator()(char* data) const { gvFreeRenderData(data); }
};

// Laid out while it lives; the layout is freed before the graph.
class Layout {
 public:
  Layout(GVC_t* gvc, Agraph_t* g) : gvc_(gvc), g_(g) {
    ok_ = gvLayout(gvc_, g_, "dot") == 0;
  }
  ~Layout() {
    if (ok_) gvFreeLayout(gvc_, g_);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  bool ok() const { return ok_; }

 private:
  GVC_t* gvc_;
  Agraph_t* g_;
  bool ok_ = false;
};

[[noreturn]] void Fail(const std::string& what) {
  std::string text = "cannot draw the network: " + what;
  std::string said = Messages();
  while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
    said.pop_back();
  if (!said.empty()) text += " (Graphviz: " + said + ")";
  throw std::runtime_error(text);
}

}  // namespace

void WritePicture(const Network& net, Format format, std::ostream& out,
                  Dropped* dropped) {
  if (format != Format::kSvg && format != Format::kPng)
    throw std::invalid_argument("WritePicture: the format is not svg or png");
  std::ostringstream dot;
  WriteDot(net, dot, dropped);
  const std::string text = dot.str();

  std::lock_guard<std::mutex> lock(GraphvizMutex());
  MessageHook hook;
  GVC_t* const gvc = Context();
  if (!gvc) Fail("no Graphviz context");
  std::unique_ptr<Agraph_t, GraphClose> graph(agmemread(text.c_str()));
  if (!graph) Fail("the graph text was refused");
  Layout layout(gvc, graph.get());
  if (!layout.ok()) Fail("the dot layout failed");
  char* data = nullptr;
  unsigned int length = 0;
  const char* name = format == Format::kSvg ? "svg" : "png";
  const int status = gvRenderData(gvc, graph.get(), name, &data, &length);
  std::unique_ptr<char, RenderFree> rendered(data);
  if (status != 0 || !data)
    Fail(std::string("this Graphviz installation cannot render ") + name);
  out.write(data, length);
}

}  // namespace bnpmml
