// Fuzzes the multipart reader with arbitrary bodies, boundaries and chunkings. Beyond "no crash,
// no hang", every chunking of a body must give the same events as feeding it whole, the events
// must come in a valid order, and a handler's refusal must stop the reader at once.
//
// Input layout: byte 0 picks the boundary (a fixed one, or the next bytes of the input), byte 1
// seeds the chunking and the handler's refusal point, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/document_validation.h"
#include "http/multipart.h"

namespace {

using vantrel::Error;
using vantrel::Status;
using vantrel::http::MultipartFault;
using vantrel::http::MultipartHandler;
using vantrel::http::MultipartReader;
using vantrel::http::PartHeaders;

void check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "multipart_fuzz: %s\n", what);
    abort();
  }
}

// Records events in a form independent of how the content was cut into pieces: consecutive
// content pieces are joined. Optionally refuses the event numbered `refuseAt`.
class Recorder : public MultipartHandler {
 public:
  explicit Recorder(long refuseAt = -1) : refuseAt_(refuseAt) {}

  Status onPartBegin(const PartHeaders& h) override {
    check(!inPart_ && !ended_, "part begins inside a part or after the end");
    inPart_ = true;
    std::string e = "B|" + h.disposition + "|" + h.name + "|" +
                    (h.filename ? "=" + *h.filename : "-") + "|" + h.contentType;
    for (const auto& [name, value] : h.fields.fields()) e += "|" + name + ":" + value;
    return record(std::move(e));
  }
  Status onPartData(std::string_view data) override {
    check(inPart_ && !ended_, "content outside a part");
    check(!data.empty(), "empty content piece");
    if (!events_.empty() && events_.back().starts_with("D")) {
      events_.back() += data;
    } else {
      events_.push_back("D" + std::string(data));
    }
    return count();
  }
  Status onPartEnd() override {
    check(inPart_ && !ended_, "part ends outside a part");
    inPart_ = false;
    return record("E");
  }
  Status onBodyEnd() override {
    check(!inPart_ && !ended_, "body ends inside a part or twice");
    ended_ = true;
    return record("Z");
  }

  const std::vector<std::string>& events() const { return events_; }
  bool refused() const { return refused_; }

 private:
  Status record(std::string e) {
    events_.push_back(std::move(e));
    return count();
  }
  Status count() {
    check(!refused_, "event after the handler refused");
    if (seen_++ == refuseAt_) {
      refused_ = true;
      return Error::api(499, "stop", "refused");
    }
    return vantrel::okStatus();
  }

  long refuseAt_;
  long seen_ = 0;
  bool inPart_ = false;
  bool ended_ = false;
  bool refused_ = false;
  std::vector<std::string> events_;
};

struct Run {
  std::vector<std::string> events;
  MultipartFault fault = MultipartFault::None;
  bool ok = false;
  bool done = false;
};

// Feeds `body` in pieces whose sizes come from `sizes` (cycled; 0 means the rest).
Run feed(std::string_view boundary, std::string_view body, const std::vector<size_t>& sizes,
         long refuseAt = -1, bool* handlerStopped = nullptr) {
  Recorder rec(refuseAt);
  MultipartReader reader(boundary, rec);
  Status s = vantrel::okStatus();
  size_t at = 0;
  for (size_t k = 0; at < body.size(); ++k) {
    size_t n = sizes[k % sizes.size()];
    if (n == 0 || n > body.size() - at) n = body.size() - at;
    s = reader.feed(body.substr(at, n));
    at += n;
    if (!s.ok()) break;
  }
  if (s.ok()) s = reader.finish();
  if (!s.ok()) {
    // The failure is the reader's own exactly when it names a fault.
    check((reader.fault() != MultipartFault::None) == !rec.refused(), "fault and refusal disagree");
    if (rec.refused()) check(s.error().status() == 499, "handler's failure not returned as is");
    // A stopped reader stays stopped.
    check(!reader.feed("\r\n--").ok() && !reader.finish().ok(), "reader revived after failure");
  }
  check(reader.done() == (!rec.refused() && !rec.events().empty() && rec.events().back() == "Z"),
        "done() disagrees with the events");
  if (handlerStopped) *handlerStopped = rec.refused();
  return {rec.events(), reader.fault(), s.ok(), reader.done()};
}

bool same(const Run& a, const Run& b) {
  return a.events == b.events && a.fault == b.fault && a.ok == b.ok && a.done == b.done;
}

// The upload rules over the same events; the answer must not depend on the chunking either.
std::string uploadOutcome(std::string_view boundary, std::string_view body, size_t piece,
                          int64_t maxFileBytes) {
  struct Handler : MultipartHandler {
    explicit Handler(int64_t max) : rules(max) {}
    Status onPartBegin(const PartHeaders& h) override {
      auto name = rules.partBegin(h);
      if (!name) return std::move(name).error();
      return vantrel::okStatus();
    }
    Status onPartData(std::string_view d) override { return rules.partData(d.size()); }
    Status onPartEnd() override { return rules.partEnd(); }
    Status onBodyEnd() override { return rules.bodyEnd(); }
    vantrel::app::UploadRules rules;
  } h(maxFileBytes);
  MultipartReader reader(boundary, h);
  Status s = vantrel::okStatus();
  for (size_t at = 0; at < body.size() && s.ok(); at += piece)
    s = reader.feed(body.substr(at, piece));
  if (s.ok()) s = reader.finish();
  if (s.ok()) return "ok " + std::to_string(h.rules.fileBytes());
  const Error e = reader.fault() != MultipartFault::None ? h.rules.readFailure() : s.error();
  return std::to_string(e.status()) + " " + e.message();
}

constexpr std::string_view kBoundaries[] = {
    "B", "--", "xyz", "----WebKitFormBoundary7MA4YWxkTrZu0gW", "a b", "-",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The Content-Type parser sees the raw input too.
  if (auto b = vantrel::http::multipartBoundary(input)) {
    check(vantrel::http::isValidBoundary(*b), "invalid boundary accepted");
  }
  if (size < 2) return 0;

  const auto pick = static_cast<uint8_t>(input[0]);
  const auto seed = static_cast<uint8_t>(input[1]);
  std::string_view rest = input.substr(2);
  std::string_view boundary;
  if (pick & 0x80) {
    const size_t n = std::min<size_t>(pick & 0x7f, rest.size());
    boundary = rest.substr(0, n);
    rest.remove_prefix(n);
    if (vantrel::http::isValidBoundary(boundary)) {
      const std::string ct = "multipart/form-data; boundary=\"" + std::string(boundary) + "\"";
      check(vantrel::http::multipartBoundary(ct) == std::string(boundary),
            "valid quoted boundary not recognised");
    }
  } else {
    boundary = kBoundaries[pick % std::size(kBoundaries)];
  }
  const std::string_view body = rest;

  const Run whole = feed(boundary, body, {0});
  check(same(whole, feed(boundary, body, {1})), "byte-by-byte differs from whole");
  std::vector<size_t> sizes;
  uint32_t x = seed * 2654435761u + 1;
  for (int i = 0; i < 16; ++i) {
    x = x * 1103515245u + 12345u;
    sizes.push_back(1 + (x >> 16) % (seed % 3 == 0 ? 7 : 97));
  }
  check(same(whole, feed(boundary, body, sizes)), "chunked run differs from whole");

  // A refusal at any event stops the reader there: what was seen up to it is a prefix of the
  // full run, the last content piece possibly cut short.
  {
    bool stopped = false;
    const Run cut = feed(boundary, body, sizes, seed, &stopped);
    if (stopped) {
      check(!cut.ok && cut.fault == MultipartFault::None, "refusal not reported as such");
      check(cut.events.size() <= whole.events.size(), "refused run saw more events");
      for (size_t i = 0; i < cut.events.size(); ++i) {
        const bool last = i + 1 == cut.events.size();
        check(cut.events[i] == whole.events[i] ||
                  (last && cut.events[i][0] == 'D' && whole.events[i].starts_with(cut.events[i])),
              "refused run diverged before the refusal");
      }
    }
  }

  const int64_t max = seed % 40;
  check(
      uploadOutcome(boundary, body, body.size() + 1, max) == uploadOutcome(boundary, body, 1, max),
      "upload outcome depends on chunking");
  return 0;
}
