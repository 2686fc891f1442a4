// Previous and next requirement of one requirement inside a filtered, sorted list.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// GET /requirements/navigation/{id} with the list's filter and sort: {"next", "position",
// "previous", "total"}; all four 0 when the requirement is not in the filtered list.
Status requirementNavigationHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
