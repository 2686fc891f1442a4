// The settings file: the reference data of one installation (four dictionaries, two tag
// libraries) as a versioned JSON document. Strict reading, the file rules, the local data in
// the same shape, and the revision digest that names one state of the local data.
#pragma once

#include <boost/json/value.hpp>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/api.h"
#include "app/dictionaries.h"
#include "base/json_record.h"
#include "base/json_text.h"
#include "base/result.h"
#include "db/sqlite.h"
#include "http/message.h"

namespace vantrel::app {

class App;

inline constexpr std::string_view kSettingsFormat = "kestrum.settings";
// The version export writes.
inline constexpr int64_t kSettingsExportVersion = 1;
// Entries of the four dictionary lists and tags of the two tag lists, together.
inline constexpr size_t kSettingsItemLimit = 10000;
inline constexpr size_t kSettingsNameLimit = 80;
inline constexpr size_t kSettingsCodeLimit = 100;
inline constexpr size_t kSettingsTagLimit = 80;
inline constexpr int64_t kSettingsMaxSortOrder = 99999;

inline constexpr std::string_view kMsgSettingsSyntax = "配置格式不正确：";
inline constexpr std::string_view kMsgSettingsTrailing = "配置只能包含一个 JSON 对象";
inline constexpr std::string_view kMsgSettingsFormat =
    "不是 FENRA 设定配置文件，format 必须为 kestrum.settings";
// %d: the file's version; %v: the supported versions, for example [1].
inline constexpr std::string_view kMsgSettingsVersion =
    "不支持配置格式版本 %d，当前支持 %v，请使用兼容的配置或升级服务";
inline constexpr std::string_view kMsgSettingsNoData = "配置缺少 data 对象";
inline constexpr std::string_view kMsgSettingsNameLabel = "名称";
inline constexpr std::string_view kMsgSettingsCodeLabel = "编码";
inline constexpr std::string_view kMsgSettingsDomainCode =
    "功能域编码应为 1 至 24 位大写字母或数字，并以字母开头";
inline constexpr std::string_view kMsgSettingsNoEnabled = "必须明确填写 enabled";
inline constexpr std::string_view kMsgSettingsSortOrder = "排序必须在 0 至 99999 之间";
inline constexpr std::string_view kMsgSettingsDuplicate = "中存在重复编码或同名项";
inline constexpr std::string_view kMsgSettingsTagLabel = "标签";
inline constexpr std::string_view kMsgSettingsDuplicateTag = "同类标签不能重复";
// %d: the item limit.
inline constexpr std::string_view kMsgSettingsTooMany = "单份配置最多 %d 项";

// One dictionary entry. Entries are identified by code and by name; row ids stay local.
struct settingDict {
  std::string Code;
  std::string Name;
  int64_t SortOrder = 0;
  std::optional<bool> Enabled;  // a file must say it; absent and null are refused

  static constexpr auto jsonFields() {
    return std::tuple{json::field("code", &settingDict::Code),
                      json::field("name", &settingDict::Name),
                      json::field("sort_order", &settingDict::SortOrder),
                      json::field("enabled", &settingDict::Enabled)};
  }
};

// The payload of version 1. Lists are written as [] when empty; the revision depends on it.
struct settingsData {
  std::vector<settingDict> Domains;
  std::vector<settingDict> Platforms;
  std::vector<settingDict> Models;
  std::vector<settingDict> Types;
  std::vector<std::string> RequirementTags;
  std::vector<std::string> SectionTags;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("functional_domains", &settingsData::Domains),
                      json::field("platforms", &settingsData::Platforms),
                      json::field("models", &settingsData::Models),
                      json::field("requirement_types", &settingsData::Types),
                      json::field("requirement_tags", &settingsData::RequirementTags),
                      json::field("section_tags", &settingsData::SectionTags)};
  }
};

// The envelope. A file read from outside keeps `data` as an uninterpreted JSON value until its
// version is known; export writes it as settingsData, members in declared order.
template <class Payload = boost::json::value>
struct settingsFile {
  std::string Format;
  int64_t FormatVersion = 0;
  std::string AppVersion;  // informational
  std::string ExportedAt;  // informational
  Payload Data{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("format", &settingsFile::Format),
                      json::field("format_version", &settingsFile::FormatVersion),
                      json::field("app_version", &settingsFile::AppVersion, json::omitEmpty),
                      json::field("exported_at", &settingsFile::ExportedAt, json::omitEmpty),
                      json::field("data", &settingsFile::Data)};
  }
};

// The four dictionary lists of a payload with their tables and the label of their messages,
// in the order files, checks and plans walk them.
struct SettingsDictList {
  std::string_view category;  // JSON key of the list
  DictTable table;
  std::string_view label;
  bool isDomains;
  std::vector<settingDict> settingsData::*list;
};
inline constexpr SettingsDictList kSettingsDictLists[] = {
    {"functional_domains", DictTable::FunctionalDomains, "功能域", true, &settingsData::Domains},
    {"platforms", DictTable::Platforms, "平台", false, &settingsData::Platforms},
    {"models", DictTable::Models, "机型", false, &settingsData::Models},
    {"requirement_types", DictTable::RequirementTypes, "需求类型", false, &settingsData::Types},
};

// Reads a parsed value into a record: unknown keys and wrong types refused with
// "配置格式不正确：" and the place and kind of the fault.
template <class T>
Status strictValue(const boost::json::value& value, T& target) {
  json::ReadFault fault;
  if (!json::read(value, target, &fault)) {
    return validationError(std::string(kMsgSettingsSyntax) + fault.text());
  }
  return {};
}

// Decodes exactly one JSON value from `bytes` into `target`; keys matched exactly, else
// ignoring case, later duplicates win, unknown keys refused. A second value after the first
// gives "配置只能包含一个 JSON 对象"; every other fault, empty input included, the syntax message.
template <class T>
Status strictJSON(std::string_view bytes, T& target) {
  json::JsonText parsed = json::parseJsonText(bytes);
  if (!parsed.fault.empty()) {
    return validationError(std::string(kMsgSettingsSyntax) + parsed.fault);
  }
  TRY(strictValue(parsed.value, target));
  if (parsed.trailing) return validationError(std::string(kMsgSettingsTrailing));
  return {};
}

// A file after parsing: the envelope (its data still raw) and the validated payload.
struct ParsedSettings {
  settingsFile<> file;
  settingsData data;
};

// Reads and validates a settings file given as text.
Result<ParsedSettings> parseSettings(std::string_view bytes);
// The same for a file that arrived already parsed inside a request body.
Result<ParsedSettings> parseSettings(const boost::json::value& file);

// The payload of version 1, validated.
Result<settingsData> decodeSettingsV1(const boost::json::value& payload);

// The decoder table: every supported version with its payload decoder, ascending. Fixed at
// compile time.
struct SettingsDecoder {
  int64_t version;
  Result<settingsData> (*decode)(const boost::json::value& payload);
};
inline constexpr SettingsDecoder kSettingsDecoders[] = {{1, &decodeSettingsV1}};

// The file rules, first failure wins (the item limit last). Trims codes, names and tags in
// place: callers continue with the trimmed values.
Status validateSettings(settingsData& data);

// The local reference data in file shape: dictionaries ordered by code (byte order), tags by
// normalised name. `stop`, when given, ends the read once set.
// REQUIRES: runs inside the caller's transaction, so the lists are one state.
Result<settingsData> loadSettings(const std::atomic<bool>* stop, db::Conn& conn);

// 64 lowercase hexadecimal digits: SHA-256 of the compact canonical JSON of `data`.
std::string settingsRevision(const settingsData& data);

// Replaces the placeholders %d, %s and %v of a message, in order, by `args`.
std::string fillMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// GET /settings/schema: the file format, the version exported, the versions read, the item
// limit.
Status settingsSchemaHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
