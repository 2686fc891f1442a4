/*
 * Collects list items as compact JSON in anonymous memory mappings. add() reserves room for a
 * whole batch, then appends commas and items to the last block and records a view of each item.
 * The views from items() and joined() point into those blocks and are valid only while this object
 * lives.
 */
#include "client/gathered_items.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/json_layout.h"

namespace vantrel::client {

namespace {

constexpr size_t kBlockBytes = size_t(8) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

// munmap() needs the mapping's length, so the deleter carries it; reserve() reads the same number
// as the block's capacity.
void GatheredItems::Unmap::operator()(char* data) const {
  ::munmap(data, size);
}

// After success the last block has `bytes` free, which append() relies on because it checks
// nothing itself. Space left in an earlier block stays unused.
Status GatheredItems::reserve(size_t bytes) {
  if (!blocks_.empty()) {
    const Block& b = blocks_.back();
    if (b.data.get_deleter().size - b.used >= bytes) return {};
  }
  // At least 8 MiB, otherwise rounded up to whole 2 MiB pages: 9 MiB becomes 10 MiB.
  const size_t size = std::max(kBlockBytes, (bytes + kHugePage - 1) / kHugePage * kHugePage);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Error::failure(std::string("mmap: ") + std::strerror(errno));
  // Only advice: where huge pages are not to be had, small ones serve.
  ::madvise(p, size, MADV_HUGEPAGE);
  blocks_.push_back(Block{std::unique_ptr<char, Unmap>(static_cast<char*>(p), Unmap{size}), 0});
  return {};
}

Status GatheredItems::add(const std::vector<ListItem>& items, size_t bytes) {
  if (items.empty()) return {};
  // Laying out compact never makes an item longer; the commas need one byte each.
  TRY(reserve(bytes + items.size()));
  for (const ListItem& item : items) {
    if (!items_.empty()) append(",");
    const Block& b = blocks_.back();
    // Taken after the comma, so the item's view leaves it out while joined() still includes it.
    const size_t start = b.used;
    if (item.compact) {
      append(item.text);
    } else {
      json::layout(item.text, "", [&](std::string_view piece) {
        append(piece);
        return true;
      });
    }
    items_.emplace_back(b.data.get() + start, b.used - start);
  }
  return {};
}

std::vector<std::string_view> GatheredItems::joined() const {
  std::vector<std::string_view> pieces;
  for (const Block& b : blocks_) pieces.emplace_back(b.data.get(), b.used);
  return pieces;
}

}  // namespace vantrel::client
