// Replacing a file all at once: readers see the old content or the new, never a mix, even when
// the writer dies half-way.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::update {

// Writes `bytes` to a temporary ".update-*" file beside `path` with `mode`, flushes it to stable
// storage, renames it over `path` and flushes the directory. Fails with "destination is not a
// regular file" when something else is at `path`; no temporary file is left on any return.
Status atomicFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace vantrel::update
