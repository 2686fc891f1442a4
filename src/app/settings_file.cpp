// The settings file format: strict reading, version dispatch, the file rules, the local data in
// file shape and its revision; GET /api/v1/settings/schema.
#include "app/settings_file.h"

#include <unordered_set>

#include "app/api_frame.h"
#include "app/app.h"
#include "app/tags.h"
#include "base/digest.h"
#include "base/text.h"

namespace vantrel::app {

namespace {

// Reads a settings file in stages and produces the same data from the local database. Both
// parseSettings overloads read the envelope strictly and meet in finishParse, which checks the
// format name, picks a decoder by version and hands it the payload that was left raw. The decoder
// ends in validateSettings, which trims the values in place and applies the list rules.
// loadSettings fills the same settingsData from the tables, and settingsRevision hashes that form.
constexpr size_t kDomainCodeMaxLength = 24;
// How many rows loadSettings reads between looks at the stop flag.
constexpr size_t kRowsPerStopCheck = 1024;

// Compares ASCII bytes, whatever the locale: AB1 passes, while 1AB, Ab and an empty code fail. The
// empty test has to come before code[0] is read.
bool isDomainCode(std::string_view code) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (code.empty() || code.size() > kDomainCodeMaxLength || !upper(code[0])) return false;
  for (char c : code.substr(1)) {
    if (!upper(c) && !digit(c)) return false;
  }
  return true;
}

std::string trimmed(std::string_view s) {
  return std::string(text::trimSpace(s));
}

// The supported versions as the version message shows them: [1] or [1 2].
std::string supportedVersions() {
  std::string out = "[";
  for (const auto& d : kSettingsDecoders) {
    if (out.size() > 1) out.push_back(' ');
    out += std::to_string(d.version);
  }
  return out + "]";
}

Status validateDictList(const SettingsDictList& list, std::vector<settingDict>& entries) {
  const std::string label(list.label);
  const std::string nameLabel = label + std::string(kMsgSettingsNameLabel);
  const std::string codeLabel = label + std::string(kMsgSettingsCodeLabel);
  // The set holds views into entries. They stay valid because the vector isn't resized and each
  // Code gets its last change before it is inserted.
  std::unordered_set<std::string_view> codes;
  std::unordered_set<std::string> names;
  codes.reserve(entries.size());
  names.reserve(entries.size());
  for (auto& e : entries) {
    e.Name = trimmed(e.Name);
    e.Code = trimmed(e.Code);
    TRY(validateText(e.Name, kSettingsNameLimit, nameLabel));
    TRY(validateText(e.Code, kSettingsCodeLimit, codeLabel));
    // Domain codes become the prefix of requirement codes.
    if (list.isDomains && !isDomainCode(e.Code)) {
      return validationError(std::string(kMsgSettingsDomainCode));
    }
    // Enabled is an optional, so this tests whether the file gave a value; an explicit false
    // passes.
    if (!e.Enabled) return validationError(label + std::string(kMsgSettingsNoEnabled));
    if (e.SortOrder < 0 || e.SortOrder > kSettingsMaxSortOrder) {
      return validationError(label + std::string(kMsgSettingsSortOrder));
    }
    // Codes are compared exactly as trimmed, names in their normalised form, so two codes that
    // differ only in case can both pass here.
    if (!codes.insert(e.Code).second || !names.insert(text::normalized(e.Name)).second) {
      return validationError(label + std::string(kMsgSettingsDuplicate));
    }
  }
  return {};
}

Status validateTagList(std::vector<std::string>& tags) {
  std::unordered_set<std::string> seen;
  seen.reserve(tags.size());
  for (auto& tag : tags) {
    tag = trimmed(tag);
    TRY(validateText(tag, kSettingsTagLimit, kMsgSettingsTagLabel));
    if (!seen.insert(text::normalized(tag)).second) {
      return validationError(std::string(kMsgSettingsDuplicateTag));
    }
  }
  return {};
}

// A null stop means the read can't be cancelled. Relaxed order is enough because the flag guards
// no other data.
Status stopped(const std::atomic<bool>* stop) {
  if (stop && stop->load(std::memory_order_relaxed)) {
    return Error::failure("reading the settings: request cancelled");
  }
  return {};
}

// Version dispatch and the payload of a file whose envelope has been read.
Result<ParsedSettings> finishParse(ParsedSettings parsed) {
  if (parsed.file.Format != kSettingsFormat) {
    return validationError(std::string(kMsgSettingsFormat));
  }
  const SettingsDecoder* decoder = nullptr;
  for (const auto& d : kSettingsDecoders) {
    if (d.version == parsed.file.FormatVersion) decoder = &d;
  }
  if (!decoder) {
    return validationError(fillMessage(
        kMsgSettingsVersion, {std::to_string(parsed.file.FormatVersion), supportedVersions()}));
  }
  // An absent member reads as null too.
  if (parsed.file.Data.is_null()) return validationError(std::string(kMsgSettingsNoData));
  TRY_ASSIGN(parsed.data, decoder->decode(parsed.file.Data));
  return parsed;
}

}  // namespace

// Scans once from left to right; %d, %s and %v are treated alike and each takes the next argument.
// Inserted text isn't scanned again, and once the arguments run out a placeholder stays as
// written. The pattern "%d of %v" with 2 and [1] gives "2 of [1]".
std::string fillMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && next != args.end() &&
        (pattern[i + 1] == 'd' || pattern[i + 1] == 's' || pattern[i + 1] == 'v')) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

Result<ParsedSettings> parseSettings(std::string_view bytes) {
  ParsedSettings parsed;
  // Leaving data raw here lets a file of an unsupported version fail on its version and not on
  // payload keys this program doesn't know.
  TRY(strictJSON(bytes, parsed.file));
  return finishParse(std::move(parsed));
}

Result<ParsedSettings> parseSettings(const boost::json::value& file) {
  ParsedSettings parsed;
  TRY(strictValue(file, parsed.file));
  return finishParse(std::move(parsed));
}

Result<settingsData> decodeSettingsV1(const boost::json::value& payload) {
  settingsData data;
  json::ReadFault fault;
  if (!json::read(payload, data, &fault)) {
    // The fault's place is shown from the top of the file.
    std::string place = "data";
    // A path that starts with an index joins without a dot: platforms[0].code becomes
    // data.platforms[0].code, and [0] becomes data[0]. An empty path leaves plain data.
    if (!fault.path.empty()) place += (fault.path.front() == '[' ? "" : ".") + fault.path;
    fault.path = std::move(place);
    return validationError(std::string(kMsgSettingsSyntax) + fault.text());
  }
  TRY(validateSettings(data));
  return data;
}

Status validateSettings(settingsData& data) {
  size_t items = 0;
  for (const auto& list : kSettingsDictLists) {
    TRY(validateDictList(list, data.*(list.list)));
    items += (data.*(list.list)).size();
  }
  TRY(validateTagList(data.RequirementTags));
  TRY(validateTagList(data.SectionTags));
  items += data.RequirementTags.size() + data.SectionTags.size();
  // The total covers all six lists: 10000 items pass, 10001 fail.
  if (items > kSettingsItemLimit) {
    return validationError(fillMessage(kMsgSettingsTooMany, {std::to_string(kSettingsItemLimit)}));
  }
  return {};
}

Result<settingsData> loadSettings(const std::atomic<bool>* stop, db::Conn& conn) {
  settingsData data;
  for (const auto& list : kSettingsDictLists) {
    const std::string sql = "SELECT code,name,sort_order,enabled FROM " +
                            std::string(dictKind(list.table).tableName) + " ORDER BY code";
    TRY_ASSIGN(auto st, conn.prepare(sql));
    auto& entries = data.*(list.list);
    for (size_t n = 0;; ++n) {
      // Looks at the flag before row 0, row 1024 and so on, so an empty table is checked once too.
      if (n % kRowsPerStopCheck == 0) TRY(stopped(stop));
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      entries.push_back(settingDict{st.text(0), st.text(1), st.int64(2), st.int64(3) != 0});
    }
  }
  TRY_ASSIGN(auto st, conn.prepare("SELECT namespace,name FROM tags ORDER BY namespace,"
                                   "normalized_name"));
  for (size_t n = 0;; ++n) {
    if (n % kRowsPerStopCheck == 0) TRY(stopped(stop));
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    // Any namespace other than the section one lands in RequirementTags.
    auto& tags = st.text(0) == kTagNamespaceSection ? data.SectionTags : data.RequirementTags;
    tags.push_back(st.text(1));
  }
  return data;
}

// List order counts: [A, B] and [B, A] give different digests. The sorted queries of loadSettings
// keep the digest of unchanged local data stable.
std::string settingsRevision(const settingsData& data) {
  // The writer's compact form is the canonical one: members in declared order, no white space,
  // empty lists as [], the escapes the API uses.
  return crypto::sha256Hex(json::toJson(data));
}

Status settingsSchemaHTTP(App&, http::ResponseWriter& w, http::Request&) {
  boost::json::array versions;
  // Taken from the decoder table itself, so the answer lists exactly the versions finishParse
  // accepts.
  for (const auto& d : kSettingsDecoders) versions.push_back(d.version);
  boost::json::object body;
  body["format"] = kSettingsFormat;
  body["export_version"] = kSettingsExportVersion;
  body["supported_versions"] = std::move(versions);
  body["item_limit"] = kSettingsItemLimit;
  jsonResponse(w, 200, boost::json::value(std::move(body)));
  return {};
}

}  // namespace vantrel::app
