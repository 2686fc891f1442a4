// The Chinese words the revision commands print for fields, sections and revision kinds, as
// the requirement's detail page names them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::client {

// "名称" for "name" and so on; an unknown field is shown by its key.
std::string fieldLabel(std::string_view field);

// "需求摘要", "默认描述", or "描述子项“接口”"; a section without a tag by its ID.
std::string sectionLabel(std::string_view tag, bool isDefault, bool isSummary, int64_t id);

// "创建", "保存", "状态变更", "恢复自版本 N", "首个已知修订", and for the link events
// "新增追溯", "删除追溯", "确认追溯"; an unknown kind by its key.
std::string kindLabel(std::string_view kind, std::optional<int64_t> restoredFrom);

// "v4–v6", or "v4" for a single version.
std::string versionRange(int64_t from, int64_t to);

}  // namespace vantrel::client
