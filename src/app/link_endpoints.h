// The trace link endpoints of one requirement: the list, creating, removing and confirming a
// link.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// GET /requirements/{id}/links: {"items": [Link...]}.
Status linksHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// POST /requirements/{id}/links {"role", "target_id"}: 201 with the link seen from {id}.
Status createLinkHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// DELETE /requirements/{id}/links/{link_id}.
Status deleteLinkHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// POST /requirements/{id}/links/{link_id}/review: the link is no longer suspect.
Status reviewLinkHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
