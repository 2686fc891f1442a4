// The cost of baselines at 100,000 requirements (written with SQL, in five domains, a third with
// a platform, a quarter with a tag), each time against the live list in the same run:
//   1. creating a baseline of all of them, and deleting it again, in rounds;
//   2. the first page of a baseline's requirements (default sort, no filter; a domain filter;
//      the name sort) against the same page of the live list, in alternating rounds: the median
//      of each round's ratio, with the medians of the times;
//   3. comparing two such baselines (1,000 requirements changed and 1,000 added between them),
//      and a baseline with today.
//   baseline_bench [rounds] [parts: any of "cpd", default all]
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "db/sqlite.h"
#include "service_calls.h"

using Clock = std::chrono::steady_clock;
namespace bj = boost::json;
namespace fs = std::filesystem;
using namespace bench;

namespace {

void runSQL(const std::string& dir, const std::string& sql) {
  auto db = vantrel::db::Database::open(dir + "/app.db");
  if (!db) std::exit(1);
  auto lease = (*db)->acquire();
  auto ok = lease->execScript(sql);
  if (!ok) {
    std::fprintf(stderr, "%s\n", ok.error().text().c_str());
    std::exit(1);
  }
}

// 100,000 requirements, requirement i in domain 1+i%5 with the sequence (i+4)/5.
std::string prepareLargeDatabase() {
  const std::string dir = scratch("baseline", "large");
  { Running created(dir, VANTREL_VARNHOLT_BIN); }
  runSQL(dir,
         "BEGIN;"
         "INSERT INTO functional_domains(code,name,normalized_name,sort_order) VALUES "
         "('NET','网络','网络',30),('POWER','电源','电源',40),('UI','界面','界面',50);"
         "INSERT INTO platforms(code,name,normalized_name,sort_order) VALUES "
         "('P1','平台一','平台一',1),('P2','平台二','平台二',2);"
         "INSERT INTO tags(namespace,name,normalized_name) VALUES "
         "('requirement','关键','关键'),('requirement','次要','次要');"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
         "INSERT INTO requirements(requirement_code,domain_id,domain_sequence,name,status,type_id,"
         "registered_on,created_at,updated_at,platform_scope) SELECT d.code||'-'||"
         "printf('%05d',(i+4)/5),d.id,(i+4)/5,'需求 '||i,CASE WHEN i%10=0 THEN 'inactive' ELSE "
         "'active' END,1+i%3,'2026-12-01','2026-12-01T00:00:00Z','2026-12-01T00:00:00Z',"
         "CASE WHEN i%3=0 THEN 'selected' ELSE 'all' END FROM n JOIN functional_domains d ON "
         "d.id=1+i%5;"
         "INSERT INTO description_sections(requirement_id,is_default,content_html,content_text,"
         "sort_order) SELECT id,1,'<p>描述 '||id||' text</p>','描述 '||id||' text',0 FROM "
         "requirements;"
         "INSERT INTO requirement_platforms(requirement_id,platform_id) SELECT r.id,p.id FROM "
         "requirements r JOIN platforms p ON p.code=CASE WHEN r.id%2=0 THEN 'P1' ELSE 'P2' END "
         "WHERE r.platform_scope='selected';"
         "INSERT INTO requirement_tags(requirement_id,tag_id) SELECT r.id,t.id FROM requirements "
         "r JOIN tags t ON t.name='关键' WHERE r.id%4=0;"
         "INSERT INTO domain_counters(domain_id,last_number) SELECT id,20000 FROM "
         "functional_domains WHERE true ON CONFLICT DO UPDATE SET last_number=20000;"
         "COMMIT;");
  return dir;
}

// Waits until the start-up recorder has given every requirement its revision, so that a
// creation measures the baseline and not the recorder's work.
void waitForRevisions(const std::string& dir, int64_t wanted) {
  auto db = vantrel::db::Database::open(dir + "/app.db");
  if (!db) std::exit(1);
  auto start = Clock::now();
  for (;;) {
    {
      auto lease = (*db)->acquire();
      auto count = lease->queryInt64("SELECT COUNT(*) FROM requirement_revisions");
      if (count && *count >= wanted) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("start-up recorder done after %.0f ms\n", msSince(start));
  (void)(*db)->close();
}

// The CPU time the process has used, user and system, in milliseconds: on a loaded machine the
// wall time mostly measures the wait for a core.
double cpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name (in parentheses, which may hold blanks): utime is the
  // 12th, stime the 13th of them.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i >= 12) ticks += std::stod(field);
  }
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int64_t createBaseline(BenchClient& c, const std::string& name, double* ms = nullptr) {
  auto start = Clock::now();
  auto answer = bj::parse(
      call(c, "POST", "/api/v1/baselines",
           bj::serialize(bj::object{{"name", name}, {"filter", bj::object{{"status", ""}}}})));
  if (ms) *ms = msSince(start);
  return answer.at("id").as_int64();
}

void creation(BenchClient& c, pid_t pid, int rounds) {
  std::vector<double> created, cpu, deleted;
  for (int r = 0; r < rounds; ++r) {
    double ms = 0;
    const double before = cpuMs(pid);
    const int64_t id = createBaseline(c, "创建 " + std::to_string(r), &ms);
    cpu.push_back(cpuMs(pid) - before);
    created.push_back(ms);
    auto start = Clock::now();
    call(c, "DELETE", "/api/v1/baselines/" + std::to_string(id));
    deleted.push_back(msSince(start));
  }
  std::printf(
      "create a baseline of 100,000 requirements: median %.0f ms (service CPU %.0f ms), first "
      "%.0f ms, max %.0f ms; delete it: median %.0f ms (%d rounds)\n",
      median(created), median(cpu), created.front(),
      *std::max_element(created.begin(), created.end()), median(deleted), rounds);
}

void pages(BenchClient& c, int rounds) {
  const int64_t id = createBaseline(c, "分页");
  const std::string frozen = "/api/v1/baselines/" + std::to_string(id) + "/requirements";
  const std::string live = "/api/v1/requirements";
  struct Query {
    const char* what;
    std::string query;
  };
  const Query queries[] = {
      {"default sort, no filter", ""},
      {"domain filter", "?domain_ids=3"},
      {"name sort, descending", "?sort_by=name&sort_order=desc"},
  };
  for (const auto& q : queries) {
    medianGet(c, live + q.query, 3);  // warm both
    medianGet(c, frozen + q.query, 3);
    std::vector<double> ratios, ours, theirs;
    for (int r = 0; r < rounds; ++r) {
      double a = 0, b = 0;
      if (r % 2 == 0) {
        a = medianGet(c, frozen + q.query, 10);
        b = medianGet(c, live + q.query, 10);
      } else {
        b = medianGet(c, live + q.query, 10);
        a = medianGet(c, frozen + q.query, 10);
      }
      ours.push_back(a);
      theirs.push_back(b);
      ratios.push_back(a / b);
    }
    std::printf(
        "first page of 20, %s: baseline %.3f ms, live list %.3f ms, ratio %.2f (median of %d "
        "rounds of 10)\n",
        q.what, median(ours), median(theirs), median(ratios), rounds);
  }
}

// Median wall and service CPU milliseconds of `n` sequential GETs of `path`.
std::pair<double, double> medianGetWithCpu(BenchClient& c, pid_t pid, const std::string& path,
                                           int n) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < n; ++i) {
    const double before = cpuMs(pid);
    auto start = Clock::now();
    call(c, "GET", path);
    wall.push_back(msSince(start));
    cpu.push_back(cpuMs(pid) - before);
  }
  return {median(wall), median(cpu)};
}

void comparison(BenchClient& c, pid_t pid, const std::string& dir, int rounds) {
  const int64_t before = createBaseline(c, "比较前");
  // 1,000 new versions (no revision: the next baseline records them) and 1,000 new requirements.
  runSQL(dir,
         "BEGIN;"
         "UPDATE requirements SET version=version+1,name=name||' 改',"
         "updated_at='2026-12-02T00:00:00Z' WHERE id%100=3;"
         "WITH RECURSIVE n(i) AS (SELECT 100001 UNION ALL SELECT i+1 FROM n WHERE i<101000) "
         "INSERT INTO requirements(requirement_code,domain_id,domain_sequence,name,status,type_id,"
         "registered_on,created_at,updated_at) SELECT 'SYSTEM-'||printf('%05d',i),1,i,'新增 '||i,"
         "'active',1,'2026-12-02','2026-12-02T00:00:00Z','2026-12-02T00:00:00Z' FROM n;"
         "INSERT INTO description_sections(requirement_id,is_default,content_html,content_text,"
         "sort_order) SELECT id,1,'<p>新增</p>','新增',0 FROM requirements WHERE id>100000;"
         "COMMIT;");
  double ms = 0;
  const int64_t after = createBaseline(c, "比较后", &ms);
  std::printf("create the second baseline, recording 2,000 first_known revisions: %.0f ms\n", ms);
  const std::string path = "/api/v1/baselines/" + std::to_string(before) + "/compare";
  auto answer = bj::parse(call(c, "GET", path + "?with=" + std::to_string(after)));
  auto [twoMs, twoCpu] = medianGetWithCpu(c, pid, path + "?with=" + std::to_string(after), rounds);
  std::printf(
      "compare two baselines of 100,000 (%s): %.0f ms (service CPU %.0f ms; medians of "
      "%d)\n",
      bj::serialize(answer.at("counts")).c_str(), twoMs, twoCpu, rounds);
  auto [todayMs, todayCpu] = medianGetWithCpu(c, pid, path + "?with=current", rounds);
  std::printf("compare a baseline with today: %.0f ms (service CPU %.0f ms; medians of %d)\n",
              todayMs, todayCpu, rounds);
  // The reference in the same run: one page of the live list.
  std::printf("for scale, the live list's first page: %.3f ms (median of %d)\n",
              medianGet(c, "/api/v1/requirements", rounds), rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 8;
  const std::string parts = argc > 2 ? argv[2] : "cpd";
  const std::string dir = prepareLargeDatabase();
  {
    Running s(dir, VANTREL_VARNHOLT_BIN);
    waitForRevisions(dir, 100000);
    BenchClient c(s.port);
    if (parts.find('c') != std::string::npos) creation(c, s.pid, std::max(3, rounds / 2));
    if (parts.find('p') != std::string::npos) pages(c, rounds);
    if (parts.find('d') != std::string::npos) comparison(c, s.pid, dir, rounds);
  }
  fs::remove_all(dir);
  return 0;
}
