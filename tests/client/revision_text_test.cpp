// The text forms of revision answers: section differences rebuilt into lines and hunks as
// diff -u prints them, the comparison and the history table as a terminal shows them.
#include <gtest/gtest.h>

#include "base/time.h"
#include "client/revision_compare_text.h"
#include "client/revision_history.h"
#include "client/unified_lines.h"

namespace vantrel::client {

// Checks the conversions from revision data to terminal text on literal input, without a service
// or a client process. Segments become marked lines, marked lines become hunks, and whole JSON
// answers become the comparison text or the history table. parseLines() is the short notation
// shared by the first two tests, as expected output in one and as input in the other. PrintTo()
// lets GoogleTest show a line as its mark and text when a check fails; it stays outside the
// unnamed namespace so that argument-dependent lookup finds it.
void PrintTo(const DiffLine& line, std::ostream* os) {
  *os << line.mark << line.text;
}

namespace {

using text::DiffSegment;

// Lines written as "mark text" joined by "|", e.g. " a|-b|+c".
std::vector<DiffLine> parseLines(std::string_view written) {
  std::vector<DiffLine> out;
  // An empty text gives no lines at all. Each piece needs at least its mark, since line[0] is read
  // without a check: "+" alone is an added empty line, but "||" must not be written, and the text
  // itself cannot contain a bar.
  while (!written.empty()) {
    const size_t bar = written.find('|');
    // Without a further bar the length is npos, so substr() takes the rest as the last line.
    const std::string_view line = written.substr(0, bar);
    out.push_back({line[0], std::string(line.substr(1))});
    written = bar == written.npos ? std::string_view() : written.substr(bar + 1);
  }
  return out;
}

TEST(UnifiedLines, SegmentsBecomeWholeLines) {
  struct Case {
    std::string name;
    std::vector<DiffSegment> segments;
    std::string lines;
  } cases[] = {
      {"nothing changed", {{"kept", "a\nb\n"}}, " a| b"},
      {"a word replaced inside a line",
       {{"kept", "a\nthe "}, {"deleted", "red"}, {"inserted", "blue"}, {"kept", " car\nc\n"}},
       " a|-the red car|+the blue car| c"},
      {"a whole line deleted", {{"kept", "a\n"}, {"deleted", "b\n"}, {"kept", "c\n"}}, " a|-b| c"},
      {"a deletion that starts at the end of the line before",
       {{"kept", "a"}, {"deleted", "\nb"}, {"kept", "\nc"}},
       " a|-b| c"},
      {"lines added at the end without a final newline",
       {{"kept", "a\n"}, {"inserted", "b\nc"}},
       " a|+b|+c"},
      {"an added section", {{"inserted", "x\ny\n"}}, "+x|+y"},
      {"a removed section", {{"deleted", "x"}}, "-x"},
      {"Chinese characters changed in two lines at once",
       {{"kept", "偏差不超过 "},
        {"deleted", "1"},
        {"inserted", "2"},
        {"kept", " ms。\n同步"},
        {"deleted", "周期"},
        {"kept", "\n尾\n"}},
       "-偏差不超过 1 ms。|-同步周期|+偏差不超过 2 ms。|+同步| 尾"},
      {"empty lines stay lines",
       {{"kept", "a\n\n"}, {"inserted", "\n"}, {"kept", "b"}},
       " a| |+| b"},
  };
  // Kept text belongs to both sides, deleted text to the old and inserted text to the new. So "the
  // ", "red", "blue", " car" is printed as the whole lines "-the red car" and "+the blue car". A
  // final newline adds no empty line, and when neighbouring lines change together, all the deleted
  // ones stand before the inserted ones.
  for (const auto& c : cases) {
    EXPECT_EQ(linesOfSegments(c.segments), parseLines(c.lines)) << c.name;
  }
}

TEST(UnifiedLines, HunksKeepThreeLinesOfContext) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += (i > 1 ? "| " : " ") + std::to_string(i);
  struct Case {
    std::string name;
    std::string lines;
    std::string hunks;
  } cases[] = {
      {"no change", " a| b", ""},
      {"one line replaced in the middle", " 1| 2| 3| 4|-5|+5x| 6| 7| 8| 9| 10",
       "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+5x\n 6\n 7\n 8\n"},
      {"the first line removed", "-1| 2| 3| 4| 5| 6", "@@ -1,4 +1,3 @@\n-1\n 2\n 3\n 4\n"},
      {"lines added to an empty text", "+x|+y", "@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"changes six lines apart share a hunk", "-1| 2| 3| 4| 5| 6| 7|+8| 9",
       "@@ -1,8 +1,8 @@\n-1\n 2\n 3\n 4\n 5\n 6\n 7\n+8\n 9\n"},
      {"changes seven lines apart get a hunk each", "-1| 2| 3| 4| 5| 6| 7| 8|+9| 10",
       "@@ -1,4 +1,3 @@\n-1\n 2\n 3\n 4\n@@ -6,4 +5,5 @@\n 6\n 7\n 8\n+9\n 10\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unifiedHunks(parseLines(c.lines)), c.hunks) << c.name;
  }
}

TEST(CompareText, FieldsThenSectionsAsUnifiedText) {
  // The sections cover a moved section with changed text, one whose text is the same while its
  // markup and summary flag differ, an added one and a removed one. An added section has a null
  // old side and a removed one a null new side.
  const std::string answer = R"({"requirement_id":5,
    "from":{"version":3,"recorded_at":"2026-12-18T06:30:00Z","actor":"","kind":"saved"},
    "to":{"version":7,"recorded_at":"2026-12-18T07:30:00Z","actor":"","kind":"saved"},
    "fields":[
      {"field":"name","old":"时钟同步","new":"时钟同步精度"},
      {"field":"tags","old":["时间","网络"],"new":["时间","精度"]}],
    "sections":[
      {"section_id":12,"change":"changed","moved":true,
       "old":{"tag":"接口","is_default":false,"is_summary":false,"position":2},
       "new":{"tag":"接口","is_default":false,"is_summary":false,"position":1},
       "html_changed":true,
       "segments":[{"op":"kept","text":"端口 "},{"op":"deleted","text":"80"},
                   {"op":"inserted","text":"8080"},{"op":"kept","text":"\n协议 HTTP"}]},
      {"section_id":13,"change":"changed","moved":false,
       "old":{"tag":"","is_default":true,"is_summary":false,"position":1},
       "new":{"tag":"","is_default":true,"is_summary":true,"position":2},
       "html_changed":true,"segments":[{"op":"kept","text":"同样的文字"}]},
      {"section_id":14,"change":"added","moved":false,"old":null,
       "new":{"tag":"性能","is_default":false,"is_summary":false,"position":3},
       "html_changed":true,"segments":[{"op":"inserted","text":"不超过 1 ms"}]},
      {"section_id":9,"change":"removed","moved":false,
       "old":{"tag":"旧","is_default":false,"is_summary":false,"position":3},"new":null,
       "html_changed":true,"segments":[{"op":"deleted","text":"废弃"}]}]})";
  auto text = compareText(answer);
  ASSERT_TRUE(text.ok());
  // Positions count from 0 in the answer and from 1 in the text, so 2 and 1 are shown as 3→2. A
  // section with equal text gets its heading line but no hunk, and its title follows the new side,
  // which is now the summary. The absent side of an added or removed section is named （无）.
  // Sections keep the order of the answer.
  EXPECT_EQ(*text,
            "需求 5：v3 → v7\n"
            "--- 名称 (v3)\n+++ 名称 (v7)\n-时钟同步\n+时钟同步精度\n"
            "--- 标签 (v3)\n+++ 标签 (v7)\n 时间\n-网络\n+精度\n"
            "## 描述子项“接口”：已修改（内容、位置 3→2）\n"
            "--- 描述子项“接口” (v3)\n+++ 描述子项“接口” (v7)\n"
            "@@ -1,2 +1,2 @@\n-端口 80\n+端口 8080\n 协议 HTTP\n"
            "## 需求摘要：已修改（格式、摘要 否→是）\n"
            "## 描述子项“性能”：已新增\n"
            "--- （无） (v3)\n+++ 描述子项“性能” (v7)\n@@ -0,0 +1,1 @@\n+不超过 1 ms\n"
            "## 描述子项“旧”：已删除\n"
            "--- 描述子项“旧” (v3)\n+++ （无） (v7)\n@@ -1,1 +0,0 @@\n-废弃\n");

  // Equal versions with empty lists still print the heading, followed by a line saying that
  // nothing differs.
  auto same = compareText(
      R"({"requirement_id":5,"from":{"version":3},"to":{"version":3},"fields":[],"sections":[]})");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, "需求 5：v3 → v3\n无差异\n");
  // An answer of the wrong shape gives an error instead of text: first an array, then an object
  // without the requirement id and versions.
  EXPECT_FALSE(compareText("[]").ok());
  EXPECT_FALSE(compareText(R"({"fields":[]})").ok());
}

TEST(HistoryTable, OneRowPerRevisionAndALineForEachGap) {
  // A gap is attached to the revision that follows it in time: version 7 says that 4 to 6 were not
  // recorded. The last revision has a gap of a single version, with from and to both 2.
  const std::string answer = R"({"items":[
    {"version":8,"recorded_at":"2026-12-18T06:30:00.123Z","actor":"","kind":"restored",
     "restored_from":2,"unrecorded_before":null,
     "changes":[{"field":"name","action":"changed"},
                {"field":"status","action":"changed","from":"active","to":"inactive"},
                {"field":"tags","action":"changed","added":2,"removed":1},
                {"field":"documents","action":"changed","added":0,"removed":1},
                {"field":"section","action":"edited","section_id":12,"tag":"接口",
                 "is_default":false,"is_summary":false},
                {"field":"section","action":"added","section_id":13,"tag":"",
                 "is_default":true,"is_summary":false}]},
    {"version":7,"recorded_at":"2026-12-17T23:59:59Z","actor":"王工","kind":"saved",
     "restored_from":null,"unrecorded_before":{"from":4,"to":6},"changes":[]},
    {"version":3,"recorded_at":"2026-12-01T00:00:00Z","actor":"","kind":"first_known",
     "restored_from":null,"unrecorded_before":{"from":2,"to":2},"changes":[]}],
    "total":3,"page":1,"page_size":20})";
  // A fixed zone keeps the expected times the same on every machine.
  auto zone = timeutil::loadZone("Asia/Shanghai");
  ASSERT_TRUE(zone.ok());
  auto table = historyTable(answer, *zone);
  ASSERT_TRUE(table.ok());
  // Times move eight hours ahead and lose their fraction: 23:59:59 UTC on the 17th becomes
  // 07:59:59 on the 18th. Columns are padded by display width, a Chinese character taking two
  // cells. A count of zero is left out, so added 0 and removed 1 prints only −1. The gap line
  // comes below its revision, and a gap of one version names it once, without a range.
  EXPECT_EQ(*table,
            "版本  时间                 操作人  类型          变更\n"
            "v8    2026-12-18 14:30:00  —       恢复自版本 2  名称; 状态 active→inactive; "
            "标签 +2 −1; 附件 −1; 描述子项“接口”已修改; 默认描述已新增\n"
            "v7    2026-12-18 07:59:59  王工    保存          —\n"
            "未记录的修订 v4–v6\n"
            "v3    2026-12-01 08:00:00  —       首个已知修订  —\n"
            "未记录的修订 v2\n"
            "共 3 条修订，第 1 页，每页 20 条\n");
  // Items must be an array; an object is refused rather than shown as an empty table.
  EXPECT_FALSE(historyTable(R"({"items":{}})", *zone).ok());
}

}  // namespace
}  // namespace vantrel::client
