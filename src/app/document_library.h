// The file library: paged search in two views, rename and retention, deletion, the list of
// linking requirements; and the liveness rule shared by every endpoint that reads a file back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// A file is live when it is not 'deleting' and does not expire before `now`. Instants are
// compared as text: both are written in the same UTC form.
bool isLive(std::string_view state, const std::optional<std::string>& expiresAt,
            std::string_view now);

// GET /documents?q=&page=&view=&retained=: a page of files, newest first; the library view shows
// active files, the management view every live one. No lock.
Status documentsHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// PATCH /documents/{id}: renames (same extension) and/or retains a live file. Takes fileMu.
Status patchDocumentHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// DELETE /documents/{id}: an unlinked file is marked 'deleting', then its file and row are
// removed; 202 when that removal is left to the clean-up. Takes fileMu.
Status deleteDocumentHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /documents/{id}/requirements: a page of the requirements that link a live file.
Status documentRequirementsHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
