// The bounded cache of last revisions.
#include "app/revision_cache.h"

#include <algorithm>
#include <utility>

namespace vantrel::app {

std::optional<RevisionCache::Entry> RevisionCache::find(int64_t id, int64_t version) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.version != version) return std::nullopt;
  return it->second;
}

void RevisionCache::keep(int64_t id, Entry entry) {
  std::lock_guard lock(mu_);
  forget(id);
  // One huge requirement would push out every other.
  if (entry.snapshot.size() > kMaxBytes / 4) return;
  bytes_ += entry.snapshot.size();
  order_.push_back(id);
  entries_.emplace(id, std::move(entry));
  while (bytes_ > kMaxBytes || entries_.size() > kMaxEntries) forget(order_.front());
}

// REQUIRES: mu_ held.
void RevisionCache::forget(int64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  bytes_ -= it->second.snapshot.size();
  entries_.erase(it);
  order_.erase(std::find(order_.begin(), order_.end(), id));
}

}  // namespace vantrel::app
