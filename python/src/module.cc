// The C++ side of the Python module: a network held by a shared pointer
// (so numpy views of its tables keep it alive), loading and writing through
// the network library, and queries and batch scoring through the inference
// library with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bnpmml/counts.h"
#include "bnpmml/em.h"
#include "bnpmml/fit.h"
#include "bnpmml/formats.h"
#include "bnpmml/inference.h"
#include "bnpmml/learn.h"
#include "bnpmml/load.h"
#include "bnpmml/metrics.h"
#include "bnpmml/network.h"
#include "bnpmml/picture.h"
#include "bnpmml/values.h"
#include "bnpmml/write_whole.h"

namespace py = pybind11;

namespace {

// Raised to Python as bnpmml.UnsoundNetworkError with its problems.
struct Unsound {
  // Plain C++ strings, not Python objects, because Tree throws this while the interpreter lock is
  // released; the module's exception translator makes Python text of both fields once the lock is
  // held again.
  std::string what;
  std::vector<std::string> problems;
};

// Raised to Python as bnpmml.ImpossibleEvidenceError.
struct Impossible {
  std::string what;
};

// Looks the class up at the time of the raise instead of at module load, so this extension does
// not import the package while it is itself being loaded. Needs the interpreter lock.
py::object ErrorType(const char* name) {
  return py::module_::import("bnpmml._errors").attr(name);
}

// Sets the Python error from an instance that is already built, which lets the translator pass
// several constructor arguments, such as a line and a column. It throws nothing itself: the
// translator has to return normally with the error set.
void Raise(const py::object& type, const py::object& instance) {
  PyErr_SetObject(type.ptr(), instance.ptr());
}

// Names and states come from documents, which may hold bytes that are no
// UTF-8: those reach Python as the lone surrogates of "surrogateescape", as
// the standard library's file names do, and go back the same way, so that a
// name read from a network finds its variable. Messages carry them as
// "\xe9", which prints anywhere.
py::str Text(const std::string& bytes) {
  // With "surrogateescape" a stray byte 0xE9 becomes the lone surrogate U+DCE9, and Utf8 turns
  // that back into 0xE9. Valid UTF-8 decodes as usual.
  PyObject* text = PyUnicode_DecodeUTF8(
      bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  // A null result means Python has already set its own error, for example for lack of memory;
  // error_already_set takes that error along instead of making a new one.
  if (!text) throw py::error_already_set();
  // The decoder returned a new reference, so it is stolen here; borrowing it would leak one string
  // per call.
  return py::reinterpret_steal<py::str>(text);
}

// For text people read, not for names to look up again: the escaped form does not lead back to the
// original bytes, so a variable name passed through here might not find its variable.
py::str MessageText(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeUTF8(
      bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "backslashreplace");
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// The default conversion keeps names usable as keys; callers with problem or dropped-item messages
// pass MessageText instead.
py::list TextList(const std::vector<std::string>& texts,
                  py::str (*convert)(const std::string&) = Text) {
  py::list list;
  for (const std::string& text : texts) list.append(convert(text));
  return list;
}

// Raises `type` with `message`, whatever bytes the names in it hold.
[[noreturn]] void Fail(PyObject* type, const std::string& message) {
  // PyErr_SetObject takes its own reference to the message, so the temporary string may die at the
  // end of this statement. The caller must hold the interpreter lock.
  PyErr_SetObject(type, MessageText(message).ptr());
  throw py::error_already_set();
}

// The bytes of a name given from Python: a str as Text makes it, or the
// str() of anything else.
std::string Utf8(const py::handle& name) {
  // A str is borrowed as it is, lone surrogates included. Other objects go through str(), so the
  // integer key 3 looks for a variable named "3".
  const py::str text = py::isinstance<py::str>(name)
                           ? py::reinterpret_borrow<py::str>(name)
                           : py::str(name);
  // The reverse of Text: U+DCE9 becomes the byte 0xE9 again. A surrogate outside the range that
  // "surrogateescape" produces cannot be encoded and raises UnicodeEncodeError here.
  PyObject* bytes =
      PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
  if (!bytes) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
}

// Here kDetect has two meanings: as the answer for None it asks for detection, while from
// FormatFromName it marks an unknown name, which raises. A caller that gets kDetect back can
// therefore take it that no format was given.
bnpmml::Format FormatArg(const py::object& format) {
  if (format.is_none()) return bnpmml::Format::kDetect;
  const std::string name = py::str(format);
  const bnpmml::Format f = bnpmml::FormatFromName(name);
  if (f == bnpmml::Format::kDetect)
    throw py::value_error("unknown format '" + name +
                          "': pmml, bif, xmlbif, json, dot, svg, png, "
                          "pmml-bn or pmml-nb");
  return f;
}

// One loaded network, with what queries need built once on first use.
class PyNetwork {
 public:
  // Takes both by value and moves them in, so the tables' storage belongs to this object. Later
  // code hands out pointers into it, which is why net_ is const for the object's whole life.
  explicit PyNetwork(bnpmml::Network net, std::vector<bnpmml::LoadNote> notes)
      : net_(std::move(net)), notes_(std::move(notes)) {}

  const bnpmml::Network& net() const { return net_; }
  const std::vector<bnpmml::LoadNote>& notes() const { return notes_; }

  // Turns the library's negative "not found" into a Python KeyError, so callers can use the result
  // as an index without a check. Because Fail makes a Python string, call this with the
  // interpreter lock held.
  int Index(const std::string& name) const {
    const int v = net_.FindVariable(name);
    if (v < 0) Fail(PyExc_KeyError, "no variable '" + name + "'");
    return v;
  }

  // Compiled once per memory bound, with the interpreter lock released so
  // that other Python threads run meanwhile. Called with the lock held; the
  // trees' own lock is taken only after it is released, so a thread waiting
  // for a compile never holds the interpreter.
  std::shared_ptr<const bnpmml::JunctionTree> Tree(std::size_t maxMemory) {
    // A bound of 0 keeps the library's default. The cache key below is the resulting
    // options.maxMemory, not the argument, so 0 and the default spelled out as a number share one
    // tree.
    bnpmml::CompileOptions options;
    if (maxMemory != 0) options.maxMemory = maxMemory;
    // The two guards must stay in this order. They are destroyed in reverse, so treesMutex_ is
    // given up before the interpreter lock is requested again; the other way round, one thread
    // could hold the mutex while waiting for the interpreter and another the opposite.
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(treesMutex_);
    // A reference into the map, so the assignment after compiling fills this very entry. Map
    // entries do not move when others are added, and the mutex is held until the return value has
    // been copied.
    std::shared_ptr<const bnpmml::JunctionTree>& cached =
        trees_[options.maxMemory];
    if (cached) return cached;
    std::shared_ptr<const bnpmml::JunctionTree> tree;
    // The tree is compiled into a local first and stored only on success. A compile that throws
    // leaves the entry null, so the next call with that bound tries again and reports its error
    // again.
    try {
      tree = bnpmml::JunctionTree::Compile(net_, options);
    } catch (const bnpmml::UnsoundNetworkError& e) {
      // The problems are put into words here, where net_ is at hand to name the variables; the
      // translator sees nothing but the thrown object.
      Unsound u{e.what(), {}};
      for (const bnpmml::Problem& p : e.problems())
        u.problems.push_back(bnpmml::ProblemText(net_, p));
      throw u;
    }
    cached = tree;
    return tree;
  }

  // Builds one resolver per variable, at the same index as in net_.variables, on first use. The
  // returned reference outlives the mutex: once filled, the vector is not changed again, so
  // readers need no lock.
  const std::vector<bnpmml::ValueResolver>& Resolvers() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resolvers_.empty()) {
      // Resolvers are made from the variables of net_, which is const, so they cannot fall out of
      // step with the states they resolve to.
      resolvers_.reserve(net_.variables.size());
      for (const bnpmml::Variable& v : net_.variables)
        resolvers_.emplace_back(v);
    }
    return resolvers_;
  }

 private:
  // Const because threads without the interpreter lock and numpy views from Cpt read it at the
  // same time without synchronization. Learning and updating make a new PyNetwork instead of
  // changing this one.
  const bnpmml::Network net_;
  const std::vector<bnpmml::LoadNote> notes_;
  std::mutex mutex_;
  // Separate from mutex_, because a compile can hold this one for long while Resolvers is called
  // with the interpreter lock held; sharing one mutex would let such a call stall the interpreter
  // for the length of a compile.
  std::mutex treesMutex_;
  // By memory bound; a bound the tree does not fit caches nothing.
  std::map<std::size_t, std::shared_ptr<const bnpmml::JunctionTree>> trees_;
  std::vector<bnpmml::ValueResolver> resolvers_;
};

using NetworkPtr = std::shared_ptr<PyNetwork>;

// Call this with the loading finished and the document's lock-free section closed: both parts are
// moved out, so `loaded` holds nothing useful afterwards.
NetworkPtr FromLoaded(bnpmml::Loaded loaded) {
  return std::make_shared<PyNetwork>(std::move(loaded.network),
                                     std::move(loaded.notes));
}

// The model of a document of the PMML standard's models to read, by name;
// empty for the first.
std::string ModelArg(const py::object& model) {
  return model.is_none() ? std::string() : Utf8(model);
}

NetworkPtr LoadPath(const std::string& path, const py::object& format,
                    const py::object& model) {
  // The Python arguments are turned into C++ values before the lock is released, since both
  // conversions touch Python objects. The block below must use nothing but these values.
  const bnpmml::Format f = FormatArg(format);
  const std::string name = ModelArg(model);
  // Declared outside the block so that the result outlives the released section, which ends before
  // the network is wrapped.
  bnpmml::Loaded loaded;
  {
    py::gil_scoped_release release;
    loaded = bnpmml::Load(path, f, name);
  }
  return FromLoaded(std::move(loaded));
}

NetworkPtr LoadText(const py::object& text, const py::object& format,
                    const py::object& source, const py::object& model) {
  // The Python side has made every accepted input bytes.
  const std::string bytes = text.cast<py::bytes>().cast<std::string>();
  // The source name goes through Utf8 and comes back through Text when a load error is raised, so
  // a name that is no valid UTF-8 reaches the error's source unchanged.
  const std::string name = Utf8(source);
  const bnpmml::Format f = FormatArg(format);
  const std::string wanted = ModelArg(model);
  bnpmml::Loaded loaded;
  {
    py::gil_scoped_release release;
    loaded = bnpmml::LoadBytes(bytes, name, f, wanted);
  }
  return FromLoaded(std::move(loaded));
}

// Uses no Python object, so the "_write" binding may call it with the interpreter lock released.
// The whole document is built in memory and returned as bytes in a string.
std::string WriteText(const bnpmml::Network& net, bnpmml::Format format,
                      bnpmml::Dropped* dropped) {
  std::ostringstream out;
  bnpmml::Write(net, format, out, dropped);
  return out.str();
}

// The format to write `path` in: `format` when given, else told by the
// path's extension.
std::string FormatFor(const std::string& path, const py::object& format) {
  // An explicit format wins and the path is not looked at. With None the extension decides, and if
  // that fails too the result is still kDetect, which raises ValueError. The answer is the
  // format's name, not the enum.
  bnpmml::Format f = FormatArg(format);
  if (f == bnpmml::Format::kDetect) f = bnpmml::FormatFromPath(path);
  if (f == bnpmml::Format::kDetect)
    throw py::value_error("cannot tell the format from '" + path +
                          "': give format=");
  return bnpmml::FormatName(f);
}

py::list Names(const bnpmml::Network& net, const std::vector<int>& indices) {
  py::list names;
  for (int i : indices) names.append(Text(net.variables[i].name));
  return names;
}

// A read-only view of the table of `v`, one axis per parent and the last
// the variable's states, sharing the network's memory.
py::array Cpt(const NetworkPtr& self, const py::object& variable) {
  // The name is kept for the messages; Index raises KeyError for an unknown variable before the
  // table is looked at.
  const std::string name = Utf8(variable);
  const bnpmml::Network& net = self->net();
  const int v = self->Index(name);
  const bnpmml::Variable& var = net.variables[v];
  if (!var.table.present)
    Fail(PyExc_ValueError, "variable '" + name + "' has no table");
  // One axis per parent in the stored order of the parents, then the variable's own states. A
  // variable without parents gets a single axis, its length the number of states.
  std::vector<py::ssize_t> shape;
  for (int p : var.parents)
    shape.push_back(static_cast<py::ssize_t>(net.StateCount(p)));
  shape.push_back(static_cast<py::ssize_t>(var.states.size()));
  std::vector<py::ssize_t> strides(shape.size());
  // Strides are in bytes and built from the last axis backwards, so the states of one row lie next
  // to each other. With parents of 2 and 3 states and 4 own states the shape is (2, 3, 4) and the
  // strides come out as 32 * 3 = 96, 8 * 4 = 32 and 8.
  py::ssize_t stride = sizeof(double);
  for (std::size_t i = shape.size(); i-- > 0;) {
    strides[i] = stride;
    stride *= shape[i];
  }
  // Giving the array an owner makes numpy point into the table instead of copying it. The owner is
  // the Python object of this network, so the memory lives as long as a view of it does.
  py::array array(py::dtype::of<double>(), shape, strides,
                  var.table.probabilities.data(), py::cast(self));
  // The view shares memory with a const network that compiled trees were built from, so writing
  // through it is switched off before the array leaves this function.
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

py::list Check(const bnpmml::Network& net) {
  py::list texts;
  for (const bnpmml::Problem& p : bnpmml::Validate(net))
    texts.append(MessageText(bnpmml::ProblemText(net, p)));
  return texts;
}

// Number text in the shortest form that reads back as the same double.
std::string NumberText(double x) {
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so 32
  // are enough and the result code need not be examined. Whole numbers lose their point: 1.0
  // becomes "1", which can then match a state spelled "1".
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// A Python value as text for the value rules: None and NaN are missing
// (empty text); a float or int is a number; anything else its str().
bool CellText(const py::handle& cell, std::string* text) {
  // On false `*text` is left as it was, so callers that reuse one string clear it first. True
  // means there is a text to resolve, which may still be empty when the cell was an empty string.
  if (cell.is_none()) return false;
  if (PyFloat_Check(cell.ptr())) {
    // This branch also takes subclasses of float, such as numpy's float64. Integers fall through
    // to str() at the end, which gives the same digits as NumberText does for small whole numbers.
    const double x = PyFloat_AS_DOUBLE(cell.ptr());
    if (std::isnan(x)) return false;
    *text = NumberText(x);
    return true;
  }
  if (PyUnicode_Check(cell.ptr())) {
    Py_ssize_t size = 0;
    // The fast path: Python caches the UTF-8 form in the string object and the pointer belongs to
    // it, so the bytes are copied into `*text` without a temporary object.
    const char* data = PyUnicode_AsUTF8AndSize(cell.ptr(), &size);
    // The failed call left a Python error pending. It must be cleared before Utf8 makes further
    // Python calls, or it would surface later at an unrelated place.
    if (data == nullptr) {
      // Lone surrogates: the bytes of a state that is no UTF-8.
      PyErr_Clear();
      *text = Utf8(cell);
      return true;
    }
    text->assign(data, static_cast<std::size_t>(size));
    return true;
  }
  *text = py::str(cell).cast<std::string>();
  return true;
}

// Reads `evidence` ({variable: value or {state: weight}}) into `findings`;
// returns the findings as resolved, for the answer.
py::dict ReadEvidence(const NetworkPtr& self, const py::object& evidence,
                      bnpmml::Evidence& findings) {
  const bnpmml::Network& net = self->net();
  const std::vector<bnpmml::ValueResolver>& resolvers = self->Resolvers();
  py::dict resolved;
  // None means no evidence and gives an empty dict. Otherwise each entry is added to `findings` as
  // it is read, so when an entry raises, `findings` is left half filled; the callers here let the
  // error through and drop it.
  if (!evidence.is_none()) {
    for (const auto item : evidence.cast<py::dict>()) {
      const std::string name = Utf8(item.first);
      const int v = self->Index(name);
      if (py::isinstance<py::dict>(item.second)) {
        // A likelihood: a weight per state, the states not named 0.
        std::vector<double> weights(net.variables[v].states.size(), 0.0);
        py::dict shown;
        for (const auto w : item.second.cast<py::dict>()) {
          std::string text;
          // A key that CellText finds missing leaves this default value, which the check below has
          // to see as something other than a state; None as a state name is refused that way.
          bnpmml::ResolvedValue value;
          if (CellText(w.first, &text)) value = resolvers[v].Resolve(text);
          if (value.status != bnpmml::ValueStatus::kState)
            throw py::value_error("evidence " + name + ": " +
                                  py::repr(w.first).cast<std::string>() +
                                  " is not a state of '" + name +
                                  "'; its states are " +
                                  bnpmml::StateListText(net.variables[v]));
          // Stored by the resolved state, not by the order of the dict. If two keys resolve to the
          // same state, such as 1 and "1" may, the later weight replaces the earlier.
          weights[value.state] = w.second.cast<double>();
        }
        // The answer lists the weights of all states, the zeros filled in included, so it has to
        // be built before the vector is moved into `findings` below.
        for (std::size_t s = 0; s < weights.size(); ++s)
          shown[py::str(net.variables[v].states[s])] = weights[s];
        try {
          findings.Likelihood(v, std::move(weights));
        } catch (const std::invalid_argument& e) {
          throw py::value_error("evidence " + name + ": " + e.what());
        }
        resolved[py::str(name)] = shown;
        continue;
      }
      std::string text;
      bnpmml::ResolvedValue value;
      if (CellText(item.second, &text)) value = resolvers[v].Resolve(text);
      // Unlike a frame's cells, where a missing value is counted and skipped, a missing or unknown
      // value given as evidence is an error: the caller named this variable on purpose.
      if (value.status != bnpmml::ValueStatus::kState) {
        std::string why = "evidence " + name + "=" +
                          py::repr(item.second).cast<std::string>() +
                          " is not a value of '" + name +
                          "': " + bnpmml::ValueStatusText(value.status);
        // The list of states and the near match are added only for a value that could have been a
        // state; for the other statuses the status text alone says what is wrong.
        if (value.status == bnpmml::ValueStatus::kNoSuchState) {
          why += "; its states are " + bnpmml::StateListText(net.variables[v]);
          const std::string near =
              bnpmml::NearStateText(net.variables[v], text);
          if (!near.empty()) why += "; " + near;
        }
        Fail(PyExc_ValueError, why);
      }
      findings.Observe(v, value.state);
      // The resolved state's own spelling is reported, not the caller's value, so the answer shows
      // what was matched.
      resolved[Text(name)] = Text(net.variables[v].states[value.state]);
    }
  }
  return resolved;
}

py::dict Query(const NetworkPtr& self, const py::object& targets,
               const py::object& evidence, std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  // Evidence is read before the tree is asked for, so a wrong name or value is reported without
  // waiting for a compile.
  bnpmml::Evidence findings(net);
  const py::dict resolved = ReadEvidence(self, evidence, findings);
  std::vector<int> wanted;
  // Without targets the query covers the variables that have no hard finding. One with a
  // likelihood has no fixed state, so its State is below 0 and it is still answered for.
  if (targets.is_none()) {
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (findings.State(static_cast<int>(v)) < 0)
        wanted.push_back(static_cast<int>(v));
  } else if (py::isinstance<py::str>(targets)) {
    wanted.push_back(self->Index(Utf8(targets)));
  } else {
    for (const auto t : targets) wanted.push_back(self->Index(Utf8(t)));
  }
  // The shared pointer keeps the tree in existence while the lock is released below, whatever
  // other threads do with the cache.
  const auto tree = self->Tree(maxMemory);
  // Declared before the block because the workspace, which is needed only while computing, ends
  // inside it, whereas the result is turned into Python objects afterwards with the lock held.
  bnpmml::QueryResult result;
  {
    py::gil_scoped_release release;
    bnpmml::Workspace workspace(tree);
    workspace.Query(findings, wanted, result);
  }
  if (result.impossible)
    throw Impossible{"the evidence is impossible: its probability is 0"};
  py::dict posteriors;
  // result.posteriors follows the order of `wanted`, and its inner index is the state index, so
  // both loops translate positions back into names.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const bnpmml::Variable& var = net.variables[wanted[i]];
    py::dict states;
    for (std::size_t s = 0; s < var.states.size(); ++s)
      states[Text(var.states[s])] = result.posteriors[i][s];
    posteriors[Text(var.name)] = states;
  }
  py::dict out;
  out["evidence"] = resolved;
  out["probability_of_evidence"] = result.probabilityOfEvidence;
  out["log_probability_of_evidence"] = result.logProbabilityOfEvidence;
  out["posteriors"] = posteriors;
  return out;
}

// Runs `ask` on a workspace of the tree for `maxMemory` without the GIL;
// the engine's std::invalid_argument becomes ValueError.
template <class Ask>
auto Asked(const NetworkPtr& self, std::size_t maxMemory, Ask ask) {
  // Fetched outside the try block and with the lock held, as Tree requires: it releases the lock
  // itself.
  const auto tree = self->Tree(maxMemory);
  // The type is whatever `ask` returns for a workspace. It is value-initialized here so that it
  // can be assigned inside the released section and returned after it, which means the type needs
  // a default constructor.
  decltype(ask(std::declval<bnpmml::Workspace&>())) answer{};
  try {
    // The release guard lives inside the try block, so unwinding gets the interpreter lock back
    // before the handler runs. Fail in the handler needs that lock. For the same reason `ask` must
    // not touch Python objects.
    py::gil_scoped_release release;
    bnpmml::Workspace workspace(tree);
    answer = ask(workspace);
  } catch (const std::invalid_argument& e) {
    Fail(PyExc_ValueError, e.what());
  }
  return answer;
}

// A joint table's bound, as the tree's: a double per cell.
std::size_t CellBound(std::size_t maxMemory) {
  // The engine takes its limit in cells, the caller gives bytes: 8000 bytes allow 8000 / 8 = 1000
  // doubles. A 0 stands for the tree's default bound, as in Tree.
  return (maxMemory ? maxMemory : bnpmml::CompileOptions{}.maxMemory) /
         sizeof(double);
}

// Throws where Asked cannot: the engine reports impossible evidence in its result and not by an
// exception, so callers pass that flag here before they read any numbers.
void NotImpossible(bool impossible) {
  if (impossible)
    throw Impossible{"the evidence is impossible: its probability is 0"};
}

// An explanation as a dict: `key` ({variable: state} for `vars`),
// "probability", "posterior_probability", "log_probability", "evidence".
py::dict ExplanationDict(const bnpmml::Network& net,
                         const std::vector<int>& vars,
                         const bnpmml::Explanation& x, const char* key,
                         const py::dict& resolved) {
  // x.states is indexed by variable, over the whole network, and not by the position in `vars`.
  // Both Mpe's free variables and Map's chosen ones can be read from it in the same way.
  py::dict states;
  for (int v : vars)
    states[Text(net.variables[v].name)] =
        Text(net.variables[v].states[x.states[v]]);
  py::dict out;
  out["evidence"] = resolved;
  out[key] = states;
  out["probability"] = x.probability;
  out["posterior_probability"] = x.posteriorProbability;
  out["log_probability"] = x.logProbability;
  return out;
}

// The most probable explanation, over the variables without a hard finding.
py::dict Mpe(const NetworkPtr& self, const py::object& evidence,
             std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  bnpmml::Evidence findings(net);
  const py::dict resolved = ReadEvidence(self, evidence, findings);
  const bnpmml::Explanation x = Asked(
      self, maxMemory, [&](bnpmml::Workspace& w) { return w.Mpe(findings); });
  NotImpossible(x.impossible);
  // Variables with a hard finding are left out of the "mpe" dict, since their states are given and
  // not found; they are still in "evidence".
  std::vector<int> free;
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    if (findings.State(static_cast<int>(v)) < 0)
      free.push_back(static_cast<int>(v));
  return ExplanationDict(net, free, x, "mpe", resolved);
}

// The k most probable explanations, best first, as Mpe's dicts.
py::list TopMpe(const NetworkPtr& self, const py::object& evidence,
                std::size_t k, std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  bnpmml::Evidence findings(net);
  const py::dict resolved = ReadEvidence(self, evidence, findings);
  const std::vector<bnpmml::Explanation> xs =
      Asked(self, maxMemory,
            [&](bnpmml::Workspace& w) { return w.TopMpe(findings, k); });
  // An empty list means impossible evidence only when something was asked for: with k = 0 it is
  // the right answer and must not raise.
  NotImpossible(xs.empty() && k > 0);
  std::vector<int> free;
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    if (findings.State(static_cast<int>(v)) < 0)
      free.push_back(static_cast<int>(v));
  py::list out;
  for (const bnpmml::Explanation& x : xs)
    out.append(ExplanationDict(net, free, x, "mpe", resolved));
  return out;
}

// Accepts one name or an iterable of names, and keeps their order and repeats, because Joint makes
// its axes from it. An unknown name raises KeyError.
std::vector<int> Indices(const NetworkPtr& self, const py::object& names) {
  std::vector<int> out;
  if (py::isinstance<py::str>(names)) {
    out.push_back(self->Index(Utf8(names)));
    return out;
  }
  for (const auto n : names) out.push_back(self->Index(Utf8(n)));
  return out;
}

// The most probable states of `variables`, the others summed out.
py::dict Map(const NetworkPtr& self, const py::object& variables,
             const py::object& evidence, std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  bnpmml::Evidence findings(net);
  const py::dict resolved = ReadEvidence(self, evidence, findings);
  const std::vector<int> vars = Indices(self, variables);
  const bnpmml::Explanation x =
      Asked(self, maxMemory, [&](bnpmml::Workspace& w) {
        // The table over the chosen variables is limited apart from the tree, with the same number
        // of bytes turned into cells. When the engine refuses with std::invalid_argument, Asked
        // makes a ValueError of it.
        return w.Map(findings, vars, CellBound(maxMemory));
      });
  NotImpossible(x.impossible);
  return ExplanationDict(net, vars, x, "map", resolved);
}

// The joint posterior of `variables` as an array with one axis per
// variable, in their order.
py::array_t<double> Joint(const NetworkPtr& self, const py::object& variables,
                          const py::object& evidence, std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  bnpmml::Evidence findings(net);
  ReadEvidence(self, evidence, findings);
  const std::vector<int> vars = Indices(self, variables);
  const bnpmml::JointResult j =
      Asked(self, maxMemory, [&](bnpmml::Workspace& w) {
        return w.Joint(findings, vars, CellBound(maxMemory));
      });
  NotImpossible(j.impossible);
  // The shape follows the order in which the caller named the variables, since the indices are
  // passed to the engine in that order too.
  std::vector<py::ssize_t> shape;
  for (int v : vars)
    shape.push_back(static_cast<py::ssize_t>(net.variables[v].states.size()));
  // Without strides the array is laid out row by row, and the engine's table is copied in straight
  // order: for variables of 2 and 3 states the cell [1, 2] is entry 1 * 3 + 2 = 5. A change to
  // either layout has to be made in both.
  py::array_t<double> out(shape);
  std::copy(j.table.begin(), j.table.end(), out.mutable_data());
  return out;
}

double MutualInformation(const NetworkPtr& self, const std::string& a,
                         const std::string& b, const py::object& evidence,
                         std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  bnpmml::Evidence findings(net);
  ReadEvidence(self, evidence, findings);
  const int va = self->Index(a);
  const int vb = self->Index(b);
  const double bits = Asked(self, maxMemory, [&](bnpmml::Workspace& w) {
    return w.MutualInformation(findings, va, vb);
  });
  // Mutual information cannot be negative, so a negative number is free to serve as the sign of
  // impossible evidence and does not reach the caller as a result.
  NotImpossible(bits < 0);
  return bits;
}

// [(variable, bits)], most informative first.
py::list Informative(const NetworkPtr& self, const std::string& target,
                     const py::object& evidence, std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  bnpmml::Evidence findings(net);
  ReadEvidence(self, evidence, findings);
  const int t = self->Index(target);
  using Ranked = std::pair<bool, std::vector<bnpmml::Informative>>;
  const Ranked ranked = Asked(self, maxMemory, [&](bnpmml::Workspace& w) {
    // A query without targets finds out first whether the evidence is possible. The answer travels
    // as the pair's flag, because an empty ranking alone could not be told from a network with
    // nothing to rank.
    if (w.Query(findings, std::vector<int>{}).impossible)
      return Ranked{true, {}};
    return Ranked{false, w.MostInformative(findings, t)};
  });
  NotImpossible(ranked.first);
  py::list out;
  for (const bnpmml::Informative& x : ranked.second)
    out.append(py::make_tuple(Text(net.variables[x.variable].name), x.bits));
  return out;
}

// The network's picture as SVG: `beliefs` ({variable: [p per state]}) as
// bars, `observed` ({variable: state}) marked, only the variables within
// `radius` arcs of `focus` when it is not empty.
std::string Picture(const NetworkPtr& self, const py::dict& beliefs,
                    const py::dict& observed, const std::string& focus,
                    int radius, bool leftToRight, bool states,
                    const std::string& title) {
  const bnpmml::Network& net = self->net();
  // Everything the drawing needs is copied into the options while the interpreter lock is held;
  // the drawing itself then runs without it.
  bnpmml::PictureOptions options;
  options.title = title;
  options.leftToRight = leftToRight;
  options.states = states;
  if (!focus.empty())
    options.variables = bnpmml::Neighbourhood(net, self->Index(focus), radius);
  if (!beliefs.empty()) {
    // The outer vector gets one entry per variable of the network, also when few are given: a
    // variable without beliefs keeps an empty inner vector at its index.
    options.beliefs.resize(net.variables.size());
    for (const auto item : beliefs)
      options.beliefs[self->Index(py::str(item.first))] =
          item.second.cast<std::vector<double>>();
  }
  if (!observed.empty()) {
    // Here -1 marks a variable that was not observed; given ones are overwritten below with the
    // index of their state.
    options.observed.assign(net.variables.size(), -1);
    for (const auto item : observed) {
      const int v = self->Index(py::str(item.first));
      options.observed[v] =
          net.FindState(v, py::str(item.second).cast<std::string>());
    }
  }
  std::ostringstream svg;
  {
    py::gil_scoped_release release;
    bnpmml::WritePicture(net, bnpmml::Format::kSvg, svg, options);
  }
  return svg.str();
}

// The cells of every column resolved, with the interpreter lock held: one
// state (or -1) per record and variable, the values that are no value, and
// per variable those that are no state with their first examples.
struct Resolved {
  // Row by row: the state of variable v in record r is at r * variables + v. With 3 variables,
  // record 2 and variable 1 are at index 7, and a whole record can be handed on as a pointer to
  // its first entry.
  std::vector<std::int32_t> states;  // records x variables
  // Includes the unknown values as well as the empty ones, since neither gives a finding;
  // `unknown` below tells how many of them had a text that is no state.
  std::size_t missing = 0;
  struct Unknown {
    std::size_t count = 0;
    std::vector<std::string> examples;
  };
  std::map<std::string, Unknown> unknown;  // by variable name
};

constexpr std::size_t kUnknownExamples = 3;

// Resolves each column of `columns` (name -> (kind, values[, categories]))
// whose variable is not in `skip`.
class ColumnResolver {
 public:
  ColumnResolver(const NetworkPtr& self, std::size_t records, Resolved& out)
      : self_(self),
        resolvers_(self->Resolvers()),
        records_(records),
        vars_(self->net().variables.size()),
        out_(out) {
    // Fills the whole table with -1 first, so a variable without a column, or one that is skipped,
    // simply has no finding. Such gaps are not added to `missing`, which counts cells that were
    // read.
    out_.states.assign(records * vars_, -1);
  }

  void Column(int v, const py::tuple& column) {
    // The kind decides how column[1] is read, and only "codes" has a third entry. Any other kind
    // is taken as an object array, so a new kind on the Python side needs its own branch here.
    const std::string kind = column[0].cast<std::string>();
    if (kind == "float")
      Floats(v, column[1]);
    else if (kind == "codes")
      Codes(v, column[1], column[2]);
    else
      Objects(v, column[1]);
  }

 private:
  // The single place where a cell's outcome is recorded: a state goes into the table, and
  // everything else leaves the -1 and adds to the count of missing values.
  void Set(int v, std::size_t r, const bnpmml::ResolvedValue& value,
           const std::string& text) {
    if (value.status == bnpmml::ValueStatus::kState) {
      out_.states[r * vars_ + static_cast<std::size_t>(v)] = value.state;
      return;
    }
    ++out_.missing;
    // A cell that is simply missing stops here. Only a text that names no state, or a number out
    // of bounds, is reported back by variable name.
    if (value.status != bnpmml::ValueStatus::kNoSuchState &&
        value.status != bnpmml::ValueStatus::kOutOfBounds)
      return;
    Resolved::Unknown& u = out_.unknown[self_->net().variables[v].name];
    // Counts each occurrence while the examples stay distinct and at most three: the values x, y,
    // x, z, w give a count of 5 and the examples x, y, z.
    ++u.count;
    if (u.examples.size() < kUnknownExamples &&
        std::find(u.examples.begin(), u.examples.end(), text) ==
            u.examples.end())
      u.examples.push_back(text);
  }

  // The table was sized from the given number of records, and the loops run to that number, so a
  // shorter column must be refused before its cells are read.
  void CheckLength(py::ssize_t n) const {
    if (static_cast<std::size_t>(n) != records_)
      throw py::value_error("column lengths differ");
  }

  void Floats(int v, const py::handle& values) {
    // Other number types are converted to doubles by this cast, and unchecked<1> insists on one
    // dimension. Its element access has no bounds check, which makes the length check right after
    // it necessary.
    const auto array = values.cast<py::array_t<double>>();
    const auto view = array.unchecked<1>();
    CheckLength(view.shape(0));
    for (std::size_t r = 0; r < records_; ++r) {
      const double x = view(static_cast<py::ssize_t>(r));
      if (std::isnan(x)) {
        Set(v, r, bnpmml::ResolvedValue{}, "");
        continue;
      }
      // The number goes through its shortest text so that a float column meets the same value
      // rules as text cells do: 2.0 is resolved as "2".
      const std::string text = NumberText(x);
      Set(v, r, resolvers_[v].Resolve(text), text);
    }
  }

  void Codes(int v, const py::handle& values, const py::handle& categories) {
    // Narrower integer codes are widened by the cast, so the Python side may pass the code type it
    // has.
    const auto codes = values.cast<py::array_t<std::int64_t>>();
    const auto view = codes.unchecked<1>();
    CheckLength(view.shape(0));
    // The categories are resolved once each and the records then only look up the result: a
    // million records over 5 categories need 5 resolutions. `texts` runs parallel to it and
    // supplies the examples of unknown values.
    std::vector<bnpmml::ResolvedValue> byCode;
    std::vector<std::string> texts;
    std::string text;
    for (const auto category : categories) {
      bnpmml::ResolvedValue value;
      // The string is reused from one category to the next and CellText leaves it alone for a
      // missing one, so without this the previous category's text would be stored under the
      // missing one.
      text.clear();
      if (CellText(category, &text)) value = resolvers_[v].Resolve(text);
      byCode.push_back(value);
      texts.push_back(text);
    }
    for (std::size_t r = 0; r < records_; ++r) {
      const std::int64_t c = view(static_cast<py::ssize_t>(r));
      // The usual -1 for missing ends up here, and so does a code past the last category; both
      // count as missing and neither is used as an index.
      if (c < 0 || static_cast<std::size_t>(c) >= byCode.size())
        Set(v, r, bnpmml::ResolvedValue{}, "");
      else
        Set(v, r, byCode[static_cast<std::size_t>(c)],
            texts[static_cast<std::size_t>(c)]);
    }
  }

  void Objects(int v, const py::handle& values) {
    const auto array = values.cast<py::array>();
    CheckLength(array.size());
    // The cells are read through a plain pointer, so the array has to be contiguous and hold
    // object references. The array itself, kept in a local, owns them for the length of the loop.
    const auto* cells = static_cast<PyObject* const*>(array.data());
    std::string text;
    for (std::size_t r = 0; r < records_; ++r) {
      bnpmml::ResolvedValue value;
      text.clear();
      if (CellText(py::handle(cells[r]), &text))
        value = resolvers_[v].Resolve(text);
      Set(v, r, value, text);
    }
  }

  // A reference to the caller's pointer, as out_ is to the caller's result: the resolver is meant
  // to live within one call, as it does in ResolveColumns.
  const NetworkPtr& self_;
  const std::vector<bnpmml::ValueResolver>& resolvers_;
  std::size_t records_;
  std::size_t vars_;
  Resolved& out_;
};

Resolved ResolveColumns(const NetworkPtr& self, const py::dict& columns,
                        const std::vector<int>& skip, std::size_t records) {
  Resolved resolved;
  ColumnResolver resolver(self, records, resolved);
  for (const auto item : columns) {
    const int v = self->Index(Utf8(item.first));
    // Index comes first, so an unknown column name raises even though skipped variables are not
    // resolved. Score skips its targets here, so that a target's own column cannot act as evidence
    // for it.
    if (std::find(skip.begin(), skip.end(), v) != skip.end()) continue;
    resolver.Column(v, item.second.cast<py::tuple>());
  }
  return resolved;
}

py::dict UnknownDict(const Resolved& resolved) {
  py::dict out;
  for (const auto& [name, u] : resolved.unknown)
    out[Text(name)] = py::make_tuple(u.count, TextList(u.examples));
  return out;
}

// `asked` threads, or with 0 one per core (at least one where the machine
// reports none).
unsigned ThreadsOrCores(unsigned asked) {
  return asked ? asked : std::max(1u, std::thread::hardware_concurrency());
}

// Runs work(part, begin, end) over `records` split into parts, one thread
// each, without the interpreter lock; the first exception is passed on.
template <class Work>
void RunParts(std::size_t records, unsigned threads, Work&& work) {
  py::gil_scoped_release release;
  // At most one thread per 64 records, and at least one. With 200 records and 8 cores, 200 / 64
  // gives 3 parts, whose borders 200 * part / 3 are 0, 66, 133 and 200: no record is left out or
  // done twice.
  threads = static_cast<unsigned>(std::min<std::size_t>(
      ThreadsOrCores(threads), std::max<std::size_t>(1, records / 64)));
  std::vector<std::thread> pool;
  std::exception_ptr failure;
  std::mutex failureMutex;
  // An exception that left a thread's function would end the process, so it is caught in the part
  // that threw it and handed over for the calling thread to rethrow.
  const auto guarded = [&](unsigned part) {
    try {
      work(part, records * part / threads, records * (part + 1) / threads);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      failure = std::current_exception();
    }
  };
  for (unsigned part = 1; part < threads; ++part)
    pool.emplace_back(guarded, part);
  // The calling thread does part 0 itself, so a single part starts no thread at all. With 0
  // records it still runs, over an empty range.
  guarded(0);
  // Joined before a failure is rethrown, because the work refers to the caller's local variables,
  // which unwinding would destroy under threads that are still running.
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

void Observe(const std::int32_t* row, std::size_t vars,
             bnpmml::Evidence& evidence) {
  // The evidence object is reused from record to record, so the last record's findings and
  // likelihoods have to go first. Weigh adds to the object and must therefore come after this
  // call.
  evidence.Clear();
  for (std::size_t v = 0; v < vars; ++v)
    if (row[v] >= 0) evidence.Observe(static_cast<int>(v), row[v]);
}

// The likelihood columns of a frame, weighed by the rule the record reader
// applies to CSV: missing values are empty cells, numbers are read as the
// value rules write them. Made with the interpreter lock held; Weigh runs
// without it.
class FrameWeights {
 public:
  FrameWeights(const bnpmml::Network& net, const py::list& names,
               const py::dict& weights, const std::vector<int>& drop,
               std::size_t records)
      : net_(net) {
    for (const auto name : names) names_.push_back(Utf8(name));
    // The columns are recognized by the frame's full list of names, not just those with weights,
    // because the indices found here refer to positions in names_.
    likelihoods_ = bnpmml::FindLikelihoodColumns(net, names_);
    // Likelihoods for the variables in `drop` are ignored. Score passes its targets, so they are
    // predicted without them; Evaluate passes an empty list.
    likelihoods_.Drop(drop);
    for (const auto item : weights) {
      const auto at = std::find(names_.begin(), names_.end(), Utf8(item.first));
      // A weight column whose name is not among the frame's names has no position to be read from,
      // so it is passed over without an error.
      if (at == names_.end()) continue;
      columns_.push_back(static_cast<std::size_t>(at - names_.begin()));
      const py::tuple column = item.second.cast<py::tuple>();
      // The four vectors run parallel: an entry is added to each per column, and the one that does
      // not apply stays empty or null. Weigh tells the two kinds apart by the null in floatData_.
      floats_.emplace_back();
      texts_.emplace_back();
      floatData_.push_back(nullptr);
      if (column[0].cast<std::string>() == "float") {
        floats_.back() = column[1].cast<py::array_t<double>>();
        if (static_cast<std::size_t>(floats_.back().size()) != records)
          throw py::value_error("column lengths differ");
        // Points into numpy's own buffer and not into the vector, so it remains valid when floats_
        // grows. The loop in Weigh steps through it one double at a time, so the values must be
        // contiguous.
        floatData_.back() = floats_.back().data();
        continue;
      }
      // Other cells are Python objects: their texts are taken now.
      const auto array = column[1].cast<py::array>();
      if (static_cast<std::size_t>(array.size()) != records)
        throw py::value_error("column lengths differ");
      const auto* cells = static_cast<PyObject* const*>(array.data());
      texts_.back().resize(records);
      // Python objects cannot be read once the lock is released, so their texts are copied here. A
      // missing cell leaves its string empty, which is how a missing value is written for the
      // weighing.
      for (std::size_t r = 0; r < records; ++r)
        CellText(py::handle(cells[r]), &texts_.back()[r]);
    }
  }

  // What a thread reads a record's cells into.
  struct Cells {
    // `views` has an entry per name of the frame, and those without cells stay empty; `numbers`
    // has one per entry of columns_ and holds the text that a view of a float cell points to.
    std::vector<std::string_view> views;
    std::vector<std::string> numbers;
  };
  // Each thread makes its own, since Weigh writes into it; the FrameWeights itself is only read
  // and can be shared.
  Cells MakeCells() const {
    return {std::vector<std::string_view>(names_.size()),
            std::vector<std::string>(columns_.size())};
  }

  // Adds record r's likelihoods to `evidence`, as score without --strict
  // does: a cell that is no weight counts in *missing.
  void Weigh(std::size_t r, Cells& cells, bnpmml::Evidence& evidence,
             std::size_t* missing) const {
    // With no likelihood column in the frame the record costs nothing here, and `*missing` is left
    // as it is.
    if (likelihoods_.variables.empty()) return;
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      std::string_view& cell = cells.views[columns_[k]];
      if (!floatData_[k]) {
        // A view of a string that lives as long as this object does, so no copy is needed.
        cell = texts_[k][r];
        continue;
      }
      const double x = floatData_[k][r];
      // The text is stored in `cells` first because the view on the next statement points to it; a
      // temporary string would be gone before WeighCells reads it. NaN becomes an empty cell.
      cells.numbers[k] = std::isnan(x) ? std::string() : NumberText(x);
      cell = cells.numbers[k];
    }
    // Filled by the call and then dropped: in the lenient mode used here the caller is told the
    // number of missing cells, not which one was at fault.
    bnpmml::WeightFault fault;
    bnpmml::WeighCells(net_, likelihoods_, cells.views.data(), false, evidence,
                       missing, &fault);
  }

 private:
  const bnpmml::Network& net_;
  std::vector<std::string> names_;
  bnpmml::LikelihoodColumns likelihoods_;
  // Positions in names_, in the order in which the weights dict gave the columns; the entry k here
  // belongs to entry k of the vectors below.
  std::vector<std::size_t> columns_;  // of names_, with cells
  // Per entry of columns_: the float column (kept alive, its data read
  // without the lock), or else the cells' texts.
  std::vector<py::array_t<double>> floats_;
  std::vector<const double*> floatData_;
  std::vector<std::vector<std::string>> texts_;
};

std::vector<int> TargetIndices(const NetworkPtr& self, const py::list& names) {
  std::vector<int> targets;
  for (const auto t : names) targets.push_back(self->Index(Utf8(t)));
  return targets;
}

// Scores records given as columns. `columns` maps a variable name to
// (kind, values[, categories]): kind "float" (a float64 array), "object"
// (an object array), "codes" (int codes into the categories list, -1
// missing). Returns (predicted state index per record and target, -1 when
// impossible; posteriors, one float64 matrix per target; the counts of
// missing values and impossible records; {variable: (count, examples)} of
// the values that are no state).
py::tuple Score(const NetworkPtr& self, const py::dict& columns,
                const py::dict& weights, const py::list& names,
                const py::list& targetNames, std::size_t records,
                unsigned threads, std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  const std::size_t vars = net.variables.size();
  const std::vector<int> targets = TargetIndices(self, targetNames);
  // From here on the order matters: the tree and the columns need the interpreter lock, and
  // RunParts gives it up. The lambda must use only what has been prepared before it.
  const auto tree = self->Tree(maxMemory);
  const Resolved resolved = ResolveColumns(self, columns, targets, records);
  const FrameWeights weighed(net, names, weights, targets, records);
  // Weighing takes back a missing own value it gives a likelihood to, so a
  // part's count may go below 0: unsigned, it wraps back in the sum.
  std::atomic<std::size_t> missing{resolved.missing};

  std::vector<py::array_t<double>> posteriors;
  // Raw pointers into the arrays, so that threads can write without Python. They stay valid while
  // `posteriors` grows, because moving an array object does not move its data.
  std::vector<double*> out;
  for (int t : targets) {
    posteriors.emplace_back(
        std::vector<py::ssize_t>{static_cast<py::ssize_t>(records),
                                 static_cast<py::ssize_t>(net.StateCount(t))});
    out.push_back(posteriors.back().mutable_data());
  }
  py::array_t<std::int32_t> predicted(
      std::vector<py::ssize_t>{static_cast<py::ssize_t>(records),
                               static_cast<py::ssize_t>(targets.size())});
  std::int32_t* predictedOut = predicted.mutable_data();
  std::atomic<std::size_t> impossible{0};
  RunParts(records, threads, [&](unsigned, std::size_t begin, std::size_t end) {
    // Workspace, evidence and result are scratch space that each query overwrites, so a part makes
    // its own and reuses them for its records. The tree is shared between the parts.
    bnpmml::Workspace workspace(tree);
    bnpmml::Evidence evidence(vars);
    bnpmml::QueryResult result;
    FrameWeights::Cells cells = weighed.MakeCells();
    std::size_t partMissing = 0;
    for (std::size_t r = begin; r < end; ++r) {
      // Findings first, then likelihoods: Observe clears the evidence and would wipe out what
      // Weigh had added.
      Observe(&resolved.states[r * vars], vars, evidence);
      weighed.Weigh(r, cells, evidence, &partMissing);
      // Posteriors only: P(evidence) is not asked for.
      workspace.Query(evidence, targets, result, false);
      if (result.impossible) ++impossible;
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const std::size_t n = net.StateCount(targets[t]);
        // Row r of this target's matrix. The parts cover separate ranges of records, so they write
        // to separate rows and need no lock.
        double* dst = out[t] + r * n;
        std::int32_t best = -1;
        for (std::size_t s = 0; s < n; ++s) {
          // Impossible evidence has no distribution, so its row is filled with NaN and the
          // predicted index stays -1.
          const double p =
              result.impossible ? std::nan("") : result.posteriors[t][s];
          dst[s] = p;
          // Compares with what was just written to the row. Only a strictly greater probability
          // takes over, so on a tie the earlier state wins: 0.4, 0.4, 0.2 predicts state 0.
          if (!result.impossible && (best < 0 || p > dst[best]))
            best = static_cast<std::int32_t>(s);
        }
        predictedOut[r * targets.size() + t] = best;
      }
    }
    // Added once per part and not per record, so the threads do not contend for the shared counter
    // in the inner loop.
    missing += partMissing;
  });
  return py::make_tuple(predicted, posteriors, missing.load(),
                        impossible.load(), UnknownDict(resolved));
}

// An infinite or NaN figure becomes None, so the Python side can test for a figure that does not
// exist without comparing against NaN.
py::object Figure(double x) {
  if (!std::isfinite(x)) return py::none();
  return py::float_(x);
}

py::dict MetricsDict(const bnpmml::Variable& var,
                     const bnpmml::TargetMetrics& m, std::size_t missingTruth,
                     std::size_t impossible) {
  py::dict d;
  d["records"] = m.records;
  d["missing_truth"] = missingTruth;
  d["impossible"] = impossible;
  d["accuracy"] = Figure(m.accuracy);
  d["balanced_accuracy"] = Figure(m.balancedAccuracy);
  // When a true state was given probability 0 the loss is passed on as it is, infinity included,
  // because that is the real result and not an absent one; "log_loss_finite" and
  // "zero_probability" go with it.
  d["log_loss"] = m.zeroProbability ? py::float_(m.logLoss) : Figure(m.logLoss);
  d["zero_probability"] = m.zeroProbability;
  d["log_loss_finite"] = Figure(m.logLossFinite);
  d["brier"] = Figure(m.brier);
  d["auc_macro"] = Figure(m.aucMacro);
  d["auc_weighted"] = Figure(m.aucWeighted);
  py::dict auc;
  // m.auc is indexed by state, so the metrics must come from an accumulator made with this
  // variable's number of states, as Evaluate does.
  for (std::size_t s = 0; s < var.states.size(); ++s)
    auc[Text(var.states[s])] = Figure(m.auc[s]);
  d["auc"] = auc;
  d["states"] = TextList(var.states);
  d["confusion"] = m.confusion;
  py::list bins;
  for (const bnpmml::CalibrationBin& b : m.calibration) {
    py::dict bin;
    bin["low"] = b.low;
    bin["high"] = b.high;
    bin["count"] = b.count;
    bin["mean_predicted"] = Figure(b.meanPredicted);
    bin["observed"] = Figure(b.observed);
    bins.append(bin);
  }
  d["calibration"] = bins;
  return d;
}

// Each target's figures over the records whose truth is a state, each
// predicted with its own column alone hidden. Returns ({target: figures},
// {variable: (count, examples)} of the values that are no state).
py::tuple Evaluate(const NetworkPtr& self, const py::dict& columns,
                   const py::dict& weights, const py::list& names,
                   const py::list& targetNames, std::size_t records,
                   unsigned threads, std::size_t maxMemory) {
  const bnpmml::Network& net = self->net();
  const std::size_t vars = net.variables.size();
  const std::vector<int> targets = TargetIndices(self, targetNames);
  const auto tree = self->Tree(maxMemory);
  // Nothing is skipped here, unlike in Score: the targets' own columns hold the truth to compare
  // with. They are hidden one at a time in the loop below.
  const Resolved resolved = ResolveColumns(self, columns, {}, records);
  // A target's likelihood columns count where its truth is missing, as in
  // the evaluate command.
  const FrameWeights weighed(net, names, weights, {}, records);

  // Per target, each record's distribution (NaN when its truth is not a
  // state or its evidence impossible), added in record order afterwards.
  std::vector<std::vector<double>> probabilities;
  // One flat matrix per target, records by states, allocated in full before the threads start, so
  // that each part can fill its own rows in place.
  for (int t : targets) probabilities.emplace_back(records * net.StateCount(t));
  RunParts(records, threads, [&](unsigned, std::size_t begin, std::size_t end) {
    bnpmml::Workspace workspace(tree);
    bnpmml::Evidence evidence(vars);
    bnpmml::QueryResult result;
    FrameWeights::Cells cells = weighed.MakeCells();
    for (std::size_t r = begin; r < end; ++r) {
      const std::int32_t* row = &resolved.states[r * vars];
      Observe(row, vars, evidence);
      std::size_t missing = 0;  // evaluate counts no missing values
      weighed.Weigh(r, cells, evidence, &missing);
      for (std::size_t k = 0; k < targets.size(); ++k) {
        const int t = targets[k];
        const std::size_t n = net.StateCount(t);
        double* dst = &probabilities[k][r * n];
        // Without a known truth there is nothing to measure, so the query is saved. A NaN in the
        // first cell marks the whole row as unused; the other cells are not read then.
        if (row[t] < 0) {
          dst[0] = std::nan("");
          continue;
        }
        // Hide, ask, restore: the target's finding is put back right after the query, so that the
        // next target is predicted with this one known. Leaving out the Observe would hide more
        // and more columns as k grows.
        evidence.Forget(t);
        workspace.Query(evidence, {t}, result, false);
        evidence.Observe(t, row[t]);
        if (result.impossible) {
          dst[0] = std::nan("");
          continue;
        }
        std::copy(result.posteriors[0].begin(), result.posteriors[0].end(),
                  dst);
      }
    }
  });
  py::dict figures;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const int t = targets[k];
    const std::size_t n = net.StateCount(t);
    // The sums are formed here on one thread in record order, not inside the parts. Floating-point
    // addition depends on its order, so the figures would otherwise vary with the number of
    // threads.
    bnpmml::MetricsAccumulator acc(n);
    std::size_t missingTruth = 0;
    std::size_t impossible = 0;
    for (std::size_t r = 0; r < records; ++r) {
      const std::int32_t truth = resolved.states[r * vars + t];
      // Tested before the NaN, because a missing truth also left a NaN in the row. This order is
      // what separates "missing_truth" from "impossible".
      if (truth < 0) {
        ++missingTruth;
        continue;
      }
      const double* p = &probabilities[k][r * n];
      if (std::isnan(p[0])) {
        ++impossible;
        continue;
      }
      acc.Add(truth, p);
    }
    figures[Text(net.variables[t].name)] =
        MetricsDict(net.variables[t], acc.Compute(), missingTruth, impossible);
  }
  return py::make_tuple(figures, UnknownDict(resolved));
}

// What bnpmml.learn and bnpmml.cross_validate share: the columns of cell
// texts (the Python side turns a frame's values into them) and the options.
struct LearnInput {
  std::vector<bnpmml::learn::RawColumn> columns;
  bnpmml::learn::LearnOptions options;
  bnpmml::learn::VariableOptions variables;
  // options.start is a plain pointer into this network. It stays valid when the struct is moved,
  // because the network lies on the heap and only the shared pointer to it moves.
  NetworkPtr start;  // kept alive for options.start
};

LearnInput ReadLearnInput(const std::vector<std::string>& names,
                          const py::list& columns, const py::dict& o,
                          const py::object& start) {
  namespace learn = bnpmml::learn;
  LearnInput in;
  for (std::size_t c = 0; c < names.size(); ++c) {
    // One coder per column, fed in record order; names[c] and columns[c] belong together by
    // position. The cells must already be text, since the cast to a string view does not turn
    // numbers into strings.
    learn::ColumnCoder coder(names[c]);
    for (const py::handle cell : py::reinterpret_borrow<py::list>(columns[c]))
      coder.Add(cell.cast<std::string_view>());
    in.columns.push_back(coder.Finish());
  }
  // The keys read below must be present in `o`: looking up one that is absent raises KeyError.
  // Defaults are thus the Python side's matter, and an option added here has to be sent from there
  // too.
  learn::LearnOptions& options = in.options;
  options.structure = learn::ParseStructure(o["structure"].cast<std::string>());
  options.target = o["target"].cast<std::string>();
  options.root = o["root"].cast<std::string>();
  options.test = learn::ParseTest(o["test"].cast<std::string>());
  options.alpha = o["alpha"].cast<double>();
  options.maxConditioning = o["max_conditioning"].cast<int>();
  options.maxFields = o["max_fields"].cast<int>();
  options.score = learn::ParseScore(o["score"].cast<std::string>());
  options.maxParents = o["max_parents"].cast<int>();
  options.restarts = o["restarts"].cast<int>();
  options.seed = o["seed"].cast<std::uint64_t>();
  options.tabu = o["tabu"].cast<int>();
  for (const auto& [from, to] :
       o["whitelist"].cast<std::vector<std::pair<std::string, std::string>>>())
    options.whitelist.push_back({from, to});
  for (const auto& [from, to] :
       o["blacklist"].cast<std::vector<std::pair<std::string, std::string>>>())
    options.blacklist.push_back({from, to});
  options.prior = bnpmml::ParsePrior(o["prior"].cast<std::string>());
  const std::string missing = o["missing"].cast<std::string>();
  // Checked by hand because the next statements would otherwise take a misspelled word for
  // "available".
  if (missing != "available" && missing != "listwise" && missing != "em")
    throw py::value_error("missing: 'available', 'listwise' or 'em'");
  options.missing = missing == "listwise" ? bnpmml::Missing::kListwise
                                          : bnpmml::Missing::kAvailable;
  // With "em" the option pair is kAvailable plus this flag; "listwise" gives kListwise and false,
  // "available" gives kAvailable and false.
  options.em = missing == "em";
  options.emOptions.threads =
      static_cast<int>(std::thread::hardware_concurrency());
  if (!start.is_none()) {
    in.start = start.cast<NetworkPtr>();
    options.start = &in.start->net();
  }
  learn::VariableOptions& variables = in.variables;
  variables.statesSorted = o["states_sorted"].cast<bool>();
  variables.maxStates = o["max_states"].cast<int>();
  const std::string discretise = o["discretise"].cast<std::string>();
  if (!discretise.empty())
    variables.discretise = learn::ParseDiscretisation(discretise);
  // The target is kept by name in one options struct and by column index in the other. A name that
  // matches no column leaves the index negative, which the check below turns into KeyError; an
  // empty name means no target.
  for (std::size_t c = 0; c < names.size(); ++c)
    if (names[c] == options.target) variables.target = static_cast<int>(c);
  if (!options.target.empty() && variables.target < 0)
    throw py::key_error("no column '" + options.target + "'");
  return in;
}

// A network learned from the columns: the variables, then the search and
// the fit with the interpreter lock released.
NetworkPtr Learn(const std::vector<std::string>& names, const py::list& columns,
                 const std::vector<double>& weights, const py::dict& o,
                 const py::object& start) {
  const LearnInput in = ReadLearnInput(names, columns, o, start);
  // An empty list means unweighted. Otherwise the length must equal the number of records, taken
  // from the first column's codes, or 0 when there are no columns.
  if (!weights.empty() &&
      weights.size() != (in.columns.empty() ? 0 : in.columns[0].codes.size()))
    throw py::value_error("weights: one per record");
  bnpmml::Network net;
  {
    py::gil_scoped_release release;
    // Weights are attached after the coding, so they have no part in how the columns are turned
    // into variables, but are there for the search and the fit.
    bnpmml::learn::Coded coded =
        bnpmml::learn::CodeColumns(in.columns, in.variables);
    coded.data.weights = weights;
    net = bnpmml::learn::LearnNetwork(coded, in.options).network;
  }
  return std::make_shared<PyNetwork>(std::move(net),
                                     std::vector<bnpmml::LoadNote>{});
}

// The target's K-fold cross-validated figures, as learn --cv gives them.
py::dict CrossValidate(const std::vector<std::string>& names,
                       const py::list& columns, const py::dict& o,
                       const py::object& start, int folds, std::uint64_t seed) {
  const LearnInput in = ReadLearnInput(names, columns, o, start);
  bnpmml::TargetMetrics m;
  {
    py::gil_scoped_release release;
    m = bnpmml::learn::CrossValidate(in.columns, in.variables, in.options,
                                     folds, seed);
  }
  // These figures are passed on unfiltered, unlike those of MetricsDict: a value that is not
  // finite arrives in Python as a float and not as None.
  py::dict out;
  out["records"] = m.records;
  out["accuracy"] = m.accuracy;
  out["log_loss"] = m.logLoss;
  out["brier"] = m.brier;
  return out;
}

// Learning tables: counts of a frame's resolved columns or of CSV bytes,
// and tables fitted from counts, all with the interpreter lock released.

bnpmml::Missing MissingArg(const std::string& missing) {
  if (missing == "listwise") return bnpmml::Missing::kListwise;
  if (missing == "available") return bnpmml::Missing::kAvailable;
  throw py::value_error("missing: 'listwise', 'available' or 'em'");
}

// The resolved columns as records of states, with their weights.
bnpmml::StateRecords StatesOf(const bnpmml::Network& net,
                              const Resolved& resolved, std::size_t records,
                              const py::object& weights) {
  bnpmml::StateRecords out;
  out.variables = net.variables.size();
  // Keeps both the layout, record by record, and the -1 for no state, so the counting code sees
  // the same table as the scoring code.
  out.states.assign(resolved.states.begin(), resolved.states.end());
  if (weights.is_none()) {
    // Without a weight column each record counts as 1, so the code after this needs no case for
    // unweighted data.
    out.weights.assign(records, 1.0);
    return out;
  }
  const auto w = weights.cast<py::array_t<double>>();
  const auto view = w.unchecked<1>();
  if (static_cast<std::size_t>(view.shape(0)) != records)
    throw py::value_error("weight: one per record");
  for (std::size_t r = 0; r < records; ++r) {
    const double x = view(static_cast<py::ssize_t>(r));
    // NaN is not finite, so a missing weight is refused together with infinite and negative ones.
    // Zero is allowed: the record stays in the data and adds nothing.
    if (!std::isfinite(x) || x < 0)
      throw py::value_error("weight of record " + std::to_string(r) + ": " +
                            NumberText(x) +
                            " is missing, negative or not finite");
    out.weights.push_back(x);
  }
  return out;
}

// Each family's table as a (rows, states) array.
py::list CountTables(const bnpmml::Counts& c) {
  py::list out;
  for (std::size_t f = 0; f < c.FamilyCount(); ++f) {
    // The tables are copied, so the arrays handed to Python do not change when the Counts is added
    // to later, and writing to them does not touch it.
    py::array_t<double> t(
        std::vector<py::ssize_t>{static_cast<py::ssize_t>(c.Rows(f)),
                                 static_cast<py::ssize_t>(c.States(f))});
    std::copy(c.Table(f).begin(), c.Table(f).end(), t.mutable_data());
    out.append(t);
  }
  return out;
}

// What a pickled Counts holds, so that a cluster's workers can send theirs.
py::tuple CountState(const bnpmml::Counts& c) {
  // A family is saved as the child's index and its parents' indices, not as names, so the counts
  // fit only networks with the same order of variables.
  py::list families;
  for (std::size_t f = 0; f < c.FamilyCount(); ++f)
    families.append(py::make_tuple(c.FamilyAt(f).child, c.FamilyAt(f).parents));
  // CountsFromState reads these seven entries by position: state counts, families, tables, then
  // the four totals. A change here needs the same change there, and its size check with it.
  return py::make_tuple(c.StateCounts(), families, CountTables(c), c.records,
                        c.used, c.weight, c.unknown);
}

bnpmml::Counts CountsFromState(const py::tuple& t) {
  if (t.size() != 7) throw py::value_error("not a pickled Counts");
  std::vector<bnpmml::Family> families;
  for (const auto f : t[1].cast<py::list>()) {
    const auto pair = f.cast<py::tuple>();
    families.push_back({pair[0].cast<int>(), pair[1].cast<std::vector<int>>()});
  }
  // Building it from the state counts and families gives tables of the right sizes, against which
  // the pickled tables can then be measured.
  bnpmml::Counts c(t[0].cast<std::vector<std::size_t>>(), std::move(families));
  const auto tables = t[2].cast<py::list>();
  if (tables.size() != c.FamilyCount())
    throw py::value_error("not a pickled Counts");
  for (std::size_t f = 0; f < c.FamilyCount(); ++f) {
    const auto a = tables[f].cast<py::array_t<double>>();
    // The copy below writes as many cells as the pickled array has, so the sizes must agree before
    // it starts.
    if (static_cast<std::size_t>(a.size()) != c.Table(f).size())
      throw py::value_error("not a pickled Counts");
    std::copy(a.data(), a.data() + a.size(), c.Table(f).begin());
  }
  c.records = t[3].cast<std::size_t>();
  c.used = t[4].cast<std::size_t>();
  c.weight = t[5].cast<double>();
  c.unknown = t[6].cast<std::size_t>();
  return c;
}

// (counts, {variable: (count, examples)} of the values that are no state).
py::tuple CountFrame(const NetworkPtr& self, const py::dict& columns,
                     std::size_t records, const py::object& weights,
                     const std::string& missing, unsigned threads) {
  const Resolved resolved = ResolveColumns(self, columns, {}, records);
  const bnpmml::StateRecords data =
      StatesOf(self->net(), resolved, records, weights);
  // Converted while the lock is held, so a wrong word raises before any counting.
  const bnpmml::Missing m = MissingArg(missing);
  bnpmml::Counts counts;
  {
    py::gil_scoped_release release;
    counts =
        bnpmml::CountStates(self->net(), data, m, static_cast<int>(threads));
  }
  std::size_t unknown = 0;
  // Sums the counts per variable, for instance 2 for one and 3 for another give 5. It is set by
  // hand because the counting saw nothing but -1 for these cells and could not tell them from
  // missing ones.
  for (const auto& item : resolved.unknown) unknown += item.second.count;
  counts.unknown = unknown;
  return py::make_tuple(counts, UnknownDict(resolved));
}

// For networks made by learning and not read from a document, so the list of load notes is empty.
NetworkPtr Trained(bnpmml::Network net) {
  return std::make_shared<PyNetwork>(std::move(net),
                                     std::vector<bnpmml::LoadNote>{});
}

// EM over a frame's resolved columns: for fit, iterations from the
// network's tables; for update, the network's expectations added to its
// counts. Returns (network, iterations, log-likelihood, converged,
// unknown values).
py::tuple EmFrame(const NetworkPtr& self, const py::dict& columns,
                  std::size_t records, const py::object& weights,
                  const std::string& prior, bool update, double tolerance,
                  int maxIterations, unsigned threads) {
  const Resolved resolved = ResolveColumns(self, columns, {}, records);
  const bnpmml::StateRecords data =
      StatesOf(self->net(), resolved, records, weights);
  // Read in both modes, so a wrong prior raises for an update as well, although only the fit goes
  // on to use it.
  const bnpmml::Prior p = bnpmml::ParsePrior(prior);
  bnpmml::EmResult r;
  {
    py::gil_scoped_release release;
    if (update) {
      // One pass in place of iterations: the expected counts of the new records under the current
      // tables are folded into the network. The tolerance and the iteration limit play no part,
      // and the iteration count is set to 1.
      const bnpmml::Counts expected = bnpmml::ExpectedCounts(
          self->net(), data, static_cast<int>(threads), &r.logLikelihood);
      r.network = bnpmml::Update(self->net(), expected);
      r.iterations = 1;
    } else {
      bnpmml::EmOptions o;
      o.tolerance = tolerance;
      o.maxIterations = maxIterations;
      o.threads = static_cast<int>(threads);
      r = bnpmml::FitEm(self->net(), data, p, o);
    }
  }
  // Only r.network is moved from, so it does not matter in which order the other members of r are
  // read for the tuple.
  return py::make_tuple(Trained(std::move(r.network)), r.iterations,
                        r.logLikelihood, r.converged, UnknownDict(resolved));
}

// A reader over CSV bytes: `header` the header row apart (a block of a
// larger file), or None when `block` begins with it.
// The bytes are read where they lie: copying a block into a string and
// that into a string stream cost a fifth of counting it.
class BytesBuf : public std::streambuf {
 public:
  explicit BytesBuf(const py::bytes& bytes) {
    // The stream buffer is the bytes object's own storage, which must outlive it. No refill is
    // defined, so reading past the last byte gives end of file.
    char* data = PyBytes_AS_STRING(bytes.ptr());
    setg(data, data, data + PyBytes_GET_SIZE(bytes.ptr()));
  }
};

struct CsvInput {
  py::bytes headBytes;  // held while the streams read it
  // The declaration order is the order of construction: the bytes before the buffer that points
  // into them, and the buffers before the streams that read from them. Reordering the members
  // would hand out pointers to things not yet made.
  BytesBuf headBuf;
  // Holds no reference to the block, so the caller's bytes object has to live as long as this
  // struct; the arguments of CountCsv and ScoreCsv do.
  BytesBuf bodyBuf;
  std::istream head;
  std::istream body;
  // False means that `head` reads the block with its header row and `body` goes unused. True means
  // that `head` gives only the header and the records come from `body`.
  bool apart = false;
  CsvInput(const py::bytes& block, const py::object& header)
      : headBytes(header.is_none() ? block : header.cast<py::bytes>()),
        headBuf(headBytes),
        bodyBuf(block),
        head(&headBuf),
        body(&bodyBuf),
        apart(!header.is_none()) {}
};

bnpmml::RecordOptions CsvOptions(unsigned threads, const std::string& delimiter,
                                 std::vector<int> unresolved = {}) {
  bnpmml::RecordOptions o;
  o.source = "bytes";
  o.threads = static_cast<int>(ThreadsOrCores(threads));
  // As the tool's --delimiter: a quote or a line break would split records
  // where the reader cannot follow.
  if (delimiter.size() > 1 || delimiter == "\"" || delimiter == "\n" ||
      delimiter == "\r")
    throw py::value_error(
        "delimiter: one character other than a quote or a line break");
  o.delimiter = delimiter.empty() ? 0 : delimiter[0];
  o.unresolved = std::move(unresolved);
  return o;
}

bnpmml::Counts CountCsv(const NetworkPtr& self, const py::bytes& block,
                        const py::object& header, const std::string& missing,
                        const std::string& weight, bool ignoreUnknown,
                        unsigned threads, const std::string& delimiter) {
  // Declared before the release guard further down, so it is destroyed after it: dropping the
  // reference in headBytes needs the interpreter lock, also when an exception unwinds this
  // function.
  CsvInput input(block, header);
  bnpmml::CountOptions o;
  o.missing = MissingArg(missing);
  o.weightColumn = weight;
  o.ignoreUnknown = ignoreUnknown;
  const bnpmml::RecordOptions ro = CsvOptions(threads, delimiter);
  py::gil_scoped_release release;
  try {
    bnpmml::RecordReader reader(self->net(), input.head, ro);
    // Without a column named, the network's weight field weighs the records
    // where the header has it, as in the fit command.
    const auto& field = self->net().weight;
    const std::vector<std::string>& names = reader.Header();
    // A column named by the caller goes first. The network's own weight field is used only when
    // the header has a column of that name, so a file without it is counted unweighted and not
    // refused.
    if (o.weightColumn.empty() && field &&
        std::find(names.begin(), names.end(), field->name) != names.end())
      o.weightColumn = field->name;
    return bnpmml::CountRecords(self->net(), reader, o,
                                input.apart ? &input.body : nullptr);
  } catch (const bnpmml::RecordError& e) {
    // The module's translator has no case for RecordError, while pybind11 turns
    // std::invalid_argument into ValueError by itself.
    throw std::invalid_argument(e.what());
  }
}

// Scores CSV bytes as Score scores columns: (predicted, posteriors,
// missing, impossible, the header's names), in record order. With `text`
// the scores come instead as the bytes the score command writes (its
// header row first with `headerRow`), and predicted and posteriors are
// empty.
py::tuple ScoreCsv(const NetworkPtr& self, const py::bytes& block,
                   const py::object& header, const py::list& targetNames,
                   unsigned threads, const std::string& delimiter,
                   std::size_t maxMemory, bool text, bool headerRow) {
  const bnpmml::Network& net = self->net();
  const std::vector<int> targets = TargetIndices(self, targetNames);
  const auto tree = self->Tree(maxMemory);
  CsvInput input(block, header);
  const bnpmml::RecordOptions ro = CsvOptions(threads, delimiter, targets);
  // The width of one record's posteriors over the targets together: targets of 3 and 2 states give
  // 5. It is the row length of `cells` and is used again to take them apart.
  std::size_t cellsPerRecord = 0;
  for (int t : targets) cellsPerRecord += net.StateCount(t);

  // Workspaces handed from run to run, one per thread at most.
  struct Worker {
    // The scratch space of one query at a time. It is kept between runs because it is sized for
    // the tree and would otherwise be allocated anew for each run of records.
    bnpmml::Workspace workspace;
    bnpmml::Evidence evidence;
    bnpmml::QueryResult result;
    Worker(std::shared_ptr<const bnpmml::JunctionTree> t, std::size_t n)
        : workspace(std::move(t)), evidence(n) {}
  };
  // Guards only the pool. Runs are begun and ended while others are being scored, so taking a
  // worker and putting one back can coincide.
  std::mutex poolMutex;
  std::vector<std::unique_ptr<Worker>> pool;
  // One run's rows: per record its predicted state per target and the
  // targets' posteriors one after the other.
  struct Run : bnpmml::RecordBatch {
    // Add has no access to the function's locals, so the scoring lambda is stored here. It refers
    // to those locals, which is why a run must not outlive the call.
    std::function<void(Run&, const bnpmml::Record&)> score;
    std::vector<std::int32_t> predicted;
    std::vector<double> cells;
    std::string text;
    std::size_t count = 0;
    std::size_t missing = 0;
    std::size_t impossible = 0;
    // Owned by the run while it is being scored, which keeps two threads from using the same
    // workspace; the end callback gives it back to the pool.
    std::unique_ptr<Worker> worker;
    bool Add(const bnpmml::Record& record) override {
      score(*this, record);
      return true;
    }
  };
  std::vector<std::int32_t> predicted;
  std::vector<double> cells;
  std::size_t missing = 0;
  std::size_t impossible = 0;
  std::vector<std::string> names;  // the header's
  std::string written;             // with `text`
  std::size_t scored = 0;
  std::vector<std::vector<std::string>> stateCells;  // quoted once
  for (int t : targets) {
    // State names are quoted for CSV once, before the records, since a predicted state is written
    // on each line.
    stateCells.emplace_back();
    for (const std::string& st : net.variables[t].states)
      stateCells.back().push_back(bnpmml::CsvField(st));
  }
  // A line of empty fields for an impossible record, as wide as the others: targets of 3 and 2
  // states have 5 probabilities and 2 predictions, 7 fields with 6 commas between them.
  const std::string emptyLine(cellsPerRecord + targets.size() - 1, ',');
  // Filled in once the reader exists, as is `likelihoods` below. The lambda captures both by
  // reference, so they must be set before reading starts, and this pointer is good only while the
  // reader lives.
  const std::vector<int>* observed = nullptr;
  bnpmml::LikelihoodColumns likelihoods;
  const auto score = [&](Run& run, const bnpmml::Record& record) {
    Worker& w = *run.worker;
    ++run.count;
    w.evidence.Clear();
    for (int v : *observed) {
      // The reader has resolved the cell already. What is not a state counts as missing in the run
      // and sets no finding.
      const bnpmml::ResolvedValue& value = record.Value(v);
      if (value.status == bnpmml::ValueStatus::kState)
        w.evidence.Observe(v, value.state);
      else
        ++run.missing;
    }
    // As score without --strict: a cell that is no weight is missing.
    bnpmml::WeightFault fault;
    // Likelihoods come after the findings, as in Score, and the targets' own have been dropped
    // from `likelihoods` beforehand.
    bnpmml::WeighCells(net, likelihoods, record.Fields(), false, w.evidence,
                       &run.missing, &fault);
    w.workspace.Query(w.evidence, targets, w.result, false);
    if (w.result.impossible) ++run.impossible;
    if (text) {
      if (w.result.impossible) {
        run.text += emptyLine;
        run.text += '\n';
        return;
      }
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const std::vector<double>& p = w.result.posteriors[t];
        // The same choice as in Score: a later state has to be strictly more probable, so the
        // first of equals is predicted.
        std::size_t best = 0;
        for (std::size_t k = 1; k < p.size(); ++k)
          if (p[k] > p[best]) best = k;
        if (t) run.text += ',';
        run.text += stateCells[t][best];
        // The shortest digits that read back as the same double, as NumberText writes them, but
        // appended from the stack buffer without a string per number.
        for (double x : p) {
          char buf[32];
          const auto r = std::to_chars(buf, buf + sizeof buf, x);
          run.text += ',';
          run.text.append(buf, r.ptr);
        }
      }
      run.text += '\n';
      return;
    }
    for (std::size_t t = 0; t < targets.size(); ++t) {
      std::int32_t best = -1;
      const std::size_t n = net.StateCount(targets[t]);
      // One pass per target appends its states in table order, so a record's cells lie target
      // after target; the unpacking at the end relies on that.
      for (std::size_t k = 0; k < n; ++k) {
        const double x =
            w.result.impossible ? std::nan("") : w.result.posteriors[t][k];
        run.cells.push_back(x);
        if (!w.result.impossible &&
            (best < 0 || x > w.result.posteriors[t][best]))
          best = static_cast<std::int32_t>(k);
      }
      run.predicted.push_back(best);
    }
  };
  {
    py::gil_scoped_release release;
    try {
      // Reads the header row at construction, so the header's names and the list of resolved
      // variables are available before the first record.
      bnpmml::RecordReader reader(net, input.head, ro);
      observed = &reader.Resolved();
      names = reader.Header();
      likelihoods = bnpmml::FindLikelihoodColumns(net, names);
      likelihoods.Drop(targets);
      if (text && headerRow) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
          const bnpmml::Variable& var = net.variables[targets[t]];
          // When the input already has a column with the target's name, the prediction gets the
          // suffix "_predicted", so the two can stand side by side without the same heading.
          const bool given =
              std::find(names.begin(), names.end(), var.name) != names.end();
          if (t) written += ',';
          written +=
              bnpmml::CsvField(given ? var.name + "_predicted" : var.name);
          // The same order as the lines written by the lambda: a target's prediction, then a
          // probability per state, then the next target.
          for (const std::string& st : var.states)
            written += ',' + bnpmml::CsvField("P(" + var.name + "=" + st + ")");
        }
        written += '\n';
      }
      const bnpmml::RecordReader::Begin begin = [&] {
        auto run = std::make_unique<Run>();
        run->score = score;
        {
          // The lock covers only the look into the pool. Making a new worker, which is the slow
          // part, happens after it is released.
          std::lock_guard<std::mutex> lock(poolMutex);
          if (!pool.empty()) {
            run->worker = std::move(pool.back());
            pool.pop_back();
          }
        }
        if (!run->worker)
          run->worker = std::make_unique<Worker>(tree, net.variables.size());
        return run;
      };
      const bnpmml::RecordReader::End end = [&](bnpmml::RecordBatch& b) {
        auto& run = static_cast<Run&>(b);
        // Appended without a lock, so this relies on the reader ending runs one at a time and in
        // record order; both the row order of the result and these vectors depend on it.
        predicted.insert(predicted.end(), run.predicted.begin(),
                         run.predicted.end());
        cells.insert(cells.end(), run.cells.begin(), run.cells.end());
        written += run.text;
        scored += run.count;
        missing += run.missing;
        impossible += run.impossible;
        // Taken for the pool alone, since another thread may be beginning a run. After this the
        // run has no worker and must not score again.
        std::lock_guard<std::mutex> lock(poolMutex);
        pool.push_back(std::move(run.worker));
        return true;
      };
      // With the header given apart, the records are read from the block's own stream; otherwise
      // the reader simply goes on in the stream whose first row was the header.
      if (input.apart)
        reader.ReadMore(input.body, 1, begin, end);
      else
        reader.Read(begin, end);
    } catch (const bnpmml::RecordError& e) {
      throw std::invalid_argument(e.what());
    }
  }
  // The text is returned as bytes, because names in it may be no valid UTF-8. The number of
  // records takes the place of the predictions in this tuple.
  if (text)
    return py::make_tuple(py::bytes(written), scored, missing, impossible,
                          TextList(names));
  const std::size_t records = scored;
  py::array_t<std::int32_t> predictedOut(
      std::vector<py::ssize_t>{static_cast<py::ssize_t>(records),
                               static_cast<py::ssize_t>(targets.size())});
  std::copy(predicted.begin(), predicted.end(), predictedOut.mutable_data());
  py::list posteriors;
  // Where this target's states begin within a record's cells. With targets of 3 and 2 states,
  // record 4, second target, state 1 is at 4 * 5 + 3 + 1 = 24.
  std::size_t offset = 0;
  for (int t : targets) {
    const std::size_t n = net.StateCount(t);
    py::array_t<double> p(std::vector<py::ssize_t>{
        static_cast<py::ssize_t>(records), static_cast<py::ssize_t>(n)});
    double* dst = p.mutable_data();
    // Takes the interleaved rows apart into one matrix per target, as Score returns them. It has
    // to wait until now because the number of records is not known before the reading ends.
    for (std::size_t r = 0; r < records; ++r)
      for (std::size_t k = 0; k < n; ++k)
        dst[r * n + k] = cells[r * cellsPerRecord + offset + k];
    offset += n;
    posteriors.append(p);
  }
  return py::make_tuple(predictedOut, posteriors, missing, impossible,
                        TextList(names));
}

}  // namespace

PYBIND11_MODULE(_bnpmml, m) {
  m.doc() = "Bayesian networks from PMML, BIF, XMLBIF and JSON";

  // pybind11 calls this with the interpreter lock held and the exception in flight. An exception
  // that none of the handlers names leaves the function again, and pybind11 then tries its other
  // translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const bnpmml::LoadError& e) {
      // The arguments are positional and must match the Python class's constructor: full message,
      // source, line, column, bare message, and whether the document is no network at all.
      const py::object type = ErrorType("ParseError");
      Raise(type, type(MessageText(e.what()), Text(e.source()), e.line(),
                       e.column(), MessageText(e.message()),
                       e.kind() == bnpmml::LoadError::Kind::kNotANetwork));
    } catch (const std::filesystem::filesystem_error& e) {
      // As Python's own file functions raise it.
      const py::object type = py::reinterpret_borrow<py::object>(PyExc_OSError);
      // The path is raw bytes on the C++ side; os.fsdecode gives it the same form as the file
      // names in Python's own errors.
      const py::object path = py::module_::import("os").attr("fsdecode")(
          py::bytes(e.path1().string()));
      // Called with an error number, a message and a path, OSError picks its own subclass, so a
      // missing file arrives as FileNotFoundError where the code is ENOENT.
      Raise(type, type(e.code().value(), e.code().message(), path));
    } catch (const bnpmml::WriteError& e) {
      const py::object type = ErrorType("WriteError");
      Raise(type, type(e.what()));
    } catch (const Unsound& e) {
      const py::object type = ErrorType("UnsoundNetworkError");
      Raise(type, type(MessageText(e.what), TextList(e.problems, MessageText)));
    } catch (const Impossible& e) {
      const py::object type = ErrorType("ImpossibleEvidenceError");
      Raise(type, type(MessageText(e.what)));
    } catch (const bnpmml::TreeTooLargeError& e) {
      const py::object type = ErrorType("NetworkTooLargeError");
      Raise(type, type(MessageText(e.what())));
    } catch (const bnpmml::InferenceError& e) {
      const py::object type = ErrorType("Error");
      Raise(type, type(MessageText(e.what())));
    }
  });

  py::class_<PyNetwork, NetworkPtr>(m, "Network")
      .def_property_readonly(
          "name", [](const PyNetwork& self) { return Text(self.net().name); })
      .def_property_readonly("variables",
                             [](const PyNetwork& self) {
                               py::list names;
                               for (const auto& v : self.net().variables)
                                 names.append(Text(v.name));
                               return names;
                             })
      .def(
          "states",
          [](const PyNetwork& self, const py::object& var) {
            return TextList(self.net().variables[self.Index(Utf8(var))].states);
          },
          py::arg("var"), "The states of variable ``var``, in table order.")
      .def(
          "parents",
          [](const PyNetwork& self, const py::object& var) {
            return Names(self.net(),
                         self.net().variables[self.Index(Utf8(var))].parents);
          },
          py::arg("var"),
          "The parents of ``var``, in the order of its table's axes.")
      .def(
          "children",
          [](const PyNetwork& self, const py::object& var) {
            return Names(self.net(),
                         self.net().Children(self.Index(Utf8(var))));
          },
          py::arg("var"), "The variables that have ``var`` as a parent.")
      .def_property_readonly(
          "edges",
          [](const PyNetwork& self) {
            const bnpmml::Network& net = self.net();
            py::list edges;
            // The arcs may name the same pair more than once. The first one is kept and later ones
            // dropped, so the edges come out unique and in the order of the network's arcs.
            std::vector<std::pair<int, int>> seen;
            for (const bnpmml::Arc& a : net.arcs) {
              if (std::find(seen.begin(), seen.end(),
                            std::make_pair(a.from, a.to)) != seen.end())
                continue;
              seen.emplace_back(a.from, a.to);
              edges.append(py::make_tuple(Text(net.variables[a.from].name),
                                          Text(net.variables[a.to].name)));
            }
            return edges;
          })
      .def_property_readonly("notes",
                             [](const PyNetwork& self) {
                               py::list notes;
                               for (const auto& n : self.notes())
                                 notes.append(py::make_tuple(
                                     n.line, n.column, MessageText(n.text)));
                               return notes;
                             })
      .def("_targets",
           [](const PyNetwork& self) {
             py::list names;
             for (const auto& v : self.net().variables)
               if (v.role == bnpmml::Role::kTarget) names.append(Text(v.name));
             return names;
           })
      .def("cpt", &Cpt, py::arg("var"),
           "The table of ``var`` as a read-only float64 array sharing the "
           "network's memory: one axis per parent, in the order of "
           "``parents(var)``, then a last axis over ``states(var)``; "
           "``cpt(v)[i, j, :]`` is the distribution of v given the first "
           "parent in its state i and the second in state j. Rows are as "
           "the file gave them (inference divides each by its sum); a row "
           "the file never gave is NaN.")
      .def(
          "check", [](const PyNetwork& self) { return Check(self.net()); },
          "What makes the network unsound, one line per problem; empty "
          "when it can be used for inference.")
      .def("_write",
           [](const PyNetwork& self, const std::string& format) {
             // Told with the lock held: it makes a Python string.
             const bnpmml::Format f = FormatArg(py::str(format));
             // Filled by the writer without the interpreter lock and turned into Python text after
             // it is back; the document and this list are returned together.
             bnpmml::Dropped dropped;
             std::string text;
             {
               py::gil_scoped_release release;
               text = WriteText(self.net(), f, &dropped);
             }
             return py::make_tuple(py::bytes(text),
                                   TextList(dropped, MessageText));
           })
      .def("_picture", &Picture)
      .def("_query", &Query)
      .def("_mpe", &Mpe)
      .def("_top_mpe", &TopMpe)
      .def("_joint", &Joint)
      .def("_map", &Map)
      .def("_mutual_information", &MutualInformation)
      .def("_informative", &Informative)
      .def("_score", &Score)
      .def("_likelihood_columns",
           [](const PyNetwork& self, const py::list& names) {
             std::vector<std::string> header;
             for (const auto name : names) header.push_back(Utf8(name));
             const bnpmml::LikelihoodColumns found =
                 bnpmml::FindLikelihoodColumns(self.net(), header);
             py::list out;
             for (const auto& list : found.columns)
               for (const auto& [column, state] : list)
                 out.append(names[column]);
             return out;
           })
      .def("_evaluate", &Evaluate)
      .def("_listwise",
           [](const PyNetwork& self) { return self.net().listwiseDeletion; })
      .def("_weight_field",
           [](const PyNetwork& self) {
             // An empty string stands for a network without a weight field.
             return Text(self.net().weight ? self.net().weight->name : "");
           })
      .def("_counts", &CountFrame)
      .def("_counts_csv", &CountCsv)
      .def("_score_csv", &ScoreCsv)
      .def("_em", &EmFrame)
      .def("_fit",
           [](const NetworkPtr& self, const bnpmml::Counts& counts,
              const std::string& prior) {
             const bnpmml::Prior p = bnpmml::ParsePrior(prior);
             // Released after the prior is parsed and until the lambda returns. The new network is
             // a plain C++ object up to then; pybind11 wraps it once the lock is held again.
             py::gil_scoped_release release;
             return Trained(bnpmml::Fit(self->net(), counts, p));
           })
      .def("_update", [](const NetworkPtr& self, const bnpmml::Counts& counts) {
        py::gil_scoped_release release;
        return Trained(bnpmml::Update(self->net(), counts));
      });

  py::class_<bnpmml::Counts>(m, "Counts")
      .def_readonly("records", &bnpmml::Counts::records)
      .def_readonly("used", &bnpmml::Counts::used)
      .def_readonly("weight", &bnpmml::Counts::weight)
      .def_readonly("unknown", &bnpmml::Counts::unknown)
      .def("_tables", &CountTables)
      .def("__iadd__", &bnpmml::Counts::operator+=)
      .def("__add__",
           [](const bnpmml::Counts& a, const bnpmml::Counts& b) {
             // Works on a copy, so a + b leaves both operands as they were; "__iadd__" is the form
             // that changes its left side.
             bnpmml::Counts sum = a;
             sum += b;
             return sum;
           })
      .def(py::pickle(&CountState, &CountsFromState));

  m.def("_write_whole", [](const std::string& path, const py::bytes& data) {
    // Copied while the lock is held, so the writing below needs nothing from the Python object.
    std::string bytes = data;
    py::gil_scoped_release release;
    bnpmml::WriteWhole(path, bytes);
  });
  m.def("_load", &LoadPath);
  m.def("_learn", &Learn);
  m.def("_cross_validate", &CrossValidate);
  m.def("_loads", &LoadText);
  m.def("_format_for", &FormatFor);
}
