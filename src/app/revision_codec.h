// The zstd frames revisions are stored in: a whole snapshot, or a snapshot compressed against
// the one before it (the earlier snapshot is the frame's prefix, so a revision costs about the
// size of what changed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::app {

// The largest snapshot a frame may declare; decoding refuses more rather than allocating it.
inline constexpr size_t kMaxSnapshotBytes = size_t{48} << 20;

// Compresses `snapshot`, against `prefix` when it is not empty. Snapshots and prefixes up to
// kMaxSnapshotBytes each are supported.
Result<std::string> encodeSnapshot(std::string_view snapshot, std::string_view prefix = {});

// Decompresses one frame made by encodeSnapshot with the same `prefix`. A frame that does not
// declare its size, declares more than `limit`, is damaged, or was made against another prefix
// fails.
Result<std::string> decodeSnapshot(std::string_view frame, std::string_view prefix = {},
                                   size_t limit = kMaxSnapshotBytes);

}  // namespace vantrel::app
