// The page envelope of the list endpoints. It is an ad-hoc object, so its keys are written in
// ascending order: items, page, total.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "base/json_record.h"

namespace vantrel::app {

template <class T>
struct Page {
  std::vector<T> items;  // never null: [] when empty
  int64_t page = 1;
  int64_t total = 0;  // matches over all pages
  static constexpr auto jsonFields() {
    return std::tuple{json::field("items", &Page::items), json::field("page", &Page::page),
                      json::field("total", &Page::total)};
  }
};

}  // namespace vantrel::app
