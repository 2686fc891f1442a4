#include "client/requirement_list_all.h"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json_layout.h"
#include "client/api_call.h"
#include "client/error.h"
#include "client/list_page.h"
#include "client/query.h"
#include "client/raw_json.h"

namespace vantrel::client {

namespace {

constexpr size_t kMaxAllBytes = size_t(64) << 20;
constexpr size_t kOutputFlush = size_t(1) << 20;

// The items of the pages walked so far, compact, one block per page: what is held is never
// copied again while the walk goes on, and is held once.
class GatheredItems {
 public:
  void addPage(const std::vector<ListItem>& items, size_t bytes) {
    std::string& block = blocks_.emplace_back();
    block.reserve(bytes);
    for (const ListItem& item : items) {
      const size_t before = block.size();
      if (item.compact) {
        block.append(item.text);
      } else {
        json::layout(item.text, "", [&](std::string_view piece) {
          block.append(piece);
          return true;
        });
      }
      lengths_.push_back(block.size() - before);
    }
  }

  size_t count() const { return lengths_.size(); }

  // Hands each item to `out` in order; stops when `out` returns false, and tells whether it ran
  // to the end.
  template <class Out>
  bool forEach(Out out) const {
    size_t next = 0;
    for (const std::string& block : blocks_) {
      const std::string_view text = block;
      for (size_t at = 0; at < text.size(); at += lengths_[next++]) {
        if (!out(text.substr(at, lengths_[next]))) return false;
      }
    }
    return true;
  }

 private:
  std::vector<std::string> blocks_;
  std::vector<size_t> lengths_;
};

// Prints {"all": true, "items": [...], "total": N} in the run's layout, in large writes.
Status printAll(Client& c, const GatheredItems& items, int64_t total) {
  const bool indented = !c.options.json;
  const std::string_view unit = indented ? "  " : "";
  const std::string_view itemBreak = indented ? "\n    " : "";
  std::string buffer;
  buffer.reserve(kOutputFlush + 64 * 1024);
  std::optional<Error> failure;
  auto flush = [&] {
    if (auto st = writeOut(c.out, buffer); !st) {
      failure = std::move(st).error();
      return false;
    }
    buffer.clear();
    return true;
  };
  auto out = [&](std::string_view piece) {
    buffer.append(piece);
    return buffer.size() < kOutputFlush || flush();
  };
  bool first = true;
  bool ok = out(indented ? "{\n  \"all\": true,\n  \"items\": [" : "{\"all\":true,\"items\":[");
  ok = ok && items.forEach([&](std::string_view item) {
    if (!first && !out(",")) return false;
    first = false;
    if (!out(itemBreak)) return false;
    return indented ? json::layout(item, unit, out, 2) : out(item);
  });
  if (ok && indented && items.count() > 0) ok = out("\n  ");
  ok = ok && out(indented ? "],\n  \"total\": " + std::to_string(total) + "\n}\n"
                          : "],\"total\":" + std::to_string(total) + "}\n");
  ok = ok && flush();
  if (!ok) return std::move(*failure);
  return {};
}

}  // namespace

Status listAll(Client& c, std::map<std::string, std::string> query, int64_t pageSize) {
  // Printed only once the walk is complete, so that a walk that fails prints nothing.
  GatheredItems items;
  std::unordered_set<int64_t> seen;
  size_t bytes = 0;
  std::optional<int64_t> total;
  std::string answer;
  ListPage page;
  for (int64_t number = 1;; ++number) {
    query["page"] = std::to_string(number);
    query["page_size"] = std::to_string(pageSize);
    TRY(callInto(c, "GET", "/requirements?" + encodeQuery(query), answer));
    switch (scanListPage(answer, page)) {
      case PageShape::NotAnObject:
        return invalidAnswer("expected an object");
      case PageShape::ItemsNotAnArray:
        return invalidAnswer("items");
      case PageShape::Ok:
        break;
    }
    int64_t pageTotal = 0;
    if (page.total) {
      auto v = integerValue(*page.total);
      if (!v) return invalidAnswer("total");
      pageTotal = *v;
    }
    if (!total) {
      total = pageTotal;
    } else if (pageTotal != *total) {
      return conflictError(kCodePaginationChanged, "查询期间需求数量变化，请重新查询");
    }
    size_t pageBytes = 0;
    for (const ListItem& item : page.items) {
      pageBytes += item.text.size();
      if (bytes + pageBytes > kMaxAllBytes) {
        return usageError("全部查询结果超过 64 MiB，请缩小筛选范围");
      }
      const std::optional<int64_t> id = item.id.empty() ? std::nullopt : integerValue(item.id);
      if (!id) return invalidAnswer("id");
      if (!seen.insert(*id).second) {
        return conflictError(kCodePaginationChanged, "需求在分页间发生移动，请重新查询");
      }
    }
    bytes += pageBytes;
    items.addPage(page.items, pageBytes);
    if (static_cast<int64_t>(items.count()) >= *total) break;
    if (page.items.empty()) return responseError("服务分页结果不完整");
  }
  return printAll(c, items, *total);
}

}  // namespace vantrel::client
