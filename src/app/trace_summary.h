// The coverage numbers of the active requirements: how many have no upstream, are not verified
// or have a suspect link, in all and by type and by domain.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// The counts of one type or domain.
struct TraceGroup {
  int64_t id = 0;
  std::string name;
  int64_t total = 0;
  int64_t no_upstream = 0;
  int64_t unverified = 0;
  int64_t suspect = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &TraceGroup::id),
                      json::field("name", &TraceGroup::name),
                      json::field("total", &TraceGroup::total),
                      json::field("no_upstream", &TraceGroup::no_upstream),
                      json::field("unverified", &TraceGroup::unverified),
                      json::field("suspect", &TraceGroup::suspect)};
  }
};

struct TraceSummary {
  int64_t total = 0;
  int64_t no_upstream = 0;
  int64_t unverified = 0;
  int64_t suspect = 0;
  std::vector<TraceGroup> by_type;    // types with active requirements, by sort order
  std::vector<TraceGroup> by_domain;  // likewise
  static constexpr auto jsonFields() {
    return std::tuple{json::field("total", &TraceSummary::total),
                      json::field("no_upstream", &TraceSummary::no_upstream),
                      json::field("unverified", &TraceSummary::unverified),
                      json::field("suspect", &TraceSummary::suspect),
                      json::field("by_type", &TraceSummary::by_type),
                      json::field("by_domain", &TraceSummary::by_domain)};
  }
};

Result<TraceSummary> traceSummary(db::Conn& conn);

// GET /trace/summary.
Status traceSummaryHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
