// bnpmml serve FILE [--port N] [--host ADDR] [--open]: a page on this
// machine that draws the network with a bar per state and answers findings
// clicked on it, over a small JSON API (see serve_api.h).
//
// Safe by default: it binds the loopback address unless told otherwise,
// answers only requests addressed to it by name (no DNS rebinding), bounds
// request bodies and queries in flight, serves nothing from the file system
// and allows no other origin.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "inference_setup.h"
#include "load_network.h"
#include "serve_api.h"
#include "serve_assets.h"

extern char** environ;

namespace bnpmml_cli {
namespace {

struct ServeOptions {
  std::string file;
  int port = 8090;
  std::string host;
  bool open = false;
  std::string focus;
  int radius = 2;
  std::size_t maxMemory = 0;
};

constexpr const char* kLead = "bnpmml serve: ";
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kThreads = 16;
constexpr std::size_t kMaxQueries = 8;

// Scripts and styles only from this page itself, no frames, no forms, no
// plug-ins: a page that shows names from a file must not run them.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

bool IsWildcard(const std::string& host) {
  return host == "0.0.0.0" || host == "::";
}

// An address written as numbers, which no DNS answer can stand for.
bool IsAddressLiteral(const std::string& name) {
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return true;
  return name.size() > 2 && name.front() == '[' && name.back() == ']' &&
         inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &v6) == 1;
}

// Whether a request's Host header names this server. A page another site
// serves can reach a loopback port only under a name of that site's
// choosing (DNS rebinding); it cannot make the browser send one of ours.
class HostCheck {
 public:
  HostCheck(const std::string& host, int port) : port_(port) {
    const std::string bound = Lower(host);
    wildcard_ = IsWildcard(bound);
    if (IsLoopback(bound)) {
      names_ = {"127.0.0.1", "localhost", "[::1]"};
    } else {
      names_ = {bound.find(':') != std::string::npos ? "[" + bound + "]"
                                                     : bound};
    }
  }
  bool Accepts(const std::string& header) const {
    std::string name = Lower(header);
    const std::size_t colon = name.rfind(':');
    if (colon != std::string::npos &&
        name.find(']', colon) == std::string::npos) {
      if (name.substr(colon + 1) != std::to_string(port_)) return false;
      name.resize(colon);
    } else if (port_ != 80) {
      return false;
    }
    if (std::find(names_.begin(), names_.end(), name) != names_.end())
      return true;
    return wildcard_ && (name == "localhost" || IsAddressLiteral(name));
  }

 private:
  int port_;
  bool wildcard_ = false;
  std::vector<std::string> names_;
};

// Why `host`:`port` cannot be bound, asked of the system itself (the HTTP
// library says only that it failed).
std::string BindFailure(const std::string& host, int port) {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_INET;
  const std::string bare = host == "localhost" ? "127.0.0.1" : host;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, bare.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    return "the address cannot be used";
  }
  const int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return std::strerror(errno);
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const int status = bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  const int error = errno;
  close(fd);
  if (status != 0) return std::strerror(error);
  return "it could not be bound";
}

void SetRoutes(httplib::Server& server, ServeApi& api) {
  const auto asset = [](const char* data, std::size_t size, const char* type) {
    return [data, size, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(data, size, type);
    };
  };
  server.Get("/",
             asset(kServeHtml, kServeHtmlSize, "text/html; charset=utf-8"));
  server.Get("/serve.js",
             asset(kServeJs, kServeJsSize, "text/javascript; charset=utf-8"));
  server.Get("/serve.css",
             asset(kServeCss, kServeCssSize, "text/css; charset=utf-8"));
  // Asked for by every browser; there is none.
  server.Get("/favicon.ico", [](const httplib::Request&,
                                httplib::Response& res) { res.status = 204; });
  const auto reply = [](httplib::Response& res, const ApiReply& r) {
    res.status = r.status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(r.body, "application/json");
  };
  server.Get("/api/network",
             [&api, reply](const httplib::Request&, httplib::Response& res) {
               reply(res, api.Network());
             });
  server.Get("/api/layout", [&api, reply](const httplib::Request& req,
                                          httplib::Response& res) {
    reply(res, api.Layout(req.get_param_value("focus"),
                          req.get_param_value("radius")));
  });
  server.Post("/api/query", [&api, reply](const httplib::Request& req,
                                          httplib::Response& res) {
    reply(res, api.Query(req.body));
  });
}

// Statuses the routes did not set a body for (404, 413, 500 and the like)
// get a short JSON one.
void SetErrorBodies(httplib::Server& server) {
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string what = "the request is refused";
    if (res.status == 404) what = "no such page";
    if (res.status == 413)
      what = "the request body is larger than " +
             std::to_string(kMaxBody / 1024) + " KiB";
    res.set_content("{\"error\":\"" + what + "\"}", "application/json");
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"error\":\"the query failed (out of memory?)\"}",
                        "application/json");
      });
}

// Stops `server` on SIGINT or SIGTERM. The signals are blocked in every
// thread (the mask is inherited) and waited for here, so the stop runs as
// ordinary code rather than in a signal handler.
class StopOnSignal {
 public:
  explicit StopOnSignal(httplib::Server& server) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &old_);
    thread_ = std::thread([this, &server] {
      const timespec tick{0, 200 * 1000 * 1000};
      while (!done_) {
        if (sigtimedwait(&signals_, nullptr, &tick) > 0) {
          std::cerr << kLead << "stopping" << std::endl;
          server.stop();
          return;
        }
      }
    });
  }
  ~StopOnSignal() {
    done_ = true;
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  sigset_t signals_;
  sigset_t old_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Starts the desktop's browser on `url`, when there is a desktop.
void OpenBrowser(const std::string& url) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::cerr << kLead << "--open: no desktop to open a browser on\n";
    return;
  }
  pid_t pid;
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()),
                          nullptr};
  // The browser gets the signals this process blocks for its own stop.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int status = posix_spawnp(&pid, program.c_str(), nullptr, &attributes,
                                  argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    std::cerr << kLead << "--open: cannot start xdg-open\n";
    return;
  }
  // Reaped when it ends; the browser it starts lives on its own.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

int RunServe(const ServeOptions& o) {
  Compiled compiled;
  if (const int status = LoadAndCompile("serve", o.file, o.maxMemory, compiled))
    return status;
  int focus = -1;
  if (!o.focus.empty()) {
    focus = compiled.network.FindVariable(o.focus);
    if (focus < 0) {
      std::cerr << kLead << "--focus: no variable '" << o.focus << "'\n";
      return kExitUnreadable;
    }
  }
  std::string title = compiled.network.name;
  if (title.empty() && o.file != "-")
    title = std::filesystem::path(o.file).stem().string();
  ServeApi api(std::move(compiled), std::move(title), focus, o.radius,
               kMaxQueries);

  const std::string host = o.host.empty() ? "127.0.0.1" : o.host;
  httplib::Server server;
  // Owned by the server, which shuts it down and deletes it.
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server.set_payload_max_length(kMaxBody);
  // Without the library's SO_REUSEPORT, so that a second server on a port in
  // use fails instead of silently sharing it.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_keep_alive_timeout(2);
  httplib::Headers headers = {{"Content-Security-Policy", kPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"}};
  server.set_default_headers(headers);
  int port = o.port;
  const bool bound = port == 0 ? (port = server.bind_to_any_port(host)) > 0
                               : server.bind_to_port(host, port);
  if (!bound) {
    std::cerr << kLead << "cannot listen on " << host << " port " << o.port
              << ": " << BindFailure(host, o.port) << '\n';
    return kExitUnreadable;
  }
  const HostCheck check(host, port);
  server.set_pre_routing_handler(
      [check](const httplib::Request& req, httplib::Response& res) {
        if (check.Accepts(req.get_header_value("Host")))
          return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content(
            "{\"error\":\"this server answers only to its own "
            "address\"}",
            "application/json");
        return httplib::Server::HandlerResponse::Handled;
      });
  SetRoutes(server, api);
  SetErrorBodies(server);

  const std::string shown =
      host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::string url = "http://" + shown + ":" + std::to_string(port) + "/";
  if (!o.host.empty() && !IsLoopback(host))
    std::cerr << kLead << "listening on " << host
              << " as --host asks: other machines can reach this page\n";
  std::cout << url << std::endl;
  std::cerr << kLead << "Ctrl-C stops it" << std::endl;
  // Before the browser is started, so that its reaping thread, like every
  // other, leaves Ctrl-C to the stopping thread.
  StopOnSignal stop(server);
  if (o.open) OpenBrowser(url);
  if (!server.listen_after_bind()) {
    std::cerr << kLead << "the server stopped unexpectedly\n";
    return kExitUnreadable;
  }
  return kExitOk;
}

}  // namespace

Command AddServe(CLI::App& app) {
  auto o = std::make_shared<ServeOptions>();
  CLI::App* serve = app.add_subcommand(
      "serve", "Show the network in a browser and query it by clicking");
  AddNetworkOperand(*serve, &o->file);
  serve
      ->add_option("--port", o->port,
                   "Port to listen on (default 8090; 0 picks a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--host", o->host,
                    "Address to listen on (default 127.0.0.1, this machine "
                    "only)");
  serve->add_flag("--open", o->open, "Open the page in the desktop's browser");
  serve
      ->add_option("--focus", o->focus,
                   "First show the variables near VAR (networks above 60 "
                   "variables open on a neighbourhood anyway)")
      ->type_name("VAR");
  serve
      ->add_option("--radius", o->radius,
                   "How many arcs away from the focus (default 2)")
      ->check(CLI::Range(0, ServeApi::kMaxRadius))
      ->type_name("R");
  AddMaxMemory(*serve, &o->maxMemory);
  return {serve, [o]() { return RunServe(*o); }};
}

}  // namespace bnpmml_cli
