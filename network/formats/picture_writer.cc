// SVG and PNG pictures: the DOT text laid out by Graphviz's dot layout and
// rendered by its libraries.
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bnpmml/formats.h"
#include "bnpmml/picture.h"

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
  throw WriteError(text);
}

// Lays out the picture of `options` and hands the laid-out graph to `use`,
// all under the Graphviz lock.
template <typename Use>
void WithLayout(const Network& net, const PictureOptions& options, Use&& use) {
  std::ostringstream dot;
  WriteDot(net, dot, options);
  const std::string text = dot.str();

  std::lock_guard<std::mutex> lock(GraphvizMutex());
  MessageHook hook;
  GVC_t* const gvc = Context();
  if (!gvc) Fail("no Graphviz context");
  std::unique_ptr<Agraph_t, GraphClose> graph(agmemread(text.c_str()));
  if (!graph) Fail("the graph text was refused");
  Layout layout(gvc, graph.get());
  if (!layout.ok()) Fail("the dot layout failed");
  use(gvc, graph.get());
}

// A node's name as Graphviz keeps it: the DOT writer doubles each backslash
// and the lexer keeps both.
std::string NodeName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void WritePicture(const Network& net, Format format, std::ostream& out,
                  const PictureOptions& options) {
  if (format != Format::kSvg && format != Format::kPng)
    throw WriteError("cannot draw the network: the format is not svg or png");
  WithLayout(net, options, [&](GVC_t* gvc, Agraph_t* graph) {
    char* data = nullptr;
    unsigned int length = 0;
    const char* name = format == Format::kSvg ? "svg" : "png";
    const int status = gvRenderData(gvc, graph, name, &data, &length);
    std::unique_ptr<char, RenderFree> rendered(data);
    if (status != 0 || !data)
      Fail(std::string("this Graphviz installation cannot render ") + name);
    out.write(data, length);
  });
}

void WritePicture(const Network& net, Format format, std::ostream& out,
                  Dropped*) {
  WritePicture(net, format, out, PictureOptions{});
}

Placement PlacePicture(const Network& net, const PictureOptions& options) {
  Placement placed;
  WithLayout(net, options, [&](GVC_t*, Agraph_t* graph) {
    const boxf bb = GD_bb(graph);
    placed.width = bb.UR.x - bb.LL.x;
    placed.height = bb.UR.y - bb.LL.y;
    // Graphviz puts the origin at the bottom left.
    const auto at = [&bb](pointf p) {
      return std::make_pair(p.x - bb.LL.x, bb.UR.y - p.y);
    };
    std::vector<int> order = options.variables;
    if (order.empty())
      for (std::size_t v = 0; v < net.variables.size(); ++v)
        order.push_back(static_cast<int>(v));
    std::vector<Agnode_t*> nodes(net.variables.size(), nullptr);
    std::unordered_map<Agnode_t*, int> variableOf;
    for (int v : order) {
      if (v < 0 || static_cast<std::size_t>(v) >= net.variables.size() ||
          nodes[v])
        continue;
      std::string name = NodeName(net.variables[v].name);
      Agnode_t* node = agnode(graph, name.data(), 0);
      if (!node) continue;
      nodes[v] = node;
      variableOf.emplace(node, v);
      PlacedBox box;
      box.variable = v;
      std::tie(box.x, box.y) = at(ND_coord(node));
      box.width = ND_width(node) * 72;
      box.height = ND_height(node) * 72;
      placed.boxes.push_back(box);
    }
    for (int v : order) {
      if (v < 0 || static_cast<std::size_t>(v) >= nodes.size() || !nodes[v])
        continue;
      for (Agedge_t* e = agfstout(graph, nodes[v]); e; e = agnxtout(graph, e)) {
        PlacedArc arc;
        arc.from = v;
        const auto to = variableOf.find(aghead(e));
        if (to == variableOf.end()) continue;
        arc.to = to->second;
        const splines* spl = ED_spl(e);
        if (spl && spl->size > 0) {
          const bezier& b = spl->list[0];
          for (int i = 0; i < b.size; ++i) arc.path.push_back(at(b.list[i]));
          if (b.eflag) {
            arc.hasHead = true;
            arc.head = at(b.ep);
          }
        }
        placed.arcs.push_back(std::move(arc));
      }
    }
  });
  return placed;
}

}  // namespace bnpmml
