// Comparing two revisions of a requirement whose description is 1 MiB (a default and three
// special sections of Chinese and English paragraphs) and which differ in 1 % of their
// paragraphs, each changed by a few words. The reference is reading the two stored snapshots
// back into records, which the service does before every comparison; both are timed in
// alternating rounds as the thread's CPU time, medians reported. The comparison must stay under
// 150 ms, or the program exits with status 1. A second pair whose every paragraph was
// rewritten shows what the bound on the search keeps the worst case at.
//   revision_compare_bench [rounds]
#include <time.h>

#include <boost/json/value.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/requirement.h"
#include "app/revision_compare.h"
#include "base/json_record.h"
#include "base/json_text.h"
#include "base/json_writer.h"
#include "bench_support.h"

using vantrel::app::Requirement;
using vantrel::app::Section;
namespace json = vantrel::json;

namespace {

constexpr size_t kDescriptionBytes = 1 << 20;
constexpr int kSections = 4;
constexpr double kLimitMs = 150;

// CPU seconds of this thread, so that other load on a shared machine does not count.
double threadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

const char* const kChinese[] = {"需求", "平台", "机型", "验收", "标准",   "接口", "系统",
                                "必须", "支持", "响应", "时间", "不超过", "毫秒", "温度",
                                "范围", "总线", "日志", "保存", "天",     "，",   "。"};
const char* const kEnglish[] = {"the",      "service", "shall",   "respond",      "within",
                                "ms",       "when",    "request", "is",           "valid",
                                "firmware", "update",  "battery", "over-the-air", "CAN"};

template <size_t N>
std::string words(std::mt19937& rng, const char* const (&pool)[N], size_t count, bool spaced) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    if (spaced && i > 0) s += ' ';
    s += pool[rng() % N];
  }
  return s;
}

// A paragraph of 150 to 450 bytes, Chinese or English.
std::string paragraph(std::mt19937& rng, size_t index) {
  return index % 2 == 0 ? words(rng, kChinese, 30 + rng() % 60, false)
                        : words(rng, kEnglish, 25 + rng() % 50, true);
}

// A few words of `p` replaced, one inserted.
std::string edited(std::mt19937& rng, std::string p, size_t index) {
  const std::string insert = index % 2 == 0 ? "新增要求" : " revised ";
  for (int i = 0; i < 3; ++i) {
    size_t at = rng() % p.size();
    while (at < p.size() && (static_cast<unsigned char>(p[at]) & 0xC0) == 0x80) ++at;
    p.insert(at, insert);
  }
  return p;
}

Section section(int64_t id, bool isDefault, std::string tag,
                const std::vector<std::string>& paras) {
  Section s;
  s.id = id;
  s.is_default = isDefault;
  s.tag = std::move(tag);
  for (size_t i = 0; i < paras.size(); ++i) {
    s.content_html += "<p>" + paras[i] + "</p>";
    if (i > 0) s.content_text += '\n';
    s.content_text += paras[i];
  }
  return s;
}

// The two revisions as their stored snapshot texts; every `every`-th paragraph is edited
// (with 1, all are written anew), and `changed` counts them.
void revisions(size_t every, std::string& older, std::string& newer, size_t& paragraphs,
               size_t& changed) {
  std::mt19937 rng(20261218);
  std::mt19937 edits(7);  // apart, so that both pairs share the older revision
  Requirement a;
  a.id = 5;
  a.name = "制动系统";
  a.status = "active";
  a.version = 3;
  Requirement b = a;
  b.version = 7;
  const char* const tags[kSections] = {"", "接口", "性能", "安全"};
  for (int s = 0; s < kSections; ++s) {
    std::vector<std::string> before, after;
    size_t bytes = 0;
    while (bytes < kDescriptionBytes / kSections) {
      before.push_back(paragraph(rng, paragraphs + before.size()));
      bytes += before.back().size();
    }
    for (size_t i = 0; i < before.size(); ++i, ++paragraphs) {
      const bool change = paragraphs % every == every * 37 / 100;
      if (!change) {
        after.push_back(before[i]);
      } else {
        after.push_back(every == 1 ? paragraph(edits, paragraphs)
                                   : edited(edits, before[i], paragraphs));
      }
      changed += change;
    }
    a.sections.push_back(section(10 + s, s == 0, tags[s], before));
    b.sections.push_back(section(10 + s, s == 0, tags[s], after));
  }
  older = json::toJson(a);
  newer = json::toJson(b);
}

Requirement read(const std::string& snapshot) {
  Requirement r;
  if (!json::read(json::parseJsonText(snapshot).value, r)) {
    std::fprintf(stderr, "snapshot not readable\n");
    std::exit(2);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::string older, newer, rewritten;
  size_t paragraphs = 0, changed = 0, allParagraphs = 0, allChanged = 0;
  revisions(100, older, newer, paragraphs, changed);
  revisions(1, older, rewritten, allParagraphs, allChanged);
  const Requirement from = read(older);
  const Requirement to = read(newer);
  const Requirement anew = read(rewritten);

  size_t sink = 0;
  std::vector<double> readMs, compareMs, writeMs, rewrittenMs;
  for (int round = 0; round < rounds; ++round) {
    double start = threadCpuSeconds();
    sink += read(older).sections.size() + read(newer).sections.size();
    readMs.push_back((threadCpuSeconds() - start) * 1e3);

    start = threadCpuSeconds();
    boost::json::object comparison = vantrel::app::compareRequirements(from, to);
    compareMs.push_back((threadCpuSeconds() - start) * 1e3);

    start = threadCpuSeconds();
    json::Writer w;
    w.value(comparison);
    sink += w.take().size();
    writeMs.push_back((threadCpuSeconds() - start) * 1e3);

    start = threadCpuSeconds();
    sink += vantrel::app::compareRequirements(from, anew).size();
    rewrittenMs.push_back((threadCpuSeconds() - start) * 1e3);
  }
  const double compare = bench::median(compareMs);
  const double reference = bench::median(readMs);
  std::printf(
      "revision comparison, 1 MiB description text (snapshot %zu KiB), %zu of %zu paragraphs "
      "changed, %d rounds (median, thread CPU)\n",
      (older.size() + 512) / 1024, changed, paragraphs, rounds);
  std::printf("  %-36s %8.2f ms\n", "reading the two snapshots (reference)", reference);
  std::printf("  %-36s %8.2f ms (limit %.0f)\n", "compareRequirements", compare, kLimitMs);
  std::printf("  %-36s %8.2f ms\n", "writing the comparison as JSON", bench::median(writeMs));
  std::printf("  %-36s %8.2f\n", "comparison / reference", compare / reference);
  std::printf("  %-36s %8.2f ms\n", "every paragraph rewritten", bench::median(rewrittenMs));
  if (sink == 0) std::printf("(no output)\n");
  if (compare >= kLimitMs) {
    std::printf("FAIL: the comparison takes %.1f ms\n", compare);
    return 1;
  }
  return 0;
}
