// The input rules of the requirement save: trim, sanitise, derive plain text, recognise the
// summary, order the sections, deduplicate IDs and resolve scopes. The order of the rules is
// part of the contract: clients see the message of the first rule that fails.
#include "app/requirement_input.h"

#include <algorithm>
#include <unordered_set>

#include "app/api.h"
#include "app/api_frame.h"
#include "base/text.h"
#include "richtext/plain_text.h"

namespace vantrel::app {

namespace {

constexpr size_t kNameLimit = 200;
constexpr size_t kMaxSections = 100;
constexpr size_t kMaxSectionHtmlBytes = 1 << 20;
constexpr size_t kTagLimit = 80;
constexpr size_t kMaxTags = 50;
constexpr size_t kMaxScopeIDs = 200;

Error refuse(std::string_view message) {
  return validationError(std::string(message));
}

// "%d" in a message replaced by `n`.
std::string withNumber(std::string_view message, int64_t n) {
  std::string out(message);
  if (size_t at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

// Rule 5 for every section, then the default count (rule 6) and the order (rule 7).
Result<std::vector<Section>> normalizeSections(std::vector<Section> sections,
                                               const richtext::Sanitizer& description) {
  size_t defaults = 0;
  size_t summaries = 0;
  std::unordered_set<std::string> usedTags;  // normalised tags of non-default sections
  for (Section& s : sections) {
    if (s.content_html.size() > kMaxSectionHtmlBytes) return refuse(kMsgSectionTooLong);
    s.content_html = description.sanitize(s.content_html);
    s.content_text = richtext::plainText(s.content_html);
    if (!richtext::meaningful(s.content_text)) return refuse(kMsgSectionEmpty);
    s.tag = std::string(text::trimSpace(s.tag));
    if (s.is_default) {
      if (s.is_summary) return refuse(kMsgDefaultIsSummary);
    } else if (text::normalized(s.tag) == kSummaryTag) {
      // Older clients know only tags: the reserved tag makes a summary by itself.
      s.is_summary = true;
    }
    if (s.is_summary) {
      if (!s.tag.empty() && text::normalized(s.tag) != kSummaryTag) return refuse(kMsgSummaryTag);
      if (++summaries > 1) return refuse(kMsgSecondSummary);
      s.tag = std::string(kSummaryTag);
    }
    if (s.is_default) {
      s.tag.clear();
      ++defaults;
      continue;
    }
    TRY(validateText(s.tag, kTagLimit, kLabelSectionTag));
    if (!usedTags.insert(text::normalized(s.tag)).second) return refuse(kMsgDuplicateSectionTag);
  }
  if (defaults != 1) return refuse(kMsgDefaultCount);

  // Summary first, then the default section, then the special sections as given.
  auto rank = [](const Section& s) { return s.is_summary ? 0 : s.is_default ? 1 : 2; };
  std::stable_sort(sections.begin(), sections.end(),
                   [&](const Section& a, const Section& b) { return rank(a) < rank(b); });
  return sections;
}

// The IDs without repeats, in the order of first occurrence; an ID below 1 is refused.
Result<std::vector<int64_t>> distinctIDs(const std::optional<std::vector<int64_t>>& ids) {
  std::vector<int64_t> out;
  if (!ids) return out;
  std::unordered_set<int64_t> seen;
  for (int64_t id : *ids) {
    if (id < 1) return refuse(kMsgBadLinkID);
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

size_t sentCount(const std::optional<std::vector<int64_t>>& ids) {
  return ids ? ids->size() : 0;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
int digits(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

bool validDate(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!isDigit(date[i])) return false;
  }
  const int year = digits(date, 0, 4);
  const int month = digits(date, 5, 2);
  const int day = digits(date, 8, 2);
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

Result<std::string> supportScope(std::string_view scope, const std::vector<int64_t>& ids) {
  if (scope.empty()) scope = ids.empty() ? kScopeAll : kScopeSelected;
  if (scope == kScopeAll || scope == kScopeUnspecified) {
    if (!ids.empty()) return refuse(kMsgScopeWithIDs);
  } else if (scope == kScopeSelected) {
    if (ids.empty()) return refuse(kMsgSelectedScopeEmpty);
  } else {
    return refuse(kMsgScope);
  }
  return std::string(scope);
}

Result<NormalizedSave> validateSave(const SaveRequest& request, const SaveLimits& limits,
                                    const richtext::Sanitizer& description) {
  NormalizedSave out;
  out.submission_key = request.submission_key;
  out.version = request.version;
  out.domain_id = request.domain_id;
  out.type_id = request.type_id;

  out.name = std::string(text::trimSpace(request.name));
  TRY(validateText(out.name, kNameLimit, kLabelRequirementName));

  if (request.status != kStatusActive && request.status != kStatusInactive) {
    return refuse(kMsgStatus);
  }
  out.status = request.status;

  if (!validDate(request.registered_on)) return refuse(kMsgRegisteredOn);
  out.registered_on = request.registered_on;

  if (request.sections.empty() || request.sections.size() > kMaxSections) {
    return refuse(kMsgSectionCount);
  }
  TRY_ASSIGN(out.sections, normalizeSections(request.sections, description));

  if (request.tags.size() > kMaxTags) return refuse(kMsgTooManyTags);
  out.tags.reserve(request.tags.size());
  for (const auto& tag : request.tags) {
    out.tags.emplace_back(text::trimSpace(tag));
    TRY(validateText(out.tags.back(), kTagLimit, kLabelRequirementTag));
  }

  // Counted as sent: a list padded with repeats is refused too.
  if (sentCount(request.platform_ids) > kMaxScopeIDs ||
      sentCount(request.model_ids) > kMaxScopeIDs) {
    return refuse(kMsgTooManyScopeIDs);
  }
  TRY_ASSIGN(out.platform_ids, distinctIDs(request.platform_ids));
  TRY_ASSIGN(out.model_ids, distinctIDs(request.model_ids));
  TRY_ASSIGN(out.document_ids, distinctIDs(request.document_ids));
  if (static_cast<int64_t>(out.document_ids.size()) > limits.maxDocuments) {
    return refuse(withNumber(kMsgTooManyDocuments, limits.maxDocuments));
  }

  TRY_ASSIGN(out.platform_scope, supportScope(request.platform_scope, out.platform_ids));
  TRY_ASSIGN(out.model_scope, supportScope(request.model_scope, out.model_ids));
  return out;
}

}  // namespace vantrel::app
