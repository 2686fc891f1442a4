// The cost of trace links, at 100,000 requirements with 300,000 links (written with SQL):
//   1. the links of one requirement, an impact tree of 10,000 nodes, the list filtered by
//      suspect=true and the coverage summary, each the median of sequential requests;
//   2. a save (PUT) of a requirement with links on this build against a reference build's
//      (one without links), in alternating rounds.
//   link_bench [reference varnholt] [rounds] [parts: any of "qs", default both]
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/sqlite.h"
#include "save_rounds.h"
#include "service_calls.h"

using Clock = std::chrono::steady_clock;
namespace bj = boost::json;
namespace fs = std::filesystem;
using namespace bench;

namespace {

// 100,000 requirements; requirement i derives from i/10 (a tree of fan-out 10 under 1), verifies
// one with a lower ID and relates to another: about 300,000 links, all pointing to lower IDs for
// the directional ones, so there is no cycle. 1 % of the requirements have a newer version than
// their links were reviewed against.
std::string prepareLargeDatabase() {
  const std::string dir = scratch("link", "large");
  { Running created(dir, VANTREL_VARNHOLT_BIN); }
  {
    auto db = vantrel::db::Database::open(dir + "/app.db");
    if (!db) std::exit(1);
    auto lease = (*db)->acquire();
    auto ok = lease->execScript(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
        "INSERT INTO requirements(requirement_code,domain_id,domain_sequence,name,status,type_id,"
        "registered_on,created_at,updated_at) SELECT 'SYSTEM-'||printf('%06d',i),1,i,"
        "'需求 '||i,'active',1+i%3,'2026-12-01','2026-12-01T00:00:00Z','2026-12-01T00:00:00Z' "
        "FROM n;"
        "INSERT INTO description_sections(requirement_id,is_default,content_html,content_text,"
        "sort_order) SELECT id,1,'<p>描述 '||id||'</p>','描述 '||id,0 FROM requirements;"
        "INSERT INTO domain_counters(domain_id,last_number) VALUES(1,100000) ON CONFLICT DO "
        "UPDATE SET last_number=100000;"
        "INSERT INTO requirement_links(role,source_id,target_id,created_at,reviewed_version) "
        "SELECT 'derives',id,id/10,'2026-12-01T00:00:00Z',1 FROM requirements WHERE id>=10;"
        "INSERT OR IGNORE INTO requirement_links(role,source_id,target_id,created_at,"
        "reviewed_version) SELECT 'verifies',id,1+(id*7919)%(id-1),'2026-12-01T00:00:00Z',1 FROM "
        "requirements WHERE id>=3;"
        "INSERT OR IGNORE INTO requirement_links(role,source_id,target_id,created_at) "
        "SELECT 'relates',id,1+(id*104729)%100000,'2026-12-01T00:00:00Z' FROM requirements "
        "WHERE 1+(id*104729)%100000<>id;"
        "UPDATE requirements SET version=2 WHERE id%100=7;"
        "COMMIT;");
    if (!ok) {
      std::fprintf(stderr, "%s\n", ok.error().text().c_str());
      std::exit(1);
    }
    auto links = lease->queryInt64("SELECT COUNT(*) FROM requirement_links");
    std::printf("database: 100,000 requirements, %lld links\n",
                static_cast<long long>(links ? *links : 0));
  }
  return dir;
}

void queries(int n) {
  const std::string dir = prepareLargeDatabase();
  Running s(dir, VANTREL_VARNHOLT_BIN);
  BenchClient c(s.port);
  call(c, "GET", "/api/v1/requirements?suspect=true");  // warm the cache
  auto tree = bj::parse(call(c, "GET", "/api/v1/requirements/1/trace?depth=4"));
  auto links = bj::parse(call(c, "GET", "/api/v1/requirements/500/links"));
  auto suspect = bj::parse(call(c, "GET", "/api/v1/requirements?suspect=true"));
  std::printf("links of one requirement (%zu links): %.3f ms\n",
              links.at("items").as_array().size(),
              medianGet(c, "/api/v1/requirements/500/links", n));
  std::printf("impact tree of %lld nodes (truncated %s): %.3f ms\n",
              static_cast<long long>(tree.at("nodes").as_int64()),
              tree.at("truncated").as_bool() ? "yes" : "no",
              medianGet(c, "/api/v1/requirements/1/trace?depth=4", n));
  std::printf("list filtered by suspect=true (%lld matches): %.3f ms\n",
              static_cast<long long>(suspect.at("total").as_int64()),
              medianGet(c, "/api/v1/requirements?suspect=true", n));
  std::printf("list filtered by linked=unverified&status=active: %.3f ms\n",
              medianGet(c, "/api/v1/requirements?linked=unverified&status=active", n));
  std::printf("summary: %.3f ms (medians of %d)\n", medianGet(c, "/api/v1/trace/summary", n), n);
}

bj::object saveBody(const std::string& key, int64_t version, int edit) {
  std::string paragraph = "<p>" + std::string(40, 'x') + " 描述内容 " + std::string(200, 'y') +
                          " " + std::to_string(edit) + "</p>";
  bj::object body{{"domain_id", 1},
                  {"name", "追溯基准需求 " + std::to_string(edit)},
                  {"status", "active"},
                  {"type_id", 1},
                  {"registered_on", "2026-12-01"},
                  {"sections", bj::array{bj::object{{"is_default", true},
                                                    {"content_html", paragraph + paragraph}}}},
                  {"tags", bj::array{"基准"}}};
  if (version == 0) {
    body["submission_key"] = key;
  } else {
    body["version"] = version;
  }
  return body;
}

int64_t create(BenchClient& c, const std::string& key) {
  return bj::parse(call(c, "POST", "/api/v1/requirements", bj::serialize(saveBody(key, 0, 0))))
      .at("id")
      .as_int64();
}

void saveCost(const std::string& reference, int rounds) {
  Running ours(scratch("link", "save-ours"), VANTREL_VARNHOLT_BIN);
  Running theirs(scratch("link", "save-ref"), reference);
  BenchClient a(ours.port), b(theirs.port);
  const int64_t idA = create(a, "save"), idB = create(b, "save");
  // The saved requirement has links at both ends on this build.
  for (int i = 0; i < 3; ++i) {
    const int64_t other = create(a, "other-" + std::to_string(i));
    call(a, "POST", "/api/v1/requirements/" + std::to_string(other) + "/links",
         bj::serialize(bj::object{{"role", "derives"}, {"target_id", idA}}));
    call(a, "POST", "/api/v1/requirements/" + std::to_string(idA) + "/links",
         bj::serialize(bj::object{{"role", "relates"}, {"target_id", other}}));
  }
  compareSaves(a, ours.pid, idA, b, theirs.pid, idB, rounds, [](int64_t version) {
    return bj::serialize(saveBody("", version, static_cast<int>(version)));
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string reference = argc > 1 ? argv[1] : "/work/ref/c5827f7/varnholt";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 8;
  const std::string parts = argc > 3 ? argv[3] : "qs";
  if (parts.find('q') != std::string::npos) queries(30);
  if (parts.find('s') != std::string::npos) saveCost(reference, rounds);
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with("vantrel-link-bench-" +
                                                     std::to_string(::getpid()))) {
      fs::remove_all(entry.path());
    }
  }
  return 0;
}
