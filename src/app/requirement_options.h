// The code-or-name search of requirement pickers.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// GET /requirements/options?keyword=&page=: a page of 20 requirements whose code or name
// contains the keyword, in the
// list's default order.
Status requirementOptionsHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
