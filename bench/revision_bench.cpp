// The cost of the revision history, each figure against a reference measured in the same run:
//   1. a save (PUT) of this build against a reference build's, in alternating rounds;
//   2. the revision list of a requirement with 1,000 revisions;
//   3. the comparison of two revisions of a 1 MiB description that differ in 1 %, over HTTP;
//   4. the first start on 100,000 requirements without revisions: time to the first answer
//      against the reference build, /health while the start-up pass records, and the pass.
//   revision_bench [reference varnholt] [rounds] [parts: any of "slf", default all]
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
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

// A requirement body: a summary, a default and three special sections, two tags.
bj::object saveBody(const std::string& key, int64_t version, int edit) {
  std::string paragraph = "<p>" + std::string(40, 'x') + " 描述内容 <b>重点</b> " +
                          std::string(200, 'y') + " " + std::to_string(edit) + "</p>";
  bj::array sections{bj::object{{"tag", "摘要"}, {"is_summary", true}, {"content_html", paragraph}},
                     bj::object{{"is_default", true}, {"content_html", paragraph + paragraph}}};
  for (const char* tag : {"背景", "约束", "验收"}) {
    sections.push_back(bj::object{{"tag", tag}, {"content_html", paragraph}});
  }
  bj::object body{{"domain_id", 1},
                  {"name", "修订基准需求 " + std::to_string(edit)},
                  {"status", "active"},
                  {"type_id", 1},
                  {"registered_on", "2026-12-01"},
                  {"sections", sections},
                  {"tags", bj::array{"性能", "基准"}}};
  if (version == 0) {
    body["submission_key"] = key;
  } else {
    body["version"] = version;
  }
  return body;
}

int64_t create(BenchClient& c, const bj::object& body) {
  return bj::parse(call(c, "POST", "/api/v1/requirements", bj::serialize(body)))
      .at("id")
      .as_int64();
}

void saveCost(const std::string& reference, int rounds) {
  Running ours(scratch("revision", "save-ours"), VANTREL_VARNHOLT_BIN);
  Running theirs(scratch("revision", "save-ref"), reference);
  BenchClient a(ours.port), b(theirs.port);
  const int64_t idA = create(a, saveBody("save", 0, 0));
  const int64_t idB = create(b, saveBody("save", 0, 0));
  compareSaves(a, ours.pid, idA, b, theirs.pid, idB, rounds, [](int64_t version) {
    return bj::serialize(saveBody("", version, static_cast<int>(version)));
  });
}

void listAndCompare() {
  Running ours(scratch("revision", "list"), VANTREL_VARNHOLT_BIN);
  BenchClient c(ours.port);
  const int64_t id = create(c, saveBody("list", 0, 0));
  for (int64_t v = 1; v < 1000; ++v) {
    call(c, "PUT", "/api/v1/requirements/" + std::to_string(id),
         bj::serialize(saveBody("", v, static_cast<int>(v))));
  }
  const std::string base = "/api/v1/requirements/" + std::to_string(id) + "/revisions";
  std::printf(
      "list of 1,000 revisions: first page of 20 %.3f ms, of 100 %.3f ms, last page "
      "of 20 %.3f ms (medians of 30)\n",
      medianGet(c, base, 30), medianGet(c, base + "?page_size=100", 30),
      medianGet(c, base + "?page=50&page_size=20", 30));

  // 1 MiB of description in two sections of 512 paragraphs; 1 % of the paragraphs rewritten.
  std::mt19937 rng(11);
  auto paragraph = [&] {
    std::string p = "<p>";
    while (p.size() < 1000) {
      p += (rng() % 3 == 0 ? "需求描述" : "word") + std::to_string(rng() % 10000) + " ";
    }
    return p + "</p>";
  };
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 1024; ++i) paragraphs.push_back(paragraph());
  auto body = [&](int64_t version) {
    std::string first, second;
    for (size_t i = 0; i < paragraphs.size(); ++i) (i < 512 ? first : second) += paragraphs[i];
    bj::object b = saveBody("large", version, 0);
    b["sections"] = bj::array{bj::object{{"is_default", true}, {"content_html", first}},
                              bj::object{{"tag", "附录"}, {"content_html", second}}};
    return b;
  };
  const int64_t large = create(c, body(0));
  for (int i = 0; i < 10; ++i) paragraphs[rng() % paragraphs.size()] = paragraph();
  call(c, "PUT", "/api/v1/requirements/" + std::to_string(large), bj::serialize(body(1)));
  std::printf(
      "compare of two revisions of 1 MiB differing in 1 %%: %.3f ms (median of 20)\n",
      medianGet(c, "/api/v1/requirements/" + std::to_string(large) + "/compare?from=1&to=2", 20));
}

// 100,000 requirements written straight into a database the way an older program leaves it:
// no revisions, the keyword index up to date.
std::string prepareLargeDatabase(const std::string& reference) {
  const std::string dir = scratch("revision", "large");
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
        "'需求 '||i,'active',1,'2026-12-01','2026-12-01T00:00:00Z','2026-12-01T00:00:00Z' FROM n;"
        "INSERT INTO description_sections(requirement_id,is_default,content_html,content_text,"
        "sort_order) SELECT id,1,'<p>描述 '||id||' text</p>','描述 '||id||' text',0 FROM "
        "requirements;"
        "INSERT INTO domain_counters(domain_id,last_number) VALUES(1,100000) ON CONFLICT DO "
        "UPDATE SET last_number=100000;"
        "DELETE FROM requirement_revisions;"
        "COMMIT;");
    if (!ok) {
      std::fprintf(stderr, "%s\n", ok.error().text().c_str());
      std::exit(1);
    }
  }
  { Running indexed(dir, reference); }  // the index built by the program before
  return dir;
}

void firstStart(const std::string& reference, int rounds) {
  const std::string prepared = prepareLargeDatabase(reference);
  std::vector<double> ours, theirs, healthMs, refHealthMs, passMs;
  for (int r = 0; r < rounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      const bool measuringOurs = (side == 0) == (r % 2 == 0);
      const std::string dir =
          scratch("revision", "start-" + std::to_string(r) + "-" + std::to_string(side));
      fs::copy(prepared, dir, fs::copy_options::recursive);
      auto start = Clock::now();
      Running s(dir, measuringOurs ? std::string(VANTREL_VARNHOLT_BIN) : reference);
      (measuringOurs ? ours : theirs).push_back(msSince(start));
      if (measuringOurs) {
        // /health while the pass records, until every requirement has its revision.
        auto db = vantrel::db::Database::open(dir + "/app.db");
        for (;;) {
          auto h = Clock::now();
          if (!healthy(s.port)) std::exit(1);
          healthMs.push_back(msSince(h));
          auto lease = (*db)->acquire();
          auto count = lease->queryInt64("SELECT COUNT(*) FROM requirement_revisions");
          if (count && *count >= 100000) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        passMs.push_back(msSince(start));
        (void)(*db)->close();
      } else {
        // The same polling of the program before, which has no pass: the machine's own noise.
        for (int i = 0; i < 100; ++i) {
          auto h = Clock::now();
          if (!healthy(s.port)) std::exit(1);
          refHealthMs.push_back(msSince(h));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    }
  }
  std::sort(healthMs.begin(), healthMs.end());
  std::sort(refHealthMs.begin(), refHealthMs.end());
  std::printf(
      "first start on 100,000 requirements: first answer %.1f ms this build, %.1f ms "
      "reference (medians of %d); the pass done after %.0f ms\n",
      median(ours), median(theirs), rounds, median(passMs));
  std::printf(
      "/health while the pass runs: median %.2f ms, max %.2f ms (%zu samples); the "
      "reference idle: median %.2f ms, max %.2f ms\n",
      median(healthMs), healthMs.back(), healthMs.size(), median(refHealthMs), refHealthMs.back());
  fs::remove_all(prepared);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string reference = argc > 1 ? argv[1] : "/work/ref/d7e57b8/varnholt";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 8;
  const std::string parts = argc > 3 ? argv[3] : "slf";
  if (parts.find('s') != std::string::npos) saveCost(reference, rounds);
  if (parts.find('l') != std::string::npos) listAndCompare();
  if (parts.find('f') != std::string::npos) firstStart(reference, std::max(2, rounds / 4));
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with("vantrel-revision-bench-" +
                                                     std::to_string(::getpid()))) {
      fs::remove_all(entry.path());
    }
  }
  return 0;
}
