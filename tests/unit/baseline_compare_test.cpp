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

// "id@from>to" per entry, groups as "added | removed | changed | unchanged".
std::string summary(const std::vector<VersionRow>& from, const std::vector<VersionRow>& to) {
  BaselineComparison out;
  diffVersions(from, to, out);
  auto group = [](const std::vector<CompareEntry>& entries) {
    std::string s;
    for (const auto& e : entries) {
      if (!s.empty()) s += " ";
      s += std::to_string(e.id) + "@" + (e.from_version ? std::to_string(*e.from_version) : "-") +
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

TEST(BaselineCompare, GroupsByPresenceAndVersion) {
  struct Case {
    const char* what;
    std::vector<VersionRow> from, to;
    std::string expected;
  };
  const Case cases[] = {
      {"same", {{1, 1}, {2, 3}}, {{1, 1}, {2, 3}}, " |  |  | 2"},
      {"both empty", {}, {}, " |  |  | 0"},
      {"all added", {}, {{4, 1}, {9, 2}}, "4@->1 9@->2 |  |  | 0"},
      {"all removed", {{4, 1}, {9, 2}}, {}, " | 4@1>- 9@2>- |  | 0"},
      {"newer and older versions both change",
       {{1, 1}, {2, 5}, {3, 1}},
       {{1, 3}, {2, 1}, {3, 1}},
       " |  | 1@1>3 2@5>1 | 1"},
      {"interleaved, the last of each side alone",
       {{1, 1}, {3, 1}, {5, 1}, {8, 2}},
       {{1, 2}, {2, 1}, {4, 1}, {5, 1}, {9, 1}},
       "2@->1 4@->1 9@->1 | 3@1>- 8@2>- | 1@1>2 | 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.from, c.to), c.expected) << c.what;
}

TEST(BaselineCompare, SortsInTheListsCodeOrder) {
  // IDs, text order and code order all differ: the number after the prefix counts as a number.
  struct Row {
    int64_t id;
    const char* code;
    int64_t sequence;
  };
  const Row rows[] = {{1, "SYS-10000", 10000}, {2, "SYS-9999", 9999}, {3, "ABC-0002", 2},
                      {4, "ABC-0001", 1},      {5, "SYS-0001", 1},    {6, "SYS-0001", 1},
                      {7, "SYSTEM-0001", 1},   {8, "SY-0005", 5}};
  std::vector<CodedEntry> entries;
  for (const auto& r : rows) {
    CodedEntry c;
    c.entry.id = r.id;
    c.entry.requirement_code = r.code;
    c.domain_sequence = r.sequence;
    entries.push_back(c);
  }
  sortInCodeOrder(entries);
  std::vector<int64_t> ids;
  for (const auto& c : entries) ids.push_back(c.entry.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 3, 8, 5, 6, 2, 1, 7}));
}

// The frozen texts of an older version are searched in memory; they must match exactly what the
// LIKE condition matches on the live texts, or a baseline would answer otherwise than the list.
TEST(BaselineKeyword, MatchesAsTheListsLike) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::vector<std::string> texts = {
      "Alpha 告警", "ALPHA", "alpHa",   "ÄLPHA", "älpha",          "100% 完成", "100x 完成",
      "a_b",        "axb",   "c:\\dir", "",      "误差小于一毫秒", "ǅ",         "ǆ"};
  const std::vector<std::string> keywords = {"alpha", "Alpha", "äl", "Äl", "%",     "_",
                                             "\\",    "误差",  "告", "ǅ",  "100% ", "a_"};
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
