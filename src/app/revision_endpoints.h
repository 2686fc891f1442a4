// Reading the revision history: the list, one revision, and the comparison of two.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

inline constexpr std::string_view kMsgBadVersion = "版本号不正确";

// A version parameter: a positive integer, else 422.
Result<int64_t> versionParam(std::string_view value);

// GET /requirements/{id}/revisions?page=&page_size=: newest first.
Status revisionsHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /requirements/{id}/revisions/{version}: the requirement as it was.
Status revisionHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /requirements/{id}/compare?from=A&to=B: `to` defaults to the current version.
Status compareHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
