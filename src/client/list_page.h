// One page of a list answer taken apart in a single pass over its text, so that a long walk
// neither copies nor re-reads what the service sent: where each item is, its raw `id`, and the
// raw `total`. Member keys are matched after decoding, and a key given twice keeps its later
// value, as everywhere else in the client.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::client {

struct ListItem {
  std::string_view text;  // the element exactly as the page holds it
  // The raw text of its "id" member; empty when it is not an object, has no "id", or has a key
  // that cannot be decoded.
  std::string_view id;
  bool compact = true;  // no white space outside its strings
};

struct ListPage {
  std::vector<ListItem> items;            // none when "items" is absent or null
  std::optional<std::string_view> total;  // the raw text of "total", when present
};

enum class PageShape { Ok, NotAnObject, ItemsNotAnArray };

// Fills `page` (its storage reused) from the text of one list answer.
// REQUIRES: `json` is one valid JSON value (json::validityFault gives ""); the views in `page`
// point into it.
PageShape scanListPage(std::string_view json, ListPage& page);

}  // namespace vantrel::client
