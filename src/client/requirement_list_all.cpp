/*
 * Fetches a requirement list page by page, checks it as it grows and prints it as one document at
 * the end. listAll holds the running state: the total from the first page, the IDs seen and the
 * bytes gathered. Once the items reach that total, printAll writes them, either as stored text or
 * indented.
 */
#include "client/requirement_list_all.h"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json_layout.h"
#include "client/api_call.h"
#include "client/error.h"
#include "client/gathered_items.h"
#include "client/list_page.h"
#include "client/query.h"
#include "client/raw_json.h"

namespace vantrel::client {

namespace {

// Counts the text of the items, 67,108,864 bytes at most, not the page wrappers around them.
constexpr size_t kMaxAllBytes = size_t(64) << 20;
constexpr size_t kOutputFlush = size_t(1) << 20;

// Prints {"all": true, "items": [...], "total": N} in the run's layout: compact straight from
// where the items are held, indented through a large buffer.
Status printAll(Client& c, const GatheredItems& items, int64_t total) {
  if (c.options.json) {
    TRY(writeOut(c.out, "{\"all\":true,\"items\":["));
    for (std::string_view piece : items.joined()) TRY(writeOut(c.out, piece));
    return writeOut(c.out, "],\"total\":" + std::to_string(total) + "}\n");
  }
  std::string buffer;
  // The extra 64 KiB leaves room for the piece that crosses the flush mark, so the buffer seldom
  // has to grow.
  buffer.reserve(kOutputFlush + 64 * 1024);
  std::optional<Error> failure;
  // The layout callback can return just a bool, so the error is kept aside and false stops further
  // output.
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
  bool ok = out("{\n  \"all\": true,\n  \"items\": [");
  for (size_t i = 0; ok && i < items.items().size(); ++i) {
    ok = out(i == 0 ? "\n    " : ",\n    ") && json::layout(items.items()[i], "  ", out, 2);
  }
  // Skipped for an empty list, which then prints as "items": [].
  if (ok && !items.items().empty()) ok = out("\n  ");
  ok = ok && out("],\n  \"total\": " + std::to_string(total) + "\n}\n") && flush();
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
      // Tested before the page is added, so a page that breaks the limit is never stored.
      if (bytes + pageBytes > kMaxAllBytes) {
        return usageError("全部查询结果超过 64 MiB，请缩小筛选范围");
      }
      const std::optional<int64_t> id = item.id.empty() ? std::nullopt : integerValue(item.id);
      if (!id) return invalidAnswer("id");
      // If records shift between requests, one from page 1 can turn up again on page 2; another
      // may then have been missed, so the walk is given up.
      if (!seen.insert(*id).second) {
        return conflictError(kCodePaginationChanged, "需求在分页间发生移动，请重新查询");
      }
    }
    bytes += pageBytes;
    TRY(items.add(page.items, pageBytes));
    // With a total of 45 and pages of 20, the walk ends after 20, 20 and 5 without a fourth
    // request. This test comes before the one for an empty page, so a total of 0 is a complete
    // result and not an error.
    if (static_cast<int64_t>(items.items().size()) >= *total) break;
    if (page.items.empty()) return responseError("服务分页结果不完整");
  }
  return printAll(c, items, *total);
}

}  // namespace vantrel::client
