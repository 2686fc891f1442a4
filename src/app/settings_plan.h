// Moving reference data between installations: the merge plan of a settings file against the
// local data, shared by preview and apply. The merge only creates and updates; nothing local
// is deleted, and requirements are never touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/settings_file.h"
#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"
#include "http/message.h"

namespace vantrel::app {

class App;

inline constexpr std::string_view kSettingsActionCreated = "created";
inline constexpr std::string_view kSettingsActionUpdated = "updated";
inline constexpr std::string_view kSettingsStateEnabled = "启用";
inline constexpr std::string_view kSettingsStateDisabled = "停用";
// %d sort order, %s state.
inline constexpr std::string_view kSettingsDetailsCreated = "排序：%d；状态：%s";
// Local and file sort order, local and file state.
inline constexpr std::string_view kSettingsDetailsUpdated = "排序：%d → %d；状态：%s → %s";
// Appended when the code changes: local and file code.
inline constexpr std::string_view kSettingsDetailsCode = "；编码：%s → %s";

inline constexpr std::string_view kMsgSettingsCodeNameSplit = "编码与名称指向不同的本地记录：";
inline constexpr std::string_view kMsgSettingsDomainNameTaken = "功能域名称已被其他编码使用：";
inline constexpr std::string_view kMsgSettingsSharedMatch = "中多个输入项匹配同一本地记录";
inline constexpr std::string_view kMsgSettingsNoRevision = "请先预览配置再确认导入";
inline constexpr std::string_view kMsgSettingsStale = "本地配置在预览后发生变化，请重新预览后导入";
inline constexpr std::string_view kMsgSettingsUnique = "导入项与现有配置冲突，请核对编码和名称";

// "attachment; filename=" and the quoted name; %d the format version, %s the local time of the
// export as YYYYmmdd-HHMMSS.
inline constexpr const char* kSettingsFileNamePattern = "kestrum-settings-v%d-%s.json";

// The body of preview and apply.
struct settingsImport {
  // The settings file; absent and null both read as no file at all.
  std::optional<boost::json::value> Configuration;
  // Required by apply: the revision the preview of the same file answered.
  std::string ExpectedRevision;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("configuration", &settingsImport::Configuration),
                      json::field("expected_revision", &settingsImport::ExpectedRevision)};
  }
};

// Counts of one list of the file.
struct settingsSummary {
  std::string category;
  std::string label;
  int64_t created = 0;
  int64_t updated = 0;  // stays 0 for tags
  int64_t unchanged = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("category", &settingsSummary::category),
                      json::field("label", &settingsSummary::label),
                      json::field("created", &settingsSummary::created),
                      json::field("updated", &settingsSummary::updated),
                      json::field("unchanged", &settingsSummary::unchanged)};
  }
};

// One created or updated item.
struct settingsChange {
  std::string Details;       // empty for tags
  std::string Category;      // the list's label, for example 平台 or 专项标签
  std::string Name;          // from the file
  std::string PreviousName;  // updated entries: the local name before the import
  std::string Code;          // from the file; empty for tags
  std::string Action;        // "created" or "updated"

  static constexpr auto jsonFields() {
    return std::tuple{json::field("details", &settingsChange::Details, json::omitEmpty),
                      json::field("category", &settingsChange::Category),
                      json::field("name", &settingsChange::Name),
                      json::field("previous_name", &settingsChange::PreviousName, json::omitEmpty),
                      json::field("code", &settingsChange::Code, json::omitEmpty),
                      json::field("action", &settingsChange::Action)};
  }
};

struct settingsPlan {
  int64_t FormatVersion = 0;
  std::string Revision;                  // of the local data before this request changed anything
  std::vector<settingsSummary> Summary;  // always six, in file list order
  std::vector<settingsChange> Changes;   // in processing order

  static constexpr auto jsonFields() {
    return std::tuple{json::field("format_version", &settingsPlan::FormatVersion),
                      json::field("revision", &settingsPlan::Revision),
                      json::field("summary", &settingsPlan::Summary),
                      json::field("changes", &settingsPlan::Changes)};
  }
};

// Merges validated `data` into the local reference data: matches file entries to local ones by
// code and by normalised name, counts and describes what would change and, when `apply` is set,
// writes it. Stops at the first conflict (409). A failed statement ends the plan with its
// failure; the caller's transaction must then be rolled back.
// REQUIRES: runs inside the caller's transaction.
Result<settingsPlan> planSettings(const std::atomic<bool>* stop, db::Conn& conn,
                                  int64_t formatVersion, bool apply, const settingsData& data);

// The export's Content-Disposition value for a file exported at local time `local`
// ("20260105-143012").
std::string settingsFileDisposition(std::string_view local);

// GET /settings/export: the local reference data as a settings file download, read in one
// transaction.
Status exportSettingsHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// POST /settings/import/preview: the merge plan of the posted file; writes nothing.
Status previewSettingsHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// POST /settings/import: merges the posted file in one transaction when its expected revision
// is the current one (409 otherwise), and answers the plan applied.
Status applySettingsHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
