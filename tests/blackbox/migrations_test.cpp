// The database schema as the service leaves it, and upgrades of databases written by older
// releases.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_db.h"

using namespace testing_support;

namespace {

using Db = TestDb;

// Reads a migration script from the source tree, whose root the build passes in as a macro. The
// upgrade tests can thus set up an old schema from the project's own SQL instead of a copy that
// could drift from it.
std::string script(const std::string& name) {
  return readFile(std::string(VANTREL_SOURCE_DIR) + "/src/app/migrations/" + name);
}

// Brings the service up on the directory and stops it again, which is enough to create or upgrade
// app.db. A failed start gives -1, so a test that asserts 0 covers both a service that did not
// start and one that ended badly. The process is gone on return, and the tests read the file after
// that.
int runOnce(const std::string& dataDir) {
  auto s = Service::start({.dataDir = dataDir});
  if (!s) return -1;
  return s->stop();
}

}  // namespace

TEST(Migrations, FreshDatabaseHasSchemaAndSeeds) {
  TempDir dir;
  ASSERT_EQ(runOnce(dir.path()), 0);
  Db db(dir.path() + "/app.db");
  // Each row comes back as one string with its columns joined by a bar, so numbers are compared as
  // text. A new migration has to be added here and in the other version lists and counts of these
  // tests.
  EXPECT_EQ(db.rows("SELECT version FROM schema_migrations ORDER BY version"),
            (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(db.rows("SELECT code, name, normalized_name, sort_order, enabled FROM "
                    "functional_domains ORDER BY id"),
            (std::vector<std::string>{"SYSTEM|系统基础|系统基础|10|1",
                                      "TIMESYNC|时间同步|时间同步|20|1"}));
  EXPECT_EQ(db.rows("SELECT code, name, sort_order, enabled FROM requirement_types ORDER BY id"),
            (std::vector<std::string>{"FUNCTION_RELIABILITY|功能/可靠性|10|1",
                                      "MAINTENANCE_DELIVERY|维护/交付|20|1",
                                      "PRODUCTION_TEST|产测|30|1"}));
  // The counts are summed so that one row answers for both tables: a count cannot be negative, so
  // a total of 0 means that neither has seeds.
  EXPECT_EQ(db.rows("SELECT (SELECT count(*) FROM platforms) + (SELECT count(*) FROM models)"),
            (std::vector<std::string>{"0"}));
  // WAL mode is recorded in the database file itself, so this later connection still sees what the
  // service set.
  EXPECT_EQ(db.rows("PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
  // Names starting with sqlite_ belong to indexes SQLite makes itself for UNIQUE and PRIMARY KEY
  // constraints, and are left out. Sorting by name makes the list independent of creation order,
  // so a new index goes in at its alphabetical place.
  EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE "
                    "'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"doc_links", "document_expiry", "one_default", "one_summary",
                                      "req_domain_date", "req_status_date", "req_type",
                                      // the sort orders of the keyword index, outside the
                                      // schema version
                                      "requirement_code_order", "requirement_created_order",
                                      "requirement_name_order", "rm_reverse", "rp_reverse",
                                      "rt_reverse", "sections_tag"}));
  // Columns added by later migrations, with their defaults.
  EXPECT_EQ(db.rows("SELECT name, dflt_value, \"notnull\" FROM pragma_table_info('requirements') "
                    "WHERE name LIKE '%scope'"),
            (std::vector<std::string>{"platform_scope|'all'|1", "model_scope|'all'|1"}));
  // dflt_value holds the SQL text of the default, not its value: a number appears bare as 0, while
  // the text defaults above keep their quotes.
  EXPECT_EQ(db.rows("SELECT dflt_value FROM pragma_table_info('documents') WHERE name='retained'"),
            (std::vector<std::string>{"0"}));
  // A second start changes nothing.
  ASSERT_EQ(runOnce(dir.path()), 0);
  EXPECT_EQ(db.rows("SELECT count(*) FROM schema_migrations"), (std::vector<std::string>{"4"}));
}

// The statements go straight to SQLite, past the service, so what refuses them is the schema's own
// constraints and indexes.
TEST(Migrations, ConstraintsHoldAfterMigration) {
  TempDir dir;
  ASSERT_EQ(runOnce(dir.path()), 0);
  Db db(dir.path() + "/app.db");
  ASSERT_TRUE(db.exec("PRAGMA foreign_keys=ON"));
  // The valid starting point for the cases: requirement 1 with a default section that has no tag
  // and a summary section under tag 1. Tag 2 stays unused, so a case can add a section without
  // repeating a tag.
  ASSERT_TRUE(db.exec(
      "INSERT INTO requirements(id, requirement_code, domain_id, domain_sequence, name, status, "
      "type_id, registered_on,"
      " created_at, updated_at) VALUES (1, 'SYSTEM-0001', 1, 1, 'r', 'active', 1, '2026-01-01', "
      "'t', 't');"
      "INSERT INTO tags(id, namespace, name, normalized_name) VALUES (1, 'section', 'A', 'a'), (2, "
      "'section', 'B', 'b');"
      "INSERT INTO description_sections(requirement_id, is_default, section_tag_id, content_html, "
      "content_text,"
      " sort_order, is_summary) VALUES (1, 1, NULL, '', '', 0, 0), (1, 0, 1, '', '', 1, 1);"))
      << db.error();
  struct Case {
    const char* what;
    const char* sql;
  };
  // The cases lean on the rows above. "second summary" takes the free tag 2, so the repeated tag
  // is not what stops it, while "tag twice" takes tag 1 again without being a summary.
  const Case refused[] = {
      {"second default",
       "INSERT INTO description_sections(requirement_id, is_default, section_tag_id, content_html,"
       " content_text, sort_order) VALUES (1, 1, NULL, '', '', 2)"},
      {"second summary",
       "INSERT INTO description_sections(requirement_id, is_default, section_tag_id, content_html,"
       " content_text, sort_order, is_summary) VALUES (1, 0, 2, '', '', 2, 1)"},
      {"default with tag",
       "INSERT INTO description_sections(requirement_id, is_default, section_tag_id, content_html,"
       " content_text, sort_order) VALUES (1, 1, 2, '', '', 2)"},
      {"special without tag",
       "INSERT INTO description_sections(requirement_id, is_default, section_tag_id,"
       " content_html, content_text, sort_order) VALUES (1, 0, NULL, '', '', 2)"},
      {"tag twice",
       "INSERT INTO description_sections(requirement_id, is_default, section_tag_id, content_html,"
       " content_text, sort_order) VALUES (1, 0, 1, '', '', 2)"},
      {"default summary", "UPDATE description_sections SET is_summary=1 WHERE is_default=1"},
      {"bad status", "UPDATE requirements SET status='gone'"},
      {"bad scope", "UPDATE requirements SET platform_scope='some'"},
      {"bad state",
       "INSERT INTO documents(original_name, storage_key, size, media_type, state, created_at)"
       " VALUES ('a', 'k', 1, 'text/plain', 'lost', 't')"},
      {"dangling link", "INSERT INTO requirement_platforms VALUES (1, 99)"},
      {"referenced row", "DELETE FROM requirements WHERE id=1"},
      {"same tag name",
       "INSERT INTO tags(namespace, name, normalized_name) VALUES ('section', 'a', 'a')"},
  };
  // A refused statement leaves no rows behind, so the next case meets the same data. EXPECT lets
  // the loop go on after a failure, and the label tells which case was accepted.
  for (const auto& c : refused) EXPECT_FALSE(db.exec(c.sql)) << c.what;
}

TEST(Migrations, VersionOneDatabaseIsUpgradedKeepingMeaning) {
  TempDir dir;
  {
    // The inner scope ends this connection before the service opens the same file.
    Db db(dir.path() + "/app.db");
    // The script does not create the version table, so it is added by hand; its row 1 marks the
    // script as applied. The three requirements cover a platform link alone, no links at all, and
    // both kinds. The summary's tag name stands in both namespaces, as section tag 1 and
    // requirement tag 2.
    ASSERT_TRUE(db.exec(
        "BEGIN;" + script("001_initial.sql") +
        "CREATE TABLE schema_migrations(version INTEGER PRIMARY KEY);"
        "INSERT INTO schema_migrations VALUES(1);"
        "INSERT INTO platforms(id, code, name, normalized_name) VALUES (1, 'P1', 'P1', 'p1');"
        "INSERT INTO models(id, code, name, normalized_name) VALUES (1, 'M1', 'M1', 'm1');"
        "INSERT INTO requirements(id, requirement_code, domain_id, domain_sequence, name, status,"
        " type_id, registered_on, created_at, updated_at) VALUES"
        " (1, 'SYSTEM-0001', 1, 1, 'platform only', 'active', 1, '2025-01-01', 't', 't'),"
        " (2, 'SYSTEM-0002', 1, 2, 'no links', 'active', 1, '2025-01-01', 't', 't'),"
        " (3, 'SYSTEM-0003', 1, 3, 'both', 'active', 1, '2025-01-01', 't', 't');"
        "INSERT INTO requirement_platforms VALUES (1, 1), (3, 1);"
        "INSERT INTO requirement_models VALUES (3, 1);"
        "INSERT INTO tags(id, namespace, name, normalized_name) VALUES"
        " (1, 'section', '摘要', '摘要'), (2, 'requirement', '摘要', '摘要'), (3, 'section', "
        "'背景', '背景');"
        "INSERT INTO description_sections(id, requirement_id, is_default, section_tag_id,"
        " content_html, content_text, sort_order) VALUES"
        " (10, 1, 1, NULL, '<p>d</p>', 'd', 0), (11, 1, 0, 1, '<p>s</p>', 's', 1),"
        " (12, 1, 0, 3, '<p>b</p>', 'b', 2);"
        "COMMIT;"))
        << db.error();
  }
  ASSERT_EQ(runOnce(dir.path()), 0);
  Db db(dir.path() + "/app.db");
  // Scopes are derived from the links. Requirement 1 has a platform row and no model row, giving
  // selected and unspecified; requirement 2 has neither. Old records without links thus do not
  // receive the column default 'all', which would claim more than they said.
  EXPECT_EQ(db.rows("SELECT id, platform_scope, model_scope FROM requirements ORDER BY id"),
            (std::vector<std::string>{"1|selected|unspecified", "2|unspecified|unspecified",
                                      "3|selected|selected"}));
  // Section 11 becomes the summary because of its tag's name; the default section 10 and section
  // 12, under another tag, do not. Ids and HTML stay as they were.
  EXPECT_EQ(db.rows("SELECT id, is_summary, content_html FROM description_sections ORDER BY id"),
            (std::vector<std::string>{"10|0|<p>d</p>", "11|1|<p>s</p>", "12|0|<p>b</p>"}));
  EXPECT_EQ(db.rows("SELECT version FROM schema_migrations ORDER BY version"),
            (std::vector<std::string>{"1", "2", "3", "4"}));
}

// Version 5 is one above the newest migration, so this list must grow when a migration is added.
// The database holds nothing but the version table.
TEST(Migrations, NewerDatabaseIsRefused) {
  TempDir dir;
  {
    Db db(dir.path() + "/app.db");
    ASSERT_TRUE(
        db.exec("CREATE TABLE schema_migrations(version INTEGER PRIMARY KEY); "
                "INSERT INTO schema_migrations VALUES (1), (2), (3), (4), (5);"));
  }
  // The refusal ends the program by itself, so it is run to its exit instead of being started as a
  // service. Port 0 lets the system pick a free one.
  auto r = runProgram({VANTREL_VARNHOLT_BIN, "-listen", "127.0.0.1:0", "-data-dir", dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  // The leading space and the closing newline pin the message as the end of a longer line.
  EXPECT_NE(r.err.find(" database version 5 is newer than application\n"), std::string::npos)
      << r.err;
}

TEST(Migrations, FailingMigrationLeavesTheDatabaseAsItWas) {
  TempDir dir;
  {
    // Version 3 with a documents table that already has the column migration 4 adds.
    Db db(dir.path() + "/app.db");
    // Scripts 1 to 3 give a true version 3 schema; the extra column then makes the ALTER TABLE of
    // migration 4 fail on a database that is otherwise in order.
    ASSERT_TRUE(db.exec("BEGIN;" + script("001_initial.sql") + script("002_support_scope.sql") +
                        script("003_description_summary.sql") +
                        "CREATE TABLE schema_migrations(version INTEGER PRIMARY KEY);"
                        "INSERT INTO schema_migrations VALUES (1), (2), (3);"
                        "ALTER TABLE documents ADD COLUMN retained INTEGER;"
                        "COMMIT;"))
        << db.error();
  }
  auto r = runProgram({VANTREL_VARNHOLT_BIN, "-listen", "127.0.0.1:0", "-data-dir", dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  // This is SQLite's own wording, so the cause of the failure has to reach the error output.
  EXPECT_NE(r.err.find("duplicate column name: retained"), std::string::npos) << r.err;
  Db db(dir.path() + "/app.db");
  // The highest version is still 3: the failed migration was not recorded as applied.
  EXPECT_EQ(db.rows("SELECT max(version) FROM schema_migrations"), (std::vector<std::string>{"3"}));
}
