// Throughput of saving a description section: sanitise the HTML, then derive its plain text.
// Inputs are editor-like HTML (paragraphs with marks and links, headings, nested lists, code
// blocks, quotes, Chinese and English text) with some pasted-in clutter (styled spans, divs,
// comments, a script) of 64 KiB and 1 MiB. Sizes are measured in alternating rounds within one
// run; the per-byte cost of the large input over the small one must stay under 1.5, or the
// program exits with status 1. A few hostile inputs are timed as well. Times are the thread's
// CPU time (user and system), so that other load on a shared machine does not count.
//   sanitize_bench [rounds]
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "richtext/plain_text.h"
#include "richtext/sanitize.h"

using vantrel::richtext::Sanitizer;

namespace {

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A small deterministic generator, so every run measures the same bytes.
class Random {
 public:
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  size_t below(size_t n) { return next() % n; }

 private:
  uint32_t state_ = 2463534242u;
};

const char* const kWords[] = {
    "需求",     "平台",   "机型",         "验收",    "标准", "接口",    "系统",    "必须",
    "支持",     "响应",   "时间",         "不超过",  "毫秒", "the",     "service", "shall",
    "respond",  "within", "milliseconds", "when",    "the",  "request", "is",      "valid",
    "firmware", "update", "over-the-air", "battery", "温度", "范围",    "-20℃",    "至",
    "60℃",      "CAN",    "总线",         "日志",    "保存", "30",      "天",      "&amp;",
};

std::string sentence(Random& r, size_t words) {
  std::string s;
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) s += ' ';
    s += kWords[r.below(sizeof kWords / sizeof kWords[0])];
  }
  return s;
}

// Inline content with the marks and links the editor writes.
std::string inline_(Random& r) {
  std::string s = sentence(r, 4 + r.below(8));
  switch (r.below(6)) {
    case 0:
      s += " <strong>" + sentence(r, 2) + "</strong> ";
      break;
    case 1:
      s += " <em>" + sentence(r, 3) + "</em>，";
      break;
    case 2:
      s += " <a target=\"_blank\" rel=\"noopener noreferrer nofollow\" "
           "href=\"https://wiki.example.com/"
           "docs/" +
           std::to_string(r.below(1000)) + "?section=" + std::to_string(r.below(50)) + "\">" +
           sentence(r, 2) + "</a> ";
      break;
    case 3:
      s += " <code>" + sentence(r, 1) + "()</code> ";
      break;
    case 4:
      s += " <span style=\"color: rgb(51, 51, 51); font-family: 微软雅黑\">" + sentence(r, 3) +
           "</span> ";
      break;
    default:
      s += " <u>" + sentence(r, 2) + "</u><s>" + sentence(r, 1) + "</s> ";
      break;
  }
  return s + sentence(r, 3 + r.below(5)) + "。";
}

std::string block(Random& r) {
  switch (r.below(10)) {
    case 0:
      return "<h2>" + sentence(r, 3) + "</h2>";
    case 1:
      return "<h3>" + sentence(r, 4) + "</h3>";
    case 2: {
      std::string s = "<ul>";
      for (size_t i = 0, n = 2 + r.below(4); i < n; ++i) {
        s += "<li><p>" + inline_(r) + "</p>";
        if (r.below(3) == 0)
          s += "<ol><li><p>" + inline_(r) + "</p></li><li><p>" + sentence(r, 5) + "</p></li></ol>";
        s += "</li>";
      }
      return s + "</ul>";
    }
    case 3:
      return "<pre><code class=\"language-c\">if (speed &gt; limit) {\n  alarm(&amp;ctx);\n}\n"
             "</code></pre>";
    case 4:
      return "<blockquote><p>" + inline_(r) + "</p></blockquote>";
    case 5:
      return "<div class=\"MsoNormal\"><p style=\"margin:0\"><o:p>" + inline_(r) +
             "</o:p></p><!-- pasted --></div>";
    case 6:
      return "<p>" + inline_(r) + "<br>" + inline_(r) + "</p>";
    default:
      return "<p>" + inline_(r) + "</p>";
  }
}

std::string document(size_t bytes) {
  Random r;
  std::string s;
  while (s.size() < bytes) {
    s += block(r);
    if (r.below(200) == 0) s += "<script>alert(document.cookie)</script>";
  }
  return s;
}

// Seconds per byte for one sanitise-and-derive pass, as the fastest of `repeats` passes.
double secondsPerByte(const Sanitizer& sanitizer, const std::string& html, int repeats,
                      size_t& sink) {
  double best = 1e9;
  for (int i = 0; i < repeats; ++i) {
    double start = cpuSeconds();
    std::string clean = sanitizer.sanitize(html);
    std::string text = vantrel::richtext::plainText(clean);
    double seconds = cpuSeconds() - start;
    sink += clean.size() + text.size();
    best = std::min(best, seconds);
  }
  return best / static_cast<double>(html.size());
}

double mbPerSecond(double secondsPerByte) {
  return 1.0 / secondsPerByte / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Sanitizer sanitizer(vantrel::richtext::descriptionPolicy());
  const std::string small = document(64 << 10);
  const std::string large = document(1 << 20);
  size_t sink = 0;

  secondsPerByte(sanitizer, large, 1, sink);  // warm the allocator and caches
  std::vector<double> smallCost;
  std::vector<double> largeCost;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // Equal work per size: sixteen small passes to one large pass.
    double s = secondsPerByte(sanitizer, small, 16, sink);
    double l = secondsPerByte(sanitizer, large, 2, sink);
    smallCost.push_back(s);
    largeCost.push_back(l);
    ratios.push_back(l / s);
  }
  double ratio = bench::median(ratios);
  std::printf("sanitise + plain text, description policy, %d rounds (median of rounds)\n", rounds);
  std::printf("  %-28s %8.1f MB/s\n", "64 KiB editor HTML", mbPerSecond(bench::median(smallCost)));
  std::printf("  %-28s %8.1f MB/s\n", "1 MiB editor HTML", mbPerSecond(bench::median(largeCost)));
  std::printf("  %-28s %8.2f (limit 1.50)\n", "per-byte cost 1 MiB / 64 KiB", ratio);

  struct Hostile {
    const char* name;
    const char* unit;
  };
  const Hostile hostile[] = {
      {"1 MiB of <div>", "<div>"},
      {"1 MiB of <b>", "<b>"},
      {"1 MiB of <li><b>", "<li><b>"},
      {"re-opened formatting", "<p><b id=1><i id=2><u id=3><s id=4></p>x"},
  };
  for (const Hostile& h : hostile) {
    std::string html;
    while (html.size() < (1u << 20)) html += h.unit;
    std::printf("  %-28s %8.1f MB/s\n", h.name,
                mbPerSecond(secondsPerByte(sanitizer, html, 2, sink)));
  }
  if (sink == 0) std::printf("(no output)\n");
  if (ratio >= 1.5) {
    std::printf("FAIL: the large input costs %.2f times as much per byte\n", ratio);
    return 1;
  }
  return 0;
}
