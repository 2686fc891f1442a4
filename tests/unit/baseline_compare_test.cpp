// The baseline comparison's merge and the keyword match on frozen texts: a comparison of two small
// sides read as one line per group, and the keyword match against SQLite's own LIKE.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/baseline_compare.h"
#include "app/baseline_items_query.h"
#include "app/requirement_query.h"

using namespace vantrel::app;

namespace {

// "code@from>to" per entry, groups as "added | removed | changed | unchanged".
std::string summary(const std::vector<SideRow>& from, const std::vector<SideRow>& to) {
  BaselineComparison out;
  compareSides(from, to, out);
  auto group = [](const std::vector<CompareEntry>& entries) {
    std::string s;
    for (const auto& e : entries) {
      if (!s.empty()) s += " ";
      s += e.requirement_code + "@" + (e.from_version ? std::to_string(*e.from_version) : "-") +
           ">" + (e.to_version ? std::to_string(*e.to_version) : "-");
    }
    return s;
  };
  EXPECT_EQ(out.counts.added, static_cast<int64_t>(out.added.size()));
  EXPECT_EQ(out.counts.removed, static_cast<int64_t>(out.removed.size()));
  EXPECT_EQ(out.counts.changed, static_cast<int64_t>(out.changed.size()));
  return group(out.added) + " | " + group(out.removed) + " | " + group(out.changed) + " | " +
         std::to_string(out.counts.unchanged);
}

SideRow row(int64_t id, int64_t version, const std::string& code, int64_t sequence) {
  return SideRow{id, version, code, "name " + code, "active", sequence};
}

TEST(BaselineCompare, GroupsByPresenceAndVersionInCodeOrder) {
  // IDs in creation order; codes so that ID order, text order and code order all differ.
  const SideRow a1 = row(1, 1, "SYS-10000", 10000), b1 = row(2, 1, "SYS-9999", 9999),
                c1 = row(3, 1, "ABC-0002", 2), d1 = row(4, 1, "ABC-0001", 1),
                e1 = row(5, 1, "SYS-0001", 1);
  auto at = [](SideRow r, int64_t version) {
    r.version = version;
    return r;
  };
  struct Case {
    const char* what;
    std::vector<SideRow> from, to;
    std::string expected;
  };
  const Case cases[] = {
      {"same", {a1, b1}, {a1, b1}, " |  |  | 2"},
      {"both empty", {}, {}, " |  |  | 0"},
      {"all added, in code order", {}, {a1, b1, c1, d1, e1},
       "ABC-0001@->1 ABC-0002@->1 SYS-0001@->1 SYS-9999@->1 SYS-10000@->1 |  |  | 0"},
      {"all removed", {a1, b1, c1}, {}, " | ABC-0002@1>- SYS-9999@1>- SYS-10000@1>- |  | 0"},
      {"newer and older versions both change", {a1, at(b1, 5), c1}, {at(a1, 3), b1, c1},
       " |  | SYS-9999@5>1 SYS-10000@1>3 | 1"},
      {"interleaved", {a1, c1, e1}, {at(a1, 2), b1, d1, e1},
       "ABC-0001@->1 SYS-9999@->1 | ABC-0002@1>- | SYS-10000@1>2 | 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.from, c.to), c.expected) << c.what;
}

TEST(BaselineCompare, EntryNamesTheRequirementAsTheLaterSideHasIt) {
  SideRow before = row(1, 1, "SYS-0001", 1), after = before;
  after.version = 2;
  after.name = "改名后";
  after.status = "inactive";
  BaselineComparison out;
  compareSides({before}, {after}, out);
  ASSERT_EQ(out.changed.size(), 1u);
  EXPECT_EQ(out.changed[0].name, "改名后");
  EXPECT_EQ(out.changed[0].status, "inactive");
  BaselineComparison gone;
  compareSides({after}, {}, gone);
  ASSERT_EQ(gone.removed.size(), 1u);
  EXPECT_EQ(gone.removed[0].name, "改名后");
}

// The frozen texts of an older version are searched in memory; they must match exactly what the
// LIKE condition matches on the live texts, or a baseline would answer otherwise than the list.
TEST(BaselineKeyword, MatchesAsTheListsLike) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::vector<std::string> texts = {"Alpha 告警", "ALPHA", "alpHa", "ÄLPHA", "älpha",
                                          "100% 完成", "100x 完成", "a_b", "axb", "c:\\dir",
                                          "", "误差小于一毫秒", "ǅ", "ǆ"};
  const std::vector<std::string> keywords = {"alpha", "Alpha", "äl", "Äl", "%", "_", "\\",
                                             "误差", "告", "ǅ", "100% ", "a_"};
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ? LIKE ? ESCAPE '\\'", -1, &st, nullptr), SQLITE_OK);
  int matches = 0;
  for (const auto& text : texts) {
    for (const auto& keyword : keywords) {
      const std::string pattern = likePattern(keyword);
      sqlite3_reset(st);
      sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      const bool like = sqlite3_column_int(st, 0) != 0;
      matches += like;
      EXPECT_EQ(likeContains(text, keyword), like) << "'" << text << "' / '" << keyword << "'";
    }
  }
  EXPECT_GT(matches, 10);  // the table exercises both answers
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
