// Receiving an uploaded document.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// POST /documents?retain=: the one file of a multipart body, received under tmp/, checked
// against its extension, moved under uploads/ and recorded; 201 with the Document. Takes
// fileMu only for the rename and the insert.
Status uploadHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
