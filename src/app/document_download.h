// Reading a stored file back, as an attachment or previewed, and the Content-Disposition of a
// served document.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// "<disposition>; filename=..." by the MIME parameter rules: the bare name when it is an ASCII
// token, a quoted string when it is printable ASCII, else the RFC 2231 form
// filename*=utf-8''<percent-encoded bytes>.
std::string contentDisposition(std::string_view disposition, std::string_view name);

// GET /documents/{id}/download: a live file as an attachment, with ranges and conditionals.
// No lock: the transfer runs from the file's own open descriptor.
Status downloadHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET and HEAD /documents/{id}/preview: a PDF inline, text and Markdown as JSON; 415 for other
// kinds.
Status previewHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
