// Baselines: named, frozen sets of (requirement, version). A baseline keeps the frozen scalars of
// each requirement in baseline_items (named as in requirements, so that the list's conditions and
// sort keys read them under the alias `r`) and the platform, model, tag and section-tag IDs of
// each frozen version in frozen_refs, shared by every baseline holding that version. The content
// itself is the revision of (id, version). The tables live outside the schema version and are
// created by the first baseline, so that a database without baselines stays as it was and older
// releases open it unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/requirement_query.h"
#include "app/revision_cache.h"
#include "app/revision_store.h"
#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"

namespace vantrel::app {

inline constexpr std::string_view kMsgBaselineNotFound = "基线不存在";
inline constexpr std::string_view kMsgBaselineNameEmpty = "基线名称不能为空";
inline constexpr std::string_view kMsgBaselineNameLong = "基线名称不能超过 100 个字符";
inline constexpr std::string_view kMsgBaselineDescriptionLong = "基线说明不能超过 2000 个字符";
inline constexpr std::string_view kMsgBaselineNameTaken = "基线名称已存在";
inline constexpr std::string_view kMsgBaselineEmpty = "没有符合条件的需求，无法创建基线";

inline constexpr size_t kMaxBaselineName = 100;
inline constexpr size_t kMaxBaselineDescription = 2000;

// The kinds of frozen_refs rows, one per list-valued filter.
inline constexpr std::string_view kFrozenPlatform = "platform";
inline constexpr std::string_view kFrozenModel = "model";
inline constexpr std::string_view kFrozenTag = "tag";
inline constexpr std::string_view kFrozenSectionTag = "section_tag";

struct Baseline {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::string created_at;
  std::string created_by;
  int64_t requirement_count = 0;
  RawJson filter;  // the list filter it was made from, in the export body's form
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &Baseline::id),
                      json::field("name", &Baseline::name),
                      json::field("description", &Baseline::description),
                      json::field("created_at", &Baseline::created_at),
                      json::field("created_by", &Baseline::created_by),
                      json::field("requirement_count", &Baseline::requirement_count),
                      json::field("filter", &Baseline::filter)};
  }
};

struct BaselinePage {
  std::vector<Baseline> items;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("items", &BaselinePage::items),
                      json::field("total", &BaselinePage::total),
                      json::field("page", &BaselinePage::page),
                      json::field("page_size", &BaselinePage::page_size)};
  }
};

// The name as stored (trimmed), or the validation failure.
Result<std::string> baselineName(std::string_view name);
// The description's length rule.
Status checkBaselineDescription(std::string_view description);

// Whether the first baseline has created the tables; reads without them see no baselines.
Result<bool> hasBaselines(db::Conn& conn);

// Freezes the requirements matching `filter` now, recording a first_known revision for any
// whose current version has none. `name` and `description` are checked here.
// REQUIRES: inside the caller's writing transaction.
Result<Baseline> createBaseline(RevisionCache& cache, db::Conn& conn, std::string_view name,
                                std::string_view description, const Filter& filter,
                                std::string_view actor);

// One baseline; 404 with kMsgBaselineNotFound when it does not exist.
Result<Baseline> readBaseline(db::Conn& conn, int64_t id);

// A page of the baselines, newest first.
Result<BaselinePage> baselinePage(db::Conn& conn, int64_t page, int64_t pageSize);

// Changes the name and/or description. REQUIRES: inside the caller's writing transaction.
Status renameBaseline(db::Conn& conn, int64_t id, const std::optional<std::string>& name,
                      const std::optional<std::string>& description);

// Deletes the baseline, its items and the frozen references no other baseline holds.
// REQUIRES: inside the caller's writing transaction.
Status deleteBaseline(db::Conn& conn, int64_t id);

// The filter stored with a baseline, read back.
Result<Filter> storedFilter(const Baseline& b);

}  // namespace vantrel::app
