/*
 * Decides which base URL the client talks to and records where the answer came from.
 * serverSettings takes explicit settings first and calls find only when neither a server nor a
 * port is given. For each candidate unit, find asks the Discovery object for its properties,
 * prefers the running process's arguments to the unit's ExecStart text, and passes the listen
 * value found to listenURL. The parsing functions work on plain text and keep no state, so they
 * can be used without systemd.
 */
#include "client/discovery.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/fs.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "client/error.h"
#include "client/numbers.h"

namespace vantrel::client {

namespace {

constexpr std::string_view kServiceDefault = "http://127.0.0.1:8080";
constexpr std::string_view kFallback = "http://127.0.0.1:8089";
constexpr std::string_view kPortBase = "http://127.0.0.1";
constexpr std::string_view kProgram = "varnholt";
constexpr auto kShowLimit = std::chrono::seconds(2);
constexpr size_t kMaxShowOutput = 1 << 20;

struct Candidate {
  bool user;
  std::string_view unit;
};
// Order matters, because the first loaded unit that yields an address wins: the user's units come
// before the system's.
constexpr std::array<Candidate, 4> kCandidates = {{{true, "kestrum.service"},
                                                   {true, "varnholt.service"},
                                                   {false, "kestrum.service"},
                                                   {false, "varnholt.service"}}};

// The service's value options other than listen; each consumes the next word when given
// without "=".
constexpr std::array<std::string_view, 5> kValueOptions = {"data-dir", "timezone", "max-file-mib",
                                                           "max-documents", "export-limit"};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Splits each line at its first "=", so an ExecStart value that contains more of them stays whole.
// Lines without one are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> properties(std::string_view text) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == text.npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (size_t eq = line.find('='); eq != line.npos) {
      out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    pos = end + 1;
  }
  return out;
}

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == path.npos ? path : path.substr(slash + 1));
}

}  // namespace

Result<std::string> SystemDiscovery::show(const Stop& stop, bool user, const std::string& unit) {
  std::vector<std::string> argv = {"systemctl"};
  if (user) argv.emplace_back("--user");
  for (const char* a : {"show", "", "--property=LoadState", "--property=ActiveState",
                        "--property=MainPID", "--property=ExecStart", "--no-pager"}) {
    argv.emplace_back(*a ? std::string(a) : unit);
  }
  // In its own process group, so that killing it also ends whatever it started.
  SubprocessOptions options;
  options.own_process_group = true;
  options.max_output = kMaxShowOutput;
  TRY_ASSIGN(SubprocessEnd end, runSubprocess(stop.withTimeout(kShowLimit), argv, options));
  // `stopped` covers both the time limit and the caller's own stop; asking the outer `stop`, which
  // lacks the limit, tells the two apart.
  if (end.stopped) {
    return Error::failure(stop.stopped() ? std::string(kInterrupted)
                                         : argv[0] + ": time limit exceeded");
  }
  if (!end.succeeded()) {
    return Error::failure(argv[0] + ": exit status " + std::to_string(end.exitCode().value_or(-1)));
  }
  return std::move(end.output);
}

Result<std::vector<std::string>> SystemDiscovery::cmdline(int64_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::failure("open " + path + ": cannot read");
  // The arguments in this file are each ended by a NUL. Dropping the trailing ones avoids an extra
  // empty argument: "varnholt\0--listen\0:9000\0" gives three words.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!data.empty() && data.back() == '\0') data.pop_back();
  std::vector<std::string> argv;
  size_t pos = 0;
  // Empty data still passes once and gives a single empty word, which processListen skips as the
  // program's name.
  while (pos <= data.size()) {
    size_t end = data.find('\0', pos);
    if (end == data.npos) end = data.size();
    argv.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  return argv;
}

Result<std::string> SystemDiscovery::exe(int64_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return fs::errnoError("readlink", path);
  // readlink adds no terminating NUL, so the returned length alone marks where the path ends.
  target.resize(static_cast<size_t>(n));
  return target;
}

std::optional<std::string> processListen(const std::vector<std::string>& argv) {
  std::optional<std::string> listen;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Options end at the first word without a dash or at "--"; a listen after that point is an
    // ordinary argument and is ignored.
    if (arg.empty() || arg[0] != '-' || arg == "--") break;
    std::string_view rest = arg;
    // Strips all leading dashes, so "-listen" and "--listen" are the same option.
    rest.remove_prefix(rest.find_first_not_of('-') == rest.npos ? rest.size()
                                                                : rest.find_first_not_of('-'));
    const size_t eq = rest.find('=');
    const std::string_view name = rest.substr(0, eq);
    if (name == "listen") {
      if (eq != rest.npos) {
        listen = std::string(rest.substr(eq + 1));
      } else if (i + 1 < argv.size()) {
        listen = argv[++i];
      } else {
        // A listen with nothing after it gives an empty value, not an absent one, so find gets an
        // error from listenURL instead of assuming the default port.
        listen = std::string();
      }
    } else if (eq == rest.npos &&
               std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end()) {
      // Steps over the option's value. In "--data-dir /srv --listen :9000", "/srv" would otherwise
      // end the scan before listen is reached.
      ++i;
    }
  }
  return listen;
}

std::optional<std::string> execStartListen(std::string_view s) {
  std::optional<std::string> last;
  size_t from = 0;
  for (size_t p = 0; p < s.size(); ++p) {
    // An option must start the text or follow white space, and must not lie inside a value already
    // taken.
    if (p < from || s[p] != '-' || (p > 0 && !isSpace(s[p - 1]))) continue;
    // Tries one dash, then two. For "--listen" the first try sees "-liste" and goes on; for
    // "-listen" it matches at once.
    for (size_t dashes = 1; dashes <= 2; ++dashes) {
      if (s.substr(p, dashes) != std::string_view("--", dashes)) break;
      size_t q = p + dashes;
      if (s.substr(q, 6) != "listen") continue;
      q += 6;
      if (q < s.size() && s[q] == '=') {
        ++q;
      } else {
        const size_t spaces = q;
        while (q < s.size() && isSpace(s[q])) ++q;
        // With neither "=" nor a space after the name this is a longer word, such as "-listener".
        if (q == spaces) continue;
      }
      size_t end = q;
      while (end < s.size() && !isSpace(s[end]) && s[end] != ';') ++end;
      // An empty value is passed over, so an earlier listen option that had one still counts.
      if (end == q) continue;
      last = std::string(s.substr(q, end - q));
      from = end;
      break;
    }
  }
  return last;
}

Result<std::string> listenURL(std::string_view given) {
  std::string_view text = given;
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  auto unreadable = [&] { return usageError("无法解析服务监听地址：" + std::string(given)); };
  std::string_view host, port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == text.npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return unreadable();
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == text.npos) return unreadable();
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // An IPv6 address without brackets is refused, because its last colon cannot be told from the
    // one before the port.
    if (host.find(':') != host.npos) return unreadable();
  }
  if (host.find_first_of("[]") != host.npos || port.find_first_of("[]") != port.npos) {
    return unreadable();
  }
  auto number = parseInt64(port);
  if (!number || *number < 1 || *number > 65535) {
    return usageError("服务监听端口不正确：" + std::string(port));
  }
  std::string h(host);
  // A wildcard address says where to listen, not where to connect, so it becomes the loopback
  // address of the same family.
  if (h.empty() || h == "0.0.0.0") h = "127.0.0.1";
  if (h == "::") h = "::1";
  if (h.find(':') != h.npos) h = "[" + h + "]";
  return "http://" + h + ":" + std::to_string(*number);
}

Result<ServerInfo> find(const Stop& stop, Discovery& discovery) {
  for (const auto& candidate : kCandidates) {
    const std::string unit(candidate.unit);
    auto shown = discovery.show(stop, candidate.user, unit);
    if (!shown) {
      // An interrupted probe also looks like a failed one; without this check the walk would go on
      // to the next unit and end at the default address.
      if (stop.stopped()) return Error::failure(std::string(kInterrupted));
      continue;
    }
    auto props = properties(*shown);
    // systemctl show can succeed for a unit that does not exist, so only the load state tells
    // whether there is one.
    if (props["LoadState"] != "loaded") continue;
    ServerInfo info;
    info.source = "systemd-config";
    info.service = unit;
    info.scope = candidate.user ? "user" : "system";
    info.running = props["ActiveState"] == "active";
    const int64_t mainPid = parseInt64(props["MainPID"]).value_or(0);

    if (mainPid > 0 && info.running) {
      if (auto argv = discovery.cmdline(mainPid)) {
        auto listen = processListen(*argv);
        // Without a listen option the service's default port is assumed, but only when the
        // executable is the service itself. A wrapper script's process falls through to the
        // ExecStart text below.
        if (!listen) {
          if (auto path = discovery.exe(mainPid)) {
            std::string exe = *path;
            // Linux appends this to the link's target once the running file has been unlinked, as
            // when a new binary replaces it; the name could not match with it.
            constexpr std::string_view kDeleted = " (deleted)";
            if (exe.size() >= kDeleted.size() &&
                exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
              exe.resize(exe.size() - kDeleted.size());
            }
            if (baseName(exe) == kProgram) listen = ":8080";
          }
        }
        if (listen) {
          // An address that cannot be read ends the whole walk with an error, unlike a failed
          // probe, which moves on.
          TRY_ASSIGN(info.server, listenURL(*listen));
          info.source = "systemd-process";
          info.pid = mainPid;
          return info;
        }
      }
    }
    const std::string& execStart = props["ExecStart"];
    if (auto listen = execStartListen(execStart)) {
      TRY_ASSIGN(info.server, listenURL(*listen));
      return info;
    }
    // The unit starts the service but names no listen address, so the service's default applies. A
    // unit that does not mention the program is passed over.
    if (execStart.find(kProgram) != execStart.npos) {
      info.server = kServiceDefault;
      return info;
    }
  }
  ServerInfo fallback;
  fallback.server = kFallback;
  fallback.source = "default";
  return fallback;
}

Result<ServerInfo> serverSettings(const Stop& stop, const Options& options,
                                  const std::string& envServer, Discovery& discovery) {
  std::string candidate;
  std::string source;
  if (options.has("server")) {
    candidate = options.one("server");
    // A blank --server is an error, while an empty environment value counts as not set.
    if (text::trimSpace(candidate).empty()) {
      return usageError("--server 不能为空");
    }
    source = "flag";
  } else {
    candidate = envServer;
    source = "environment";
  }
  if (!options.has("port")) {
    if (!candidate.empty()) {
      ServerInfo info;
      info.server = candidate;
      info.source = source;
      return info;
    }
    return find(stop, discovery);
  }
  auto port = parseInt64(options.one("port"));
  if (!port || *port < 1 || *port > 65535) {
    return usageError("--port 应为 1 至 65535 之间的端口");
  }
  // A port without a server means this machine, and no discovery is run.
  const std::string base = candidate.empty() ? std::string(kPortBase) : candidate;
  auto parsed = boost::urls::parse_uri_reference(base);
  // "localhost:8080" is refused here: without "//" it parses as a scheme and a path and has no
  // host.
  if (!parsed || parsed->host_address().empty()) return usageError("服务地址不正确");
  boost::urls::url u(*parsed);
  u.set_port_number(static_cast<uint16_t>(*port));
  ServerInfo info;
  info.server = std::string(u.buffer());
  info.source = "flag-port";
  return info;
}

}  // namespace vantrel::client
