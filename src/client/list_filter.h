// The requirement list's filter options (--keyword, --domain, ..., --suspect, --linked) read
// into the two forms the service takes: query parameters of GET /requirements and the `filter`
// member of an export or a baseline. Names are resolved to IDs here, each costing a request.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "client/client.h"
#include "client/raw_json.h"

namespace vantrel::client {

// The options that select requirements, for Options::check; the list adds its order and pages.
inline constexpr std::string_view kFilterOptions =
    "keyword domain platform model type tag section-tag status from to suspect linked";

struct ListFilter {
  JsonMembers object;  // the members of the body's filter
  std::map<std::string, std::string> query;
};

// The filter the command line gives, with --sort-by and --sort-order when they are there.
// A wrong --linked is refused before any name costs a request.
Result<ListFilter> listFilter(Client& c);

}  // namespace vantrel::client
