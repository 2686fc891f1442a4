// The identity patterns, version order, release names and paths, install directory and the
// time form of the update records.
#include <gtest/gtest.h>

#include "update/identity.h"
#include "update/install_dir.h"
#include "update/instant.h"
#include "update/paths.h"
#include "update/release_client.h"
#include "update/stable_version.h"

using namespace vantrel::update;

// Three numbers without leading zeros, then an optional build suffix after a plus sign, made of
// non-empty parts of letters, digits and hyphens joined by dots. A pre-release such as -rc1 does
// not count as stable, and the match must reach the very end of the text, so a trailing line feed
// fails.
TEST(UpdateIdentity, StableVersionPattern) {
  struct Case {
    const char* text;
    bool stable;
  } const cases[] = {
      {"0.0.0", true},        {"0.7.3", true},       {"10.20.30", true},  {"1.2.3+build.7", true},
      {"1.2.3+a-b.C9", true}, {"1.2.3+b", true},     {"v1.2.3", false},   {"1.2", false},
      {"01.2.3", false},      {"1.02.3", false},     {"1.2.03", false},   {"1.2.3-rc1", false},
      {"1.2.3+", false},      {"1.2.3+a..b", false}, {"1.2.3+a.", false}, {"1.2.3+a_b", false},
      {"1.2.3.4", false},     {"", false},           {"1..3", false},     {"1.2.3 ", false},
      {"1.2.3\n", false},     {"+1.2.3", false},     {"1.2.3++a", false}, {"1.2.x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isStableVersion(c.text), c.stable) << c.text;
}

// Lower-case hex of fixed length: 32 digits for an operation, 64 for a SHA-256, while a commit
// passes with 40 and with 64. Lengths just outside are refused, and so is a single upper-case
// digit.
TEST(UpdateIdentity, HexPatterns) {
  const std::string id(32, 'a');
  EXPECT_TRUE(isOperationID(id));
  EXPECT_TRUE(isOperationID("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(isOperationID(std::string(31, 'a')));
  EXPECT_FALSE(isOperationID(std::string(33, 'a')));
  EXPECT_FALSE(isOperationID("0123456789ABCDEF0123456789abcdef"));
  EXPECT_FALSE(isOperationID(std::string(31, 'a') + "g"));

  EXPECT_TRUE(isCommitID(std::string(40, 'f')));
  EXPECT_TRUE(isCommitID(std::string(64, '0')));
  EXPECT_FALSE(isCommitID(std::string(39, 'f')));
  EXPECT_FALSE(isCommitID(std::string(65, 'f')));
  EXPECT_FALSE(isCommitID(std::string(40, 'F')));

  EXPECT_TRUE(isSHA256(std::string(64, 'e')));
  EXPECT_FALSE(isSHA256(std::string(63, 'e')));
  EXPECT_FALSE(isSHA256(std::string(65, 'e')));
  EXPECT_FALSE(isSHA256(std::string(63, 'e') + "E"));
}

// Parts compare as numbers, so 1.10.0 is above 1.9.9, where a plain text comparison would put it
// below. Build suffixes carry no weight: 1.2.3+b equals 1.2.3+a.
TEST(UpdateIdentity, CompareStable) {
  struct Case {
    const char* a;
    const char* b;
    // 1 when a is newer, -1 when b is, 0 when they rank the same.
    int order;
  } const cases[] = {
      {"1.10.0", "1.9.9", 1},    {"1.9.9", "1.10.0", -1}, {"1.2.3+x", "1.2.3", 0},
      {"1.2.3+b", "1.2.3+a", 0}, {"0.7.4", "0.7.3", 1},   {"0.7.3", "0.7.3", 0},
      {"2.0.0", "10.0.0", -1},   {"0.0.10", "0.0.9", 1},  {"99999999999999999999.0.0", "1.0.0", 1},
      {"1.0.0", "1.0.1", -1},    {"1.1.0", "1.0.99", 1},
  };
  // The row with twenty nines exceeds an unsigned 64-bit integer and must still rank above 1.0.0
  // instead of wrapping round or failing.
  for (const auto& c : cases) {
    auto r = CompareStable(c.a, c.b);
    ASSERT_TRUE(r) << c.a << " " << c.b;
    EXPECT_EQ(*r, c.order) << c.a << " " << c.b;
  }
  // One unstable operand is enough to fail, on either side; there is no fallback order for such
  // versions.
  for (auto [a, b] : {std::pair{"1.2", "1.2.3"}, {"1.2.3", "v1.2.3"}, {"1.2.3-rc1", "1.2.3"}}) {
    auto r = CompareStable(a, b);
    ASSERT_FALSE(r) << a << " " << b;
    EXPECT_EQ(r.error().text(), "stable semantic version required");
  }
}

// The build suffix goes into the file name unchanged. An unknown architecture on linux is refused
// with the same message as an unknown system.
TEST(UpdateIdentity, PackageNames) {
  EXPECT_EQ(*packageName("0.7.4", "linux", "amd64"), "kestrum-0.7.4-linux-amd64.run");
  EXPECT_EQ(*packageName("1.2.3+b", "linux", "arm64"), "kestrum-1.2.3+b-linux-arm64.run");
  EXPECT_EQ(packageName("v0.7.4", "linux", "amd64").error().text(), "invalid stable version");
  EXPECT_EQ(packageName("0.7.4", "darwin", "amd64").error().text(),
            "unsupported platform darwin/amd64");
  EXPECT_EQ(packageName("0.7.4", "linux", "386").error().text(), "unsupported platform linux/386");
}

TEST(UpdateIdentity, RawPathsEscapeOnlyWhatTheNamesCannotHold) {
  const std::string commit(40, 'c');
  // The plus sign stays unescaped in both places, and the directory gets a leading v that the
  // version argument itself does not have.
  EXPECT_EQ(rawPath(commit, "1.2.3+b", "kestrum-1.2.3+b-linux-amd64.run"),
            "/released/kestrum_release/raw/commit/" + commit +
                "/service/v1.2.3+b/kestrum-1.2.3+b-linux-amd64.run");
  // The slash is escaped too, so this function suits a single path segment and would break a whole
  // path.
  EXPECT_EQ(pathEscape("a b?c#d%e/f"), "a%20b%3Fc%23d%25e%2Ff");
  // Bytes outside ASCII are escaped one at a time: one character of three UTF-8 bytes becomes
  // three groups.
  EXPECT_EQ(pathEscape("\xE4\xB8\xAD"), "%E4%B8%AD");
}

// The path is cleaned first, then a last element that is exactly "data" is dropped:
// /srv/x/y/../data becomes /srv/x/data and then /srv/x. The name must match as a whole, so
// /srv/x/database stays as it is.
TEST(UpdateIdentity, InstallDirectory) {
  struct Case {
    const char* data;
    const char* install;
  } const cases[] = {
      {"/srv/x/data", "/srv/x"},
      {"/srv/x/data/", "/srv/x"},
      {"/srv/x/store", "/srv/x/store"},
      {"/srv//x/./data", "/srv/x"},
      {"/srv/x/y/../data", "/srv/x"},
      {"/data", "/"},
      {"data", "."},
      {"./data", "."},
      {"a/data", "a"},
      {"/srv/x/database", "/srv/x/database"},
  };
  for (const auto& c : cases) EXPECT_EQ(InstallDir(c.data), c.install) << c.data;

  // InstallDir gives "." here, whose absolute form must be the working directory itself.
  auto abs = absolutePath(InstallDir("./data"));
  ASSERT_TRUE(abs);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(*abs, cleanPath(cwd));
  EXPECT_EQ(*absolutePath("rel/x/../y"), joinPath(cwd, "rel/y"));
}

// A parent step cancels the element before it. In a/../.. the first one cancels a and the second,
// with nothing left to cancel, stays; at the root it is dropped, so /../a gives /a.
TEST(UpdateIdentity, CleanPath) {
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"", "."},        {"/", "/"},      {"//a//b/", "/a/b"}, {"a/./b", "a/b"},
      {"../a", "../a"}, {"/../a", "/a"}, {"a/../..", ".."},   {"a/b/../../c", "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

// An instant keeps the offset it was parsed with instead of turning to UTC, and drops trailing
// zeros of the fraction when written.
TEST(UpdateIdentity, InstantsInRfc3339) {
  struct Case {
    const char* in;
    const char* out;  // as written back
  } const cases[] = {
      {"2025-05-06T10:11:12.5+08:00", "2025-05-06T10:11:12.5+08:00"},
      {"2025-05-06T10:11:12.500000000+08:00", "2025-05-06T10:11:12.5+08:00"},
      {"2025-05-06T10:11:12Z", "2025-05-06T10:11:12Z"},
      {"2025-05-06T10:11:12.000000001-03:30", "2025-05-06T10:11:12.000000001-03:30"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2024-02-29T23:59:59.123Z", "2024-02-29T23:59:59.123Z"},
  };
  for (const auto& c : cases) {
    auto t = Instant::parse(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->format(), c.out);
  }
  // The default value is the start of year 1, not the 1970 epoch, so an epoch time does not read
  // as unset.
  EXPECT_TRUE(Instant().isZero());
  EXPECT_EQ(Instant().format(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(Instant::parse("1970-01-01T08:00:00+08:00")->unixSeconds(), 0);
  // The fraction is cut off, not rounded: 12.9 seconds gives 12.
  EXPECT_EQ(Instant::parse("2025-05-06T10:11:12.9+08:00")->formatSeconds(),
            "2025-05-06T10:11:12+08:00");
  // The parser is stricter than RFC 3339, which allows a leap second of 60 and lower-case t and z.
  for (const char* bad :
       {"", "2025-05-06", "2025-05-06 10:11:12Z", "2025-02-30T10:11:12Z", "2025-05-06T24:00:00Z",
        "2025-05-06T10:11:60Z", "2025-05-06T10:11:12", "2025-05-06T10:11:12.Z",
        "2025-05-06T10:11:12+8:00", "2025-05-06T10:11:12+24:00", "2025-05-06T10:11:12Zjunk",
        "2025-05-06t10:11:12z"}) {
    EXPECT_FALSE(Instant::parse(bad)) << bad;
  }
  // Now carries the host's offset and survives a round trip through its text.
  Instant now = Instant::now();
  EXPECT_EQ(Instant::parse(now.format()), now);
}
