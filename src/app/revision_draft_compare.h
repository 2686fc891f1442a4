// The comparison of the stored requirement with an unsaved draft of it, so that a user whose
// save met a newer version sees what their edits would change before deciding.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// POST /requirements/{id}/compare-draft with a save body: the current version against the
// draft, in the comparison's shape; a section the draft adds has section_id 0. Writes nothing.
Status compareDraftHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
