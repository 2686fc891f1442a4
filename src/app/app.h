// The application object: configuration after defaults, the business time zone, the one
// database handle, the API router and the lock that serialises document file changes.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/document_preview.h"
#include "base/log.h"
#include "base/result.h"
#include "base/stop.h"
#include "base/version.h"
#include "db/sqlite.h"
#include "http/message.h"
#include "http/router.h"
#include "richtext/sanitize.h"

namespace vantrel::app {

struct SaveRequest;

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

  // The API: middleware, routing and the handler wrapper. Thread-safe.
  void serveHTTP(http::ResponseWriter& w, http::Request& r);
  // Whether the server may run the request on its I/O thread: a read of one small record,
  // asked while nobody holds or waits for the database.
  bool runsInline(http::Request& r) const;

  const Config& config() const { return config_; }
  const cctz::time_zone& location() const { return location_; }
  db::Database& db() { return *db_; }
  // REQUIRES for every change of document files or document state.
  std::mutex& fileMu() { return fileMu_; }
  Logger& logger() { return logger_; }
  const http::Router& router() const { return handler_; }

 private:
  App(Config config, cctz::time_zone location, std::unique_ptr<db::Database> db, Logger& logger)
      : config_(std::move(config)), location_(location), db_(std::move(db)), logger_(logger) {}

  Status migrate();
  Status applyMigration(int version, std::string_view scriptName);
  void routes();

  using ApiHandler = Status (App::*)(http::ResponseWriter&, http::Request&);
  void route(std::string method, std::string path, std::string operationId, ApiHandler handler);

  // Service endpoints.
  Status healthHTTP(http::ResponseWriter& w, http::Request& r);
  Status configHTTP(http::ResponseWriter& w, http::Request& r);
  Status openAPIHTTP(http::ResponseWriter& w, http::Request& r);

  // Reference data: the four dictionaries (the resource is the path segment after /api/v1)
  // and tag suggestions.
  Status listDict(http::ResponseWriter& w, http::Request& r);
  Status saveDict(http::ResponseWriter& w, http::Request& r);
  Status tagsHTTP(http::ResponseWriter& w, http::Request& r);

  // Settings exchange: the file format, export, and import in its two modes (preview writes
  // nothing; apply merges the file in one transaction after the revision check).
  Status settingsSchemaHTTP(http::ResponseWriter& w, http::Request& r);
  Status exportSettingsHTTP(http::ResponseWriter& w, http::Request& r);
  Status previewSettingsHTTP(http::ResponseWriter& w, http::Request& r);
  Status applySettingsHTTP(http::ResponseWriter& w, http::Request& r);
  Status importSettingsHTTP(http::ResponseWriter& w, http::Request& r, bool apply);

  // Requirements: save (create with id 0, else replace), read and status.
  Result<int64_t> save(const http::Request& r, int64_t id, const SaveRequest& request);
  Status saveHTTP(http::ResponseWriter& w, http::Request& r);
  Status requirementHTTP(http::ResponseWriter& w, http::Request& r);
  Status requirementByCodeHTTP(http::ResponseWriter& w, http::Request& r);
  Status statusHTTP(http::ResponseWriter& w, http::Request& r);
  // Requirement query: the filtered list, previous/next navigation and the picker search.
  Status list(http::ResponseWriter& w, http::Request& r);
  Status requirementNavigationHTTP(http::ResponseWriter& w, http::Request& r);
  Status requirementOptionsHTTP(http::ResponseWriter& w, http::Request& r);
  // Workbook export of the filtered or chosen requirements, built in memory.
  Status exportHTTP(http::ResponseWriter& w, http::Request& r);

  // Documents: one file per request, checked against its extension and stored under a random
  // key; takes fileMu only for the rename and the insert.
  Status uploadHTTP(http::ResponseWriter& w, http::Request& r);
  // The library: paged search in two views, rename and retention, deletion, linking list.
  Status documentsHTTP(http::ResponseWriter& w, http::Request& r);
  Status patchDocumentHTTP(http::ResponseWriter& w, http::Request& r);
  Status deleteDocumentHTTP(http::ResponseWriter& w, http::Request& r);
  Status documentRequirementsHTTP(http::ResponseWriter& w, http::Request& r);
  // One clean-up pass, logged when it fails; its work, every statement bound to `stop`.
  void cleanup(const Stop& stop);
  Status cleanupFiles(const Stop& stop);
  // Reading a live file back: as an attachment, or previewed (PDF inline, text and Markdown
  // as JSON). No lock; each request serves from its own open descriptor.
  Status downloadHTTP(http::ResponseWriter& w, http::Request& r);
  Status previewHTTP(http::ResponseWriter& w, http::Request& r);
  Status serveDocument(http::ResponseWriter& w, http::Request& r, bool preview);
  Status previewText(http::ResponseWriter& w, const http::Request& r, int fd, std::string_view name,
                     int64_t size);

  Config config_;
  cctz::time_zone location_;
  std::unique_ptr<db::Database> db_;
  Logger& logger_;
  http::Router handler_;
  std::mutex fileMu_;
  richtext::Sanitizer descriptionSanitizer_{richtext::descriptionPolicy()};
  richtext::Sanitizer previewSanitizer_{richtext::previewPolicy()};
  MarkdownRenderer markdown_;
};

}  // namespace vantrel::app
