// The last revision recorded per requirement, kept so that the next one is compressed against
// it without decoding its chain. Bounded in entries and bytes; the oldest kept goes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/requirement.h"

namespace vantrel::app {

class RevisionCache {
 public:
  struct Entry {
    int64_t version = 0;
    std::string snapshot;
    Requirement record;
    int frames = 0;     // frames its chain decodes, itself included
    std::string frame;  // as stored: a reader trusts the entry only when the row holds it
  };

  // The entry of requirement `id` when it is the one of `version`.
  std::optional<Entry> find(int64_t id, int64_t version);
  void keep(int64_t id, Entry entry);

 private:
  static constexpr size_t kMaxBytes = size_t{32} << 20;
  static constexpr size_t kMaxEntries = 256;
  void forget(int64_t id);

  std::mutex mu_;
  std::map<int64_t, Entry> entries_;
  std::deque<int64_t> order_;  // oldest first
  size_t bytes_ = 0;
};

}  // namespace vantrel::app
