// req list --all: every page of a query, printed as {"all": true, "items": [...], "total": N}
// only when the walk saw a result set that held still (same total, no ID twice, no empty page
// before the end) and at most 64 MiB of items.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/result.h"
#include "client/client.h"

namespace vantrel::client {

// Walks GET /requirements with the filter `query` from page 1 in pages of `pageSize`.
Status listAll(Client& c, std::map<std::string, std::string> query, int64_t pageSize);

}  // namespace vantrel::client
