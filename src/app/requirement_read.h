// Reading one requirement, by ID or by its code.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// GET /requirements/{id}: the Requirement, read in one transaction; 404 when there is none.
Status requirementHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /requirements/by-code/{code}: the same, found by its code in any letter case; 422 when the
// code is malformed.
Status requirementByCodeHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
