// Finding a file already in the library before uploading it again.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// GET /documents/matches?name=&size=&sha256=: the live files with exactly this name and size
// whose stored content has this SHA-256 digest, active ones first, then newest first; 200
// {"items": [...]}. Candidates are found by name and size, then their files are hashed. No lock.
Status documentMatchesHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
