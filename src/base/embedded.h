// Files compiled into the program at build time (zone rules, migrations, documents, web assets).
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace vantrel {

struct EmbeddedFile {
  std::string_view name;  // path relative to the embedded tree, '/'-separated
  std::string_view data;
};

// Finds a file by name in a table sorted by name.
inline const EmbeddedFile* findEmbedded(std::span<const EmbeddedFile> files,
                                        std::string_view name) {
  auto it = std::lower_bound(files.begin(), files.end(), name,
                             [](const EmbeddedFile& f, std::string_view n) { return f.name < n; });
  if (it == files.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace vantrel
