// Requirement query and workbook export at scale. Seeds a database with realistic requirements
// straight through SQLite, then measures over HTTP against the same work done in process:
//   - median latency of list pages of 100 (keyword, platform filter, sorted by name) and of the
//     navigation of a requirement in the middle, beside the same SQL plus loading run directly;
//   - the export of N requirements with three sections each: wall time and the service's peak
//     resident memory growth, beside makeWorkbook writing the same cells alone.
//   query_bench [requirements=100000] [exported=10000] [runs=15] [seeded data directory]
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

#include "app/requirement.h"
#include "app/requirement_export.h"
#include "app/requirement_query.h"
#include "bench_support.h"
#include "db/sqlite.h"

extern char** environ;
using Clock = std::chrono::steady_clock;
namespace bj = boost::json;
using namespace vantrel;

using namespace bench;

namespace {

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

struct Prepared {
  sqlite3* db;
  sqlite3_stmt* s = nullptr;
  Prepared(sqlite3* d, const char* sql) : db(d) {
    check(sqlite3_prepare_v2(d, sql, -1, &s, nullptr), d, sql);
  }
  ~Prepared() { sqlite3_finalize(s); }
  template <class... A>
  void run(const A&... args) {
    int i = 0;
    (bindOne(++i, args), ...);
    check(sqlite3_step(s), db, sqlite3_sql(s));
    sqlite3_reset(s);
  }
  void bindOne(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
  void bindOne(int i, int v) { sqlite3_bind_int64(s, i, v); }
  void bindOne(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
};

const char* kWords[] = {"电源", "时钟", "同步", "网络", "存储", "告警", "日志", "升级",
                        "安全", "接口", "温度", "风扇", "端口", "协议", "冗余", "备份"};

// Writes `count` requirements in one transaction: ten domains, 40 platforms, 12 models, a
// summary, a default and one special section each, a mix of scopes, links and tags.
void seed(const std::string& path, int count) {
  sqlite3* db;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                     nullptr),
        db, "begin");
  std::mt19937 rng(42);
  {
    Prepared domain(db,
                    "INSERT INTO functional_domains(code,name,normalized_name,sort_order) "
                    "VALUES(?,?,?,?)");
    for (int d = 3; d <= 10; ++d) {
      std::string code = "DOM" + std::to_string(d), name = "领域" + std::to_string(d);
      domain.run(code, name, name, d * 10);
    }
    for (const char* table : {"platforms", "models"}) {
      int n = std::strcmp(table, "platforms") == 0 ? 40 : 12;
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
    for (int i = 1; i <= 8; ++i) {
      std::string n = "专项" + std::to_string(i);
      tag.run(std::string("section"), n, n);
    }
    for (int i = 1; i <= 200; ++i) {
      std::string n = "标签" + std::to_string(i);
      tag.run(std::string("requirement"), n, n);
    }
  }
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
  Prepared secDefault(db,
                      "INSERT INTO description_sections(requirement_id,is_default,section_tag_id,"
                      "content_html,content_text,sort_order,is_summary) VALUES(?,1,NULL,?,?,0,0)");
  Prepared plat(db, "INSERT OR IGNORE INTO requirement_platforms VALUES(?,?)");
  Prepared model(db, "INSERT OR IGNORE INTO requirement_models VALUES(?,?)");
  Prepared rtag(db, "INSERT OR IGNORE INTO requirement_tags VALUES(?,?)");
  std::vector<int> sequence(11, 0);
  const char* codes[] = {"",     "SYSTEM", "TIMESYNC", "DOM3", "DOM4", "DOM5",
                         "DOM6", "DOM7",   "DOM8",     "DOM9", "DOM10"};
  auto word = [&] { return std::string(kWords[rng() % 16]); };
  for (int64_t id = 1; id <= count; ++id) {
    int domain = 1 + static_cast<int>(rng() % 10);
    int seq = ++sequence[domain];
    char number[16];
    std::snprintf(number, sizeof number, "%04d", seq);
    std::string code = std::string(codes[domain]) + "-" + number;
    std::string name =
        word() + word() + "需求 " + std::to_string(id) + " " + (rng() % 2 ? "Alpha" : "beta");
    int scopeRoll = static_cast<int>(rng() % 10);
    std::string pscope = scopeRoll < 3 ? "all" : scopeRoll < 9 ? "selected" : "unspecified";
    std::string mscope = scopeRoll % 2 ? "all" : "selected";
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2024 + static_cast<int>(rng() % 3),
                  1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
    char created[40];
    std::snprintf(created, sizeof created, "2026-01-01T%02d:%02d:%02d.%dZ",
                  static_cast<int>(id / 3600 % 24), static_cast<int>(id / 60 % 60),
                  static_cast<int>(id % 60), static_cast<int>(id % 1000 + 1));
    req.run(id, code, domain, seq, name, std::string(rng() % 5 ? "active" : "inactive"),
            static_cast<int>(1 + rng() % 3), std::string(date), std::string(created),
            std::string(created), pscope, mscope);
    std::string text = "本需求规定" + word() + "与" + word() + "的行为。" + std::string(120, 'x') +
                       " 验收时检查" + word() + "。";
    std::string html = "<p>" + text + "</p>";
    sec.run(id, 0, summaryTag, html, text, 0, 1);
    secDefault.run(id, html + html, text + "\n" + text);
    sec.run(id, 0, firstSpecial + static_cast<int64_t>(rng() % 8), html, text, 1, 0);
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
  Prepared counter(db, "INSERT OR REPLACE INTO domain_counters VALUES(?,?)");
  for (int d = 1; d <= 10; ++d) counter.run(d, sequence[d]);
  check(sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

template <class F>
double medianMs(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return bench::median(times);
}

// queryIDs and loadRequirement in one read transaction, as the list does.
void directList(db::Conn& conn, const app::Filter& f, int64_t pageSize) {
  auto tx = db::Transaction::begin(conn);
  auto page = app::queryIDs(conn, pageSize, 0, f);
  if (!page) std::exit(2);
  for (int64_t id : page->ids) {
    if (!app::loadRequirement(conn, id)) std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  int exported = argc > 2 ? std::atoi(argv[2]) : 10000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 15;
  auto dir = std::filesystem::temp_directory_path() /
             ("vantrel-query-bench-" + std::to_string(::getpid()));
  std::string data = dir.string(), dbPath = data + "/app.db";

  // First start creates and migrates the database; the seed then writes straight into it.
  // A fourth argument names a data directory seeded by an earlier run, to measure again.
  bool reuse = argc > 4;
  if (reuse) {
    data = argv[4];
    dbPath = data + "/app.db";
  } else {
    uint16_t first = freePort();
    stopService(startService(data, first));
    auto seedStart = Clock::now();
    seed(dbPath, count);
    std::printf("seeded %d requirements in %.1f s\n", count,
                std::chrono::duration<double>(Clock::now() - seedStart).count());
  }
  uint16_t port;

  port = freePort();
  pid_t pid = startService(data, port);
  BenchClient client(port);
  auto opened = db::Database::open(dbPath);
  if (!opened) return 1;
  auto direct = (*opened)->acquire();

  struct Case {
    const char* label;
    std::string query;
    app::Filter filter;
  };
  std::vector<Case> cases(3);
  cases[0] = {"keyword 同步", "keyword=%E5%90%8C%E6%AD%A5", {}};
  cases[0].filter.keyword = "同步";
  cases[1] = {"platform 7", "platform_ids=7", {}};
  cases[1].filter.platform_ids = std::vector<int64_t>{7};
  cases[2] = {"sort by name", "sort_by=name", {}};
  cases[2].filter.sort_by = "name";
  std::printf("%-22s %12s %12s %8s\n", "case (page of 100)", "HTTP ms", "direct ms", "ratio");
  for (const auto& c : cases) {
    std::string body;
    std::string path = "/api/v1/requirements?page_size=100&" + c.query;
    if (client.call("GET", path, "", body) != 200) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), body.c_str());
      return 1;
    }
    double http = medianMs(runs, [&] { client.call("GET", path, "", body); });
    double raw = medianMs(runs, [&] { directList(*direct, c.filter, 100); });
    std::printf("%-22s %12.2f %12.2f %8.2f\n", c.label, http, raw, http / raw);
  }

  // Navigation of the requirement in the middle of the default order.
  {
    app::Filter none;
    auto page = app::queryIDs(*direct, 1, count / 2, none);
    if (!page || page->ids.empty()) return 1;
    int64_t middle = page->ids.front();
    std::string path = "/api/v1/requirements/navigation/" + std::to_string(middle), body;
    double http = medianMs(runs, [&] { client.call("GET", path, "", body); });
    auto where = app::filterSQL(none);
    auto order = app::requirementOrder(none);
    const std::string sql =
        "WITH ordered AS (\n SELECT r.id, COALESCE(LAG(r.id) OVER (ORDER BY " + *order +
        "),0) AS previous,\n COALESCE(LEAD(r.id) OVER (ORDER BY " + *order +
        "),0) AS next,\n ROW_NUMBER() OVER (ORDER BY " + *order +
        ") AS position, COUNT(*) OVER () AS total\n FROM requirements r WHERE " +
        where->conditions + ")\n SELECT previous,next,position,total FROM ordered WHERE id=?";
    double raw = medianMs(runs, [&] {
      auto st = direct->prepare(sql);
      st->bind(1, middle);
      (void)st->step();
    });
    std::printf("%-22s %12.2f %12.2f %8.2f   (%s)\n", "navigation middle", http, raw, http / raw,
                body.c_str());
  }

  // Export: the first N requirements by id, each with three sections.
  {
    std::string ids = "{\"ids\":[";
    for (int i = 1; i <= exported; ++i) ids += (i > 1 ? "," : "") + std::to_string(i);
    ids += "]}";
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
    std::printf(
        "export %d: HTTP %.2f s (%zu bytes), peak RSS growth %.1f MB (RSS before %.1f MB, "
        "peak before %.1f MB)\n",
        exported, wall, body.size(), (hwmAfter - std::max(rssBefore, 0L)) / 1024.0,
        rssBefore / 1024.0, hwmBefore / 1024.0);
    std::printf("  in process: load %.2f s + makeWorkbook alone %.2f s\n", load, write);
  }

  stopService(pid);
  if (!reuse) std::filesystem::remove_all(dir);
  return 0;
}
