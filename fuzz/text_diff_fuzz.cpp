// Text difference fuzz target. The input is two texts separated by the first NUL byte (or
// split in the middle when there is none). For any two texts the segments must
// - spell the first text when the inserted ones are dropped and the second when the deleted
//   ones are;
// - be non-empty, never two neighbours with one op, never an insertion before a deletion;
// - when both texts are valid UTF-8, each be valid UTF-8 (no sequence split);
// and a text compared with itself must be one kept segment.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/text_diff.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view before, std::string_view after) {
  std::fprintf(stderr, "%s\n--- before ---\n%.*s\n--- after ---\n%.*s\n", what,
               static_cast<int>(before.size()), before.data(), static_cast<int>(after.size()),
               after.data());
  std::abort();
}

void check(std::string_view before, std::string_view after) {
  const auto segments = vantrel::text::diffText(before, after);
  const bool valid = vantrel::text::isValidUtf8(before) && vantrel::text::isValidUtf8(after);
  std::string old, now;
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (s.text.empty()) fail("empty segment", before, after);
    if (s.op != "kept" && s.op != "deleted" && s.op != "inserted") fail("bad op", before, after);
    if (i > 0 && s.op == segments[i - 1].op) fail("neighbours share an op", before, after);
    if (i > 0 && s.op == "deleted" && segments[i - 1].op == "inserted") {
      fail("insertion before deletion", before, after);
    }
    if (valid && !vantrel::text::isValidUtf8(s.text)) fail("UTF-8 sequence split", before, after);
    if (s.op != "inserted") old += s.text;
    if (s.op != "deleted") now += s.text;
  }
  if (old != before) fail("kept and deleted do not spell the first text", before, after);
  if (now != after) fail("kept and inserted do not spell the second text", before, after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  const size_t skip = split == std::string_view::npos ? 0 : 1;
  if (split == std::string_view::npos) split = size / 2;
  const std::string_view before = input.substr(0, split);
  const std::string_view after = input.substr(split + skip);
  check(before, after);
  const auto same = vantrel::text::diffText(before, before);
  if (!before.empty() && (same.size() != 1 || same[0].op != "kept")) {
    fail("a text differs from itself", before, before);
  }
  return 0;
}
