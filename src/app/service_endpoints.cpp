// Health, configuration and the API description.
#include <span>

#include "app/service_endpoints.h"

#include "app/api.h"
#include "app/app.h"
#include "base/embedded.h"
#include "base/time.h"

// Answers the three service endpoints by writing JSON straight to the response. Health depends on
// a database ping, configuration is gathered from constants and the running App, and the API
// description comes from a file embedded in the program. A failed ping or a missing embedded file
// returns before anything is written.
std::span<const vantrel::EmbeddedFile> embeddedAppDocuments();

namespace vantrel::app {

Status healthHTTP(App& app, http::ResponseWriter& w, http::Request&) {
  TRY(app.db().ping());
  jsonResponse(w, 200, boost::json::value({{"status", "ok"}}));
  return {};
}

Status configHTTP(App& app, http::ResponseWriter& w, http::Request&) {
  boost::json::object body;
  body["app_name"] = kAppName;
  body["app_version"] = kAppVersion;
  body["export_limit"] = app.config().ExportLimit;
  body["max_documents"] = app.config().MaxDocuments;
  body["max_file_bytes"] = app.config().MaxFileBytes;
  body["timezone"] = app.config().Timezone;
  body["today"] = timeutil::formatDate(timeutil::Clock::now(), app.location());
  jsonResponse(w, 200, boost::json::value(std::move(body)));
  return {};
}

Status openAPIHTTP(App&, http::ResponseWriter& w, http::Request&) {
  static constexpr std::string_view kPlaceholder = "__APP_VERSION__";
  const EmbeddedFile* doc = findEmbedded(embeddedAppDocuments(), "openapi.json");
  if (!doc) return Error::failure("the API description is missing from this build");
  std::string text;
  text.reserve(doc->data.size());
  std::string_view rest = doc->data;
  // Each round copies the text before a placeholder, appends the version and drops both from rest.
  // For a__APP_VERSION__b that gives a and the version, and the append after the loop adds b.
  for (size_t at; (at = rest.find(kPlaceholder)) != std::string_view::npos;) {
    text.append(rest.substr(0, at)).append(kAppVersion);
    rest.remove_prefix(at + kPlaceholder.size());
  }
  text.append(rest);
  w.header().set("Content-Type", "application/json; charset=utf-8");
  w.writeHeader(200);
  (void)w.write(text);
  return {};
}

}  // namespace vantrel::app
