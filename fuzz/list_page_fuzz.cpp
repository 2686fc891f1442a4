// Fuzzes the one-pass reading of list pages against the general reading of JSON members and
// elements: for every valid JSON text, both agree on the page's shape, on each item's exact
// text and "id" member, and on "total"; an item marked compact is its own compact layout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json_layout.h"
#include "client/list_page.h"
#include "client/raw_json.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "list_page_fuzz: %s\n", what);
    abort();
  }
}

std::string compact(std::string_view text) {
  std::string out;
  vantrel::json::layout(text, "", [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrel::client;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!vantrel::json::validityFault(text).empty()) return 0;
  ListPage page;
  const PageShape shape = scanListPage(text, page);
  const auto members = objectMembers(text);
  check((shape == PageShape::NotAnObject) == !members, "page shape");
  if (!members) return 0;
  const auto items = members->find("items");
  const bool listed = items != members->end() && items->second != "null";
  const auto elements = listed ? arrayElements(items->second) : std::nullopt;
  check((shape == PageShape::ItemsNotAnArray) == (listed && !elements), "items shape");
  if (shape != PageShape::Ok) return 0;
  check(page.items.size() == (elements ? elements->size() : 0), "item count");
  for (size_t i = 0; i < page.items.size(); ++i) {
    const ListItem& item = page.items[i];
    check(item.text == (*elements)[i], "item text");
    const auto fields = objectMembers(item.text);
    const auto id = fields ? fields->find("id") : JsonMembers::const_iterator();
    check(item.id == (fields && id != fields->end() ? id->second : ""), "item id");
    check(item.compact == (compact(item.text) == item.text), "compact flag");
  }
  const auto total = members->find("total");
  check(page.total.has_value() == (total != members->end()), "total present");
  check(!page.total || *page.total == total->second, "total text");
  return 0;
}
