// The text forms of baseline answers where a terminal's width matters: descriptions cut to
// their column whatever the script, kept on one line, and the empty cases.
#include <gtest/gtest.h>

#include "client/baseline_table.h"

namespace vantrel::client {
namespace {

// Hand-written JSON answers go straight into baselineListTable and baselineShowText, with no
// service running, and the text that comes back is compared. Both return either the text or a
// failure, which ok() tells apart. Passing kUtc keeps the printed times independent of the
// machine's zone.
const cctz::time_zone kUtc = cctz::utc_time_zone();

// The description is pasted into the JSON as it is, so callers pass text already escaped for JSON.
// A failed table is reported here and gives "", so the caller's comparison fails too instead of
// reading a missing value.
std::string listOf(const std::string& description) {
  const std::string answer =
      R"({"items":[{"id":1,"name":"B","description":")" + description +
      R"(","created_at":"2026-12-18T06:30:00Z","created_by":"","requirement_count":4}],)"
      R"("total":1,"page":1,"page_size":20})";
  auto table = baselineListTable(answer, kUtc);
  EXPECT_TRUE(table.ok());
  return table.ok() ? *table : "";
}

// The column is 24 wide and the ellipsis takes one of it: 25 letters become 23 and the ellipsis.
// Thirteen wide characters keep eleven, 22 + 1 = 23; with a letter in front the cut gives 1 + 22 +
// 1 = 24.
TEST(BaselineText, DescriptionsAreCutToTheirColumn) {
  const std::string head = "ID  名称  需求数  创建时间             创建人  说明\n";
  const std::string row = "1   B     4       2026-12-18 06:30:00  —       ";
  const std::string foot = "共 1 个基线，第 1 页，每页 20 个\n";
  struct Case {
    std::string name;
    std::string description;  // as JSON string content
    std::string shown;
  } cases[] = {
      {"empty", "", "—"},
      {"exactly the column's width", "abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
      {"one column too many", "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvw…"},
      {"twelve wide characters fit", "一二三四五六七八九十甲乙", "一二三四五六七八九十甲乙"},
      // A wide character that would cross the edge goes whole, leaving a column unused.
      {"wide characters cut on a character", "一二三四五六七八九十甲乙丙",
       "一二三四五六七八九十甲…"},
      {"mixed", "a一二三四五六七八九十甲乙", "a一二三四五六七八九十甲…"},
      {"line breaks and tabs become blanks", "第一行\\n第二行\\r\\n\\t末", "第一行 第二行   末"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listOf(c.description), head + row + c.shown + "\n" + foot) << c.name;
  }
}

TEST(BaselineText, EmptyListsSayWhatIsMissing) {
  const std::string none = R"({"items":[],"total":0,"page":1,"page_size":20})";
  EXPECT_EQ(*baselineListTable(none, kUtc), "没有基线\n");
  // Page 4 at one record a page lies past the 3 that exist, so the total is still printed.
  const std::string beyond = R"({"items":[],"total":3,"page":4,"page_size":1})";
  EXPECT_EQ(*baselineListTable(beyond, kUtc), "本页没有记录\n共 3 个基线，第 4 页，每页 1 个\n");

  const std::string baseline =
      R"({"id":2,"name":"里程碑","description":"","created_at":"2026-12-18T06:30:00Z",)"
      R"("created_by":"","requirement_count":3,"filter":{}})";
  EXPECT_EQ(*baselineShowText(baseline, beyond, kUtc),
            "基线      里程碑（ID 2）\n"
            "说明      —\n"
            "需求数    3\n"
            "创建时间  2026-12-18 06:30:00\n"
            "创建人    —\n"
            "筛选条件  无（全部需求）\n"
            "\n"
            "本页没有记录\n"
            "共 3 条需求，第 4 页，每页 1 条\n");
}

// The service keeps every member of the filter; only those that select anything are shown.
TEST(BaselineText, TheFilterShowsWhatSelects) {
  const std::string page = R"({"items":[],"total":1,"page":2,"page_size":1})";
  // Empty strings, null, false and empty arrays select nothing and drop out. The answer's member
  // order is not kept: type_ids comes in second and goes out last, though its own 3,1 stays in
  // order.
  struct Case {
    std::string filter;
    std::string shown;
  } cases[] = {
      {R"({"sort_by":"","sort_order":"","keyword":"","domain_ids":null,"platform_ids":null,)"
       R"("tag_ids":[],"status":"active","date_from":"","date_to":""})",
       R"({"status":"active"})"},
      {R"({"keyword":"时钟<1ms>","type_ids":[3,1],"suspect":true,"linked":"none","status":""})",
       R"({"keyword":"时钟<1ms>","linked":"none","suspect":true,"type_ids":[3,1]})"},
      {R"({"status":"","suspect":false,"domain_ids":[]})", "无（全部需求）"},
      {"null", "无（全部需求）"},
  };
  for (const auto& c : cases) {
    const std::string baseline = R"({"id":2,"name":"B","filter":)" + c.filter + "}";
    auto text = baselineShowText(baseline, page, kUtc);
    ASSERT_TRUE(text.ok()) << c.filter;
    EXPECT_NE(text->find("\n筛选条件  " + c.shown + "\n"), std::string::npos) << *text;
  }
}

// Three shapes are refused: a top level that is no object, items that is no array, and items left
// out.
TEST(BaselineText, AnswersOfAnotherShapeAreRefused) {
  for (const std::string answer : {"[]", R"({"items":{}})", R"({"total":1})"}) {
    EXPECT_FALSE(baselineListTable(answer, kUtc).ok()) << answer;
    EXPECT_FALSE(baselineShowText("{}", answer, kUtc).ok()) << answer;
  }
}

}  // namespace
}  // namespace vantrel::client
