// The comparison of a baseline with another or with today: which requirements one side holds
// and the other not, and which both hold at different versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"
#include "http/message.h"

namespace vantrel::app {

class App;

inline constexpr std::string_view kMsgCompareWith = "比较对象不正确";
inline constexpr std::string_view kCompareCurrent = "current";

// One requirement of one side: a baseline's frozen version, or today's.
struct VersionRow {
  int64_t id = 0;
  int64_t version = 0;
};

struct CompareEntry {
  int64_t id = 0;
  std::string requirement_code;
  std::string name;
  std::string status;
  std::optional<int64_t> from_version;
  std::optional<int64_t> to_version;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &CompareEntry::id),
                      json::field("requirement_code", &CompareEntry::requirement_code),
                      json::field("name", &CompareEntry::name),
                      json::field("status", &CompareEntry::status),
                      json::field("from_version", &CompareEntry::from_version),
                      json::field("to_version", &CompareEntry::to_version)};
  }
};

struct CompareCounts {
  int64_t added = 0;
  int64_t removed = 0;
  int64_t changed = 0;
  int64_t unchanged = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("added", &CompareCounts::added),
                      json::field("removed", &CompareCounts::removed),
                      json::field("changed", &CompareCounts::changed),
                      json::field("unchanged", &CompareCounts::unchanged)};
  }
};

// A side's name: a baseline, or today (id null, name "current").
struct CompareSide {
  std::optional<int64_t> id;
  std::string name;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &CompareSide::id), json::field("name", &CompareSide::name)};
  }
};

struct BaselineComparison {
  CompareSide from;
  CompareSide to;
  std::vector<CompareEntry> added;
  std::vector<CompareEntry> removed;
  std::vector<CompareEntry> changed;
  CompareCounts counts;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("from", &BaselineComparison::from),
                      json::field("to", &BaselineComparison::to),
                      json::field("added", &BaselineComparison::added),
                      json::field("removed", &BaselineComparison::removed),
                      json::field("changed", &BaselineComparison::changed),
                      json::field("counts", &BaselineComparison::counts)};
  }
};

// Which requirements two sides (each ordered by ID) hold differently: added are in `to` only,
// removed in `from` only, changed in both at different versions. The entries carry the ID and
// the versions; the counts are set.
void diffVersions(const std::vector<VersionRow>& from, const std::vector<VersionRow>& to,
                  BaselineComparison& out);

// An entry with the sequence of its code, for the list's code order.
struct CodedEntry {
  CompareEntry entry;
  int64_t domain_sequence = 0;
};

// Sorts in the list's code order: the code without its trailing digits, then the sequence as a
// number (SYSTEM-9999 before SYSTEM-10000), then the ID.
void sortInCodeOrder(std::vector<CodedEntry>& entries);

// GET /baselines/{id}/compare?with={id}|current.
Status baselineCompareHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
