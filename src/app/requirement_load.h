// Loading a stored requirement into the Requirement record, and the document columns that the
// library shares.
#pragma once

#include <cstdint>

#include "app/document.h"
#include "app/requirement.h"
#include "base/result.h"
#include "db/sqlite.h"

namespace vantrel::app {

// Loads one requirement with its sections, links, tags and documents. Run it inside a
// transaction when the five reads must see one state. A missing requirement is the no-rows
// failure (answered 404).
Result<Requirement> loadRequirement(db::Conn& conn, int64_t id);

// Reads the document row columns id, original_name, size, media_type, created_at, retained,
// state, expires_at and the reference count, starting at `column`.
Document documentFromRow(const db::Stmt& st, int column = 0);

}  // namespace vantrel::app
