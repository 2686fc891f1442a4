/*
 * Takes one invocation from raw arguments to an exit status. run parses the options and calls
 * runCommand; an error from either goes to report, which writes it to the error stream and returns
 * its exit code. runCommand answers help and version before it looks for a server, then settles
 * the URL and the timeout, builds the HttpClient and the Client, and hands over to execute.
 */
#include "client/run.h"

#include <cstdlib>

#include <boost/url/parse.hpp>

#include "base/json_writer.h"
#include "base/text.h"
#include "client/api_call.h"
#include "client/commands.h"
#include "client/duration.h"
#include "client/error.h"
#include "client/usage.h"

namespace vantrel::client {

namespace {

constexpr std::string_view kUpdateBase = "http://localhost";
constexpr std::string_view kDefaultTimeout = "30s";

// getenv gives null for an unset variable, which must not reach std::string; unset and empty
// therefore look the same to callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct Version {
  std::string name;
  std::string version;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &Version::name),
                      json::field("version", &Version::version)};
  }
};

// The server URL must be plain http or https with a host, without credentials, query or
// fragment; a path is kept.
Status checkServerURL(const std::string& server) {
  auto refused = [] {
    return usageError("服务地址必须是 http/https URL，不包含凭据、查询参数或片段");
  };
  auto parsed = boost::urls::parse_uri(server);
  if (!parsed) return refused();
  const std::string scheme = text::asciiLower(parsed->scheme());
  if (scheme != "http" && scheme != "https") return refused();
  if (!parsed->has_authority() || parsed->encoded_host_and_port().empty()) return refused();
  if (parsed->has_userinfo() || parsed->has_query() || parsed->has_fragment()) return refused();
  return {};
}

Result<int64_t> timeoutOf(const Options& options) {
  // The option wins over the environment, and an empty text from either falls back to
  // kDefaultTimeout. Zero and negative durations are refused below.
  std::string text = options.has("timeout") ? options.one("timeout") : env("KESTRUM_TIMEOUT");
  if (text.empty()) text = kDefaultTimeout;
  auto ns = parseDuration(text);
  if (!ns || *ns <= 0) return usageError("超时应为正时间，例如 30s 或 500ms");
  return *ns;
}

Status runCommand(const Stop& stop, const Options& options, int in, int out, int err) {
  const std::vector<std::string>& words = options.args;
  // Help wins over version when both are asked for. Without words, either this branch or the
  // version branch returns, so words.front() further down always has an element.
  if (options.flag("help") || (words.empty() && !options.flag("version")) ||
      (!words.empty() && words.front() == "help")) {
    return writeOut(out, usageText());
  }
  if (options.flag("version") || (words.size() == 1 && words.front() == "version")) {
    if (options.json) {
      return writeOut(
          out,
          json::toJson(Version{std::string(kProgramName), std::string(kClientVersion)}) + "\n");
    }
    return writeOut(out, std::string(kProgramName) + " v" + std::string(kClientVersion) + "\n");
  }

  ServerInfo server;
  if (words.front() == "update") {
    // The update commands reach the service over its control socket only.
    server.server = kUpdateBase;
  } else {
    SystemDiscovery discovery;
    TRY_ASSIGN(server, serverSettings(stop, options, env("KESTRUM_SERVER"), discovery));
  }
  TRY(checkServerURL(server.server));
  TRY_ASSIGN(int64_t timeoutNs, timeoutOf(options));

  std::string base = server.server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  HttpClient http(stop, timeoutNs);
  Client c{stop, options, std::move(server), std::move(base), http, in, out, err};
  return execute(c);
}

int report(const Error& e, bool jsonMode, int err) {
  const ErrorReport r = reportOf(e);
  // Nothing more can be done when the error stream itself fails.
  if (jsonMode) {
    (void)writeOut(err, json::toJson(r) + "\n");
  } else {
    (void)writeOut(err, "错误：" + r.message + "\n");
  }
  return r.exitCode;
}

}  // namespace

int run(const Stop& stop, const std::vector<std::string>& args, int in, int out, int err) {
  auto options = parseOptions(args);
  // No parsed options exist at this point, so the choice between JSON and plain error output has
  // to come from the raw arguments.
  if (!options) return report(options.error(), jsonModeOfRawArgs(args), err);
  if (auto st = runCommand(stop, *options, in, out, err); !st) {
    return report(st.error(), options->json, err);
  }
  return 0;
}

}  // namespace vantrel::client
