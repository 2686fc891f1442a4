/*
 * Translates keys of the service's answers into the words that the comparison and the history
 * print. Field and kind keys are searched in constant tables, and a key without an entry comes
 * back unchanged, so an unfamiliar value stays visible instead of failing the command.
 */
#include "client/revision_labels.h"

#include <array>
#include <utility>

namespace vantrel::client {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kFieldLabels = {{
    {"name", "名称"},
    {"status", "状态"},
    {"type", "类型"},
    {"registered_on", "登记日期"},
    {"platform_scope", "平台范围"},
    {"platforms", "平台"},
    {"model_scope", "机型范围"},
    {"models", "机型"},
    {"tags", "标签"},
    {"documents", "附件"},
    {"section", "描述子项"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kKindLabels = {{
    {"created", "创建"},
    {"saved", "保存"},
    {"status", "状态变更"},
    {"first_known", "首个已知修订"},
    {"link_added", "新增追溯"},
    {"link_removed", "删除追溯"},
    {"link_reviewed", "确认追溯"},
}};

}  // namespace

std::string fieldLabel(std::string_view field) {
  for (auto [key, label] : kFieldLabels) {
    if (key == field) return std::string(label);
  }
  return std::string(field);
}

// The order of the tests is the precedence: summary before default, and both before the tag. A
// section that is both summary and default reads "需求摘要", whatever its tag.
std::string sectionLabel(std::string_view tag, bool isDefault, bool isSummary, int64_t id) {
  if (isSummary) return "需求摘要";
  if (isDefault) return "默认描述";
  if (tag.empty()) return "描述子项 #" + std::to_string(id);
  return "描述子项“" + std::string(tag) + "”";
}

std::string kindLabel(std::string_view kind, std::optional<int64_t> restoredFrom) {
  // Handled ahead of the table because its words carry a version number, which a fixed label
  // cannot.
  if (kind == "restored") {
    return restoredFrom ? "恢复自版本 " + std::to_string(*restoredFrom) : "恢复";
  }
  for (auto [key, label] : kKindLabels) {
    if (key == kind) return std::string(label);
  }
  return std::string(kind);
}

std::string versionRange(int64_t from, int64_t to) {
  std::string out = "v" + std::to_string(from);
  if (to != from) out += "–v" + std::to_string(to);
  return out;
}

}  // namespace vantrel::client
