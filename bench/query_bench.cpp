// Requirement query and workbook export at scale. Seeds a database with realistic requirements
// straight through SQLite, then measures:
//   - list pages of 100 (keywords of two and more characters, a platform filter, sorted by
//     name), the navigation of a requirement in the middle and the picker search, over HTTP,
//     each beside today's statements (the LIKE filter, the window statement) with the same
//     loading run in process on the same data: medians of alternating rounds, and their ratio;
//   - saves and status changes over HTTP against a reference build of the service on a copy of
//     the same data, when one is named;
//   - the export of N requirements with three sections each: wall time and the service's peak
//     resident memory growth, beside makeWorkbook writing the same cells alone.
//   query_bench [requirements=100000] [exported=10000] [runs=9] [seeded data directory|-]
//               [reference varnholt]
//   query_bench growth runs program|- sizes...   (for example: growth 3 - 10000 100000 1000000)
// prints, per size, the time to build the keyword index on first start and the main cases
// beside today's statements.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/requirement_export.h"
#include "app/requirement_load.h"
#include "app/requirement_query.h"
#include "app/requirement_search.h"
#include "app/workbook.h"
#include "bench_support.h"
#include "db/sqlite.h"

extern char** environ;
using Clock = std::chrono::steady_clock;
namespace bj = boost::json;
using namespace vantrel;

using namespace bench;

namespace {

// Accepts the three success codes, so one helper serves prepare and exec (OK) as well as step
// (DONE or ROW). Anything else prints SQLite's message for the connection and ends the process
// with 1, so callers go on without a failure path.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// A statement compiled once and run for row after row, which spares the seed a parse per insert.
// The object owns the handle and finalizes it in its destructor.
struct Prepared {
  sqlite3* db;
  sqlite3_stmt* s = nullptr;
  Prepared(sqlite3* d, const char* sql) : db(d) {
    check(sqlite3_prepare_v2(d, sql, -1, &s, nullptr), d, sql);
  }
  ~Prepared() { sqlite3_finalize(s); }
  template <class... A>
  void run(const A&... args) {
    // The fold over the comma operator binds from left to right, so the first argument becomes
    // parameter 1: run(code, name, name, 30) fills 1 to 4. Pass exactly as many arguments as the
    // SQL has placeholders, because a reset keeps old bindings and a parameter left out would
    // repeat the previous row's value.
    int i = 0;
    (bindOne(++i, args), ...);
    // One step completes an INSERT, since it returns no rows. The reset then makes the statement
    // ready for the next run.
    check(sqlite3_step(s), db, sqlite3_sql(s));
    sqlite3_reset(s);
  }
  void bindOne(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
  void bindOne(int i, int v) { sqlite3_bind_int64(s, i, v); }
  void bindOne(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so callers may pass temporaries. The length
    // is in bytes, not characters.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
};

// Sixteen words of two characters each. The seed picks one with rng() % 16, so a change in the
// length of this list needs the same change there.
const char* kWords[] = {"电源", "时钟", "同步", "网络", "存储", "告警", "日志", "升级",
                        "安全", "接口", "温度", "风扇", "端口", "协议", "冗余", "备份"};

// Writes `count` requirements in one transaction: ten domains, 40 platforms, 12 models, a
// summary, a default and one special section each, a mix of scopes, links and tags.
void seed(const std::string& path, int count) {
  sqlite3* db;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  // Without the keyword index while seeding: the next start builds it from all requirements,
  // as on the first start after an upgrade, and that start is timed.
  {
    // The names are gathered first and dropped after the SELECT is finalized, because SQLite
    // refuses to drop a table while a statement on the same connection is still reading.
    std::vector<std::string> drops;
    sqlite3_stmt* s;
    // AND binds tighter than OR, so the type test covers only the requirement_search names.
    // Whatever matches the second pattern is dropped with the type the schema reports for it.
    sqlite3_prepare_v2(db,
                       "SELECT type,name FROM sqlite_schema WHERE name LIKE 'requirement_search%' "
                       "AND type IN ('trigger','table') OR name LIKE 'requirement_%_order'",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      // Shadow tables go when their virtual table is dropped and must not be dropped one by one.
      // The prefix test also skips requirement_search_stale, which is why that table gets its own
      // DROP below. Triggers with the prefix pass, as their type differs.
      if (name.find("requirement_search_") == 0 && type == "table") continue;  // FTS shadows
      drops.push_back("DROP " + type + " IF EXISTS " + name);
    }
    sqlite3_finalize(s);
    drops.push_back("DROP TABLE IF EXISTS requirement_search_stale");
    for (const auto& sql : drops)
      check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
  }
  check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                     nullptr),
        db, "begin");
  // The fixed seed lets one build produce the same data for the same count each time, so results
  // can be compared between runs. An added or removed rng() call shifts every value drawn after
  // it.
  std::mt19937 rng(42);
  {
    Prepared domain(db,
                    "INSERT INTO functional_domains(code,name,normalized_name,sort_order) "
                    "VALUES(?,?,?,?)");
    // Starts at 3 because domains 1 and 2 are expected to exist already; they are SYSTEM and
    // TIMESYNC in the codes array below. Requirements refer to domains by number, so these rows
    // must receive the ids 3 to 10 in this order.
    for (int d = 3; d <= 10; ++d) {
      std::string code = "DOM" + std::to_string(d), name = "领域" + std::to_string(d);
      domain.run(code, name, name, d * 10);
    }
    for (const char* table : {"platforms", "models"}) {
      int n = std::strcmp(table, "platforms") == 0 ? 40 : 12;
      // A table name can't be a bound parameter, so each table gets its own statement. The links
      // drawn later use ids 1 to 40 and 1 to 12 directly, which relies on these rows being
      // numbered from 1.
      std::string sql = std::string("INSERT INTO ") + table +
                        "(code,name,normalized_name,sort_order) VALUES(?,?,?,?)";
      Prepared p(db, sql.c_str());
      for (int i = 1; i <= n; ++i) {
        std::string name = std::string(table[0] == 'p' ? "平台 " : "机型 ") + std::to_string(i);
        p.run(std::string(table) + std::to_string(i), name, name, i);
      }
    }
    Prepared tag(db, "INSERT INTO tags(namespace,name,normalized_name) VALUES(?,?,?)");
    tag.run(std::string("section"), std::string("摘要"), std::string("摘要"));
    // These eight rows, like the 200 requirement tags after them, must get consecutive ids: later
    // code looks up only the first of each group and adds a random offset to it.
    for (int i = 1; i <= 8; ++i) {
      std::string n = "专项" + std::to_string(i);
      tag.run(std::string("section"), n, n);
    }
    for (int i = 1; i <= 200; ++i) {
      std::string n = "标签" + std::to_string(i);
      tag.run(std::string("requirement"), n, n);
    }
  }
  // Looks up a tag's id by namespace and name, so the seed doesn't depend on where the tag
  // numbering starts. SQLITE_STATIC suffices here because both strings outlive the statement.
  auto tagID = [&](const char* ns, const std::string& name) {
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT id FROM tags WHERE namespace=? AND name=?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, ns, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(s);
    int64_t id = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return id;
  };
  int64_t summaryTag = tagID("section", "摘要");
  int64_t firstSpecial = tagID("section", "专项1");
  int64_t firstTag = tagID("requirement", "标签1");

  Prepared req(db,
               "INSERT INTO requirements(id,requirement_code,domain_id,domain_sequence,name,"
               "status,type_id,registered_on,version,created_at,updated_at,platform_scope,"
               "model_scope) VALUES(?,?,?,?,?,?,?,?,1,?,?,?,?)");
  Prepared sec(db,
               "INSERT INTO description_sections(requirement_id,is_default,section_tag_id,"
               "content_html,content_text,sort_order,is_summary) VALUES(?,?,?,?,?,?,?)");
  // The default section has its own statement with is_default 1 and a NULL tag written into the
  // SQL, since Prepared has no overload that binds NULL.
  Prepared secDefault(db,
                      "INSERT INTO description_sections(requirement_id,is_default,section_tag_id,"
                      "content_html,content_text,sort_order,is_summary) VALUES(?,1,NULL,?,?,0,0)");
  // Random draws can pick the same link twice for one requirement. OR IGNORE drops the repeat, so
  // a requirement may end up with fewer links than draws.
  Prepared plat(db, "INSERT OR IGNORE INTO requirement_platforms VALUES(?,?)");
  Prepared model(db, "INSERT OR IGNORE INTO requirement_models VALUES(?,?)");
  Prepared rtag(db, "INSERT OR IGNORE INTO requirement_tags VALUES(?,?)");
  // Last number used per domain, indexed by domain id. Slot 0 stays unused, matching the empty
  // first entry of codes.
  std::vector<int> sequence(11, 0);
  const char* codes[] = {"",     "SYSTEM", "TIMESYNC", "DOM3", "DOM4", "DOM5",
                         "DOM6", "DOM7",   "DOM8",     "DOM9", "DOM10"};
  auto word = [&] { return std::string(kWords[rng() % 16]); };
  for (int64_t id = 1; id <= count; ++id) {
    int domain = 1 + static_cast<int>(rng() % 10);
    int seq = ++sequence[domain];
    char number[16];
    // Four digits is a minimum width: the first requirement of domain 2 becomes TIMESYNC-0001,
    // while number 12345 keeps all five digits. At 100000 requirements a domain gets about 10000,
    // so both widths can occur.
    std::snprintf(number, sizeof number, "%04d", seq);
    std::string code = std::string(codes[domain]) + "-" + number;
    // Gives names such as 电源同步需求 7 Alpha. The search cases depend on this shape: 同步需 occurs in a
    // name only when the second word is 同步, about one in sixteen, and 需求 4242 also fits ids 42420
    // to 42429, so eleven names at 100000 requirements.
    std::string name =
        word() + word() + "需求 " + std::to_string(id) + " " + (rng() % 2 ? "Alpha" : "beta");
    // One roll sets both scopes. For platforms, 0 to 2 give all, 3 to 8 selected and 9
    // unspecified; for models, odd rolls give all and even ones selected. A roll of 4 therefore
    // selects both, and 9 pairs unspecified platforms with all models.
    int scopeRoll = static_cast<int>(rng() % 10);
    std::string pscope = scopeRoll < 3 ? "all" : scopeRoll < 9 ? "selected" : "unspecified";
    std::string mscope = scopeRoll % 2 ? "all" : "selected";
    char date[16];
    // Days stop at 28, so the date is valid in every month.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2024 + static_cast<int>(rng() % 3),
                  1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
    char created[40];
    // The time follows the id: 3661 becomes 01:01:01.662Z. Hours wrap after 86400 ids, so in
    // larger sets the creation order no longer equals the id order.
    std::snprintf(created, sizeof created, "2026-01-01T%02d:%02d:%02d.%dZ",
                  static_cast<int>(id / 3600 % 24), static_cast<int>(id / 60 % 60),
                  static_cast<int>(id % 60), static_cast<int>(id % 1000 + 1));
    // Four in five requirements are active. The argument order must follow the column list of req;
    // version is the literal 1 in its SQL, and created also fills updated_at.
    req.run(id, code, domain, seq, name, std::string(rng() % 5 ? "active" : "inactive"),
            static_cast<int>(1 + rng() % 3), std::string(date), std::string(created),
            std::string(created), pscope, mscope);
    // All three sections share this text, whose sentence about 验收时检查 ends in a random word. That
    // gives the seven-character keyword 验收时检查同步 something to find, in about one requirement of
    // sixteen. The run of x adds bulk without adding matches.
    std::string text = "本需求规定" + word() + "与" + word() + "的行为。" + std::string(120, 'x') +
                       " 验收时检查" + word() + "。";
    std::string html = "<p>" + text + "</p>";
    sec.run(id, 0, summaryTag, html, text, 0, 1);
    secDefault.run(id, html + html, text + "\n" + text);
    sec.run(id, 0, firstSpecial + static_cast<int64_t>(rng() % 8), html, text, 1, 0);
    // Links are written only for the selected scope, so scope and link rows agree. The loop draws
    // one to four platforms.
    if (pscope == "selected") {
      for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
        plat.run(id, static_cast<int64_t>(1 + rng() % 40));
      }
    }
    if (mscope == "selected") model.run(id, static_cast<int64_t>(1 + rng() % 12));
    for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k) {
      rtag.run(id, firstTag + static_cast<int64_t>(rng() % 200));
    }
  }
  // Stores the last number used in each domain, so the counters agree with the codes written
  // above. OR REPLACE also covers domains that already have a counter row.
  Prepared counter(db, "INSERT OR REPLACE INTO domain_counters VALUES(?,?)");
  for (int d = 1; d <= 10; ++d) counter.run(d, sequence[d]);
  // ANALYZE runs after the commit and gives SQLite's planner statistics on the full tables, so the
  // measured statements aren't planned as if the tables were empty.
  check(sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

template <class F>
double timeMs(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Medians of `runs` alternating rounds of two measurements: a then b in even rounds, b then a
// in odd ones, so that neither always runs on a cache the other warmed.
template <class A, class B>
std::pair<double, double> alternate(int runs, A&& a, B&& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      ta.push_back(timeMs(a));
      tb.push_back(timeMs(b));
    } else {
      tb.push_back(timeMs(b));
      ta.push_back(timeMs(a));
    }
  }
  // The first value belongs to a and the second to b, whichever ran first in a given round.
  return {bench::median(ta), bench::median(tb)};
}

// Today's list: the LIKE filter's count and page, then loading, in one read transaction.
void todayList(db::Conn& conn, const app::Filter& f, int64_t pageSize) {
  // The transaction gives the count, the page and the loads one snapshot, even while the service
  // has the same database open.
  auto tx = db::Transaction::begin(conn);
  auto where = app::filterSQL(f);
  auto order = app::requirementOrder(f);
  if (!where || !order) std::exit(2);
  // The total isn't used. It is computed because a list page includes it, and its cost belongs to
  // the comparison.
  auto count = conn.prepare("SELECT COUNT(*) FROM requirements r WHERE " + where->conditions);
  app::bindArgs(*count, where->args);
  (void)count->step();
  auto page = conn.prepare("SELECT r.id FROM requirements r WHERE " + where->conditions +
                           " ORDER BY " + *order + " LIMIT ? OFFSET 0");
  app::bindArgs(*page, where->args);
  // The LIMIT placeholder stands after those of the filter, so its index is one past the filter's
  // arguments: with two of them it is parameter 3.
  page->bind(static_cast<int>(where->args.size()) + 1, pageSize);
  std::vector<int64_t> ids;
  while (*page->step()) ids.push_back(page->int64(0));
  for (int64_t id : ids) {
    // An id just read in the same snapshot must load, so a failure here means the comparison is
    // meaningless and ends the run.
    if (!app::loadRequirement(conn, id)) std::exit(2);
  }
}

// Today's navigation: one window statement over the filtered list.
std::string todayNavigation(db::Conn& conn, const app::Filter& f, int64_t id) {
  auto where = app::filterSQL(f);
  auto order = app::requirementOrder(f);
  // The window functions must see the whole filtered list, so the id is tested only in the outer
  // SELECT; inside, the row would have no neighbours. COALESCE turns a missing neighbour into 0.
  // For the list 5, 8, 9 and id 5 the result is previous 0, next 8, position 1 and total 3.
  const std::string sql = "WITH ordered AS (\n SELECT r.id, COALESCE(LAG(r.id) OVER (ORDER BY " +
                          *order + "),0) AS previous,\n COALESCE(LEAD(r.id) OVER (ORDER BY " +
                          *order + "),0) AS next,\n ROW_NUMBER() OVER (ORDER BY " + *order +
                          ") AS position, COUNT(*) OVER () AS total\n FROM requirements r WHERE " +
                          where->conditions +
                          ")\n SELECT previous,next,position,total FROM ordered WHERE id=?";
  auto st = conn.prepare(sql);
  app::bindArgs(*st, where->args);
  st->bind(static_cast<int>(where->args.size()) + 1, id);
  // An id outside the filtered list, or an empty list, gives all zeros instead of an error.
  if (!*st->step()) return "{\"next\":0,\"position\":0,\"previous\":0,\"total\":0}";
  // Cases::navigation compares this text byte for byte with the service's answer, so key order and
  // the lack of spaces matter. The keys are alphabetical, which is why the columns are read as 1,
  // 2, 0, 3.
  return "{\"next\":" + std::to_string(st->int64(1)) +
         ",\"position\":" + std::to_string(st->int64(2)) +
         ",\"previous\":" + std::to_string(st->int64(0)) +
         ",\"total\":" + std::to_string(st->int64(3)) + "}";
}

// Today's picker search: code or name LIKE, 20 per page.
void todayOptions(db::Conn& conn, const std::string& keyword) {
  auto tx = db::Transaction::begin(conn);
  const std::string match = "(r.requirement_code LIKE ? ESCAPE '\\' OR r.name LIKE ? ESCAPE '\\')";
  // The same pattern is bound to both the code and the name. The ESCAPE clauses let a backslash in
  // it mark a percent sign or underscore as a plain character.
  std::string pattern = app::likePattern(keyword);
  (void)conn.queryInt64("SELECT COUNT(*) FROM requirements r WHERE " + match, pattern, pattern);
  // Stripping the trailing digits sorts by code prefix first, then by number. DOM3-10000 thus
  // follows DOM3-9999, which a plain text sort would reverse.
  auto st = conn.prepare(
      "SELECT r.id,r.requirement_code,r.name,r.status FROM requirements r WHERE " + match +
      " ORDER BY rtrim(r.requirement_code,'0123456789') ASC,r.domain_sequence "
      "ASC,r.id ASC LIMIT 20 OFFSET 0");
  st->bindAll(pattern, pattern);
  // The rows are stepped through and discarded, since SQLite produces them only on demand and the
  // time should cover the full page.
  while (*st->step()) {
  }
}

// Percent-encodes byte by byte for a query string, keeping only ASCII letters and digits: a space
// becomes %20 and 同, three bytes in UTF-8, becomes %E5%90%8C.
std::string encode(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for isalnum and would index kHex
  // out of range after the shift.
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Median milliseconds of the two sides of a comparison. measureWrites reuses the pair with this
// build in http and the reference build in today.
struct Measured {
  double http = 0, today = 0;
};

// The ratio is the first time divided by the second: 2 ms against 8 ms prints 0.250, so a value
// below 1 means the first side was faster.
void printRow(const char* label, const Measured& m, const std::string& note = "") {
  std::printf("%-30s %10.2f %10.2f %8.3f  %s\n", label, m.http, m.today, m.http / m.today,
              note.c_str());
}

// The measured cases on one seeded database: the service on `port` against today's statements
// on `direct`.
struct Cases {
  // Both are references, so the client and the connection must outlive this object.
  BenchClient& client;
  db::Conn& direct;
  int runs;
  int count;

  // The filter reaches the two sides separately: f drives today's statements and extra the URL.
  // They must express the same conditions, or the ratio compares different work. The keyword is
  // set here for both, on a copy of f.
  Measured list(const std::string& keyword, const std::string& extra, app::Filter f,
                std::string* total = nullptr) {
    f.keyword = keyword;
    std::string path = "/api/v1/requirements?page_size=100&keyword=" + encode(keyword) + extra;
    std::string body;
    // This first request isn't timed. It checks the status once, as the timed calls ignore it, and
    // its body supplies the total.
    if (client.call("GET", path, "", body) != 200) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), body.c_str());
      std::exit(1);
    }
    if (total) {
      // Takes the text between the last "total": (eight characters) and the next closing brace, so
      // a body ending in "total":37} yields 37. This relies on total being the last member of its
      // object.
      size_t at = body.rfind("\"total\":");
      *total = body.substr(at + 8, body.find('}', at) - at - 8);
    }
    auto [http, today] = alternate(
        runs, [&] { client.call("GET", path, "", body); }, [&] { todayList(direct, f, 100); });
    return {http, today};
  }

  // Navigation of the requirement in the middle of the keyword's list.
  Measured navigation(const std::string& keyword, std::string* answer) {
    app::Filter f;
    f.keyword = keyword;
    // The id is chosen before timing starts, so neither side pays for the search for it.
    int64_t id = middle(f);
    std::string path =
        "/api/v1/requirements/navigation/" + std::to_string(id) + "?keyword=" + encode(keyword);
    std::string body, reference;
    // Each call overwrites its string, which leaves the answers of the last round for the
    // comparison below.
    auto [http, today] = alternate(
        runs, [&] { client.call("GET", path, "", body); },
        [&] { reference = todayNavigation(direct, f, id); });
    *answer = reference;
    // Only the first line of the body counts; without a newline, find returns npos and substr
    // takes all of it. An error response also differs from the expected text and is reported the
    // same way. The run continues, with the mismatch kept in failed.
    if (body.substr(0, body.find('\n')) != reference) {
      *answer = "DIFFERS: " + body + " against " + reference;
      failed = true;
    }
    return {http, today};
  }

  // Measures time only; unlike navigation, it doesn't compare the two answers.
  Measured options(const std::string& keyword) {
    std::string path = "/api/v1/requirements/options?keyword=" + encode(keyword), body;
    auto [http, today] = alternate(
        runs, [&] { client.call("GET", path, "", body); }, [&] { todayOptions(direct, keyword); });
    return {http, today};
  }

  // The requirement in the middle of the filter's list, by today's statements.
  int64_t middle(const app::Filter& f) {
    auto tx = db::Transaction::begin(direct);
    auto where = app::filterSQL(f);
    auto order = app::requirementOrder(f);
    auto count = direct.prepare("SELECT COUNT(*) FROM requirements r WHERE " + where->conditions);
    app::bindArgs(*count, where->args);
    int64_t total = *count->step() ? count->int64(0) : 0;
    auto st = direct.prepare("SELECT r.id FROM requirements r WHERE " + where->conditions +
                             " ORDER BY " + *order + " LIMIT 1 OFFSET ?");
    app::bindArgs(*st, where->args);
    // Integer division picks the offset: five matches give offset 2, the third row, and four
    // matches give the same. An empty list returns 0, an id for which todayNavigation answers all
    // zeros.
    st->bind(static_cast<int>(where->args.size()) + 1, total / 2);
    return *st->step() ? st->int64(0) : 0;
  }

  // Once set it stays set, so one wrong navigation answer marks the whole set of cases.
  bool failed = false;
};

// Seeds a fresh data directory: the service creates and migrates the database, the seed then
// writes into it.
std::string seedDirectory(const std::string& base, int count) {
  std::string data = base + "/n" + std::to_string(count);
  // The service runs once just to create the schema and is stopped before the seed drops and
  // writes tables in the same file.
  stopService(startService(data, freePort()));
  auto seedStart = Clock::now();
  seed(data + "/app.db", count);
  std::printf("seeded %d requirements in %.1f s\n", count,
              std::chrono::duration<double>(Clock::now() - seedStart).count());
  return data;
}

// Starts the service on `data`, reporting how long the first start took (it builds the index).
pid_t startTimed(const std::string& data, uint16_t port, const char* what) {
  auto start = Clock::now();
  // The measured time ends when startService returns. The caller owns the process and has to stop
  // it.
  pid_t pid = startService(data, port, VANTREL_VARNHOLT_BIN, 3600);
  if (pid < 0) std::exit(1);
  std::printf("%s: service ready in %.1f s\n", what,
              std::chrono::duration<double>(Clock::now() - start).count());
  return pid;
}

// Saves (PUT of a requirement read back, its name and one section changed) and status changes
// over HTTP, alternating between this build and a reference build on copies of the same data.
void measureWrites(BenchClient& mine, BenchClient& reference, int runs) {
  // Reads a requirement and turns the answer into a complete PUT body, together with the version
  // it was read at. It runs afresh for each build, since the version must be the one that build
  // currently holds.
  auto body = [](BenchClient& c, int64_t id, int round) {
    std::string got;
    if (c.call("GET", "/api/v1/requirements/" + std::to_string(id), "", got) != 200) std::exit(1);
    auto r = bj::parse(got).as_object();
    bj::object put;
    for (const char* key : {"platform_scope", "model_scope", "domain_id", "status", "type_id",
                            "registered_on", "version"}) {
      put[key] = r.at(key);
    }
    // The round number makes the new name differ from the stored one, so the save has a real
    // change to write.
    put["name"] = std::string(r.at("name").as_string()) + " 修订" + std::to_string(round);
    bj::array sections;
    for (const auto& s : r.at("sections").as_array()) {
      bj::object o;
      const auto& in = s.as_object();
      // Copied only when present, because at() throws on a missing key.
      if (in.contains("is_summary")) o["is_summary"] = in.at("is_summary");
      o["id"] = in.at("id");
      o["is_default"] = in.at("is_default");
      o["tag"] = in.at("tag");
      // sections is still empty only while the first section is handled, so that one alone gets an
      // extra paragraph and the others go back unchanged.
      o["content_html"] = std::string(in.at("content_html").as_string()) +
                          (sections.empty() ? "<p>第" + std::to_string(round) + "轮</p>" : "");
      sections.push_back(o);
    }
    put["sections"] = sections;
    // The answer lists platforms and models as objects, while the PUT takes bare ids.
    bj::array platforms, models;
    for (const auto& p : r.at("platforms").as_array()) platforms.push_back(p.as_object().at("id"));
    for (const auto& m : r.at("models").as_array()) models.push_back(m.as_object().at("id"));
    put["platform_ids"] = platforms;
    put["model_ids"] = models;
    put["tags"] = r.at("tags");
    put["document_ids"] = bj::array{};
    return std::pair{bj::serialize(put), r.at("version").as_int64()};
  };
  std::vector<double> saveMine, saveRef, statusMine, statusRef;
  for (int i = 0; i < runs; ++i) {
    // Each round works on another requirement: 1000, 1037, 1074 and so on. With 31 rounds the last
    // is 2110, so the data must reach at least that id.
    int64_t id = 1000 + i * 37;
    for (int side = 0; side < 2; ++side) {
      // Swaps the order per round: in round 0 this build goes first, in round 1 the reference, so
      // neither gains from a fixed position.
      bool isMine = (side == 0) == (i % 2 == 0);
      BenchClient& c = isMine ? mine : reference;
      // The read and the building of the body stay outside both timings.
      auto [payload, version] = body(c, id, i);
      std::string path = "/api/v1/requirements/" + std::to_string(id), answer;
      double save = timeMs([&] {
        if (c.call("PUT", path, payload, answer) != 200) {
          std::fprintf(stderr, "save: %s\n", answer.c_str());
          std::exit(1);
        }
      });
      // The save just made has raised the version, so the status change must name the version read
      // plus one.
      std::string status = "{\"status\":\"" + std::string(i % 2 ? "active" : "inactive") +
                           "\",\"version\":" + std::to_string(version + 1) + "}";
      double change = timeMs([&] {
        if (c.call("PATCH", path + "/status", status, answer) != 200) std::exit(1);
      });
      (isMine ? saveMine : saveRef).push_back(save);
      (isMine ? statusMine : statusRef).push_back(change);
    }
  }
  std::printf("%-30s %10s %10s %8s\n", "write (median)", "this ms", "ref ms", "ratio");
  Measured s{bench::median(saveMine), bench::median(saveRef)};
  Measured st{bench::median(statusMine), bench::median(statusRef)};
  printRow("save (PUT, 3 sections)", s);
  printRow("status change (PATCH)", st);
}

int growth(int runs, const std::string& program, const std::vector<int>& sizes) {
  auto dir = std::filesystem::temp_directory_path() /
             ("vantrel-query-growth-" + std::to_string(::getpid()));
  std::printf("%10s %9s %22s %22s %22s %22s\n", "requirements", "build s", "list 同步 ms (today)",
              "list 同步需 ms (today)", "nav ms (today)", "nav 同步 ms (today)");
  for (int count : sizes) {
    std::string data = seedDirectory(dir.string(), count);
    uint16_t port = freePort();
    // The build column is the whole start of the service on freshly seeded data, of which building
    // the index is a part.
    auto start = Clock::now();
    pid_t pid = startService(data, port, program, 3600);
    if (pid < 0) return 1;
    double build = std::chrono::duration<double>(Clock::now() - start).count();
    {
      // The client and the direct connection live in this block, so both are closed before the
      // service stops and the data is deleted.
      BenchClient client(port);
      auto opened = db::Database::open(data + "/app.db");
      if (!opened) return 1;
      auto direct = (*opened)->acquire();
      Cases cases{client, *direct, runs, count};
      Measured two = cases.list("同步", "", {});
      Measured three = cases.list("同步需", "", {});
      // The answer text isn't printed here; a mismatch shows through cases.failed at the end of
      // the row.
      std::string answer;
      Measured nav = cases.navigation("", &answer);
      Measured navKeyword = cases.navigation("同步", &answer);
      auto cell = [](const Measured& m) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%9.1f (%9.1f)", m.http, m.today);
        return std::string(buf);
      };
      std::printf("%10d %9.1f %22s %22s %22s %22s%s\n", count, build, cell(two).c_str(),
                  cell(three).c_str(), cell(nav).c_str(), cell(navKeyword).c_str(),
                  cases.failed ? "  navigation DIFFERS" : "");
      // Large sizes take long, and the flush makes each finished row visible at once even when the
      // output goes to a file or pipe.
      std::fflush(stdout);
    }
    stopService(pid);
    // Deleted before the next size is seeded, so the disk holds one data set at a time.
    std::filesystem::remove_all(data);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "growth") {
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string program = argc > 3 && std::string(argv[3]) != "-" ? argv[3] : VANTREL_VARNHOLT_BIN;
    std::vector<int> sizes;
    for (int i = 4; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    return growth(runs, program, sizes);
  }
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  int exported = argc > 2 ? std::atoi(argv[2]) : 10000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 9;
  // A dash seeds fresh data, which allows naming a reference build without naming a directory. A
  // named directory is used in place: the start may add the index to it, and the write cases
  // change its requirements.
  bool reuse = argc > 4 && std::string(argv[4]) != "-";
  const char* referenceBin = argc > 5 ? argv[5] : nullptr;
  auto dir = std::filesystem::temp_directory_path() /
             ("vantrel-query-bench-" + std::to_string(::getpid()));
  std::string data = reuse ? std::string(argv[4]) : seedDirectory(dir.string(), count);
  std::string dbPath = data + "/app.db";

  // The reference build gets a copy made before this build first opens the data (which adds
  // the index and its triggers).
  std::string referenceData = dir.string() + "/reference";
  pid_t referencePid = -1;
  uint16_t referencePort = 0;
  if (referenceBin) {
    std::filesystem::create_directories(referenceData);
    std::filesystem::copy_file(dbPath, referenceData + "/app.db",
                               std::filesystem::copy_options::overwrite_existing);
    referencePort = freePort();
    referencePid = startService(referenceData, referencePort, referenceBin, 600);
    if (referencePid < 0) return 1;
  }

  uint16_t port = freePort();
  pid_t pid = startTimed(data, port, "this build");
  BenchClient client(port);
  auto opened = db::Database::open(dbPath);
  if (!opened) return 1;
  // Today's statements run on this process's own connection to the file the service has open, so
  // both sides read the same rows without a second copy.
  auto direct = (*opened)->acquire();
  Cases cases{client, *direct, runs, count};

  std::printf("%-30s %10s %10s %8s\n", "case (page of 100)", "HTTP ms", "today ms", "ratio");
  struct Keyword {
    const char* label;
    std::string keyword;
  };
  // The keywords are chosen to hit the seeded text. alpha fits the names that end in Alpha, about
  // half of them, because LIKE ignores case for ASCII letters.
  for (const Keyword& k : std::vector<Keyword>{{"keyword 同步 (2 CJK)", "同步"},
                                               {"keyword 同步需 (3)", "同步需"},
                                               {"keyword 验收时检查同步 (7)", "验收时检查同步"},
                                               {"keyword alpha (5, ASCII)", "alpha"},
                                               {"keyword 需求 4242 (rare)", "需求 4242"}}) {
    std::string total;
    Measured m = cases.list(k.keyword, "", {}, &total);
    printRow(k.label, m, total + " matches");
  }
  {
    // Each filter is stated twice, as fields here and as a query string in the call, and the two
    // must be changed together.
    app::Filter f;
    f.platform_ids = std::vector<int64_t>{7};
    printRow("platform 7", cases.list("", "&platform_ids=7", f));
    app::Filter byName;
    byName.sort_by = "name";
    printRow("sort by name", cases.list("", "&sort_by=name", byName));
    app::Filter mixed;
    mixed.status = "active";
    mixed.sort_by = "created_at";
    mixed.sort_order = "desc";
    printRow("同步 active, created desc",
             cases.list("同步", "&status=active&sort_by=created_at&sort_order=desc", mixed));
  }
  for (const Keyword& k : std::vector<Keyword>{{"navigation middle", ""},
                                               {"navigation middle 同步", "同步"},
                                               {"navigation middle 同步需", "同步需"},
                                               {"navigation middle alpha", "alpha"}}) {
    std::string answer;
    Measured m = cases.navigation(k.keyword, &answer);
    printRow(k.label, m, answer);
  }
  // sys matches the SYSTEM codes regardless of case, about a tenth of the requirements.
  printRow("options sys", cases.options("sys"));
  printRow("options 同步", cases.options("同步"));

  if (referenceBin) {
    BenchClient reference(referencePort);
    // At least 31 rounds, however small runs is. The writes come after the read cases, which
    // therefore measure the data before these saves touch it.
    measureWrites(client, reference, std::max(runs, 31));
    stopService(referencePid);
  }

  // Export: the first N requirements by id, each with three sections.
  {
    std::string ids = "{\"ids\":[";
    // Asks for ids 1 to N, so the data must contain all of them; the in-process load below
    // dereferences each result.
    for (int i = 1; i <= exported; ++i) ids += (i > 1 ? "," : "") + std::to_string(i);
    ids += "]}";
    // Linux reports both values in kB: VmRSS is the memory resident now, VmHWM the highest it has
    // been since the process started.
    long rssBefore = procStatus(pid, "VmRSS:");
    long hwmBefore = procStatus(pid, "VmHWM:");
    std::string body;
    auto start = Clock::now();
    int status = client.call("POST", "/api/v1/requirements/export", ids, body);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    long hwmAfter = procStatus(pid, "VmHWM:");
    if (status != 200) {
      std::fprintf(stderr, "export: %d %s\n", status, body.substr(0, 200).c_str());
      return 1;
    }
    // The same cells written by makeWorkbook alone, from requirements loaded beforehand.
    std::vector<app::Requirement> loaded;
    auto loadStart = Clock::now();
    {
      // Loading happens before writeStart, so the makeWorkbook time holds no database work.
      auto tx = db::Transaction::begin(*direct);
      for (int i = 1; i <= exported; ++i) loaded.push_back(*app::loadRequirement(*direct, i));
    }
    double load = std::chrono::duration<double>(Clock::now() - loadStart).count();
    app::ExportRequest request;
    for (int i = 1; i <= exported; ++i) request.ids.push_back(i);
    auto writeStart = Clock::now();
    auto wb =
        app::makeWorkbook(loaded, cctz::utc_time_zone(), request, std::chrono::system_clock::now());
    double write = std::chrono::duration<double>(Clock::now() - writeStart).count();
    if (!wb) return 1;
    // Growth is the peak afterwards minus the resident size before. If that size was 100 MB and an
    // earlier case had already peaked at 150 MB, the line shows at least 50 MB whatever the export
    // used; the printed earlier peak reveals this.
    std::printf(
        "export %d: HTTP %.2f s (%zu bytes), peak RSS growth %.1f MB (RSS before %.1f MB, "
        "peak before %.1f MB)\n",
        exported, wall, body.size(), (hwmAfter - std::max(rssBefore, 0L)) / 1024.0,
        rssBefore / 1024.0, hwmBefore / 1024.0);
    std::printf("  in process: load %.2f s + makeWorkbook alone %.2f s\n", load, write);
  }

  stopService(pid);
  // When a directory was reused and no reference was named, dir was never created; remove_all
  // treats a missing path as nothing to do.
  std::filesystem::remove_all(dir);  // the seeded data, or only the reference copy
  if (cases.failed) std::printf("navigation answers DIFFER from today's statements\n");
  // Wrong navigation answers make the exit status 1, so a script notices them. Slow results don't
  // affect it.
  return cases.failed ? 1 : 0;
}
