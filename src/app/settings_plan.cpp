// The settings merge plan and the three exchange endpoints: export, preview and apply.
#include "app/settings_plan.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/dictionaries.h"
#include "app/tags.h"
#include "base/text.h"
#include "base/time.h"

namespace vantrel::app {

namespace {

struct SettingsTagList {
  std::string_view category;
  std::string_view label;
  std::string_view ns;
  std::vector<std::string> settingsData::*list;
};
constexpr SettingsTagList kSettingsTagLists[] = {
    {"requirement_tags", "需求标签", kTagNamespaceRequirement, &settingsData::RequirementTags},
    {"section_tags", "专项标签", kTagNamespaceSection, &settingsData::SectionTags},
};

std::string_view stateText(bool enabled) {
  return enabled ? kSettingsStateEnabled : kSettingsStateDisabled;
}

std::string createdDetails(const settingDict& in) {
  return fillMessage(kSettingsDetailsCreated,
                     {std::to_string(in.SortOrder), stateText(in.Enabled.value_or(false))});
}

std::string updatedDetails(const settingDict& local, const settingDict& in) {
  std::string details = fillMessage(
      kSettingsDetailsUpdated,
      {std::to_string(local.SortOrder), std::to_string(in.SortOrder),
       stateText(local.Enabled.value_or(false)), stateText(in.Enabled.value_or(false))});
  if (local.Code != in.Code) details += fillMessage(kSettingsDetailsCode, {local.Code, in.Code});
  return details;
}

// Plans (and with `apply` writes) one dictionary list of the file against its local entries.
Status planDictList(db::Conn& conn, const SettingsDictList& list,
                    const std::vector<settingDict>& locals, const std::vector<settingDict>& file,
                    bool apply, settingsPlan& plan) {
  const std::string label(list.label);
  const std::string tableName(dictKind(list.table).tableName);
  const std::string updateSQL =
      "UPDATE " + tableName +
      " SET code=?,name=?,normalized_name=?,sort_order=?,enabled=? WHERE code=?";
  const std::string insertSQL = "INSERT INTO " + tableName +
                                "(code,name,normalized_name,sort_order,enabled) VALUES(?,?,?,?,?)";

  std::unordered_map<std::string_view, size_t> byCode;
  std::unordered_map<std::string, size_t> byName;
  byCode.reserve(locals.size());
  byName.reserve(locals.size());
  for (size_t i = 0; i < locals.size(); ++i) {
    byCode.emplace(locals[i].Code, i);
    byName.emplace(text::normalized(locals[i].Name), i);
  }
  std::vector<bool> matched(locals.size(), false);

  settingsSummary summary{std::string(list.category), label, 0, 0, 0};
  for (const auto& in : file) {
    const std::string key = text::normalized(in.Name);
    auto code = byCode.find(in.Code);
    auto name = byName.find(key);
    std::optional<size_t> match;
    if (code != byCode.end() && name != byName.end() && code->second != name->second) {
      return conflictError(label + std::string(kMsgSettingsCodeNameSplit) + in.Name);
    }
    if (code != byCode.end()) {
      match = code->second;
    } else if (name != byName.end()) {
      // A domain's code is the prefix of its requirements' codes: it never changes by import.
      if (list.isDomains) return conflictError(std::string(kMsgSettingsDomainNameTaken) + in.Name);
      match = name->second;
    }
    if (match && matched[*match]) {
      return conflictError(label + std::string(kMsgSettingsSharedMatch));
    }
    const bool enabled = in.Enabled.value_or(false);

    if (!match) {
      ++summary.created;
      plan.Changes.push_back(settingsChange{createdDetails(in), label, in.Name, "", in.Code,
                                            std::string(kSettingsActionCreated)});
      if (apply) TRY(conn.exec(insertSQL, in.Code, in.Name, key, in.SortOrder, enabled));
      continue;
    }
    matched[*match] = true;
    const settingDict& local = locals[*match];
    if (local.Code == in.Code && local.Name == in.Name && local.SortOrder == in.SortOrder &&
        local.Enabled == in.Enabled) {
      ++summary.unchanged;
      continue;
    }
    ++summary.updated;
    plan.Changes.push_back(settingsChange{updatedDetails(local, in), label, in.Name, local.Name,
                                          in.Code, std::string(kSettingsActionUpdated)});
    if (apply) {
      TRY(conn.exec(updateSQL, in.Code, in.Name, key, in.SortOrder, enabled, local.Code));
    }
  }
  plan.Summary.push_back(std::move(summary));
  return {};
}

// Plans (and with `apply` creates) one tag list. A tag known locally in any spelling is
// unchanged and keeps the local spelling.
Status planTagList(db::Conn& conn, const SettingsTagList& list,
                   const std::vector<std::string>& locals, const std::vector<std::string>& file,
                   bool apply, settingsPlan& plan) {
  std::unordered_set<std::string> known;
  known.reserve(locals.size());
  for (const auto& tag : locals) known.insert(text::normalized(tag));
  settingsSummary summary{std::string(list.category), std::string(list.label), 0, 0, 0};
  for (const auto& tag : file) {
    if (known.contains(text::normalized(tag))) {
      ++summary.unchanged;
      continue;
    }
    ++summary.created;
    plan.Changes.push_back(settingsChange{"", std::string(list.label), tag, "", "",
                                          std::string(kSettingsActionCreated)});
    if (apply) TRY(ensureTag(conn, list.ns, tag));
  }
  plan.Summary.push_back(std::move(summary));
  return {};
}

bool isUniqueViolation(const Error& failure) {
  return !failure.isApi() && failure.text().find("UNIQUE constraint") != std::string::npos;
}

}  // namespace

Result<settingsPlan> planSettings(const std::atomic<bool>* stop, db::Conn& conn,
                                  int64_t formatVersion, bool apply, const settingsData& data) {
  TRY_ASSIGN(settingsData local, loadSettings(stop, conn));
  settingsPlan plan;
  plan.FormatVersion = formatVersion;
  plan.Revision = settingsRevision(local);
  for (const auto& list : kSettingsDictLists) {
    TRY(planDictList(conn, list, local.*(list.list), data.*(list.list), apply, plan));
  }
  for (const auto& list : kSettingsTagLists) {
    TRY(planTagList(conn, list, local.*(list.list), data.*(list.list), apply, plan));
  }
  return plan;
}

std::string settingsFileDisposition(std::string_view local) {
  char name[128];
  std::snprintf(name, sizeof name, kSettingsFileNamePattern,
                static_cast<int>(kSettingsExportVersion), std::string(local).c_str());
  return "attachment; filename=\"" + std::string(name) + "\"";
}

Status exportSettingsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  const auto now = timeutil::Clock::now();
  settingsFile<settingsData> file;
  {
    auto conn = app.db().acquire();
    // One read transaction: the lists come from one state of the data.
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(file.Data, loadSettings(r.clientGone, *conn));
  }
  // What export writes, import must accept: a local state that breaks a file rule (more items
  // than a file may hold, a sort order out of range) is refused here with that rule.
  TRY(validateSettings(file.Data));
  file.Format = kSettingsFormat;
  file.FormatVersion = kSettingsExportVersion;
  file.AppVersion = kAppVersion;
  file.ExportedAt = timeutil::formatInstant(now);
  w.header().set("Content-Disposition",
                 settingsFileDisposition(timeutil::formatIn(now, app.location(), "%Y%m%d-%H%M%S")));
  jsonResponse(w, 200, file);
  return {};
}

namespace {

// Preview (apply false) or apply of a settings file.
Status importSettingsHTTP(App& app, http::ResponseWriter& w, http::Request& r, bool apply) {
  // The body: strict, at most 8 MiB, with the frame's messages. Parsed here rather than by
  // decode() so that the file inside keeps the later of two keys differing only in case.
  TRY_ASSIGN(std::string body, readBody(r, kMaxJsonBody));
  settingsImport input;
  {
    json::JsonText parsed = json::parseJsonText(body);
    if (!parsed.fault.empty() || !json::read(parsed.value, input)) {
      return validationError(std::string(kMsgBadBody));
    }
    if (parsed.trailing) return validationError(std::string(kMsgTrailingData));
  }
  // No file at all reads as empty input.
  TRY_ASSIGN(ParsedSettings settings, input.Configuration ? parseSettings(*input.Configuration)
                                                          : parseSettings(std::string_view()));
  input.Configuration.reset();

  settingsPlan plan;
  {
    auto conn = app.db().acquire();
    // Apply takes the write lock up front: its revision check and writes see one state.
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn, apply));
    TRY_ASSIGN(
        plan, planSettings(r.clientGone, *conn, settings.file.FormatVersion, false, settings.data));
    if (apply) {
      if (input.ExpectedRevision.empty()) {
        return validationError(std::string(kMsgSettingsNoRevision));
      }
      if (input.ExpectedRevision != plan.Revision) {
        return conflictError(std::string(kMsgSettingsStale));
      }
      auto applied =
          planSettings(r.clientGone, *conn, settings.file.FormatVersion, true, settings.data);
      if (!applied) {
        // The transaction rolls back as it goes out of scope: nothing of the file stays.
        if (isUniqueViolation(applied.error())) {
          return conflictError(std::string(kMsgSettingsUnique));
        }
        return std::move(applied).error();
      }
      TRY(tx.commit());
      plan = std::move(applied).value();
    }
    // Preview: the transaction rolls back; it wrote nothing.
  }
  jsonResponse(w, 200, plan);
  return {};
}

}  // namespace

Status previewSettingsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  return importSettingsHTTP(app, w, r, false);
}

Status applySettingsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  return importSettingsHTTP(app, w, r, true);
}

}  // namespace vantrel::app
