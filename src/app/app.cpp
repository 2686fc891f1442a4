// The application's lifecycle: opening (defaults, zone, data directory, database, migrations
// and the route table) and closing.
#include "app/app.h"

#include <span>

#include "app/link_store.h"
#include "app/requirement_search.h"
#include "app/revision_store.h"
#include "base/embedded.h"
#include "base/fs.h"
#include "base/time.h"

std::span<const vantrel::EmbeddedFile> embeddedMigrations();

namespace vantrel::app {

namespace {

struct Migration {
  int version;
  std::string_view script;
};

constexpr Migration kMigrations[] = {
    {1, "migrations/001_initial.sql"},
    {2, "migrations/002_support_scope.sql"},
    {3, "migrations/003_description_summary.sql"},
    {4, "migrations/004_retained_documents.sql"},
};
static_assert(std::size(kMigrations) == kSchemaVersion);

}  // namespace

Result<std::unique_ptr<App>> App::Open(Config config, Logger& logger) {
  if (config.Timezone.empty()) config.Timezone = kDefaultTimezone;
  if (config.MaxFileBytes == 0) config.MaxFileBytes = kDefaultMaxFileBytes;
  if (config.MaxDocuments == 0) config.MaxDocuments = kDefaultMaxDocuments;
  if (config.ExportLimit == 0) config.ExportLimit = kDefaultExportLimit;
  if (config.MaxFileBytes <= 0 || config.MaxDocuments <= 0 || config.ExportLimit <= 0) {
    return Error::failure("invalid limits");
  }
  TRY_ASSIGN(auto location, timeutil::loadZone(config.Timezone));

  const std::string& dir = config.DataDir;
  for (const std::string& path : {dir, dir + "/uploads", dir + "/tmp"}) {
    TRY(fs::mkdirAll(path, 0750));
  }
  TRY_ASSIGN(auto db, db::Database::open(dir + "/app.db"));

  std::unique_ptr<App> app(new App(std::move(config), location, std::move(db), logger));
  if (auto st = app->migrate(); !st) {
    (void)app->db_->close();
    return std::move(st).error();
  }
  for (auto& route : apiRoutes()) {
    app->route(std::move(route.method), std::move(route.path), std::move(route.operationId),
               route.handler);
  }
  return app;
}

Status App::Close() {
  return db_->close();
}

Status App::migrate() {
  int64_t current = 0;
  {
    auto conn = db_->acquire();
    for (const char* sql :
         {"PRAGMA foreign_keys=ON", "PRAGMA journal_mode=WAL", "PRAGMA busy_timeout=5000",
          "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY)"}) {
      TRY(conn->execScript(sql));
    }
    TRY_ASSIGN(current, conn->queryInt64("SELECT COALESCE(MAX(version),0) FROM schema_migrations"));
  }
  if (current > kSchemaVersion) {
    return Error::failure("database version " + std::to_string(current) +
                          " is newer than application");
  }
  for (const auto& m : kMigrations) {
    if (m.version <= current) continue;
    TRY(applyMigration(m.version, m.script));
  }
  // The keyword index stays outside the schema version: a database at the same version opens
  // with or without it, and it is built here when missing and brought up to date with the
  // writes of programs that do not maintain it.
  auto conn = db_->acquire();
  TRY(prepareRequirementSearch(*conn));
  // The revisions likewise: the table is made here, and the first revisions of requirements
  // that have none are recorded later, by RecordFirstRevisions, without delaying the start.
  TRY(prepareRevisions(*conn));
  // The trace links likewise: their tables are made here, and an older program simply leaves
  // them alone.
  return prepareLinks(*conn);
}

// REQUIRES: called from migrate() only, before any request is served.
Status App::applyMigration(int version, std::string_view scriptName) {
  const EmbeddedFile* script = findEmbedded(embeddedMigrations(), scriptName);
  if (!script) return Error::failure("missing migration " + std::string(scriptName));
  auto lease = db_->acquire();
  db::Conn& conn = *lease;
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn));
  // The whole script runs inside the transaction: a failing statement undoes the ones before it.
  if (auto st = conn.execScript(script->data); !st) {
    return st.error().wrap("migration " + std::to_string(version));
  }
  TRY(conn.exec("INSERT INTO schema_migrations VALUES(?)", version));
  return tx.commit();
}

}  // namespace vantrel::app
