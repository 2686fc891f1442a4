// Read throughput of GET /api/v1/requirements/{id} at 16 keep-alive connections against the
// in-process cost of loadRequirement for the same requirement, measured in the same run; then
// sequential saves (PUT) per second.
//   requirement_read_bench [seconds per measurement, 6 rounds of both] [other varnholt]
// With a second varnholt binary, each round also measures it, on the same database and in the
// same rounds, which compares two builds far more steadily than two separate runs. It is always
// measured second (this machine favoured the second by about 7% with two equal builds), so
// compare both ways round.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/requirement_load.h"
#include "bench_support.h"
#include "db/sqlite.h"

using Clock = std::chrono::steady_clock;
namespace bj = boost::json;

using namespace bench;

namespace {

int64_t created(BenchClient& c, const std::string& path, const bj::object& body) {
  std::string out;
  int status = c.call("POST", path, bj::serialize(body), out);
  if (status != 200 && status != 201) {
    std::fprintf(stderr, "POST %s: %d %s\n", path.c_str(), status, out.c_str());
    std::exit(1);
  }
  return bj::parse(out).at("id").as_int64();
}

// Requests per second that wrk reaches at 16 connections; negative when wrk cannot be run.
double wrkRate(uint16_t port, const std::string& path, double seconds, bool& failed) {
  std::string command = "wrk -t1 -c16 -d" + std::to_string(static_cast<int>(seconds + 0.5)) +
                        "s http://127.0.0.1:" + std::to_string(port) + path + " 2>/dev/null";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return -1;
  std::string text;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  if (::pclose(out) != 0) return -1;
  size_t at = text.find("Requests/sec:");
  if (at == std::string::npos) return -1;
  failed =
      text.find("Non-2xx") != std::string::npos || text.find("Socket errors") != std::string::npos;
  return std::atof(text.c_str() + at + std::strlen("Requests/sec:"));
}

double threadClientsRate(uint16_t port, const std::string& path, double seconds, bool& failed) {
  std::atomic<long> done{0};
  std::atomic<bool> failure{false};
  auto start = Clock::now();
  auto until = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      BenchClient c(port);
      std::string body;
      while (Clock::now() < until) {
        if (c.call("GET", path, "", body) != 200) {
          failure = true;
          return;
        }
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : threads) t.join();
  failed = failure;
  return done / std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kRounds = 6;  // even, so that each order is measured as often

double threadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  auto dir =
      std::filesystem::temp_directory_path() / ("vantrel-read-bench-" + std::to_string(::getpid()));
  uint16_t port = freePort();
  const std::string data = dir.string();
  const pid_t pid = startService(data, port);
  if (pid < 0) return 1;
  const char* otherProgram = argc > 2 ? argv[2] : nullptr;

  // The requirement: summary, default and three special sections, three platforms, two models,
  // four tags and two documents.
  BenchClient setup(port);
  bj::array platforms, models;
  for (int i = 0; i < 3; ++i) {
    platforms.push_back(created(setup, "/api/v1/platforms",
                                {{"name", "平台 " + std::to_string(i)}, {"enabled", true}}));
  }
  for (int i = 0; i < 2; ++i) {
    models.push_back(created(setup, "/api/v1/models",
                             {{"name", "机型 " + std::to_string(i)}, {"enabled", true}}));
  }
  bj::array documents;
  {
    auto db = vantrel::db::Database::open(data + "/app.db");
    auto lease = (*db)->acquire();
    for (int i = 0; i < 2; ++i) {
      (void)lease->exec(
          "INSERT INTO "
          "documents(original_name,storage_key,size,media_type,state,created_at,retained) "
          "VALUES(?,?,1,'application/pdf','active','2026-01-01T00:00:00Z',1)",
          "plan-" + std::to_string(i) + ".pdf", "bench-key-" + std::to_string(i));
      documents.push_back(lease->lastInsertRowid());
    }
  }
  std::string paragraph =
      "<p>" + std::string(40, 'x') + " 描述内容 <b>重点</b> " + std::string(200, 'y') + "</p>";
  bj::array sections{bj::object{{"tag", "摘要"}, {"is_summary", true}, {"content_html", paragraph}},
                     bj::object{{"is_default", true}, {"content_html", paragraph + paragraph}}};
  for (const char* tag : {"背景", "约束", "验收"})
    sections.push_back(bj::object{{"tag", tag}, {"content_html", paragraph}});
  bj::object request{{"submission_key", "bench"},
                     {"domain_id", 1},
                     {"name", "读取基准需求"},
                     {"status", "active"},
                     {"type_id", 1},
                     {"registered_on", "2026-12-01"},
                     {"sections", sections},
                     {"platform_scope", "selected"},
                     {"platform_ids", platforms},
                     {"model_scope", "selected"},
                     {"model_ids", models},
                     {"tags", bj::array{"性能", "读取", "基准", "示例"}},
                     {"document_ids", documents}};
  int64_t id = created(setup, "/api/v1/requirements", request);
  std::string path = "/api/v1/requirements/" + std::to_string(id);

  // Rounds alternate the two measurements, so that a change in the machine's speed during the
  // run touches both sides of each round's ratio alike; the medians are reported.
  auto db = vantrel::db::Database::open(data + "/app.db");
  if (!db) return 1;
  std::vector<double> inProcessRates, httpRates, rateRatios, cpuRatios, otherRatios;
  uint16_t otherPort = 0;
  pid_t otherPid = -1;
  if (otherProgram) {
    otherPort = freePort();
    otherPid = startService(data, otherPort, otherProgram);
    if (otherPid < 0) return 1;
  }
  double inProcessCpu = 0, serviceCpu = 0;
  const char* driver = "wrk -t1 -c16";
  bool failed = false;
  // In process: loadRequirement in a read transaction, as the handler does, on one thread.
  auto measureInProcess = [&](double& rate, double& cpuPerRead) {
    auto lease = (*db)->acquire();
    long count = 0;
    const double cpuStart = threadCpuSeconds();
    auto start = Clock::now();
    auto until = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      auto tx = vantrel::db::Transaction::begin(*lease);
      auto r = vantrel::app::loadRequirement(*lease, id);
      if (!r) return false;
      ++count;
    }
    rate = count / std::chrono::duration<double>(Clock::now() - start).count();
    cpuPerRead = (threadCpuSeconds() - cpuStart) / static_cast<double>(count);
    return true;
  };
  // Over HTTP: 16 keep-alive connections, driven by wrk (one event-driven thread, so the load
  // generator takes as little as possible of the cores the service runs on), else by 16
  // blocking client threads. The service's CPU time per answered request is steadier than the
  // rate on a busy machine.
  auto measureHttp = [&](double& rate, double& cpuPerRead) {
    const double cpuBefore = cpuSeconds(pid);
    auto httpStart = Clock::now();
    rate = wrkRate(port, path, seconds, failed);
    if (rate < 0) {
      driver = "16 client threads";
      rate = threadClientsRate(port, path, seconds, failed);
    }
    const double requests = rate * std::chrono::duration<double>(Clock::now() - httpStart).count();
    cpuPerRead = (cpuSeconds(pid) - cpuBefore) / requests;
  };
  for (int round = 0; round < kRounds; ++round) {
    // The order alternates, so that neither side always comes second: on this machine the
    // second of two equal services measured back to back ran about 7% faster.
    double inProcessRate, inProcessCpuPerRead, httpRate, serviceCpuPerRead;
    if (round % 2 == 0) {
      if (!measureInProcess(inProcessRate, inProcessCpuPerRead)) return 1;
      measureHttp(httpRate, serviceCpuPerRead);
    } else {
      measureHttp(httpRate, serviceCpuPerRead);
      if (!measureInProcess(inProcessRate, inProcessCpuPerRead)) return 1;
    }
    std::printf(
        "round %d: in process %7.0f reads/s (%.1f us CPU), HTTP %7.0f reads/s (%.1f us "
        "service CPU), ratio %.2f\n",
        round + 1, inProcessRate, inProcessCpuPerRead * 1e6, httpRate, serviceCpuPerRead * 1e6,
        httpRate / inProcessRate);
    if (otherPid > 0) {
      const double otherCpuBefore = cpuSeconds(otherPid);
      auto otherStart = Clock::now();
      const double otherRate = wrkRate(otherPort, path, seconds, failed);
      const double otherRequests =
          otherRate * std::chrono::duration<double>(Clock::now() - otherStart).count();
      std::printf("         other build: HTTP %7.0f reads/s (%.1f us service CPU), ratio %.2f\n",
                  otherRate, (cpuSeconds(otherPid) - otherCpuBefore) / otherRequests * 1e6,
                  otherRate / inProcessRate);
      otherRatios.push_back(otherRate / inProcessRate);
    }
    inProcessRates.push_back(inProcessRate);
    httpRates.push_back(httpRate);
    rateRatios.push_back(httpRate / inProcessRate);
    cpuRatios.push_back(inProcessCpuPerRead / serviceCpuPerRead);
    inProcessCpu += inProcessCpuPerRead / kRounds;
    serviceCpu += serviceCpuPerRead / kRounds;
  }

  // Sequential saves, on a new connection: the setup one may have passed the idle timeout.
  BenchClient saver(port);
  long saves = 0;
  auto saveStart = Clock::now();
  auto saveUntil = saveStart + std::chrono::duration<double>(seconds);
  bj::object update = request;
  update.erase("submission_key");
  std::string body;
  for (int64_t version = 1; Clock::now() < saveUntil; ++version) {
    update["version"] = version;
    update["name"] = "读取基准需求 " + std::to_string(version);
    if (saver.call("PUT", path, bj::serialize(update), body) != 200) {
      std::fprintf(stderr, "PUT: %s\n", body.c_str());
      break;
    }
    ++saves;
  }
  double saveRate = saves / std::chrono::duration<double>(Clock::now() - saveStart).count();

  stopService(pid);
  if (otherPid > 0) stopService(otherPid);
  std::filesystem::remove_all(dir);
  std::printf("loadRequirement in process (1 thread): %9.0f reads/s (median of rounds)\n",
              bench::median(inProcessRates));
  std::printf("GET %s at 16 connections (%s): %9.0f reads/s%s\n", path.c_str(), driver,
              bench::median(httpRates), failed ? " (failures seen)" : "");
  std::printf("ratio HTTP / in process:             %9.2f   (rounds %.2f to %.2f) target >= 0.5\n",
              bench::median(rateRatios), *std::min_element(rateRatios.begin(), rateRatios.end()),
              *std::max_element(rateRatios.begin(), rateRatios.end()));
  if (!otherRatios.empty()) {
    std::printf("other build: ratio HTTP / in process %.2f (median of rounds)\n",
                bench::median(otherRatios));
  }
  std::printf("CPU per read: in process %.1f us, service %.1f us; median ratio %.2f\n",
              inProcessCpu * 1e6, serviceCpu * 1e6, bench::median(cpuRatios));
  std::printf("sequential PUT saves:                %9.0f saves/s\n", saveRate);
  return failed ? 1 : 0;
}
