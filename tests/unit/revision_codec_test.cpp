// The revision frames: whole and against a prefix, and the refusals that keep a damaged or
// hostile frame from answering wrong text or allocating without bound.
#include "app/revision_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vantrel::app {
namespace {

// Text that compresses like a description: words from a small vocabulary, seeded.
std::string prose(size_t bytes, unsigned seed) {
  static const char* words[] = {"接口", "性能", "alpha", "beta", "需求", "gamma", "描述", "delta"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < bytes) {
    s += words[rng() % 8];
    s += ' ';
  }
  return s;
}

TEST(RevisionCodec, RoundTripsWholeAndAgainstAPrefix) {
  struct Case {
    const char* name;
    std::string snapshot;
    std::string prefix;
  };
  std::string big = prose(33u << 20, 1);  // beyond 32 MiB: the window must reach the prefix
  std::string bigEdited = big;
  bigEdited.replace(bigEdited.size() / 2, 100, std::string(100, 'x'));
  const Case cases[] = {
      {"empty", "", ""},
      {"small whole", "{\"id\":1}", ""},
      {"small delta", "{\"id\":1,\"name\":\"b\"}", "{\"id\":1,\"name\":\"a\"}"},
      {"binary", std::string("\0\1\2\xff", 4), std::string("\0\0", 2)},
      {"large delta", bigEdited, big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = encodeSnapshot(c.snapshot, c.prefix);
    ASSERT_TRUE(frame) << frame.error().text();
    auto back = decodeSnapshot(*frame, c.prefix);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_TRUE(*back == c.snapshot);
  }
  // A change in the middle of a large text costs about its own size against the prefix.
  auto delta = encodeSnapshot(bigEdited, big);
  ASSERT_TRUE(delta);
  EXPECT_LT(delta->size(), 4096u);
}

TEST(RevisionCodec, RefusesWrongPrefixDamageAndOversizedFrames) {
  const std::string before = prose(100000, 2);
  std::string after = before;
  after.replace(5000, 20, "一段改过的文字");
  auto frame = encodeSnapshot(after, before);
  ASSERT_TRUE(frame);

  const std::string otherPrefix = prose(100000, 3);
  std::string damaged = *frame;
  damaged[damaged.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::string frame;
    std::string prefix;
    size_t limit;
  };
  const Case cases[] = {
      {"no prefix", *frame, "", kMaxSnapshotBytes},
      {"another prefix", *frame, otherPrefix, kMaxSnapshotBytes},
      {"damaged", damaged, before, kMaxSnapshotBytes},
      {"truncated", frame->substr(0, frame->size() - 8), before, kMaxSnapshotBytes},
      {"not a frame", "{\"id\":1}", "", kMaxSnapshotBytes},
      {"over the limit", *frame, before, after.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto back = decodeSnapshot(c.frame, c.prefix, c.limit);
    EXPECT_FALSE(back && *back == after);
    EXPECT_FALSE(back);
  }
  EXPECT_TRUE(decodeSnapshot(*frame, before, after.size()));
}

}  // namespace
}  // namespace vantrel::app
