// The items of a page walk, held compact until the walk is complete. They live in large blocks
// that never move, so nothing held is copied again, and that the kernel may back with huge
// pages, so that filling them costs a few page faults rather than one per 4 KiB.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "client/list_page.h"

namespace vantrel::client {

class GatheredItems {
 public:
  // Appends `items`, whose texts total `bytes`, each laid out compact.
  Status add(const std::vector<ListItem>& items, size_t bytes);

  // Each item's compact text, in order.
  const std::vector<std::string_view>& items() const { return items_; }

  // All items joined by commas, as consecutive pieces.
  std::vector<std::string_view> joined() const;

 private:
  struct Unmap {
    size_t size = 0;
    void operator()(char* data) const;
  };
  struct Block {
    std::unique_ptr<char, Unmap> data;
    size_t used = 0;
  };
  Status reserve(size_t bytes);
  void append(std::string_view piece) {
    Block& b = blocks_.back();
    piece.copy(b.data.get() + b.used, piece.size());
    b.used += piece.size();
  }

  std::vector<Block> blocks_;
  std::vector<std::string_view> items_;
};

}  // namespace vantrel::client
