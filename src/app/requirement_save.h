// Creating and replacing a requirement in one transaction under fileMu.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/requirement_input.h"
#include "app/revision_store.h"
#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// The submission's fingerprint: SHA-256 of the request's compact JSON. A replay of the
// same submission key must carry the same fingerprint.
std::string payloadHash(const SaveRequest& request);

// What a save records and how it treats what an earlier state refers to (a restore's needs).
struct SaveOptions {
  std::string_view kind = kRevisionSaved;  // the revision kind of a replacement
  std::optional<int64_t> restored_from;
  // Section ids no row of this requirement has any more are revived when no row uses them,
  // else the section gets a new id (instead of refusing the save).
  bool revive_sections = false;
  // When set, documents that cannot be linked any more are left out and listed here (instead
  // of refusing the save).
  std::vector<int64_t>* left_out = nullptr;
};

// Creates (`id` 0) or replaces requirement `id` from `request` and returns its id; a replayed
// creation returns the id of the first. Nothing is stored when `r`'s client has gone before
// the commit. Takes fileMu for the whole save.
Result<int64_t> save(App& app, const http::Request& r, int64_t id, const SaveRequest& request,
                     const SaveOptions& options = {});

// POST /requirements (201 {"id"}) and PUT /requirements/{id} (200 {"id"}).
Status saveHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
