// One request to the service's API, the way the tests' helpers send them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/http_client.h"

namespace testing_support {

// Sends `method` to `path` below /api/v1 ("/platforms", "/requirements?page=2") on a fresh
// connection and returns the whole answer.
inline HttpResponse apiCall(uint16_t port, const std::string& method, const std::string& path,
                            const std::string& body = "",
                            const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  return httpRequest(port, method, "/api/v1" + path, body, headers);
}

}  // namespace testing_support
