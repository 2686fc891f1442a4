// The application object: its lifecycle and the state every handler shares (configuration after
// defaults, the business time zone, the one database handle, the API router, the lock that
// serialises document file changes, the sanitisers and the Markdown renderer). The endpoint
// handlers are free functions taking the App, declared beside their concern (routes.h lists
// them all).
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/document_preview.h"
#include "app/routes.h"
#include "base/log.h"
#include "base/result.h"
#include "base/stop.h"
#include "base/version.h"
#include "db/sqlite.h"
#include "http/message.h"
#include "http/router.h"
#include "richtext/sanitize.h"

namespace vantrel::app {

inline constexpr std::string_view kAppName = "Vantrel";
inline constexpr std::string_view kAppVersion = VANTREL_VERSION;
inline constexpr std::string_view kVersionLine = "Vantrel v" VANTREL_VERSION;

struct Config {
  std::string DataDir;
  std::string Timezone;
  int64_t MaxFileBytes = 0;
  int64_t MaxDocuments = 0;
  int64_t ExportLimit = 0;
};

inline constexpr std::string_view kDefaultTimezone = "Asia/Shanghai";
inline constexpr int64_t kDefaultMaxFileBytes = 50ll << 20;
inline constexpr int64_t kDefaultMaxDocuments = 20;
inline constexpr int64_t kDefaultExportLimit = 10000;
// The newest schema this program knows.
inline constexpr int kSchemaVersion = 4;

class App {
 public:
  // Applies defaults, resolves the zone, creates the data directory, opens and migrates the
  // database and builds the API router.
  static Result<std::unique_ptr<App>> Open(Config config, Logger& logger);
  // Closes the database. Called once, after serving has stopped.
  Status Close();
  // The document clean-up task: one pass now, then hourly, each under fileMu, until `stop`
  // fires (a pass under way then ends early). Run it on its own thread.
  void RunCleanup(const Stop& stop);
  // The start-up pass of the revisions: records the current state of every requirement whose
  // current version has no revision as kind first_known, in small transactions (requests are
  // served between them), until done or `stop` fires; logs one line with the count when it
  // recorded any. Run it on its own thread.
  void RecordFirstRevisions(const Stop& stop);

  // The API: middleware, routing and the handler wrapper. Thread-safe.
  void serveHTTP(http::ResponseWriter& w, http::Request& r);
  // Whether the server may run the request on its I/O thread: a read of one small record,
  // asked while nobody holds or waits for the database.
  bool runsInline(http::Request& r) const;

  // The shared state the handlers work with. Each accessor is thread-safe; the objects they
  // return live as long as the App.
  const Config& config() const { return config_; }
  const cctz::time_zone& location() const { return location_; }
  db::Database& db() { return *db_; }
  // REQUIRES for every change of document files or document state.
  std::mutex& fileMu() { return fileMu_; }
  Logger& logger() { return logger_; }
  const http::Router& router() const { return router_; }
  // Rich-text descriptions of a requirement save.
  const richtext::Sanitizer& descriptionSanitizer() const { return descriptionSanitizer_; }
  // HTML rendered from a Markdown preview.
  const richtext::Sanitizer& previewSanitizer() const { return previewSanitizer_; }
  const MarkdownRenderer& markdown() const { return markdown_; }

 private:
  App(Config config, cctz::time_zone location, std::unique_ptr<db::Database> db, Logger& logger)
      : config_(std::move(config)), location_(location), db_(std::move(db)), logger_(logger) {}

  Status migrate();
  Status applyMigration(int version, std::string_view scriptName);

  // Registers `handler` under /api/v1 + `path`, wrapped so that its failure is answered.
  void route(std::string method, std::string path, std::string operationId, ApiHandler handler);

  Config config_;
  cctz::time_zone location_;
  std::unique_ptr<db::Database> db_;
  Logger& logger_;
  http::Router router_;
  std::mutex fileMu_;
  richtext::Sanitizer descriptionSanitizer_{richtext::descriptionPolicy()};
  richtext::Sanitizer previewSanitizer_{richtext::previewPolicy()};
  MarkdownRenderer markdown_;
};

}  // namespace vantrel::app
