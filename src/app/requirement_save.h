// Creating and replacing a requirement in one transaction under fileMu.
#pragma once

#include <cstdint>
#include <string>

#include "app/requirement_input.h"
#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// The submission's fingerprint: SHA-256 of the request's compact JSON. A replay of the
// same submission key must carry the same fingerprint.
std::string payloadHash(const SaveRequest& request);

// Creates (`id` 0) or replaces requirement `id` from `request` and returns its id; a replayed
// creation returns the id of the first. Nothing is stored when `r`'s client has gone before
// the commit. Takes fileMu for the whole save.
Result<int64_t> save(App& app, const http::Request& r, int64_t id, const SaveRequest& request);

// POST /requirements (201 {"id"}) and PUT /requirements/{id} (200 {"id"}).
Status saveHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
