// The command-line client against curl doing the same requests, in the same run:
//   1. `kestrumctl health` against `curl` GET /api/v1/health (process start included), and
//   2. `kestrumctl doc upload` of a 200 MiB file against `curl -F`, with the peak resident
//      memory of each client, and
//   3. `kestrumctl req list --all` over 20,000 requirements (seeded through the API) against
//      curl fetching the same pages over one connection, with the client's peak memory next
//      to the size of the JSON it prints.
// Rounds alternate which client goes first, so that a slower machine phase does not favour
// either; medians are printed with their ratio.
//   kestrumctl_bench [rounds] [directory] [requirements] [cases]
// directory: where the data directory and the upload file go (default /tmp); requirements: how
// many to seed for the list (default 20000, 0 skips it); cases: which of health, upload and list
// to run, joined by commas (default all three).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kUploadBytes = size_t(200) << 20;
constexpr int kHealthCallsPerRound = 20;

// Only the head of the output is kept: the peak RSS the kernel reports for a child started with
// posix_spawn is at least this program's own peak so far (the child runs in its memory until
// exec), so holding the output of a large listing here would show up as the clients' memory.
constexpr size_t kKeptOutput = 64 * 1024;

struct Outcome {
  double seconds = 0;
  long maxRssKiB = 0;
  int exitCode = -1;
  std::string out;  // the first kKeptOutput bytes
  size_t outBytes = 0;
};

// Runs a program to completion with its output in `outPath`; times it and reads its peak RSS.
Outcome run(std::vector<std::string> argv, const std::string& outPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  Outcome o;
  pid_t pid = -1;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  o.maxRssKiB = usage.ru_maxrss;
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outPath, std::ios::binary);
  o.out.resize(kKeptOutput);
  in.read(o.out.data(), kKeptOutput);
  o.out.resize(static_cast<size_t>(in.gcount()));
  o.outBytes = std::filesystem::file_size(outPath);
  return o;
}

void require(const Outcome& o, const char* what) {
  if (o.exitCode != 0) {
    std::fprintf(stderr, "%s failed (exit %d): %s\n", what, o.exitCode, o.out.c_str());
    std::exit(1);
  }
}

// The document ID in an upload answer, so that the upload can be removed again.
std::string documentId(const std::string& answer) {
  const size_t at = answer.find("\"id\":");
  if (at == std::string::npos) return "";
  size_t p = at + 5;
  while (p < answer.size() && answer[p] == ' ') ++p;
  size_t end = p;
  while (end < answer.size() && answer[end] >= '0' && answer[end] <= '9') ++end;
  return answer.substr(p, end - p);
}

pid_t startService(const std::string& data, uint16_t port) {
  std::string program = VANTREL_VARNHOLT_BIN;
  std::string listen = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> argv = {program, "-listen",       listen, "-data-dir",
                                   data,    "-max-file-mib", "256"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!bench::healthy(port)) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string base = argc > 2 ? argv[2] : "/tmp";
  const std::string cases = argc > 4 ? argv[4] : "health,upload,list";
  auto runs = [&](const std::string& name) {
    return ("," + cases + ",").find("," + name + ",") != std::string::npos;
  };
  char tmpl[4096];
  std::snprintf(tmpl, sizeof tmpl, "%s/kestrumctl-bench-XXXXXX", base.c_str());
  if (!::mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const uint16_t port = bench::freePort();
  const pid_t service = startService(dir + "/data", port);
  if (service < 0) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  const std::string server = "http://127.0.0.1:" + std::to_string(port);
  const std::string client = VANTREL_KESTRUMCTL_BIN;
  const std::string out = dir + "/out";

  // 1. health
  std::vector<double> ours, theirs;
  for (int r = 0; r < (runs("health") ? rounds : 0); ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (r + turn) % 2 == 0;
      double total = 0;
      for (int i = 0; i < kHealthCallsPerRound; ++i) {
        const Outcome o = oursNow ? run({client, "health", "--server", server}, out)
                                  : run({"curl", "-sf", server + "/api/v1/health"}, out);
        require(o, oursNow ? "kestrumctl health" : "curl health");
        total += o.seconds;
      }
      (oursNow ? ours : theirs).push_back(total / kHealthCallsPerRound);
    }
  }
  if (runs("health")) {
    const double healthOurs = bench::median(ours), healthCurl = bench::median(theirs);
    std::printf("health  kestrumctl %.2f ms  curl %.2f ms  ratio %.2f (target <= 1.5)\n",
                healthOurs * 1e3, healthCurl * 1e3, healthOurs / healthCurl);
  }

  // 2. a 200 MiB upload
  if (runs("upload")) {
    const std::string file = dir + "/upload.txt";
    {
      std::ofstream f(file, std::ios::binary);
      const std::string line = std::string(1023, 'u') + "\n";
      for (size_t written = 0; written < kUploadBytes; written += line.size()) f << line;
    }
    // curl -F announces the body's length; kestrumctl streams it chunked, so curl is measured
    // chunked as well, which shows what the transfer coding itself costs the service.
    struct Uploader {
      const char* name;
      std::vector<std::string> argv;
      std::vector<double> seconds;
      long maxRssKiB = 0;
    };
    std::vector<Uploader> uploaders = {
        {"kestrumctl", {client, "doc", "upload", "--file", file, "--server", server}, {}},
        {"curl -F", {"curl", "-sf", "-F", "file=@" + file, server + "/api/v1/documents"}, {}},
        {"curl -F chunked",
         {"curl", "-sf", "-H", "Transfer-Encoding: chunked", "-F", "file=@" + file,
          server + "/api/v1/documents"},
         {}},
    };
    const int uploadRounds = std::max(1, rounds / 2);
    for (int r = 0; r < uploadRounds; ++r) {
      for (size_t turn = 0; turn < uploaders.size(); ++turn) {
        Uploader& u = uploaders[(r + turn) % uploaders.size()];
        const Outcome o = run(u.argv, out);
        require(o, u.name);
        u.seconds.push_back(o.seconds);
        u.maxRssKiB = std::max(u.maxRssKiB, o.maxRssKiB);
        // Each upload is removed again so that the disk holds one copy at a time.
        const std::string id = documentId(o.out);
        if (!id.empty()) {
          run({"curl", "-sf", "-X", "DELETE", server + "/api/v1/documents/" + id}, dir + "/del");
        }
      }
    }
    const double ourUpload = bench::median(uploaders[0].seconds);
    for (const auto& u : uploaders) {
      const double m = bench::median(u.seconds);
      std::printf("upload 200 MiB  %-16s %.3f s  ratio %.2f  peak RSS %.1f MiB\n", u.name, m,
                  ourUpload / m, u.maxRssKiB / 1024.0);
    }
    std::printf("targets: kestrumctl within 1.1x of curl -F, peak RSS under 16 MiB\n");
  }

  // 3. req list --all
  const int requirements = argc > 3 ? std::atoi(argv[3]) : 20000;
  if (requirements > 0 && runs("list")) {
    bench::BenchClient seeder(port);
    std::string answer;
    const auto seedStart = Clock::now();
    for (int i = 0; i < requirements; ++i) {
      const std::string body =
          R"({"submission_key":"bench-)" + std::to_string(i) +
          R"(","domain_id":1,"type_id":1,"status":"active","registered_on":"2026-12-01",)"
          R"("name":"基准需求 )" +
          std::to_string(i) +
          R"(","sections":[{"is_default":true,"content_html":"<p>时钟同步 精度 ≤ 1 ms</p>"}]})";
      if (seeder.call("POST", "/api/v1/requirements", body, answer) != 201) {
        std::fprintf(stderr, "seeding failed: %s\n", answer.c_str());
        return 1;
      }
    }
    std::printf("seeded %d requirements in %.1f s\n", requirements,
                std::chrono::duration<double>(Clock::now() - seedStart).count());
    const int pages = (requirements + 99) / 100;
    const std::string glob =
        server + "/api/v1/requirements?page=[1-" + std::to_string(pages) + "]&page_size=100";
    std::vector<double> listOurs, listCurl;
    long listRss = 0;
    size_t printed = 0;
    for (int r = 0; r < std::max(1, rounds / 2); ++r) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool oursNow = (r + turn) % 2 == 0;
        const Outcome o = oursNow ? run({client, "req", "list", "--all", "--page-size", "100",
                                         "--json", "--server", server},
                                        out)
                                  : run({"curl", "-sf", glob}, out);
        require(o, oursNow ? "kestrumctl req list --all" : "curl pages");
        (oursNow ? listOurs : listCurl).push_back(o.seconds);
        if (oursNow) {
          listRss = std::max(listRss, o.maxRssKiB);
          printed = o.outBytes;
        }
      }
    }
    const double lo = bench::median(listOurs), lc = bench::median(listCurl);
    std::printf(
        "req list --all (%d pages)  kestrumctl %.3f s  curl %.3f s  ratio %.2f "
        "(target <= 1.3)\n",
        pages, lo, lc, lo / lc);
    std::printf("req list --all peak RSS %.1f MiB for %.1f MiB printed: %.2fx (target < 3)\n",
                listRss / 1024.0, printed / 1048576.0, listRss * 1024.0 / printed);
  }

  bench::stopService(service);
  std::filesystem::remove_all(dir);
  return 0;
}
