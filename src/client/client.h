// Everything one run of a command needs: the options, the server found, the HTTP client bound
// to the base URL, the stop signal and the standard streams.
#pragma once

#include <string>
#include <string_view>

#include "base/stop.h"
#include "client/discovery.h"
#include "client/http_client.h"
#include "client/options.h"

namespace vantrel::client {

inline constexpr std::string_view kApiPrefix = "/api/v1";

struct Client {
  const Stop& stop;
  const Options& options;
  ServerInfo server;
  std::string baseUrl;  // without trailing "/"
  HttpClient& http;
  int in = 0;
  int out = 1;
  int err = 2;

  // The URL of an API path such as "/health".
  std::string url(std::string_view path) const {
    return baseUrl + std::string(kApiPrefix) + std::string(path);
  }
};

}  // namespace vantrel::client
