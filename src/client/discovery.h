// Finding the service: an explicit --server or --port, KESTRUM_SERVER, or the local systemd
// unit and, when it runs, the listen option of its process read from /proc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "base/stop.h"
#include "client/options.h"

namespace vantrel::client {

struct ServerInfo {
  std::string server;
  std::string source;  // flag, environment, flag-port, systemd-config, systemd-process, default
  std::string service;
  std::string scope;  // user or system
  bool running = false;
  int64_t pid = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("server", &ServerInfo::server),
                      json::field("source", &ServerInfo::source),
                      json::field("service", &ServerInfo::service, json::omitEmpty),
                      json::field("scope", &ServerInfo::scope, json::omitEmpty),
                      json::field("running", &ServerInfo::running, json::omitEmpty),
                      json::field("pid", &ServerInfo::pid, json::omitEmpty)};
  }
};

// What discovery asks the system; the tests replace nothing here but PATH and real processes.
class Discovery {
 public:
  virtual ~Discovery() = default;
  // The unit's properties as the service manager prints them.
  virtual Result<std::string> show(const Stop& stop, bool user, const std::string& unit) = 0;
  // A process's argument list.
  virtual Result<std::vector<std::string>> cmdline(int64_t pid) = 0;
  // The path of a process's executable.
  virtual Result<std::string> exe(int64_t pid) = 0;
};

// systemctl on PATH (one call at a time, 2 s each) and /proc.
class SystemDiscovery : public Discovery {
 public:
  Result<std::string> show(const Stop& stop, bool user, const std::string& unit) override;
  Result<std::vector<std::string>> cmdline(int64_t pid) override;
  Result<std::string> exe(int64_t pid) override;
};

// The server to use: --server, else `envServer` (KESTRUM_SERVER), rewritten to --port when
// that is given; with neither, what `find` discovers.
Result<ServerInfo> serverSettings(const Stop& stop, const Options& options,
                                  const std::string& envServer, Discovery& discovery);

// Walks the candidate units; probe failures move on, and the default address ends the walk.
Result<ServerInfo> find(const Stop& stop, Discovery& discovery);

// "http://host:port" for a listen address such as :8080, 0.0.0.0:8080 or [::]:9000.
Result<std::string> listenURL(std::string_view listen);

// The listen value among the service's leading options, if any was given.
std::optional<std::string> processListen(const std::vector<std::string>& argv);

// The value of the last listen option in a unit's ExecStart text, if any.
std::optional<std::string> execStartListen(std::string_view execStart);

}  // namespace vantrel::client
