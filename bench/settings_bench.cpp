// Settings import at its limit: a file of 10,000 items (the most a file may hold) previewed and
// applied over HTTP against a service whose database already holds 10,000 entries, beside
// loadSettings + settingsRevision alone on the same database.
//   settings_bench [runs=5]
// The seed: 2,000 entries in each dictionary and 1,000 tags in each namespace. The file: per
// dictionary 1,000 entries matching local ones (half changed), 1,000 new; per tag list 500
// known tags in other letter case and 500 new ones. Targets: preview and apply each < 1 s.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_file.h"
#include "app/settings_plan.h"
#include "app/tags.h"
#include "base/json_record.h"
#include "base/text.h"
#include "bench_support.h"
#include "db/sqlite.h"

extern char** environ;
using bench::freePort;
using Clock = std::chrono::steady_clock;
using namespace vantrel;

namespace {

constexpr int kLocalPerDict = 2000;
constexpr int kLocalPerTagNamespace = 1000;
constexpr int kFileMatchedPerDict = 1000;
constexpr int kFileNewPerDict = 1000;
constexpr int kFileTagsPerList = 1000;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Answer {
  int status = 0;
  std::string body;
};

// One request on a fresh connection, read until the server closes it.
Answer request(uint16_t port, const std::string& method, const std::string& path,
               const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Answer answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return answer;
  }
  std::string out = method + " " + path + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n" +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t sent = 0; sent < out.size();) {
    ssize_t n = ::write(fd, out.data() + sent, out.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string in;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) in.append(buf, static_cast<size_t>(n));
  ::close(fd);
  if (in.size() > 12) answer.status = std::atoi(in.c_str() + 9);
  if (auto at = in.find("\r\n\r\n"); at != std::string::npos) answer.body = in.substr(at + 4);
  return answer;
}

// The code of local entry i of a dictionary: domain codes follow the domain pattern.
std::string code(size_t list, int i) {
  char buf[32];
  if (list == 0) {
    std::snprintf(buf, sizeof buf, "D%05d", i);
  } else {
    std::snprintf(buf, sizeof buf, "code-%zu-%05d", list, i);
  }
  return buf;
}
std::string name(size_t list, int i) {
  return "名称 " + std::to_string(list) + " Entry " + std::to_string(i);
}

Status seed(db::Conn& conn) {
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn, true));
  for (size_t l = 0; l < std::size(app::kSettingsDictLists); ++l) {
    const std::string table(app::dictKind(app::kSettingsDictLists[l].table).tableName);
    const std::string sql =
        "INSERT INTO " + table + "(code,name,normalized_name,sort_order,enabled) VALUES(?,?,?,?,?)";
    for (int i = 0; i < kLocalPerDict; ++i) {
      const std::string n = name(l, i);
      TRY(conn.exec(sql, code(l, i), n, text::normalized(n), int64_t{i % 100}, i % 7 != 0));
    }
  }
  for (std::string_view ns : {app::kTagNamespaceRequirement, app::kTagNamespaceSection}) {
    for (int i = 0; i < kLocalPerTagNamespace; ++i) {
      const std::string tag = "tag " + std::string(ns) + " " + std::to_string(i);
      TRY(conn.exec("INSERT INTO tags(namespace,name,normalized_name) VALUES(?,?,?)", ns, tag,
                    text::normalized(tag)));
    }
  }
  return tx.commit();
}

// The 10,000-item file as JSON text.
std::string settingsFileText() {
  app::settingsFile<app::settingsData> file;
  file.Format = app::kSettingsFormat;
  file.FormatVersion = app::kSettingsExportVersion;
  for (size_t l = 0; l < std::size(app::kSettingsDictLists); ++l) {
    auto& entries = file.Data.*(app::kSettingsDictLists[l].list);
    // Local entries, every second one with a new sort order; matched by code, or by name for
    // the other dictionaries' odd entries (their code changes).
    for (int i = 0; i < kFileMatchedPerDict; ++i) {
      bool byName = l != 0 && i % 4 == 1;
      entries.push_back(app::settingDict{byName ? code(l, i) + "-renamed" : code(l, i), name(l, i),
                                         int64_t{i % 2 == 0 ? i % 100 : 500}, i % 7 != 0});
    }
    for (int i = 0; i < kFileNewPerDict; ++i) {
      int n = kLocalPerDict + i;
      entries.push_back(app::settingDict{code(l, n), name(l, n), int64_t{n % 100}, true});
    }
  }
  for (std::string_view ns : {app::kTagNamespaceRequirement, app::kTagNamespaceSection}) {
    auto& tags =
        ns == app::kTagNamespaceSection ? file.Data.SectionTags : file.Data.RequirementTags;
    for (int i = 0; i < kFileTagsPerList; ++i) {
      // Known tags in capitals, then new ones.
      tags.push_back(i % 2 == 0 ? "TAG " + text::toUpper(ns) + " " + std::to_string(i)
                                : "new " + std::string(ns) + " " + std::to_string(i));
    }
  }
  return json::toJson(file);
}

std::string revisionIn(const std::string& planBody) {
  auto at = planBody.find("\"revision\":\"");
  return at == std::string::npos ? "" : planBody.substr(at + 12, 64);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto dir = std::filesystem::temp_directory_path() /
             ("vantrel-settings-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const uint16_t port = freePort();
  std::string data = dir.string();
  const pid_t pid = bench::startService(data, port);
  auto stopService = [&] {
    if (pid > 0) bench::stopService(pid);
    std::filesystem::remove_all(dir);
  };
  if (pid < 0) {
    stopService();
    return 1;
  }

  // The service shares its database with other processes: seed and measure through a second
  // connection.
  auto database = db::Database::open((dir / "app.db").string());
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().text().c_str());
    stopService();
    return 1;
  }
  {
    auto conn = (*database)->acquire();
    (void)conn->exec("PRAGMA busy_timeout=5000");
    if (auto st = seed(*conn); !st) {
      std::fprintf(stderr, "seed: %s\n", st.error().text().c_str());
      stopService();
      return 1;
    }
  }

  const std::string file = settingsFileText();
  const std::string body = "{\"configuration\":" + file + "}";

  // loadSettings + settingsRevision alone, on the seeded data.
  std::vector<double> loadMs;
  size_t localItems = 0;
  for (int i = 0; i < runs; ++i) {
    auto conn = (*database)->acquire();
    auto start = Clock::now();
    auto tx = db::Transaction::begin(*conn);
    auto local = app::loadSettings(nullptr, *conn);
    if (!tx || !local) return 1;
    std::string revision = app::settingsRevision(*local);
    loadMs.push_back(msSince(start));
    localItems = local->Domains.size() + local->Platforms.size() + local->Models.size() +
                 local->Types.size() + local->RequirementTags.size() + local->SectionTags.size();
  }

  // Where a preview spends its time, in process: reading and checking the file, then planning.
  std::vector<double> parseMs, planMs;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto parsed = app::parseSettings(std::string_view(file));
    parseMs.push_back(msSince(start));
    if (!parsed) {
      std::fprintf(stderr, "parse: %s\n", parsed.error().text().c_str());
      stopService();
      return 1;
    }
    auto conn = (*database)->acquire();
    start = Clock::now();
    auto tx = db::Transaction::begin(*conn);
    auto plan = app::planSettings(nullptr, *conn, 1, false, parsed->data);
    planMs.push_back(msSince(start));
    if (!tx || !plan) return 1;
  }

  // Preview, repeated: it writes nothing.
  std::vector<double> previewMs;
  std::string planBody;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    Answer a = request(port, "POST", "/api/v1/settings/import/preview", body);
    previewMs.push_back(msSince(start));
    if (a.status != 200) {
      std::fprintf(stderr, "preview: %d %s\n", a.status, a.body.substr(0, 300).c_str());
      stopService();
      return 1;
    }
    planBody = std::move(a.body);
  }

  // Apply once: afterwards the data have changed.
  const std::string applyBody =
      "{\"configuration\":" + file + ",\"expected_revision\":\"" + revisionIn(planBody) + "\"}";
  auto start = Clock::now();
  Answer applied = request(port, "POST", "/api/v1/settings/import", applyBody);
  const double applyMs = msSince(start);
  if (applied.status != 200) {
    std::fprintf(stderr, "apply: %d %s\n", applied.status, applied.body.substr(0, 300).c_str());
    stopService();
    return 1;
  }
  size_t changes = 0;
  for (size_t at = 0; (at = applied.body.find("\"action\":", at)) != std::string::npos; ++at) {
    ++changes;
  }
  stopService();

  std::printf("settings file: 10000 items, %.2f MiB; local data: %zu items\n",
              file.size() / 1048576.0, localItems);
  std::printf("loadSettings + settingsRevision: median %.1f ms (min %.1f) over %d runs\n",
              bench::median(loadMs), *std::min_element(loadMs.begin(), loadMs.end()), runs);
  std::printf("parseSettings (read + rules):    median %.1f ms\n", bench::median(parseMs));
  std::printf("planSettings without writing:    median %.1f ms\n", bench::median(planMs));
  std::printf(
      "preview over HTTP:               median %.1f ms (min %.1f) over %d runs; target < "
      "1000 ms\n",
      bench::median(previewMs), *std::min_element(previewMs.begin(), previewMs.end()), runs);
  std::printf("apply over HTTP:                 %.1f ms, %zu changes written; target < 1000 ms\n",
              applyMs, changes);
  return 0;
}
