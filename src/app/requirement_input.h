// The requirement save request and the input rules that check and normalise it before any
// database work. The rules depend on the request and the limits alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "richtext/sanitize.h"

namespace vantrel::app {

// One description section: the default (main) description, the summary, or a special section
// named by its section tag.
struct Section {
  bool is_summary = false;
  int64_t id = 0;  // an existing section of this requirement to keep, or 0 for a new one
  bool is_default = false;
  std::string tag;
  std::string content_html;  // sanitised on save
  std::string content_text;  // derived from content_html on save; any value sent is replaced

  static constexpr auto jsonFields() {
    return std::tuple{json::field("is_summary", &Section::is_summary, json::omitEmpty),
                      json::field("id", &Section::id),
                      json::field("is_default", &Section::is_default),
                      json::field("tag", &Section::tag),
                      json::field("content_html", &Section::content_html),
                      json::field("content_text", &Section::content_text)};
  }
};

// The body of POST /api/v1/requirements and PUT /api/v1/requirements/{id}, as decoded. The ID
// lists are optional so that an absent list and an empty one stay apart for the payload hash.
struct SaveRequest {
  std::string platform_scope;
  std::string model_scope;
  std::string submission_key;  // creation only
  int64_t version = 0;         // update only
  int64_t domain_id = 0;
  std::string name;
  std::string status;
  int64_t type_id = 0;
  std::string registered_on;
  std::vector<Section> sections;
  std::optional<std::vector<int64_t>> platform_ids;
  std::optional<std::vector<int64_t>> model_ids;
  std::vector<std::string> tags;
  std::optional<std::vector<int64_t>> document_ids;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("platform_scope", &SaveRequest::platform_scope),
                      json::field("model_scope", &SaveRequest::model_scope),
                      json::field("submission_key", &SaveRequest::submission_key),
                      json::field("version", &SaveRequest::version),
                      json::field("domain_id", &SaveRequest::domain_id),
                      json::field("name", &SaveRequest::name),
                      json::field("status", &SaveRequest::status),
                      json::field("type_id", &SaveRequest::type_id),
                      json::field("registered_on", &SaveRequest::registered_on),
                      json::field("sections", &SaveRequest::sections, json::nullWhenEmpty),
                      json::field("platform_ids", &SaveRequest::platform_ids),
                      json::field("model_ids", &SaveRequest::model_ids),
                      json::field("tags", &SaveRequest::tags, json::nullWhenEmpty),
                      json::field("document_ids", &SaveRequest::document_ids)};
  }
};

// The request after the input rules: what the save transaction stores.
struct NormalizedSave {
  std::string platform_scope;  // resolved: "all", "selected" or "unspecified"
  std::string model_scope;     // resolved likewise
  std::string submission_key;  // as sent
  int64_t version = 0;
  int64_t domain_id = 0;
  std::string name;  // trimmed
  std::string status;
  int64_t type_id = 0;
  std::string registered_on;  // as sent (valid)
  // Sanitised, plain text derived, in the order summary, default, special sections. The
  // summary has is_summary set and the tag "摘要", the default section an empty tag, the
  // special sections their trimmed tags.
  std::vector<Section> sections;
  // Distinct, each >= 1, in the order of first occurrence; empty unless the scope is "selected".
  std::vector<int64_t> platform_ids;
  std::vector<int64_t> model_ids;
  std::vector<std::string> tags;      // trimmed, not deduplicated
  std::vector<int64_t> document_ids;  // distinct, each >= 1
};

struct SaveLimits {
  int64_t maxDocuments = 0;  // distinct documents one requirement may link
};

inline constexpr std::string_view kScopeAll = "all";
inline constexpr std::string_view kScopeSelected = "selected";
inline constexpr std::string_view kScopeUnspecified = "unspecified";
inline constexpr std::string_view kStatusActive = "active";
inline constexpr std::string_view kStatusInactive = "inactive";
// The reserved section tag of the summary.
inline constexpr std::string_view kSummaryTag = "摘要";

inline constexpr std::string_view kMsgStatus = "请选择生效或失效";
inline constexpr std::string_view kMsgRegisteredOn = "登记日期不正确";
inline constexpr std::string_view kMsgSectionCount = "需要默认描述，描述子项最多 100 项";
inline constexpr std::string_view kMsgSectionTooLong = "单个描述内容过长";
inline constexpr std::string_view kMsgSectionEmpty = "摘要、默认描述和专项描述均不能为空";
inline constexpr std::string_view kMsgDefaultIsSummary = "摘要不能同时是默认描述";
inline constexpr std::string_view kMsgSummaryTag = "摘要的标签固定为摘要";
inline constexpr std::string_view kMsgSecondSummary = "每条需求只能有一份摘要";
inline constexpr std::string_view kMsgDuplicateSectionTag = "同一需求中的专项标签不能重复";
inline constexpr std::string_view kMsgDefaultCount = "必须且只能有一个默认描述";
inline constexpr std::string_view kMsgTooManyTags = "需求标签最多 50 个";
inline constexpr std::string_view kMsgTooManyScopeIDs = "平台和机型分别最多选择 200 项";
inline constexpr std::string_view kMsgBadLinkID = "关联 ID 必须大于 0";
inline constexpr std::string_view kMsgTooManyDocuments = "每条需求最多关联 %d 份文档";
inline constexpr std::string_view kMsgScope = "支持范围不正确";
inline constexpr std::string_view kMsgSelectedScopeEmpty = "指定范围至少选择一个平台/机型";
inline constexpr std::string_view kMsgScopeWithIDs = "所有或未指定范围不能同时选择具体平台/机型";
inline constexpr std::string_view kLabelRequirementName = "需求名称";
inline constexpr std::string_view kLabelSectionTag = "专项标签";
inline constexpr std::string_view kLabelRequirementTag = "需求标签";

// Applies the input rules in their fixed order; the first failing rule answers 422
// "validation" with its message. `description` is the shared description sanitiser.
// Thread-safe: works on a private copy of the request.
Result<NormalizedSave> validateSave(const SaveRequest& request, const SaveLimits& limits,
                                    const richtext::Sanitizer& description);

// The scope as stored: an empty scope becomes "selected" with IDs and "all" without; "all" and
// "unspecified" take no IDs, "selected" needs some; anything else is refused.
Result<std::string> supportScope(std::string_view scope, const std::vector<int64_t>& ids);

// Whether `date` is a calendar date written YYYY-MM-DD, leap years respected.
bool validDate(std::string_view date);

}  // namespace vantrel::app
